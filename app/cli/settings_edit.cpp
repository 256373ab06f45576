/*
 * Reads settings from --set texts and preset files, writes them into the filter's configuration
 * block and describes a block as text. A value travels as a FieldValue: an index into
 * layout::fields and four little-endian bytes, as the block stores them. ParseSetting, Int32Field
 * and ApplyPreset make such values, and ApplyFieldValues writes them, first moving the block to a
 * newer layout version through InVersion if a value needs it. ApplyFieldValues and ApplyPreset do
 * not look at the fault of their own checks, so the block must have passed BlockProblem and the
 * preset must come from ReadPresetFile.
 */
#include "app/cli/settings_edit.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/common/errors.h"
#include "settings/stored_check.h"

namespace glmapp {

namespace layout = glimmerlens::layout;

namespace {

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    // Text of blanks only, or none, ends here; the arithmetic below needs a character that is
    // kept.
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// "defocusTint[1]" -> "defocusTint"; a plain name is its own base.
std::string BaseName(const char* name) {
    const char* bracket = std::strchr(name, '[');
    return bracket ? std::string(name, bracket) : std::string(name);
}

// The fields of an array (or the one field of a plain name), in element order.
std::vector<int> FieldsNamed(const std::string& base) {
    // An unknown name gives an empty list, which ParseSetting reports as no such setting.
    std::vector<int> found;
    for (int i = 0; i < layout::fieldCount; ++i)
        if (BaseName(layout::fields[i].name) == base) found.push_back(i);
    return found;
}

// The inverse of Bits. The shifts fix the order whatever the machine's own is: 300 becomes 44, 1,
// 0, 0.
std::array<uint8_t, 4> Bytes(uint32_t bits) {
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
            static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
}

uint32_t Bits(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// value is the trimmed text of one element; text is the whole --set argument and serves only the
// error message.
FieldValue ParseValue(int field, const std::string& value, const std::string& text) {
    const layout::FieldLayout& f = layout::fields[field];
    const char* begin = value.data();
    const char* end = begin + value.size();
    // This always throws, so the code after a call to it runs only with a good value. The return
    // type is never used.
    auto refuse = [&](const char* expected) -> FieldValue {
        throw UsageError("--set " + text + ": " + f.name + " takes " + expected + ", not '" +
                         value + "'");
    };
    FieldValue out;
    out.field = field;
    switch (f.type) {
        case layout::FieldType::Int32: {
            int32_t v = 0;
            // from_chars takes a minus sign but no plus, so a leading "+" is stepped over; a lone
            // "+" stays and is refused.
            const char* from = begin + (value.size() > 1 && value[0] == '+' ? 1 : 0);
            const auto [at, error] = std::from_chars(from, end, v);
            // at != end refuses "40px", and a number too large for 32 bits comes back as an error,
            // so nothing is cut or wrapped.
            if (value.empty() || error != std::errc() || at != end) refuse("a whole number");
            out.bytes = Bytes(static_cast<uint32_t>(v));
            break;
        }
        case layout::FieldType::Bool32: {
            int32_t v = 0;
            // The words are compared exactly, in lower case: "True" is refused.
            if (value == "1" || value == "true" || value == "on" || value == "yes")
                v = 1;
            else if (value == "0" || value == "false" || value == "off" || value == "no")
                v = 0;
            else
                refuse("0 or 1 (or true/false, on/off, yes/no)");
            out.bytes = Bytes(static_cast<uint32_t>(v));
            break;
        }
        case layout::FieldType::Float32: {
            float v = 0;
            const char* from = begin + (value.size() > 1 && value[0] == '+' ? 1 : 0);
            const auto [at, error] = std::from_chars(from, end, v);
            // from_chars also reads "inf" and "nan", which isfinite refuses. It ignores the
            // locale, so the decimal sign is a point everywhere.
            if (value.empty() || error != std::errc() || at != end || !std::isfinite(v))
                refuse("a number");
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            out.bytes = Bytes(bits);
            break;
        }
    }
    return out;
}

std::string Format(const layout::FieldLayout& f, const uint8_t* p) {
    const uint32_t bits = Bits(p);
    char text[48];
    switch (f.type) {
        case layout::FieldType::Float32: {
            float v;
            std::memcpy(&v, &bits, 4);
            // Nine significant digits are enough to read back the same float; 0.1 therefore shows
            // as 0.100000001.
            std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
            break;
        }
        // Bool32 fields come here too and print as 0 or 1, which ParseValue takes back.
        default:
            std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(bits));
    }
    return text;
}

}  // namespace

std::string SettingNames() {
    std::string list;
    for (int i = 0; i < layout::fieldCount; ++i) {
        const std::string base = BaseName(layout::fields[i].name);
        // An array is listed once, at its first element. This relies on its elements standing next
        // to each other in the table, as DescribeBlock does too.
        if (i > 0 && BaseName(layout::fields[i - 1].name) == base) continue;
        const size_t n = FieldsNamed(base).size();
        if (!list.empty()) list += ", ";
        list += base;
        if (n > 1) list.append("[").append(std::to_string(n)).append("]");
    }
    return list;
}

std::vector<FieldValue> ParseSetting(const std::string& text) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
        throw UsageError("--set " + text + ": write FIELD=VALUE, for example apertureSize=40");
    const std::string name = Trim(text.substr(0, equals));
    const std::string value = Trim(text.substr(equals + 1));

