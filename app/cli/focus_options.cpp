/*
 * Turns the focus options into edits of the filter's configuration block and into focus nodes
 * offered by the host. FocusPlan checks the options once, in its constructor, and fills at most
 * one of id_, distances_ and pixel_; the other methods act on whichever it is. A distance needs
 * both ApplyTo, which links node names into the block, and OfferNodes, which offers nodes of the
 * same names. A pixel can be resolved only by PickedId, with a frame at hand. WithLinkedNames
 * builds a new block because the settings lie behind the names and move with their number.
 */
#include "app/cli/focus_options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/cli/settings_edit.h"
#include "app/common/errors.h"
#include "app/hosting/app_host.h"
#include "settings/block_layout.h"

namespace glmapp {

namespace layout = glimmerlens::layout;

namespace {

// Two comma-separated numbers, each parsed with parse (nullopt for text it does not take).
template <typename T, typename Parse>
std::optional<std::pair<T, T>> Pair(const std::string& text, Parse parse) {
    const size_t comma = text.find(',');
    // Exactly one comma is taken: "10,20,30" is refused, not cut short.
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return std::nullopt;
    const std::optional<T> a = parse(text.substr(0, comma)), b = parse(text.substr(comma + 1));
    if (!a || !b) return std::nullopt;
    return std::make_pair(*a, *b);
}

std::optional<double> Number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12m" leaves end short of the text's
    // end. It also accepts "inf" and "nan", which isfinite refuses.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int> Whole(const std::string& text) {
    // Six digits at most keep atoi inside int. No sign is taken, so a pixel is never negative and
    // PickedId tests only the far edges.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::atoi(text.c_str());
}

// Little-endian on any machine. The top byte is cast first because, as an int, a value of 128 or
// more would be shifted into the sign bit.
uint32_t Bits(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

FocusPlan::FocusPlan(const FocusArgs& args) : id_(args.id), atText_(args.at) {
    // Each term is 0 or 1, so the sum counts the options. A range or pixel given as empty text
    // counts as not given.
    const int given = args.id.has_value() + args.distance.has_value() + !args.range.empty() + !args.at.empty();
    if (given > 1)
        throw UsageError("--focus-id, --focus-distance, --focus-range and --focus-at each say where the "
                         "focus is: give one of them");
    if (id_ && (*id_ < 0 || *id_ > 65535)) throw UsageError("--focus-id takes an object ID 0 ... 65535");
    if (args.distance) {
        if (!std::isfinite(*args.distance) || *args.distance <= 0)
            throw UsageError("--focus-distance takes a distance before the camera, above 0");
        distances_ = {*args.distance};
    }
    if (!args.range.empty()) {
        const auto range = Pair<double>(args.range, Number);
        // NEAR equal to FAR is accepted and still makes two nodes at the same distance.
        if (!range || range->first <= 0 || range->second < range->first)
            throw UsageError("--focus-range " + args.range +
                             ": write NEAR,FAR, two distances before the camera with 0 < NEAR <= FAR");
        distances_ = {range->first, range->second};
    }
    if (!args.at.empty()) {
        pixel_ = Pair<int>(args.at, Whole);
        if (!pixel_) throw UsageError("--focus-at " + args.at + ": write X,Y, a pixel's column and row from the top left");
    }
}

// With --focus-at the block stays as it is: the ID depends on the frame, and the caller gets it
// from PickedId.
void FocusPlan::ApplyTo(std::vector<uint8_t>& block) const {
    if (id_) ApplyFieldValues(block, {Int32Field("linkId", *id_)});
    if (!distances_.empty()) {
        // The node lock is taken only without an ID lock.
        ApplyFieldValues(block, {Int32Field("linkId", 0)});
        std::vector<std::string> names{kFocusNearNode};
        if (distances_.size() == 2) names.push_back(kFocusFarNode);
        // Names linked before are replaced, not added to.
        block = WithLinkedNames(block, names);
    }
}

void FocusPlan::OfferNodes(FramesInterface& core) const {
    // The sizes tested here match those in ApplyTo, so each name linked there has its node: one
    // for a distance, two for a range.
    if (distances_.size() >= 1) core.OfferFocusNode(kFocusNearNode, distances_[0]);
    if (distances_.size() == 2) core.OfferFocusNode(kFocusFarNode, distances_[1]);
}

std::optional<int> FocusPlan::PickedId(const Frame& frame) const {
    if (!pixel_) return std::nullopt;
    const auto [x, y] = *pixel_;
    if (x >= frame.width || y >= frame.height)
        throw Failure(frame.source, "--focus-at " + atText_ + " lies outside the frame's " +
                                        std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                                        " pixels");
    if (!frame.idPlane) throw Failure(frame.source, "no object channel to pick --focus-at " + atText_ + " from");
    // The plane is indexed row by row without padding: in a frame 1920 wide, pixel 5,2 is at 2 *
    // 1920 + 5 = 3845. The cast makes the product a size_t, so it cannot overflow an int.
    return frame.idPlane[static_cast<size_t>(y) * frame.width + x];
}

std::vector<uint8_t> WithLinkedNames(const std::vector<uint8_t>& block, const std::vector<std::string>& names) {
    const int32_t had = static_cast<int32_t>(Bits(block.data() + layout::blockCountOffset));
    const int32_t count = static_cast<int32_t>(names.size());
    // The settings as they stand, of whichever layout version the block is.
    const size_t settingsSize = block.size() - layout::BlockSettingsOffset(had);
    std::vector<uint8_t> out(layout::BlockSettingsOffset(count) + settingsSize, 0);
    std::memcpy(out.data(), block.data(), layout::blockCountOffset);
    for (int i = 0; i < 4; ++i) out[layout::blockCountOffset + i] = static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * i));
    // out starts as zeros and the copy stops one byte before the field's end, so each name is
    // followed by a zero byte; a longer name is cut.
    for (int32_t k = 0; k < count; ++k)
        std::memcpy(out.data() + layout::blockNamesOffset + layout::blockNameSize * k, names[k].data(),
                    std::min(names[k].size(), layout::blockNameSize - 1));
    std::memcpy(out.data() + layout::BlockSettingsOffset(count), block.data() + layout::BlockSettingsOffset(had),
                settingsSize);
    return out;
}

std::vector<std::string> LinkedNames(const std::vector<uint8_t>& block) {
    std::vector<std::string> names;
    if (block.size() < layout::blockNamesOffset) return names;
    const int32_t count = static_cast<int32_t>(Bits(block.data() + layout::blockCountOffset));
    // The size test stops at the block's end if the count claims more names than fit, and a
    // negative count gives none.
    for (int32_t k = 0; k < count && layout::BlockSettingsOffset(k + 1) <= block.size(); ++k) {
        const char* field = reinterpret_cast<const char*>(block.data() + layout::blockNamesOffset +
                                                          layout::blockNameSize * k);
        // strnlen keeps the read inside the field when no zero byte ends the name.
        names.emplace_back(field, strnlen(field, layout::blockNameSize));
    }
    return names;
}

}  // namespace glmapp
