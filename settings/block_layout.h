// The table of the stored settings: for every persisted value its place in the scene's
// configuration block and in the preset file, its default, what a loader takes, and the dialog
// control that edits it. Pure data about bytes: this header knows nothing of the settings
// record, so that a program that only handles the bytes (the stand-in host decoding a stored
// block) can include it alone. settings_fields.h binds each row to the record and checks the
// record's defaults against this table at compile time; the dialog takes its ranges from it.
//
// Both forms are packed little-endian sequences of 4-byte fields with no padding. Every
// persisted settings value is one 4-byte field here; arrays appear element by element, named as
// in the record ("forceFocusIds[4]").
//
// Layout versions. Each form has one magic per version; version v carries the fields whose
// `since` is at most v, each at the same offset in every version that carries it, so a newer
// version only appends fields. A writer uses the oldest version that holds every field whose
// value is not its default: with the newer settings at their defaults the bytes stay those of
// version 1. A reader of an older version refuses a newer one by its magic.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace glimmerlens::layout {

enum class FieldType : uint8_t {
    Int32,    // two's complement
    Bool32,   // an int32 that holds 0 or 1
    Float32,  // IEEE 754 single precision, native bit pattern
};

// What every reader of a stored form (the filter's block and preset loaders, the program's
// readers) makes of a stored value. A value it does not take refuses the whole block or file.
enum class Stored : uint8_t {
    AsIs,       // every bit pattern, taken unchanged (values outside the dialog's ranges too)
    Finite,     // any number but NaN and the infinities, which no control or option produces
    ZeroOrOne,  // exactly 0 or 1 (fields that no reader ever took otherwise)
};

// The dialog control that shows a field.
enum class Control : uint8_t {
    None,        // set by other means (the link selector, the ID picker) or not at all
    FloatSpinner,
    IntSpinner,  // for a float field too: the dialog then keeps whole numbers
    CheckBox,
    Swatch,      // one component of a colour swatch
    Slider,      // the quality/speed track bar
};

struct DialogControl {
    Control kind = Control::None;
    float minimum = 0;
    float maximum = 0;
    int resetValue = 0;  // what the spinner returns to when the user resets it
};

constexpr DialogControl FloatSpinner(float minimum, float maximum, int reset) {
    return {Control::FloatSpinner, minimum, maximum, reset};
}
constexpr DialogControl IntSpinner(float minimum, float maximum, int reset) {
    return {Control::IntSpinner, minimum, maximum, reset};
}
inline constexpr DialogControl checkBox{Control::CheckBox};
inline constexpr DialogControl swatch{Control::Swatch, 0, 1};
inline constexpr DialogControl slider{Control::Slider};
inline constexpr DialogControl noControl{};

constexpr int32_t none = -1;  // the form does not carry the field
constexpr size_t fieldSize = 4;

struct FieldLayout {
    const char* name;
    FieldType type;
    // Offset behind the linked names, i.e. relative to blockNamesOffset + blockNameSize * n.
    int32_t blockOffset;
    // Offset from the start of the preset file.
    int32_t presetOffset;
    double defaultValue;  // a new filter's value; exact in the field's own type
    Stored stored;
    DialogControl dialog;
    int since = 1;  // the first layout version of each form that carries the field
};

using enum FieldType;
using enum Stored;