    // An exact name comes first: a plain setting, or one array element such as defocusTint[1],
    // takes the whole value as a single one.
    if (const int field = layout::FindField(name.c_str()); field >= 0)
        return {ParseValue(field, value, text)};

    // No field has exactly this name, so it is an array's base name, a wrong index or unknown. The
    // tests below sort out the last two, in an order that gives each its own message; what passes
    // them is an array to be set as a whole.
    const std::string base = BaseName(name.c_str());
    const std::vector<int> elements = FieldsNamed(base);
    if (elements.empty())
        throw UsageError("--set " + text + ": there is no setting '" + base +
                         "'; the settings are " + SettingNames());
    if (name != base && elements.size() == 1)
        throw UsageError("--set " + text + ": " + base + " is a single value, not an array");
    if (name != base)  // an element past the end, or a malformed index
        throw UsageError("--set " + text + ": " + base + " has " +
                         std::to_string(elements.size()) + " elements, " + base + "[0] ... " +
                         base + "[" + std::to_string(elements.size() - 1) + "]");

    std::vector<std::string> parts;
    size_t start = 0;
    // Empty parts are kept, so "1,,2" counts as three values and its middle one is refused by
    // ParseValue. The part after the last comma is added behind the loop.
    for (size_t comma; (comma = value.find(',', start)) != std::string::npos; start = comma + 1)
        parts.push_back(Trim(value.substr(start, comma - start)));
    parts.push_back(Trim(value.substr(start)));
    // An array is set completely or not at all; elements left out are not filled in from the
    // block.
    if (parts.size() != elements.size())
        throw UsageError("--set " + text + ": " + base + " takes " +
                         std::to_string(elements.size()) + " comma-separated values, not " +
                         std::to_string(parts.size()));
    std::vector<FieldValue> values;
    for (size_t k = 0; k < parts.size(); ++k) values.push_back(ParseValue(elements[k], parts[k], text));
    return values;
}

// The name has to be that of an existing Int32 field: neither the index nor the type is checked
// here, and ApplyFieldValues uses the index as it stands.
FieldValue Int32Field(const char* name, int32_t value) {
    FieldValue out;
    out.field = layout::FindField(name);
    out.bytes = Bytes(static_cast<uint32_t>(value));
    return out;
}

PresetBytes ReadPresetFile(const std::string& path) {
    // A preset's length is known: no more than the longest and one byte more is read, so a
    // file far longer (or endless, as a device) is refused without being read.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw UsageError(path + ": cannot open the preset file");
    PresetBytes data(layout::presetMaxSize + 1);
    const size_t got = std::fread(data.data(), 1, data.size(), file);
    const bool failed = std::ferror(file) != 0;  // a folder opens and fails only when read
    struct stat status {};
    // The size from fstat is used only for a regular file; for a pipe or device the message says
    // "more than" the expected length.
    const bool regular = ::fstat(::fileno(file), &status) == 0 && S_ISREG(status.st_mode);
    std::fclose(file);
    if (failed) throw UsageError(path + ": cannot read the preset file");
    // Cut to the bytes read, so that the check sees the real length and not the buffer's.
    data.resize(got);

    const layout::StoredCheck check = layout::CheckPresetBytes(data.data(), data.size());
    // The magic is judged before the length, so a file of another kind is called that and not a
    // preset of the wrong size.
    if (check.fault == layout::Fault::WrongMagic)
        throw UsageError(path + ": not a Glimmerlens preset file (it does not start with \"" +
                         std::string(layout::presetMagic) + "\")");
    if (check.fault == layout::Fault::TooShort || data.size() > check.expected) {
        const std::string size = regular ? std::to_string(status.st_size)
                                         : "more than " + std::to_string(check.expected);
        // A short file was read to its end, so got is its length. For a longer one got stops at
        // the buffer's size, and the size found above is given instead.
        throw UsageError(path + ": a Glimmerlens preset is " + std::to_string(check.expected) +
                         " bytes, this file " + (data.size() < check.expected ? std::to_string(got) : size));
    }
    if (check.fault == layout::Fault::BadValue)
        throw UsageError(path + ": the preset holds " + layout::ValueFaultText(check));
    return data;
}

std::string BlockProblem(const std::vector<uint8_t>& block) {
    return layout::BlockFaultText(layout::CheckBlockBytes(block.data(), block.size()));
}

