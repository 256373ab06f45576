// Binds each field of the stored layouts (block_layout.h) to its place in FilterSettings. The
// block and preset codecs read and write through this table only, so a field is added to both
// forms, or moved within them, by editing the two tables and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/block_layout.h"
#include "settings/filter_settings.h"

namespace glimmerlens {

struct FieldBinding {
    const char* name;     // the member expression, as layout::fields names it
    size_t recordOffset;  // byte offset of the 4-byte value within FilterSettings
    bool isFloat;
};

namespace detail {
template <typename T> struct FieldStorage;
template <> struct FieldStorage<int32_t> { static constexpr bool isFloat = false; };
template <> struct FieldStorage<float> { static constexpr bool isFloat = true; };
template <typename T> struct FieldStorage<T&> : FieldStorage<T> {};
}  // namespace detail

// The name is the member expression itself, so the binding cannot name one member and point at
// another; the member's type decides isFloat.
#define GLM_BIND_FIELD(member)                                                        \
    FieldBinding {                                                                    \
        #member, offsetof(FilterSettings, member),                                    \
            detail::FieldStorage<decltype(static_cast<FilterSettings*>(nullptr)->member)>::isFloat \
    }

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
};

#undef GLM_BIND_FIELD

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
        if (fieldBindings[i].recordOffset + layout::fieldSize > sizeof(FilterSettings)) return false;
    }
    return true;
}
static_assert(BindingsMatchLayout(), "fieldBindings must follow layout::fields entry by entry");
static_assert(sizeof(float) == layout::fieldSize);

// Copies field `field` (an index into layout::fields) between the record and 4 stored bytes.
// Byte-wise, so the stored bytes need no alignment and every bit pattern (NaN payloads
// included) passes unchanged.
inline void LoadField(FilterSettings& settings, int field, const unsigned char* from) {
    unsigned char* to = reinterpret_cast<unsigned char*>(&settings) + fieldBindings[field].recordOffset;
    for (size_t i = 0; i < layout::fieldSize; ++i) to[i] = from[i];
}

inline void StoreField(const FilterSettings& settings, int field, unsigned char* to) {
    const unsigned char* from =
        reinterpret_cast<const unsigned char*>(&settings) + fieldBindings[field].recordOffset;
    for (size_t i = 0; i < layout::fieldSize; ++i) to[i] = from[i];
}

}  // namespace glimmerlens
