// The filter's settings as the command line edits them, through the byte layouts of its
// configuration block and preset file (settings/block_layout.h): the program never sees the
// filter's own settings record. A block is always taken from a filter (SaveConfigBlock),
// patched field by field and handed back (LoadConfigBlock).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/block_layout.h"

namespace glmapp {

// One stored field and its 4 bytes (little-endian).
struct FieldValue {
    int field = -1;  // index into glimmerlens::layout::fields
    std::array<uint8_t, 4> bytes{};
};

// Parses FIELD=VALUE with the settings' field names: a field (`apertureSize=40`), an element
// (`forceFocusIds[0]=7`) or a whole array with one value per element (`defocusTint=1,0.5,0`).
// Integers are whole decimal numbers; booleans 0, 1, true, false, on, off, yes or no; floats
// finite decimal numbers. Throws UsageError naming the text and what is wrong with it.
std::vector<FieldValue> ParseSetting(const std::string& text);

FieldValue Int32Field(const char* name, int32_t value);

// A preset file's bytes, as long as its layout version makes it (104 bytes in the first).
// Throws UsageError, naming the file, when it cannot be read, does not start with a version's
// magic and a zero byte, is not exactly that version's length, or holds a value the filter
// does not take (layout::CheckPresetBytes). Reads at most one byte more than the longest
// preset, whatever the file's size.
using PresetBytes = std::vector<uint8_t>;
PresetBytes ReadPresetFile(const std::string& path);

// What is wrong with a block as the filter judges it (layout::CheckBlockBytes: magic, count of
// linked names, length, values), or an empty text.
std::string BlockProblem(const std::vector<uint8_t>& block);

// Writes the values into the block's fields (after its linked names). The block must be sound
// (BlockProblem empty). A value away from its default in a field that only a newer layout
// carries takes the block to that layout first.
void ApplyFieldValues(std::vector<uint8_t>& block, const std::vector<FieldValue>& values);
// Copies every field a preset carries into the block's field of the same name; a field of a
// newer preset layout than this preset's takes its default.
void ApplyPreset(std::vector<uint8_t>& block, const PresetBytes& preset);

// The block decoded, one line per setting: "linkedNodeNames = [...]" then "name = value" in the
// settings' order, arrays on one line ("defocusTint = 1, 0, 0"), in the syntax ParseSetting
// reads. A block that is not sound gives one line saying why.
std::vector<std::string> DescribeBlock(const std::vector<uint8_t>& block);

// The settable names, for help texts: "apertureSize, defocusTint[3], ...".
std::string SettingNames();

}  // namespace glmapp
