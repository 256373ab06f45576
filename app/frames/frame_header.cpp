/*
 * Works out the byte sizes of header values and looks up, reads, replaces and erases a header's
 * attributes. Sizes build up from the base type through the whole value to the whole frame, and
 * GetInt and Set use the same sizes to bound their copies. Names are matched without regard to
 * case throughout, so reading, replacing and erasing agree on which entry a name means.
 */
#include "app/frames/frame_header.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace glmapp {

size_t ValueType::BaseBytes() const {
    switch (base) {
        case UInt8: case Int8: return 1;
        case UInt16: case Int16: case Half: return 2;
        case UInt32: case Int32: case Float: return 4;
        case UInt64: case Int64: case Double: case StringHash: return 8;
        case String: case Pointer: return sizeof(void*);
        default: return 0;
    }
}

size_t ValueType::Bytes() const { return BaseBytes() * Values(); }

// Four half channels at 1920 x 1080 give 8 bytes a pixel, 16588800 in all. The sum is 64-bit from
// the start, so large frames do not overflow an int; a negative width or height counts as 0, and a
// depth below 1 as 1.
uint64_t FrameHeader::ImageBytes() const {
    uint64_t pixel = 0;
    for (int c = 0; c < nchannels; ++c) pixel += ChannelFormat(c).Bytes();
    return pixel * static_cast<uint64_t>(std::max(width, 0)) * std::max(height, 0) * std::max(depth, 1);
}

// The pointer leads into the attributes vector, so a later Set, SetString or Erase may invalidate
// it.
const HeaderAttribute* FrameHeader::Find(const std::string& name) const {
    for (const HeaderAttribute& a : attributes)
        if (::strcasecmp(a.name.c_str(), name.c_str()) == 0) return &a;
    return nullptr;
}

std::string FrameHeader::GetString(const std::string& name, const std::string& fallback) const {
    const HeaderAttribute* a = Find(name);
    return a && a->type == ValueType(ValueType::String) && !a->texts.empty() ? a->texts[0] : fallback;
}

int FrameHeader::GetInt(const std::string& name, int fallback) const {
    const HeaderAttribute* a = Find(name);
    // The size is checked before any byte is read. A string keeps its value in texts, so its empty
    // bytes end here too.
    if (!a || a->type.Values() != 1 || a->bytes.size() < a->type.Bytes()) return fallback;
    switch (a->type.base) {
        case ValueType::Int32: case ValueType::UInt32: {
            int32_t v;
            std::memcpy(&v, a->bytes.data(), 4);
            return v;
        }
        case ValueType::Int16: case ValueType::UInt16: {
            int16_t v;
            std::memcpy(&v, a->bytes.data(), 2);
            // Going through uint16_t keeps 65535 from coming out as -1.
            return a->type.base == ValueType::UInt16 ? static_cast<uint16_t>(v) : v;
        }
        case ValueType::UInt8: return a->bytes[0];
        case ValueType::Int8: return static_cast<int8_t>(a->bytes[0]);
        default: return fallback;
    }
}

// An attribute replaced keeps its place, as the library's headers keep it.
static void Put(std::vector<HeaderAttribute>& attributes, HeaderAttribute a) {
    for (HeaderAttribute& old : attributes)
        if (::strcasecmp(old.name.c_str(), a.name.c_str()) == 0) {
            old = std::move(a);
            return;
        }
    attributes.push_back(std::move(a));
}

void FrameHeader::SetString(const std::string& name, const std::string& text) {
    HeaderAttribute a;
    a.name = name;
    a.type = ValueType(ValueType::String);
    a.texts = {text};
    Put(attributes, std::move(a));
}

void FrameHeader::Set(const std::string& name, ValueType type, const void* values, int count) {
    HeaderAttribute a;
    a.name = name;
    a.type = type;
    a.count = count;
    const uint8_t* bytes = static_cast<const uint8_t*>(values);
    // The bytes are copied, so values need only live through the call, but must hold the full
    // size: 64 bytes for one 4 x 4 float matrix.
    a.bytes.assign(bytes, bytes + type.Bytes() * count);
    Put(attributes, std::move(a));
}

void FrameHeader::Erase(const std::string& name) {
    attributes.erase(std::remove_if(attributes.begin(), attributes.end(),
                                    [&](const HeaderAttribute& a) { return ::strcasecmp(a.name.c_str(), name.c_str()) == 0; }),
                     attributes.end());
}

}  // namespace glmapp
