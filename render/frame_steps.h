// The per-frame steps of a render that work on whole planes or one row of them, outside the
// workers: what the driver (filter_render.cpp) does before and after the rows are splatted.
// Plain functions over planes and rows, testable without a host or threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/bitmap.h"
#include "host/gamma.h"
#include "host/max_types.h"
#include "kernels/splat.h"
#include "settings/filter_settings.h"

namespace glimmerlens {

// The values the kernels read, taken from the settings record once per render.
SplatParams SplatParamsOf(const FilterSettings& settings);

// Refills the jitter table: each entry rand() % (32 * level) + 1, level the speed level held
// in 1 ... 4.
void FillSampleJitter(int32_t* table, int count, int32_t speedLevel);

// The depth that stands for background pixels: the farthest object depth of the z values
// (count of them), one float step farther still, so that no object pixel shares it and splat
// weights keep one sign within a frame; 0 when no pixel lies in front of the camera.
float EnvironmentDepth(const float* z, std::size_t count);

// The time the focus lock asks the nodes at: with fields the mean of the two render times
// (truncated), else the first; 0 without render information.
TimeValue FocusTime(const RenderInfo* info, bool fieldRendering);

// The nearest and farthest depth (zMax, zMin) of the object pixels of z (below 0, not below
// -1e20) whose ID in ids is wanted; false, and both left alone, when there is none.
bool DepthRangeOfId(const float* z, const uint16_t* ids, std::size_t count, uint32_t wanted,
                    float& zMin, float& zMax);

// Divides the colour planes by their weights: by weightR alone (one reciprocal per cell), or
// with channel offsets each channel by its own weight plane.
void NormalisePlanes(const AccumPlanes& planes, bool channelOffsets);
// The same for lines first ... last alone.
void NormaliseLines(const AccumPlanes& planes, bool channelOffsets, int first, int last);

// Reads row y of the mask into maskRow (width values). Rows and columns the mask lacks count as
// 0; a failed read leaves the row as it was.
void ReadMaskRow(BitmapStorage& mask, int y, int width, WORD* maskRow);

// Row y of the colour planes mixed with the source by the mask: w = mask * 2^-16, each cell
// becomes source * w + (1 - w) * cell.
void BlendMaskRow(const AccumPlanes& planes, int y, const WORD* mask, const BMM_Color_64* source);

// Row y's cells of pixels whose ID is one of forcedIds[0 ... 3] set to the source pixel.
void RestoreForcedRow(const AccumPlanes& planes, int y, const uint16_t* ids,
                      const int32_t* forcedIds, const BMM_Color_64* source);

// Row y as 16-bit pixels: above 65535 saturates, undefined (weight 0) and negative give 0, the
// rest is truncated.
void OutputRow16(const AccumPlanes& planes, int y, BMM_Color_64* out);

// Row y as the preview's bytes, blue, green, red, alpha per pixel from out on. The preview
// splats the frame's linear values, as the render does, and only its output goes through the
// display's gamma: blurring or tinting display values would show another picture than the
// render writes. Red, green and blue are what OutputRow16 writes, through gamma, rounded to 16
// bits; each byte is bits 8 ... 15 of its value, 255 from 65536 on, 0 for undefined and
// negative values (so a corrected value above 1 saturates and one that is not a number gives
// 0). Alpha's byte is taken from the cell as it is. Returns where the next row goes.
uint8_t* PreviewRow(const AccumPlanes& planes, int y, const GammaMgr& gamma, uint8_t* out);

}  // namespace glimmerlens
