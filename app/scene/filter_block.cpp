/*
 * Packs a filter's settings into a flat block of bytes and unpacks them again. The block holds a
 * magic text, a count of names, one fixed-size field per name and then the settings, four bytes
 * each with the low byte first. No field carries a tag, so MakeConfigBlock and DecodeConfigBlock
 * must go through the settings in exactly the same order. The low-level reads check no bounds;
 * DecodeConfigBlock relies on ConfigBlockLengthProblem having matched the length to the count
 * first.
 */
#include "app/scene/filter_block.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace glmapp {

namespace {

constexpr char kMagic[] = "MLG200";
constexpr size_t kSettingsFields = 29;

// 29 settings of 4 bytes are 116 bytes after the header. A setting added to the block has to be
// counted here and in kBlockFixedSize.
static_assert(kBlockFixedSize == kBlockHeaderSize + 4 * kSettingsFields);

// Shifting instead of copying memory fixes the byte order whatever the machine's own: 1 is stored
// as 01 00 00 00.
void PutInt(std::vector<uint8_t>& out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(u >> shift));
    }
}

// Stores the float's bits unchanged, so reading them back gives the identical value.
void PutFloat(std::vector<uint8_t>& out, float v) { PutInt(out, std::bit_cast<int32_t>(v)); }

// The caller must make sure that four bytes exist from at on. The highest byte is taken first and
// shifted up by those below it.
int32_t ReadInt(const std::vector<uint8_t>& in, size_t at) {
    uint32_t u = 0;
    for (int k = 3; k >= 0; --k) {
        u = (u << 8) | in[at + static_cast<size_t>(k)];
    }
    return static_cast<int32_t>(u);
}

// Reads the settings fields in their stored order.
class FieldReader {
public:
    // Keeps a reference, so the vector must outlive the reader.
    FieldReader(const std::vector<uint8_t>& in, size_t at) : in_(in), at_(at) {}
    // Each call moves on by four bytes, so the order of the calls decides which setting gets which
    // value.
    int32_t Int() {
        const int32_t v = ReadInt(in_, at_);
        at_ += 4;
        return v;
    }
    float Float() { return std::bit_cast<float>(Int()); }

private:
    const std::vector<uint8_t>& in_;
    size_t at_;
};

}  // namespace

// An empty result means that the length fits. The header's size is tested first because the count
// is read from it.
std::string ConfigBlockLengthProblem(const std::vector<uint8_t>& block) {
    if (block.size() < kBlockHeaderSize) {
        return "the configuration block is " + std::to_string(block.size()) +
               " bytes long, too short to hold its count of linked names (at least " +
               std::to_string(kBlockHeaderSize) + " bytes)";
    }
    const int32_t n = ReadInt(block, kBlockMagicSize);
    // Must come before the cast below, which would turn a negative count into a huge one.
    if (n < 0) {
        return "the configuration block gives a negative count of linked names (" +
               std::to_string(n) + ")";
    }
    // Computed in 64 bits, as a large count times 256 would overflow 32. Two names need 130 + 512
    // = 642 bytes.
    const uint64_t expected = kBlockFixedSize + uint64_t{kBlockNameSize} * static_cast<uint64_t>(n);
    if (block.size() != expected) {
        return "the configuration block is " + std::to_string(block.size()) +
               " bytes long; with " + std::to_string(n) + " linked name" + (n == 1 ? "" : "s") +
               " it must be " + std::to_string(expected) + " bytes (130 + 256 per name)";
    }
    return std::string();
}

std::vector<uint8_t> MakeConfigBlock(const FilterBlock& s) {
    std::vector<uint8_t> out(kBlockMagicSize, 0);
    // Copies the six letters without their terminator; any magic bytes after them stay zero.
    std::memcpy(out.data(), kMagic, 6);
    PutInt(out, static_cast<int32_t>(s.linkedNodeNames.size()));
    for (const std::string& name : s.linkedNodeNames) {
        // A name of exactly the field's size is refused too, so that at least one zero byte ends
        // each stored name.
        if (name.size() >= kBlockNameSize) {
            throw std::invalid_argument("the node name \"" + name.substr(0, 40) +
                                        "...\" is longer than the 255 bytes a block holds");
        }
        const size_t start = out.size();
        // The new field is zeroed before the name is copied in, which both ends and pads it.
        out.resize(start + kBlockNameSize, 0);
        std::memcpy(out.data() + start, name.data(), name.size());
    }
    PutInt(out, s.disableDefocus);
    PutInt(out, s.reservedOne);
    for (int32_t id : s.forceFocusIds) PutInt(out, id);
    PutInt(out, s.forceFocusAsMask);
    PutInt(out, s.linkId);
    PutInt(out, s.useChannelOffsets);
    PutInt(out, s.useTint);
    PutInt(out, s.useForceFocus);
    for (float v : s.planeOffset) PutFloat(out, v);
    PutFloat(out, s.maxEnvironmentDefocus);
    PutFloat(out, s.splatCutoff);
    PutFloat(out, s.maxObjectDefocus);
    PutFloat(out, s.apertureSize);
    PutFloat(out, s.tintPercent);
    for (float v : s.defocusTint) PutFloat(out, v);
    for (float v : s.focusTint) PutFloat(out, v);
    PutInt(out, s.speedMode);
    PutInt(out, s.speedLevel);
    return out;
}

FilterBlock DecodeConfigBlock(const std::vector<uint8_t>& block) {
    // Has to stay ahead of every other access: the magic comparison, the names and the settings
    // all read without a bounds check.
    if (const std::string problem = ConfigBlockLengthProblem(block); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    if (std::memcmp(block.data(), kMagic, 6) != 0) {
        throw std::invalid_argument("the configuration block does not start with \"MLG200\"");
    }
    FilterBlock s;
    const auto n = static_cast<size_t>(ReadInt(block, kBlockMagicSize));
    for (size_t i = 0; i < n; ++i) {
        const auto* field = reinterpret_cast<const char*>(block.data()) + kBlockHeaderSize +
                            i * kBlockNameSize;
        // strnlen stops at the field's end, so a field without a zero byte does not run on into
        // the next one.
        s.linkedNodeNames.emplace_back(field, strnlen(field, kBlockNameSize));
    }
    // The settings begin after the last name field, so with two names they start 512 bytes past
    // the header. Values are taken as stored; no ranges are tested here.
    FieldReader r(block, kBlockHeaderSize + n * kBlockNameSize);
    s.disableDefocus = r.Int();
    s.reservedOne = r.Int();
    for (int32_t& id : s.forceFocusIds) id = r.Int();
    s.forceFocusAsMask = r.Int();
    s.linkId = r.Int();
    s.useChannelOffsets = r.Int();
    s.useTint = r.Int();
    s.useForceFocus = r.Int();
    for (float& v : s.planeOffset) v = r.Float();
    s.maxEnvironmentDefocus = r.Float();
    s.splatCutoff = r.Float();
    s.maxObjectDefocus = r.Float();
    s.apertureSize = r.Float();
    s.tintPercent = r.Float();
    for (float& v : s.defocusTint) v = r.Float();
    for (float& v : s.focusTint) v = r.Float();
    s.speedMode = r.Int();
    s.speedLevel = r.Int();
    return s;
}

}  // namespace glmapp
