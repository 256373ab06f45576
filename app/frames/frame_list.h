// Frame lists and frame-numbered file names, as render farms write them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glmapp {

// "1-100", "1-100x5" (every fifth: 1, 6, ... 96), "3,5,9-12", and any comma-separated mix of
// them. Frames are 0 or more; a frame named twice is taken once, where it first appears; the
// order is the list's. Throws UsageError naming the part that does not parse, a range that runs
// backwards, a step of 0, or a list of more than kMaxFrameCount frames.
std::vector<int> ParseFrameList(std::string_view text);
constexpr size_t kMaxFrameCount = 1000000;

// A file name with frame fields: "####" (a run of '#', the frame zero-padded to the run's
// length), "%04d" (zero-padded to 4) or "%d" (no padding). Every field of a name takes the same
// frame; "%%" is a literal '%'.
class FramePattern {
public:
    // Throws UsageError for a name without a frame field or with a '%' field other than those.
    explicit FramePattern(std::string text);

    // True when text holds at least one frame field (and so is meant as a pattern).
    static bool IsPattern(std::string_view text);

    const std::string& Text() const { return text_; }
    std::string Expand(int frame) const;

    // The frame of an existing file name that this pattern produces, compared on the last path
    // component only (a field in a folder name never matches); nothing when it does not match.
    // A padded field accepts more digits than its width (frame 12345 of "####").
    std::optional<int> MatchFileName(std::string_view fileName) const;
    // The pattern's folder part ("" for the current folder).
    std::string Folder() const;

private:
    struct Piece {
        std::string literal;  // text before the field
        int width = -1;       // the field's zero padding; -1 after the last field
    };
    std::string text_;
    std::vector<Piece> pieces_;
};

}  // namespace glmapp
