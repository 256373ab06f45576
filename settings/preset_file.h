// The preset file: 104 bytes, the magic "GLM-LNS-120" with its terminator and 23 optical
// settings (layout in block_layout.h), in the first layout version, the one written while every
// newer field is at its default. No linked names, no speed settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/block_layout.h"
#include "settings/filter_settings.h"
#include "settings/stored_check.h"

namespace glimmerlens {

enum class PresetStatus {
    Ok,
    WrongMagic,  // not a preset of this release, or shorter than the magic
    TooShort,    // the magic matches but the file ends before its last field
    BadValue,    // a value the table does not take (a float that is not a finite number)
    Unreadable,  // the file cannot be opened or read (files only)
};

PresetStatus StatusOf(const layout::StoredCheck& check);

// Writes the magic and the fields in file order, in the oldest version that holds the
// settings; returns the length written (104 in the first version).
size_t EncodePreset(const FilterSettings& settings, uint8_t out[layout::presetMaxSize]);

// Checks that `bytes` hold a whole preset (layout::CheckPresetBytes): the first twelve bytes,
// compared as a NUL-terminated text, must be a version's magic (so the twelfth must be zero),
// all the fields of that version must be there, and every value must be one the table takes.
// Bytes behind the last field are ignored.
PresetStatus CheckPreset(const uint8_t* bytes, size_t length);

// Every field that some preset version carries, in file order: the order in which loaders
// apply a checked preset.
inline constexpr layout::FieldOrder presetFields = layout::PresetOrder(layout::latestVersion);

// Applies one field of presetFields from a checked preset of layout `version`; a field that
// version does not carry takes its default. Loaders that update something after every field
// (the settings dialog) walk presetFields and call this for each entry.
void ApplyPresetField(FilterSettings& into, const uint8_t* bytes, int version, int field);

// CheckPreset, then, when it says Ok, every field in file order. On any other status nothing
// is changed. Values are taken unchanged; nothing derived is recomputed.
PresetStatus DecodePreset(const uint8_t* bytes, size_t length, FilterSettings& into);

// Writes the preset to `path`, replacing an existing file. The bytes go to a new file beside the
// target, which is renamed over it only after all its bytes were written, flushed and closed;
// on any failure the new file is removed, the target is left as it was, false is returned and
// `error` (if given) says why.
bool WritePresetFile(const char* path, const FilterSettings& settings, std::string* error);

// Reads and decodes the preset at `path` (DecodePreset); Unreadable when it cannot be opened or
// read. `error` (if given) gets a text for any status other than Ok.
PresetStatus ReadPresetFile(const char* path, FilterSettings& into, std::string* error);

}  // namespace glimmerlens
