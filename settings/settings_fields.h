// Binds each row of the stored settings' table (block_layout.h) to its member of FilterSettings.
// The block and preset codecs and the dialog's spinners reach a stored value through this table
// only, so a field is added to both forms, or moved within them, by editing the two tables and
// nothing else; the record's own defaults are checked against the table at compile time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "settings/block_layout.h"
#include "settings/filter_settings.h"

namespace glimmerlens {

struct FieldBinding {
    const char* name;                    // the member expression, as layout::fields names it
    bool isFloat;                        // which of the two accessors is set
    float* (*floatAt)(FilterSettings&);  // float fields
    int32_t* (*intAt)(FilterSettings&);  // int32 and bool32 fields
};

namespace detail {
// isFloat is kept apart: a sanitizer build does not take a function pointer's comparison with
// null for a constant.
constexpr FieldBinding Bind(const char* name, float* (*at)(FilterSettings&)) { return {name, true, at, nullptr}; }
constexpr FieldBinding Bind(const char* name, int32_t* (*at)(FilterSettings&)) { return {name, false, nullptr, at}; }
}  // namespace detail

// The name is the member expression itself, so the binding cannot name one member and point at
// another; the member's type picks the accessor.
#define GLM_BIND_FIELD(member) detail::Bind(#member, +[](FilterSettings& s) { return &s.member; })

// In the order of layout::fields.
inline constexpr FieldBinding fieldBindings[] = {
    GLM_BIND_FIELD(disableDefocus),
    GLM_BIND_FIELD(speedMode),
    GLM_BIND_FIELD(speedLevel),
    GLM_BIND_FIELD(maxEnvironmentDefocus),
    GLM_BIND_FIELD(reservedOne),
    GLM_BIND_FIELD(splatCutoff),
    GLM_BIND_FIELD(maxObjectDefocus),
    GLM_BIND_FIELD(apertureSize),
    GLM_BIND_FIELD(tintPercent),
    GLM_BIND_FIELD(defocusTint[0]),
    GLM_BIND_FIELD(defocusTint[1]),
    GLM_BIND_FIELD(defocusTint[2]),
    GLM_BIND_FIELD(focusTint[0]),
    GLM_BIND_FIELD(focusTint[1]),
    GLM_BIND_FIELD(focusTint[2]),
    GLM_BIND_FIELD(forceFocusIds[0]),
    GLM_BIND_FIELD(forceFocusIds[1]),
    GLM_BIND_FIELD(forceFocusIds[2]),
    GLM_BIND_FIELD(forceFocusIds[3]),
    GLM_BIND_FIELD(forceFocusIds[4]),
    GLM_BIND_FIELD(forceFocusIds[5]),
    GLM_BIND_FIELD(useForceFocus),
    GLM_BIND_FIELD(forceFocusAsMask),
    GLM_BIND_FIELD(linkId),
    GLM_BIND_FIELD(planeOffset[0]),
    GLM_BIND_FIELD(planeOffset[1]),
    GLM_BIND_FIELD(planeOffset[2]),
    GLM_BIND_FIELD(useChannelOffsets),
    GLM_BIND_FIELD(useTint),
    GLM_BIND_FIELD(occlusionAware),
};

#undef GLM_BIND_FIELD

// The stored bits of a field of the record.
constexpr uint32_t FieldBits(const FilterSettings& settings, int field) {
    FilterSettings& s = const_cast<FilterSettings&>(settings);  // the accessors only take addresses
    const FieldBinding& b = fieldBindings[field];
    return b.isFloat ? std::bit_cast<uint32_t>(*b.floatAt(s)) : static_cast<uint32_t>(*b.intAt(s));
}

constexpr bool SameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

constexpr bool BindingsMatchLayout() {
    if (sizeof(fieldBindings) / sizeof(fieldBindings[0]) != layout::fieldCount) return false;
    for (int i = 0; i < layout::fieldCount; ++i) {
        if (!SameText(fieldBindings[i].name, layout::fields[i].name)) return false;
        if (fieldBindings[i].isFloat != (layout::fields[i].type == layout::FieldType::Float32))
            return false;
    }
    return true;
}

// A new record holds the table's defaults, bit for bit.
constexpr bool RecordDefaultsMatchLayout() {
    const FilterSettings defaults{};
    for (int i = 0; i < layout::fieldCount; ++i)
        if (FieldBits(defaults, i) != layout::DefaultBits(layout::fields[i])) return false;
    return true;
}

static_assert(BindingsMatchLayout(), "fieldBindings must follow layout::fields entry by entry");
static_assert(RecordDefaultsMatchLayout(), "FilterSettings{} must hold the defaults of layout::fields");
static_assert(sizeof(float) == layout::fieldSize);

inline void* FieldAddress(FilterSettings& settings, int field) {
    const FieldBinding& b = fieldBindings[field];
    return b.isFloat ? static_cast<void*>(b.floatAt(settings)) : static_cast<void*>(b.intAt(settings));
}

// Copies field `field` (an index into layout::fields) between the record and 4 stored bytes.
// Byte-wise, so the stored bytes need no alignment and every bit pattern passes unchanged.
inline void LoadField(FilterSettings& settings, int field, const unsigned char* from) {
    std::memcpy(FieldAddress(settings, field), from, layout::fieldSize);
}

inline void StoreField(const FilterSettings& settings, int field, unsigned char* to) {
    std::memcpy(to, FieldAddress(const_cast<FilterSettings&>(settings), field), layout::fieldSize);
}

inline void SetFieldToDefault(FilterSettings& settings, int field) {
    const uint32_t bits = layout::DefaultBits(layout::fields[field]);
    std::memcpy(FieldAddress(settings, field), &bits, layout::fieldSize);
}

// The oldest version of a form (its offset column) that holds every field of the form whose
// value is not its default, so that settings without the newer fields are stored exactly as
// older releases stored them.
inline int LayoutVersionFor(const FilterSettings& settings, int32_t layout::FieldLayout::*offset) {
    int version = 1;
    for (int i = 0; i < layout::fieldCount; ++i) {
        const layout::FieldLayout& f = layout::fields[i];
        if (f.*offset != layout::none && f.since > version && FieldBits(settings, i) != layout::DefaultBits(f))
            version = f.since;
    }
    return version;
}

// Loads one field of the latest layout from a form of `version` whose fields start at
// `stored`: a field that version does not carry takes its default (it was at its default when
// the form was written, or the writer knew no such field).
inline void LoadFieldOfVersion(FilterSettings& settings, int field, const unsigned char* stored,
                               int version, int32_t layout::FieldLayout::*offset) {
    const layout::FieldLayout& f = layout::fields[field];
    if (layout::Carries(f, offset, version))
        LoadField(settings, field, stored + f.*offset);
    else
        SetFieldToDefault(settings, field);
}

}  // namespace glimmerlens
