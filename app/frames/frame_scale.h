// A frame at another size: the previews a dialog asks for, and the picture of the host's
// window.
#pragma once

#include <cstdint>
#include <vector>

#include "app/frames/frame.h"
#include "host/bitmap.h"

namespace glmapp {

// The frame at width x height (either way, up or down) in a new bitmap with in-memory storage:
// colour is the mean of the source pixels each target pixel covers (the nearest one when the
// target is larger); Z and object IDs are those of the source pixel under the target pixel's
// centre, so that a pick in the small picture finds an object of the frame. The RenderInfo is
// copied. The caller releases the bitmap with DeleteThis. Sizes must be 1 ... 65535.
Bitmap* ScaledBitmap(const Frame& frame, int width, int height);

// The largest size of the frame's proportions that fits maxWidth x maxHeight, never larger
// than the frame itself (and never smaller than 1 x 1).
struct PictureSize {
    int width = 0, height = 0;
};
PictureSize FitInside(int width, int height, int maxWidth, int maxHeight);

// The frame as a window shows it, at width x height: the colour averaged as ScaledBitmap does,
// display-gamma corrected as the filter's preview is (gammaMgr), as 0x00RRGGBB words, rows
// top-down.
std::vector<uint32_t> DisplayPicture(const Frame& frame, int width, int height);

}  // namespace glmapp