// In the order of the settings record. autoUpdate and the 16-bit tints are in neither form and
// so not listed.
inline constexpr FieldLayout fields[] = {
    // name                   type   block preset default  stored  dialog
    {"disableDefocus",        Bool32,    0,   28,     0,   AsIs,   checkBox},
    {"speedMode",             Bool32,  108, none,     0,   AsIs,   slider},
    {"speedLevel",            Int32,   112, none,     1,   AsIs,   slider},
    {"maxEnvironmentDefocus", Float32,  64,   20,    25,   Finite, FloatSpinner(0, 100, 25)},
    {"reservedOne",           Int32,     4, none,     1,   AsIs,   noControl},
    {"splatCutoff",           Float32,  68, none, 1.0 / 256, Finite, noControl},
    {"maxObjectDefocus",      Float32,  72,   16,    25,   Finite, FloatSpinner(0, 100, 25)},
    {"apertureSize",          Float32,  76,   12,    25,   Finite, FloatSpinner(0, 100, 25)},
    {"tintPercent",           Float32,  80,   32,   100,   Finite, IntSpinner(0, 100, 100)},
    {"defocusTint[0]",        Float32,  84,   36,     1,   Finite, swatch},
    {"defocusTint[1]",        Float32,  88,   40,     0,   Finite, swatch},
    {"defocusTint[2]",        Float32,  92,   44,     0,   Finite, swatch},
    {"focusTint[0]",          Float32,  96,   48,     1,   Finite, swatch},
    {"focusTint[1]",          Float32, 100,   52,     1,   Finite, swatch},
    {"focusTint[2]",          Float32, 104,   56,     1,   Finite, swatch},
    {"forceFocusIds[0]",      Int32,     8,   88,    -1,   AsIs,   IntSpinner(-1, 65535, -1)},
    {"forceFocusIds[1]",      Int32,    12,   92,    -1,   AsIs,   IntSpinner(-1, 65535, -1)},
    {"forceFocusIds[2]",      Int32,    16,   96,    -1,   AsIs,   IntSpinner(-1, 65535, -1)},
    {"forceFocusIds[3]",      Int32,    20,  100,    -1,   AsIs,   IntSpinner(-1, 65535, -1)},
    {"forceFocusIds[4]",      Int32,    24, none,    -1,   AsIs,   noControl},
    {"forceFocusIds[5]",      Int32,    28, none,    -1,   AsIs,   noControl},
    {"useForceFocus",         Bool32,   48,   76,     0,   AsIs,   checkBox},
    {"forceFocusAsMask",      Bool32,   32,   80,     0,   AsIs,   checkBox},
    {"linkId",                Int32,    36,   84,     0,   AsIs,   noControl},
    {"planeOffset[0]",        Float32,  52,   64,     1,   Finite, FloatSpinner(0, 2, 1)},
    {"planeOffset[1]",        Float32,  56,   68,     1,   Finite, FloatSpinner(0, 2, 1)},
    {"planeOffset[2]",        Float32,  60,   72,     1,   Finite, FloatSpinner(0, 2, 1)},
    {"useChannelOffsets",     Bool32,   40,   60,     0,   AsIs,   checkBox},
    {"useTint",               Bool32,   44,   24,     0,   AsIs,   checkBox},
    // Version 2: the occlusion-aware de-focus (kernels/occlusion.h), after the documented fields.
    {"occlusionAware",        Bool32,  116,  104,     0,   ZeroOrOne, checkBox, 2},
};

inline constexpr int fieldCount = static_cast<int>(sizeof(fields) / sizeof(fields[0]));

// The stored bits of a field's default.
constexpr uint32_t DefaultBits(const FieldLayout& f) {
    if (f.type == FieldType::Float32) return std::bit_cast<uint32_t>(static_cast<float>(f.defaultValue));
    return static_cast<uint32_t>(static_cast<int32_t>(f.defaultValue));
}

// Whether readers take these stored bits for the field (the `stored` column).
constexpr bool Takes(const FieldLayout& f, uint32_t bits) {
    switch (f.stored) {
        case Stored::AsIs: return true;
        case Stored::Finite: return (bits & 0x7F800000u) != 0x7F800000u;  // exponent not all ones
        case Stored::ZeroOrOne: return bits <= 1;
    }
    return false;
}

// --- Layout versions -----------------------------------------------------------------------
// Index v - 1 holds version v's magic.

inline constexpr const char* blockMagics[] = {"MLG200", "MLG210"};  // followed by four zero bytes
inline constexpr const char* presetMagics[] = {"GLM-LNS-120", "GLM-LNS-130"};  // and a terminator
inline constexpr int latestVersion = static_cast<int>(sizeof(blockMagics) / sizeof(blockMagics[0]));

constexpr size_t TextLength(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}
constexpr bool MagicsFit() {
    if (sizeof(presetMagics) / sizeof(presetMagics[0]) != latestVersion) return false;
    for (int v = 0; v < latestVersion; ++v) {
        if (TextLength(blockMagics[v]) != 6 || TextLength(presetMagics[v]) != 11) return false;
        for (int w = 0; w < v; ++w) {  // readers tell the versions apart by the magic alone
            bool sameBlock = true, samePreset = true;
            for (int k = 0; k < 6; ++k) sameBlock = sameBlock && blockMagics[v][k] == blockMagics[w][k];
            for (int k = 0; k < 11; ++k) samePreset = samePreset && presetMagics[v][k] == presetMagics[w][k];
            if (sameBlock || samePreset) return false;
        }
    }
    return true;
}
static_assert(MagicsFit(), "each version has a magic of its own, of its form's length, in both forms");

constexpr bool Carries(const FieldLayout& f, int32_t FieldLayout::*offset, int version) {
    return f.*offset != none && f.since <= version;
}

// --- Configuration block -------------------------------------------------------------------
// magic (10) | n (int32) | n names of 256 bytes | the version's settings fields (116 in version 1)

