// The preset file: 104 bytes, the magic "GLM-LNS-120" with its terminator and 23 optical
// settings (layout in block_layout.h). No linked names, no speed settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/block_layout.h"
#include "settings/filter_settings.h"

namespace glimmerlens {

enum class PresetStatus {
    Ok,
    WrongMagic,  // not a preset of this release, or shorter than the magic
    TooShort,    // the magic matches but the file ends before its last field
    Unreadable,  // the file cannot be opened or read (files only)
};

// Writes the magic and the 23 fields in file order.
void EncodePreset(const FilterSettings& settings, uint8_t out[layout::presetSize]);

// Checks that `bytes` hold a whole preset: the first twelve bytes, compared as a NUL-terminated
// text, must be the magic (so the twelfth must be zero), and all 104 bytes must be there.
// Bytes beyond the 104th are ignored.
PresetStatus CheckPreset(const uint8_t* bytes, size_t length);

// Applies one field of a checked preset. `field` is an index into layout::fields whose
// presetOffset is not layout::none. Loaders that update something after every field (the
// settings dialog) walk layout::presetOrder and call this for each entry.
void ApplyPresetField(FilterSettings& into, const uint8_t* bytes, int field);

// CheckPreset, then, when it says Ok, every field in file order. On any other status nothing
// is changed. Values are taken unchanged; nothing derived is recomputed.
PresetStatus DecodePreset(const uint8_t* bytes, size_t length, FilterSettings& into);

// Writes the preset to `path`, replacing an existing file. The bytes go to a new file beside the
// target, which is renamed over it only after all 104 bytes were written, flushed and closed;
// on any failure the new file is removed, the target is left as it was, false is returned and
// `error` (if given) says why.
bool WritePresetFile(const char* path, const FilterSettings& settings, std::string* error);

// Reads and decodes the preset at `path` (DecodePreset); Unreadable when it cannot be opened or
// read. `error` (if given) gets a text for any status other than Ok.
PresetStatus ReadPresetFile(const char* path, FilterSettings& into, std::string* error);

}  // namespace glimmerlens
