// The one judgement of stored settings bytes, shared by the filter's loaders and the program's
// readers, so that what one refuses the other refuses too: the magic (and so the layout
// version), the count of linked names, the length, and every value against the table's
// `stored` column (block_layout.h). Pure bytes: no settings record here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/block_layout.h"

namespace glimmerlens::layout {

enum class Fault : uint8_t {
    None,
    TooShort,     // block: shorter than magic and count; preset: the magic fits but a field is missing
    WrongMagic,   // no version's magic (a preset shorter than its magic too)
    BadCount,     // a count of linked names below 0 or above blockMaxNameCount
    WrongLength,  // a block whose length is not the one its count and version give
    BadValue,     // a value that the field's `stored` column does not take
};

struct StoredCheck {
    Fault fault = Fault::None;
    int version = 0;         // the layout version its magic names, 0 before that is known
    int32_t nameCount = 0;   // blocks: the stored count, once read
    size_t length = 0;       // the length judged
    size_t expected = 0;     // TooShort, WrongLength: the length needed
    int field = -1;          // BadValue: index into fields
    uint32_t bits = 0;       // BadValue: the stored bits
    bool Ok() const { return fault == Fault::None; }
};

// The length to give a block whose length is not known (the filter's loader: the host hands
// back exactly the saved bytes): it is then taken to be as long as its count and version say.
inline constexpr size_t unknownLength = SIZE_MAX;

// A configuration block of `length` bytes. Nothing is read beyond the length, nor, with
// unknownLength, beyond what the count and version give.
StoredCheck CheckBlockBytes(const uint8_t* bytes, size_t length);

// A preset of `length` bytes: its first twelve bytes are a version's magic with the terminator,
// and every field of that version is there and taken. Bytes behind the last field are not
// looked at.
StoredCheck CheckPresetBytes(const uint8_t* bytes, size_t length);

// The 4 stored bytes at `at` as the little-endian value they hold.
uint32_t ReadBits(const uint8_t* at);

// What is wrong with a block, as a sentence part: "the configuration block is 131 bytes long;
// with 0 linked names it must be 130 bytes (130 + 256 per name)". Empty when nothing is.
std::string BlockFaultText(const StoredCheck& check);

// The refused value of a BadValue check: "tintPercent = nan, not a finite number".
std::string ValueFaultText(const StoredCheck& check);

}  // namespace glimmerlens::layout
