// Where `filter` puts the focus when told on the command line: on an object ID (--focus-id), on
// the object under a pixel (--focus-at, as the dialog's ID picker does), or at a distance or a
// range of distances before the camera (--focus-distance, --focus-range). The distances go
// through the filter's own node lock: the host offers focus nodes at those distances on the
// camera's view axis and the filter's configuration block links them by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/frames/frame.h"

namespace glmapp {

class FramesInterface;

struct FocusArgs {
    std::optional<int> id;            // --focus-id
    std::optional<double> distance;   // --focus-distance D
    std::string range;                // --focus-range NEAR,FAR
    std::string at;                   // --focus-at X,Y
};

// The names of the focus nodes the host offers: the near end (or the one distance) and the far.
inline constexpr const char* kFocusNearNode = "Glimmerlens focus near";
inline constexpr const char* kFocusFarNode = "Glimmerlens focus far";

class FocusPlan {
public:
    // Checks the options (at most one of them; distances finite and above 0, NEAR not beyond
    // FAR; a pixel as two whole numbers). Throws UsageError naming the option.
    explicit FocusPlan(const FocusArgs& args);

    // Sets the block's linkId and linked names for the options given (nothing without any).
    void ApplyTo(std::vector<uint8_t>& block) const;
    // Offers the focus nodes the block links to.
    void OfferNodes(FramesInterface& core) const;
    // With --focus-at: the ID under the pixel in this frame (0 where no object is). Throws
    // Failure naming the frame when the pixel lies outside it or it has no object channel.
    std::optional<int> PickedId(const Frame& frame) const;

private:
    std::optional<int> id_;
    std::vector<double> distances_;  // near, then far
    std::optional<std::pair<int, int>> pixel_;
    std::string atText_;
};

// The block with these linked names in place of the ones it had (each at most 255 bytes).
// The block must be sound (BlockProblem empty).
std::vector<uint8_t> WithLinkedNames(const std::vector<uint8_t>& block, const std::vector<std::string>& names);
// The linked names of a sound block, in their order.
std::vector<std::string> LinkedNames(const std::vector<uint8_t>& block);

}  // namespace glmapp
