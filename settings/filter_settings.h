// The user's settings of one filter event, with their defaults and the tint conversions.
//
// The defaults are those of the stored settings' table (block_layout.h); settings_fields.h
// checks them against it at compile time. Neither stored form clamps a value: the ranges are
// what the dialog offers, not invariants of the record; a stored value that no control or
// option could produce (a float that is not a finite number) refuses the whole block or file.
#pragma once

#include <cstdint>

namespace glimmerlens {

constexpr int nodeNameSize = 256;  // one linked name with its terminator
using NodeName = char[nodeNameSize];

struct FilterSettings {
    int32_t linkedNodeCount = 0;
    NodeName* linkedNodeNames = nullptr;  // owned by the filter; null for an empty list
    int32_t disableDefocus = 0;
    int32_t speedMode = 0;
    int32_t speedLevel = 1;
    float maxEnvironmentDefocus = 25.0f;
    int32_t reservedOne = 1;
    float splatCutoff = 1.0f / 256.0f;
    float maxObjectDefocus = 25.0f;
    float apertureSize = 25.0f;
    float tintPercent = 100.0f;
    float defocusTint[3] = {1.0f, 0.0f, 0.0f};
    float focusTint[3] = {1.0f, 1.0f, 1.0f};
    int32_t forceFocusIds[6] = {-1, -1, -1, -1, -1, -1};
    int32_t useForceFocus = 0;
    int32_t forceFocusAsMask = 0;
    int32_t linkId = 0;
    uint16_t defocusTint16[3] = {0, 0, 0};
    uint16_t focusTint16[3] = {0, 0, 0};
    float planeOffset[3] = {1.0f, 1.0f, 1.0f};
    int32_t useChannelOffsets = 0;
    int32_t useTint = 0;
    int32_t autoUpdate = 0;
    // The occlusion-aware de-focus (kernels/occlusion.h): off, the documented splat. Stored only
    // in the newer block and preset versions, which are written only while it is on.
    int32_t occlusionAware = 0;
};

// The single-precision constant nearest to 1/65535 (bit pattern 0x37800080); 65535 * k is
// exactly 1.0f.
constexpr float unit16 = 1.5259022e-05f;

// Float component to 16 bits: trunc(x * 65535) in single precision, low 16 bits kept.
uint16_t TintTo16(float x);
// 16 bits to the 8-bit swatch component: the high byte.
uint8_t Tint16ToSwatch(uint16_t c16);
// Swatch component back to 16 bits: c8 * 256 + 255.
uint16_t SwatchToTint16(uint8_t c8);
// 16 bits to float: c16 * unit16, rounded to single precision.
float Tint16ToFloat(uint16_t c16);

// A swatch colour is 0x00BBGGRR, 8 bits a component.
// The swatch colour of a float tint (float to 16 bits, then the high bytes); stores the 16-bit
// form on the way. What the dialog shows when it opens or a preset is loaded.
uint32_t TintToSwatchColour(const float tint[3], uint16_t tint16[3]);
// A swatch colour back into the 16-bit and float forms. What the dialog reads from its swatches.
void SwatchColourToTint(uint32_t colour, uint16_t tint16[3], float tint[3]);

// Replaces the linked names with a copy of count names (each cut to 255 bytes and terminated).
// Releases the old list first; count 0 leaves no storage. Returns false (list left empty) when
// the storage cannot be had.
bool SetLinkedNodeNames(FilterSettings& settings, const char* const* names, int count);
// Releases the linked names.
void ClearLinkedNodeNames(FilterSettings& settings);

}  // namespace glimmerlens
