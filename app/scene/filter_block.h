// The filter's configuration block as the host sees it: a length check before the block is
// handed to the filter, and the byte layout written and read field by field, for building
// blocks (the demo scenes) and showing what a stored block holds (`scene show`).
//
// Layout, packed little-endian: the magic "MLG200" and four zero bytes; int32 n; n fields of
// 256 bytes, each a NUL-terminated node name; then 29 four-byte fields in the order of
// FilterBlock below. Length 130 + 256 n.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glmapp {

constexpr size_t kBlockMagicSize = 10;
constexpr size_t kBlockHeaderSize = 14;    // magic and the count of linked names
constexpr size_t kBlockNameSize = 256;
constexpr size_t kBlockFixedSize = 130;    // the length of a block without linked names

// The stored settings; the initial values are a new filter's defaults.
struct FilterBlock {
    std::vector<std::string> linkedNodeNames;  // each at most 255 bytes
    int32_t disableDefocus = 0;
    int32_t reservedOne = 1;
    int32_t forceFocusIds[6] = {-1, -1, -1, -1, -1, -1};
    int32_t forceFocusAsMask = 0;
    int32_t linkId = 0;
    int32_t useChannelOffsets = 0;
    int32_t useTint = 0;
    int32_t useForceFocus = 0;
    float planeOffset[3] = {1.0f, 1.0f, 1.0f};
    float maxEnvironmentDefocus = 25.0f;
    float splatCutoff = 0.00390625f;
    float maxObjectDefocus = 25.0f;
    float apertureSize = 25.0f;
    float tintPercent = 100.0f;
    float defocusTint[3] = {1.0f, 0.0f, 0.0f};
    float focusTint[3] = {1.0f, 1.0f, 1.0f};
    int32_t speedMode = 0;
    int32_t speedLevel = 1;
};

// What is wrong with the length of a stored block, or an empty text when it is right: shorter
// than the 14 bytes that hold the count, a negative count, or a length other than 130 + 256 n.
// The magic is the filter's to judge and is not looked at.
std::string ConfigBlockLengthProblem(const std::vector<uint8_t>& block);

// The block of those settings. Throws std::invalid_argument for a name of 256 bytes or more.
std::vector<uint8_t> MakeConfigBlock(const FilterBlock& settings);

// The settings a block holds. Throws std::invalid_argument when its length is wrong
// (ConfigBlockLengthProblem's text) or its magic is not "MLG200". Names end at their first
// NUL byte (or at 256 bytes).
FilterBlock DecodeConfigBlock(const std::vector<uint8_t>& block);

}  // namespace glmapp
