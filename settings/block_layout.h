// Byte layouts of the two stored forms of the settings: the scene's configuration block and the
// preset file. Pure layout: this header knows nothing of the settings record, so that a program
// that only handles the bytes (the stand-in host decoding a stored block) can include it alone.
//
// Both forms are packed little-endian sequences of 4-byte fields with no padding. Every
// persisted settings value is one 4-byte field here; arrays appear element by element, named as
// in the record ("forceFocusIds[4]").
#pragma once

#include <cstddef>
#include <cstdint>

namespace glimmerlens::layout {

enum class FieldType : uint8_t {
    Int32,    // two's complement
    Bool32,   // an int32 that holds 0 or 1 (not enforced on load)
    Float32,  // IEEE 754 single precision, native bit pattern
};

constexpr int32_t none = -1;  // the form does not carry the field
constexpr size_t fieldSize = 4;

struct FieldLayout {
    const char* name;
    FieldType type;
    // Offset behind the linked names, i.e. relative to blockNamesOffset + blockNameSize * n.
    int32_t blockOffset;
    // Offset from the start of the preset file.
    int32_t presetOffset;
};

// In the order of the settings record. autoUpdate and the 16-bit tints are in neither form and
// so not listed.
inline constexpr FieldLayout fields[] = {
    {"disableDefocus", FieldType::Bool32, 0, 28},
    {"speedMode", FieldType::Bool32, 108, none},
    {"speedLevel", FieldType::Int32, 112, none},
    {"maxEnvironmentDefocus", FieldType::Float32, 64, 20},
    {"reservedOne", FieldType::Int32, 4, none},
    {"splatCutoff", FieldType::Float32, 68, none},
    {"maxObjectDefocus", FieldType::Float32, 72, 16},
    {"apertureSize", FieldType::Float32, 76, 12},
    {"tintPercent", FieldType::Float32, 80, 32},
    {"defocusTint[0]", FieldType::Float32, 84, 36},
    {"defocusTint[1]", FieldType::Float32, 88, 40},
    {"defocusTint[2]", FieldType::Float32, 92, 44},
    {"focusTint[0]", FieldType::Float32, 96, 48},
    {"focusTint[1]", FieldType::Float32, 100, 52},
    {"focusTint[2]", FieldType::Float32, 104, 56},
    {"forceFocusIds[0]", FieldType::Int32, 8, 88},
    {"forceFocusIds[1]", FieldType::Int32, 12, 92},
    {"forceFocusIds[2]", FieldType::Int32, 16, 96},
    {"forceFocusIds[3]", FieldType::Int32, 20, 100},
    {"forceFocusIds[4]", FieldType::Int32, 24, none},
    {"forceFocusIds[5]", FieldType::Int32, 28, none},
    {"useForceFocus", FieldType::Bool32, 48, 76},
    {"forceFocusAsMask", FieldType::Bool32, 32, 80},
    {"linkId", FieldType::Int32, 36, 84},
    {"planeOffset[0]", FieldType::Float32, 52, 64},
    {"planeOffset[1]", FieldType::Float32, 56, 68},
    {"planeOffset[2]", FieldType::Float32, 60, 72},
    {"useChannelOffsets", FieldType::Bool32, 40, 60},
    {"useTint", FieldType::Bool32, 44, 24},
};

inline constexpr int fieldCount = static_cast<int>(sizeof(fields) / sizeof(fields[0]));

// --- Configuration block -------------------------------------------------------------------
// magic (10) | n (int32) | n names of 256 bytes | 29 settings fields (116)

inline constexpr char blockMagic[] = "MLG200";  // followed by four zero bytes when written
inline constexpr size_t blockMagicCompared = 6;  // a loader looks at these bytes only
inline constexpr size_t blockMagicSize = 10;
inline constexpr size_t blockCountOffset = 10;
inline constexpr size_t blockNamesOffset = 14;
inline constexpr size_t blockNameSize = 256;
inline constexpr size_t blockSettingsSize = 116;
// A stored count outside 0 ... blockMaxNameCount marks a damaged block; it is refused.
inline constexpr int32_t blockMaxNameCount = 4096;

constexpr size_t BlockSettingsOffset(int32_t nameCount) {
    return blockNamesOffset + blockNameSize * static_cast<size_t>(nameCount);
}
constexpr size_t BlockLength(int32_t nameCount) {
    return BlockSettingsOffset(nameCount) + blockSettingsSize;
}

// --- Preset file ---------------------------------------------------------------------------
// magic (12) | 23 settings fields (92)

inline constexpr char presetMagic[] = "GLM-LNS-120";  // 11 characters and the terminator
inline constexpr size_t presetMagicSize = 12;
inline constexpr size_t presetSize = 104;

// --- Field order ---------------------------------------------------------------------------

// Indices into fields, sorted by the offset of one form; fields the form lacks are left out.
struct FieldOrder {
    int count = 0;
    int index[fieldCount] = {};
    constexpr const int* begin() const { return index; }
    constexpr const int* end() const { return index + count; }
};

constexpr FieldOrder OrderBy(int32_t FieldLayout::*offset) {
    FieldOrder order;
    for (int i = 0; i < fieldCount; ++i) {
        if (fields[i].*offset == none) continue;
        int at = order.count++;
        while (at > 0 && fields[order.index[at - 1]].*offset > fields[i].*offset) {
            order.index[at] = order.index[at - 1];
            --at;
        }
        order.index[at] = i;
    }
    return order;
}

// The order in which each form is written and read.
inline constexpr FieldOrder blockOrder = OrderBy(&FieldLayout::blockOffset);
inline constexpr FieldOrder presetOrder = OrderBy(&FieldLayout::presetOffset);

// Index into fields of the field with this name, or -1.
constexpr int FindField(const char* name) {
    for (int i = 0; i < fieldCount; ++i) {
        const char* a = fields[i].name;
        const char* b = name;
        while (*a != '\0' && *a == *b) ++a, ++b;
        if (*a == '\0' && *b == '\0') return i;
    }
    return -1;
}

// Both forms are packed: the k-th field of a form's order sits exactly at k field widths from
// where the fields begin, so no two fields overlap and nothing is left between them.
constexpr bool IsPacked(const FieldOrder& order, int32_t FieldLayout::*offset, int32_t first) {
    for (int k = 0; k < order.count; ++k)
        if (fields[order.index[k]].*offset != first + k * static_cast<int32_t>(fieldSize)) return false;
    return true;
}

static_assert(blockOrder.count * fieldSize == blockSettingsSize);
static_assert(IsPacked(blockOrder, &FieldLayout::blockOffset, 0));
static_assert(presetMagicSize + presetOrder.count * fieldSize == presetSize);
static_assert(IsPacked(presetOrder, &FieldLayout::presetOffset, presetMagicSize));
static_assert(sizeof(blockMagic) - 1 == blockMagicCompared);
static_assert(sizeof(presetMagic) == presetMagicSize);
static_assert(BlockLength(0) == 130 && BlockLength(3) == 898);

}  // namespace glimmerlens::layout
