// A frame file's header as the program keeps it: its size, its channels (names and value
// types, in the order the frame's values are laid out) and its attributes. The program's own
// type, so that frames, and every command on OpenEXR files, need no image library; the
// library of the other formats (general_formats.h) fills one from its own header and makes
// its own from one, value for value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace glmapp {

// The type of a channel's values or of an attribute: a base type, an aggregate of it (a vector
// or matrix), what it means, and an array length (0: not an array). Aggregates and meanings are
// numbered as the image library numbers them: 1 scalar, 2 to 4 vectors, 9 and 16 the 3 x 3
// and 4 x 4 matrices.
struct ValueType {
    enum Base : uint8_t {
        Unknown, None, UInt8, Int8, UInt16, Int16, UInt32, Int32, UInt64, Int64, Half, Float, Double, String,
        Pointer, StringHash
    };
    static constexpr uint8_t kScalar = 1, kMatrix44 = 16;

    Base base = Unknown;
    uint8_t aggregate = kScalar;
    uint8_t semantics = 0;
    int arrayLength = 0;

    constexpr ValueType() = default;
    constexpr ValueType(Base b, uint8_t agg = kScalar, uint8_t sem = 0, int array = 0)
        : base(b), aggregate(agg), semantics(sem), arrayLength(array) {}
    bool operator==(const ValueType&) const = default;

    bool IsFloatingPoint() const { return base == Half || base == Float || base == Double; }
    size_t BaseBytes() const;
    // Bytes of one value: the base times the aggregate times the array length.
    size_t Bytes() const;
    // Base values in one value (aggregate times array length).
    size_t Values() const { return static_cast<size_t>(aggregate) * (arrayLength > 0 ? arrayLength : 1); }
};

// An attribute: count values of type, as bytes, or, for strings, as texts.
struct HeaderAttribute {
    std::string name;
    ValueType type;
    int count = 1;
    int interpretation = 0;  // the library's own tag, carried as it stands
    std::vector<uint8_t> bytes;
    std::vector<std::string> texts;
};

struct FrameHeader {
    // The data window: its origin and size; the display window ("full").
    int x = 0, y = 0, z = 0, width = 0, height = 0, depth = 1;
    int fullX = 0, fullY = 0, fullZ = 0, fullWidth = 0, fullHeight = 0, fullDepth = 1;
    int tileWidth = 0, tileHeight = 0, tileDepth = 1;  // 0: lines, not tiles
    ValueType format;                                   // of every channel, unless channelFormats says
    std::vector<ValueType> channelFormats;              // one a channel, or empty
    int nchannels = 0;
    std::vector<std::string> channelNames;
    int alphaChannel = -1;
    int zChannel = -1;
    bool deep = false;
    std::vector<HeaderAttribute> attributes;

    ValueType ChannelFormat(int c) const {
        return c >= 0 && c < static_cast<int>(channelFormats.size()) ? channelFormats[c] : format;
    }
    // Bytes of the whole frame as the file stores its values.
    uint64_t ImageBytes() const;

    // The attribute of that name (compared without regard to case), or null.
    const HeaderAttribute* Find(const std::string& name) const;
    // A string attribute's text, or fallback when there is none of that name or type.
    std::string GetString(const std::string& name, const std::string& fallback = "") const;
    int GetInt(const std::string& name, int fallback = 0) const;
    // Sets an attribute, replacing one of the same name.
    void SetString(const std::string& name, const std::string& text);
    void Set(const std::string& name, ValueType type, const void* values, int count = 1);
    void Erase(const std::string& name);
};

}  // namespace glmapp