namespace {

// The sound block `block` (of layout version `from`) in layout version `to`: the fields both
// carry keep their bytes, the others take their defaults.
std::vector<uint8_t> InVersion(const std::vector<uint8_t>& block, int32_t n, int from, int to) {
    std::vector<uint8_t> out(block.begin(), block.begin() + layout::BlockSettingsOffset(n));
    // The magic carries the layout version. Versions count from 1, the table from 0.
    std::memcpy(out.data(), layout::blockMagics[to - 1], layout::blockMagicCompared);
    out.resize(layout::BlockLength(n, to));
    const uint8_t* settings = block.data() + layout::BlockSettingsOffset(n);
    for (const int i : layout::BlockOrder(to)) {
        const layout::FieldLayout& f = layout::fields[i];
        // A field has the same offset from the start of the settings in each version that carries
        // it, so one blockOffset serves for reading the old block and writing the new.
        const std::array<uint8_t, 4> bits = layout::Carries(f, &layout::FieldLayout::blockOffset, from)
                                                ? Bytes(Bits(settings + f.blockOffset))
                                                : Bytes(layout::DefaultBits(f));
        std::memcpy(out.data() + layout::BlockSettingsOffset(n) + f.blockOffset, bits.data(), 4);
    }
    return out;
}

}  // namespace

void ApplyFieldValues(std::vector<uint8_t>& block, const std::vector<FieldValue>& values) {
    const layout::StoredCheck check = layout::CheckBlockBytes(block.data(), block.size());
    const int32_t n = check.nameCount;
    // A value away from its default in a field of a newer layout takes the block to that layout.
    int version = check.version;
    for (const FieldValue& v : values) {
        const layout::FieldLayout& f = layout::fields[v.field];
        // A value at its default needs no newer layout: the version stays, the loop below leaves
        // the value out, and the missing field reads as that same default. The version is never
        // lowered.
        if (f.since > version && Bits(v.bytes.data()) != layout::DefaultBits(f)) version = f.since;
    }
    if (version != check.version) block = InVersion(block, n, check.version, version);
    // Taken only now, because InVersion replaces the block's storage and an earlier pointer would
    // dangle.
    uint8_t* settings = block.data() + layout::BlockSettingsOffset(n);
    for (const FieldValue& v : values) {
        const layout::FieldLayout& f = layout::fields[v.field];
        if (layout::Carries(f, &layout::FieldLayout::blockOffset, version))
            std::memcpy(settings + f.blockOffset, v.bytes.data(), 4);
    }
}

void ApplyPreset(std::vector<uint8_t>& block, const PresetBytes& preset) {
    // A field of a newer preset layout than this preset's was at its default when it was saved.
    const int version = layout::CheckPresetBytes(preset.data(), preset.size()).version;
    std::vector<FieldValue> values;
    // Going through the latest layout, not the preset's own, resets the fields an older preset
    // lacks; otherwise they would keep what the block held before. The linked names are not
    // touched.
    for (const int i : layout::PresetOrder(layout::latestVersion)) {
        const layout::FieldLayout& f = layout::fields[i];
        FieldValue v;
        v.field = i;
        v.bytes = layout::Carries(f, &layout::FieldLayout::presetOffset, version)
                      ? Bytes(Bits(preset.data() + f.presetOffset))
                      : Bytes(layout::DefaultBits(f));
        values.push_back(v);
    }
    ApplyFieldValues(block, values);
}

std::vector<std::string> DescribeBlock(const std::vector<uint8_t>& block) {
    const layout::StoredCheck check = layout::CheckBlockBytes(block.data(), block.size());
    // An unsound block gives one line saying why instead of an exception, so a listing can go on
    // to the next.
    if (!check.Ok())
        return {"(not a configuration block the filter reads: " + layout::BlockFaultText(check) + ")"};
    const int32_t n = check.nameCount;
    std::vector<std::string> lines;
    std::string names;
    for (int32_t k = 0; k < n; ++k) {
        const char* name = reinterpret_cast<const char*>(block.data() + layout::blockNamesOffset +
                                                         layout::blockNameSize * k);
        names += (k ? ", \"" : "\"") + std::string(name, strnlen(name, layout::blockNameSize)) + "\"";
    }
    lines.push_back("linkedNodeNames = [" + names + "]");
    const uint8_t* settings = block.data() + layout::BlockSettingsOffset(n);
    // i has no step of its own: the inner loop runs j over the elements that share a base name,
    // and i then jumps to j, so an array makes one line.
    for (int i = 0; i < layout::fieldCount;) {
        const std::string base = BaseName(layout::fields[i].name);
        std::string line = base + " = ";
        int j = i;
        for (; j < layout::fieldCount && BaseName(layout::fields[j].name) == base; ++j) {
            const layout::FieldLayout& f = layout::fields[j];
            // A field of a newer layout than the block's is at its default, as the filter reads it.
            const std::array<uint8_t, 4> fallback = Bytes(layout::DefaultBits(f));
            const bool carried = layout::Carries(f, &layout::FieldLayout::blockOffset, check.version);
            line += (j > i ? ", " : "") + Format(f, carried ? settings + f.blockOffset : fallback.data());
        }
        lines.push_back(line);
        i = j;
    }
    return lines;
}

}  // namespace glmapp
