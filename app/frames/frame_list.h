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

// Frames whose input is missing, as a list longer than what is on disk meets them: the first of
// a run of such frames is reported as any failure is, the rest of the run in one line when it
// ends, and a run of kLimit frames may end the sequence (what follows is most likely missing
// too: a typed 13-1000000 over the 200 frames of a shot).
class MissingRun {
public:
    static constexpr int kLimit = 100;

    // A frame whose input is missing. True when its own message is to be printed: it is the
    // first of a run.
    bool Missing(int frame, const std::string& input);
    // A frame whose input was there: a run in progress ends.
    void Found() { Flush(); }
    // kLimit frames in a row were missing.
    bool Long() const { return count_ >= kLimit; }
    // Prints the line for the frames of the run after its first, if any, and ends the run.
    void Flush();

private:
    int count_ = 0;
    int first_ = 0, last_ = 0;        // the frames after the run's first
    std::string firstInput_, lastInput_;
};

}  // namespace glmapp
