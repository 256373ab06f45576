#include "app/cli/settings_edit.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/common/errors.h"

namespace glmapp {

namespace layout = glimmerlens::layout;

namespace {

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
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
    std::vector<int> found;
    for (int i = 0; i < layout::fieldCount; ++i)
        if (BaseName(layout::fields[i].name) == base) found.push_back(i);
    return found;
}

std::array<uint8_t, 4> Bytes(uint32_t bits) {
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
            static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
}

uint32_t Bits(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

FieldValue ParseValue(int field, const std::string& value, const std::string& text) {
    const layout::FieldLayout& f = layout::fields[field];
    const char* begin = value.data();
    const char* end = begin + value.size();
    auto refuse = [&](const char* expected) -> FieldValue {
        throw UsageError("--set " + text + ": " + f.name + " takes " + expected + ", not '" +
                         value + "'");
    };
    FieldValue out;
    out.field = field;
    switch (f.type) {
        case layout::FieldType::Int32: {
            int32_t v = 0;
            const char* from = begin + (value.size() > 1 && value[0] == '+' ? 1 : 0);
            const auto [at, error] = std::from_chars(from, end, v);
            if (value.empty() || error != std::errc() || at != end) refuse("a whole number");
            out.bytes = Bytes(static_cast<uint32_t>(v));
            break;
        }
        case layout::FieldType::Bool32: {
            int32_t v = 0;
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
            std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
            break;
        }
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

    if (const int field = layout::FindField(name.c_str()); field >= 0)
        return {ParseValue(field, value, text)};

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
    for (size_t comma; (comma = value.find(',', start)) != std::string::npos; start = comma + 1)
        parts.push_back(Trim(value.substr(start, comma - start)));
    parts.push_back(Trim(value.substr(start)));
    if (parts.size() != elements.size())
        throw UsageError("--set " + text + ": " + base + " takes " +
                         std::to_string(elements.size()) + " comma-separated values, not " +
                         std::to_string(parts.size()));
    std::vector<FieldValue> values;
    for (size_t k = 0; k < parts.size(); ++k) values.push_back(ParseValue(elements[k], parts[k], text));
    return values;
}

FieldValue Int32Field(const char* name, int32_t value) {
    FieldValue out;
    out.field = layout::FindField(name);
    out.bytes = Bytes(static_cast<uint32_t>(value));
    return out;
}

PresetBytes ReadPresetFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError(path + ": cannot open the preset file");
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw UsageError(path + ": cannot read the preset file");
    PresetBytes preset{};
    if (data.size() < layout::presetMagicSize ||
        std::memcmp(data.data(), layout::presetMagic, layout::presetMagicSize) != 0)
        throw UsageError(path + ": not a Glimmerlens preset file (it does not start with \"" +
                         std::string(layout::presetMagic) + "\")");
    if (data.size() != layout::presetSize)
        throw UsageError(path + ": a Glimmerlens preset is " + std::to_string(layout::presetSize) +
                         " bytes, this file " + std::to_string(data.size()));
    std::memcpy(preset.data(), data.data(), preset.size());
    return preset;
}

std::string BlockProblem(const std::vector<uint8_t>& block) {
    if (block.size() < layout::blockNamesOffset)
        return "it is " + std::to_string(block.size()) + " bytes, too short for a block";
    if (std::memcmp(block.data(), layout::blockMagic, layout::blockMagicCompared) != 0)
        return "it does not start with \"" + std::string(layout::blockMagic) + "\"";
    const int32_t n = static_cast<int32_t>(Bits(block.data() + layout::blockCountOffset));
    if (n < 0 || n > layout::blockMaxNameCount)
        return "its count of linked names is " + std::to_string(n);
    if (block.size() != layout::BlockLength(n))
        return "it is " + std::to_string(block.size()) + " bytes, where " + std::to_string(n) +
               " linked names make " + std::to_string(layout::BlockLength(n));
    return "";
}

void ApplyFieldValues(std::vector<uint8_t>& block, const std::vector<FieldValue>& values) {
    const int32_t n = static_cast<int32_t>(Bits(block.data() + layout::blockCountOffset));
    uint8_t* settings = block.data() + layout::BlockSettingsOffset(n);
    for (const FieldValue& v : values)
        std::memcpy(settings + layout::fields[v.field].blockOffset, v.bytes.data(), 4);
}

void ApplyPreset(std::vector<uint8_t>& block, const PresetBytes& preset) {
    std::vector<FieldValue> values;
    for (const int i : layout::presetOrder) {
        FieldValue v;
        v.field = i;
        std::memcpy(v.bytes.data(), preset.data() + layout::fields[i].presetOffset, 4);
        values.push_back(v);
    }
    ApplyFieldValues(block, values);
}

std::vector<std::string> DescribeBlock(const std::vector<uint8_t>& block) {
    if (const std::string problem = BlockProblem(block); !problem.empty())
        return {"(not a configuration block the filter reads: " + problem + ")"};
    const int32_t n = static_cast<int32_t>(Bits(block.data() + layout::blockCountOffset));
    std::vector<std::string> lines;
    std::string names;
    for (int32_t k = 0; k < n; ++k) {
        const char* name = reinterpret_cast<const char*>(block.data() + layout::blockNamesOffset +
                                                         layout::blockNameSize * k);
        names += (k ? ", \"" : "\"") + std::string(name, strnlen(name, layout::blockNameSize)) + "\"";
    }
    lines.push_back("linkedNodeNames = [" + names + "]");
    const uint8_t* settings = block.data() + layout::BlockSettingsOffset(n);
    for (int i = 0; i < layout::fieldCount;) {
        const std::string base = BaseName(layout::fields[i].name);
        std::string line = base + " = ";
        int j = i;
        for (; j < layout::fieldCount && BaseName(layout::fields[j].name) == base; ++j)
            line += (j > i ? ", " : "") + Format(layout::fields[j], settings + layout::fields[j].blockOffset);
        lines.push_back(line);
        i = j;
    }
    return lines;
}

}  // namespace glmapp