inline constexpr size_t blockMagicCompared = 6;  // a loader looks at these bytes only
inline constexpr size_t blockMagicSize = 10;
inline constexpr size_t blockCountOffset = 10;
inline constexpr size_t blockNamesOffset = 14;
inline constexpr size_t blockNameSize = 256;
// A stored count outside 0 ... blockMaxNameCount marks a damaged block; it is refused.
inline constexpr int32_t blockMaxNameCount = 4096;

constexpr size_t BlockSettingsSize(int version) {
    size_t size = 0;
    for (const FieldLayout& f : fields)
        if (Carries(f, &FieldLayout::blockOffset, version)) size += fieldSize;
    return size;
}
constexpr size_t BlockSettingsOffset(int32_t nameCount) {
    return blockNamesOffset + blockNameSize * static_cast<size_t>(nameCount);
}
constexpr size_t BlockLength(int32_t nameCount, int version) {
    return BlockSettingsOffset(nameCount) + BlockSettingsSize(version);
}

// --- Preset file ---------------------------------------------------------------------------
// magic (12) | the version's settings fields (92 in version 1)

inline constexpr size_t presetMagicSize = 12;

constexpr size_t PresetSize(int version) {
    size_t size = presetMagicSize;
    for (const FieldLayout& f : fields)
        if (Carries(f, &FieldLayout::presetOffset, version)) size += fieldSize;
    return size;
}
// Room for a preset of any version this build reads.
inline constexpr size_t presetMaxSize = PresetSize(latestVersion);

// --- Field order ---------------------------------------------------------------------------

// Indices into fields, sorted by the offset of one form; fields the version lacks are left out.
struct FieldOrder {
    int count = 0;
    int index[fieldCount] = {};
    constexpr const int* begin() const { return index; }
    constexpr const int* end() const { return index + count; }
};

constexpr FieldOrder OrderBy(int32_t FieldLayout::*offset, int version) {
    FieldOrder order;
    for (int i = 0; i < fieldCount; ++i) {
        if (!Carries(fields[i], offset, version)) continue;
        int at = order.count++;
        while (at > 0 && fields[order.index[at - 1]].*offset > fields[i].*offset) {
            order.index[at] = order.index[at - 1];
            --at;
        }
        order.index[at] = i;
    }
    return order;
}

// The order in which each version of each form is written and read.
constexpr FieldOrder BlockOrder(int version) { return OrderBy(&FieldLayout::blockOffset, version); }
constexpr FieldOrder PresetOrder(int version) { return OrderBy(&FieldLayout::presetOffset, version); }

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

// Every version of both forms is packed: the k-th field of its order sits exactly at k field
// widths from where the fields begin, so no two fields overlap and nothing is left between
// them; and a newer version keeps every field of the older one where it was.
constexpr bool IsPacked(int32_t FieldLayout::*offset, int32_t first) {
    for (int version = 1; version <= latestVersion; ++version) {
        const FieldOrder order = OrderBy(offset, version);
        for (int k = 0; k < order.count; ++k)
            if (fields[order.index[k]].*offset != first + k * static_cast<int32_t>(fieldSize))
                return false;
    }
    return true;
}

constexpr bool DefaultsAreExact() {
    for (const FieldLayout& f : fields) {
        const double back = f.type == FieldType::Float32
                                ? static_cast<double>(static_cast<float>(f.defaultValue))
                                : static_cast<double>(static_cast<int32_t>(f.defaultValue));
        if (back != f.defaultValue || !Takes(f, DefaultBits(f))) return false;
    }
    return true;
}

constexpr bool DialogRangesHoldTheDefaults() {
    for (const FieldLayout& f : fields) {
        const Control kind = f.dialog.kind;
        if (kind != Control::FloatSpinner && kind != Control::IntSpinner) continue;
        if (!(f.dialog.minimum <= f.defaultValue && f.defaultValue <= f.dialog.maximum)) return false;
        if (f.dialog.resetValue != f.defaultValue) return false;
    }
    return true;
}

static_assert(IsPacked(&FieldLayout::blockOffset, 0));
static_assert(IsPacked(&FieldLayout::presetOffset, presetMagicSize));
static_assert(DefaultsAreExact(), "a default must be exact in its field's type and taken by its check");
static_assert(DialogRangesHoldTheDefaults(), "a spinner resets to the default, inside its range");
static_assert(BlockLength(0, 1) == 130 && BlockLength(3, 1) == 898 && PresetSize(1) == 104,
              "version 1 is the documented layout");

// --- The first version: the documented layout, the one written while every newer field is at
// its default -------------------------------------------------------------------------------

inline constexpr const char* presetMagic = presetMagics[0];
inline constexpr size_t presetSize = PresetSize(1);
inline constexpr FieldOrder presetOrder = PresetOrder(1);

}  // namespace glimmerlens::layout
