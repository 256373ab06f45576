/*
 * Judges stored blocks and presets as raw bytes and words the refusals. Each check goes from the
 * magic to the version, from there to the expected size, and only then to the values, because
 * every step decides how far the next may read. The first fault ends the check, and the
 * StoredCheck returned carries the numbers that the text functions later put into their sentences.
 */
#include "settings/stored_check.h"

#include <cstdio>
#include <cstring>

namespace glimmerlens::layout {
namespace {

int BlockVersionOf(const uint8_t* bytes) {
    // Returns the version counted from 1, which leaves 0 free to mean that no magic matched.
    for (int v = 1; v <= latestVersion; ++v)
        if (std::memcmp(bytes, blockMagics[v - 1], blockMagicCompared) == 0) return v;
    return 0;
}

int PresetVersionOf(const uint8_t* bytes) {
    // Compared with the terminator: eleven characters and a zero twelfth byte.
    for (int v = 1; v <= latestVersion; ++v)
        if (std::memcmp(bytes, presetMagics[v - 1], presetMagicSize) == 0) return v;
    return 0;
}

// The first field of the order whose stored value its column does not take.
bool CheckValues(StoredCheck& check, const uint8_t* settings, const FieldOrder& order,
                 int32_t FieldLayout::*offset) {
    for (int field : order) {
        // Offsets count from the pointer passed in: a block passes the start of its settings
        // behind the names, a preset the start of the file.
        const uint32_t bits = ReadBits(settings + fields[field].*offset);
        if (!Takes(fields[field], bits)) {
            check.fault = Fault::BadValue;
            check.field = field;
            check.bits = bits;
            return false;
        }
    }
    return true;
}

}  // namespace

uint32_t ReadBits(const uint8_t* at) {
    // Each byte is widened before its shift, since a high byte of 128 or more shifted as an int
    // would reach the sign bit. The bytes 00 00 80 3F give 0x3F800000, the float 1.0.
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

StoredCheck CheckBlockBytes(const uint8_t* bytes, size_t length) {
    StoredCheck check;
    check.length = length;
    // unknownLength is the largest size_t, so it passes this test and the caller vouches for the
    // bytes.
    if (bytes == nullptr || length < blockNamesOffset) {
        check.fault = Fault::TooShort;
        check.expected = blockNamesOffset;
        return check;
    }
    // Only the six characters count; the four bytes behind them are not looked at.
    check.version = BlockVersionOf(bytes);
    if (check.version == 0) {
        check.fault = Fault::WrongMagic;
        return check;
    }
    check.nameCount = static_cast<int32_t>(ReadBits(bytes + blockCountOffset));
    // Bounded before any length or offset is computed from it: a count stored as FF FF FF FF reads
    // as -1 and stops here, and 4096 names come to 1048576 bytes.
    if (check.nameCount < 0 || check.nameCount > blockMaxNameCount) {
        check.fault = Fault::BadCount;
        return check;
    }
    check.expected = BlockLength(check.nameCount, check.version);
    // An exact match, unlike a preset: two names in the first version need 130 + 512 = 642 bytes,
    // and 643 are refused.
    if (length != unknownLength && length != check.expected) {
        check.fault = Fault::WrongLength;
        return check;
    }
    // The result needs no test, as a refused value is already recorded in check.
    CheckValues(check, bytes + BlockSettingsOffset(check.nameCount), BlockOrder(check.version),
                &FieldLayout::blockOffset);
    return check;
}

StoredCheck CheckPresetBytes(const uint8_t* bytes, size_t length) {
    StoredCheck check;
    check.length = length;
    // The order of the conditions matters: the magic is compared only once twelve bytes are known
    // to be there, and the version is stored in passing for the size below.
    if (bytes == nullptr || length < presetMagicSize || (check.version = PresetVersionOf(bytes)) == 0) {
        check.fault = Fault::WrongMagic;
        return check;
    }
    check.expected = PresetSize(check.version);
    if (length < check.expected) {
        check.fault = Fault::TooShort;
        return check;
    }
    CheckValues(check, bytes, PresetOrder(check.version), &FieldLayout::presetOffset);
    return check;
}

std::string ValueFaultText(const StoredCheck& check) {
    if (check.fault != Fault::BadValue || check.field < 0) return "";
    const FieldLayout& f = fields[check.field];
    char value[48];
    if (f.type == FieldType::Float32) {
        float v;
        std::memcpy(&v, &check.bits, sizeof v);
        // Nine significant digits are enough to tell any two floats apart.
        std::snprintf(value, sizeof value, "%.9g", static_cast<double>(v));
    } else {
        std::snprintf(value, sizeof value, "%d", static_cast<int32_t>(check.bits));
    }
    const char* wanted = f.stored == Stored::ZeroOrOne ? "0 or 1" : "a finite number";
    return std::string(f.name) + " = " + value + ", not " + wanted;
}

std::string BlockFaultText(const StoredCheck& check) {
    const std::string block = "the configuration block";
    const std::string n = std::to_string(check.nameCount);
    switch (check.fault) {
        case Fault::None:
            return "";
        case Fault::TooShort:
            return block + " is " + std::to_string(check.length) +
                   " bytes long, too short to hold its count of linked names (at least " +
                   std::to_string(blockNamesOffset) + " bytes)";
        case Fault::WrongMagic:
            // Named by the first layout's magic, the one the documents give.
            return block + " does not start with \"" + blockMagics[0] + "\"";
        case Fault::BadCount:
            if (check.nameCount < 0) return block + " gives a negative count of linked names (" + n + ")";
            return block + " gives a count of " + n + " linked names, more than the " +
                   std::to_string(blockMaxNameCount) + " a filter takes";
        case Fault::WrongLength:
            // The base length is computed for the block's own version, so the sum in the text also
            // holds for a newer layout.
            return block + " is " + std::to_string(check.length) + " bytes long; with " + n +
                   " linked name" + (check.nameCount == 1 ? "" : "s") + " it must be " +
                   std::to_string(check.expected) + " bytes (" +
                   std::to_string(BlockLength(0, check.version)) + " + 256 per name)";
        case Fault::BadValue:
            return block + " holds " + ValueFaultText(check);
    }
    return block + " is damaged";
}

}  // namespace glimmerlens::layout
