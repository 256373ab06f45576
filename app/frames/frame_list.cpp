/*
 * Parses frame lists, converts between frame numbers and file names, and condenses reports of
 * missing input. The parser and the file name matcher share one strict number reader, which keeps
 * every accepted value within an int. A pattern is split once, on construction, into literals and
 * field widths; expanding walks those pieces, and matching expands candidate numbers and compares
 * the result with the name. The missing-run counter is separate: it holds state from frame to
 * frame until it is flushed.
 */
#include "app/frames/frame_list.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unordered_set>

#include "app/common/errors.h"

namespace glmapp {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A whole non-negative decimal number, or nothing.
std::optional<long long> Number(std::string_view s) {
    long long value = 0;
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be digits, so "12a" is refused rather than read as 12. The upper limit
    // is the largest int, which makes the callers' casts to int lossless.
    if (error != std::errc() || end != s.data() + s.size() || value > 0x7FFFFFFF) return std::nullopt;
    return value;
}

[[noreturn]] void BadList(std::string_view list, std::string_view part, const std::string& why) {
    throw UsageError("frame list '" + std::string(list) + "': '" + std::string(part) + "' " + why +
                     " (write frames as 12, 1-100, 1-100x5 or 3,5,9-12)");
}

}  // namespace

std::vector<int> ParseFrameList(std::string_view text) {
    std::vector<int> frames;
    std::unordered_set<int> seen;
    // The set decides whether a frame is new and the vector keeps the order, so "5,3-6" gives 5,
    // 3, 4, 6. Repeats do not count towards the limit.
    auto add = [&](long long frame) {
        if (seen.insert(static_cast<int>(frame)).second) {
            if (frames.size() >= kMaxFrameCount)
                throw UsageError("frame list '" + std::string(text) + "' names more than " +
                                 std::to_string(kMaxFrameCount) + " frames");
            frames.push_back(static_cast<int>(frame));
        }
    };
    if (Trim(text).empty()) throw UsageError("the frame list is empty");
    size_t start = 0;
    // The comparison includes the end of the text so that a trailing comma is caught: after "1,2,"
    // start equals the size, the part is empty and the list is refused. Without a trailing comma
    // start ends one past the size and the loop stops.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view part = Trim(text.substr(start, comma - start));
        start = comma + 1;
        if (part.empty()) BadList(text, part, "is empty");

        // A leading minus is taken as the dash of a range, so "-5" fails below for want of a first
        // number.
        const size_t dash = part.find('-');
        if (dash == std::string_view::npos) {
            const auto frame = Number(part);
            if (!frame) BadList(text, part, "is not a frame number");
            add(*frame);
            continue;
        }
        std::string_view to = part.substr(dash + 1);
        long long step = 1;
        // A step is looked for only after the dash, so "5x2" has already been refused as a frame
        // number.
        if (const size_t x = to.find('x'); x != std::string_view::npos) {
            const auto s = Number(Trim(to.substr(x + 1)));
            if (!s) BadList(text, part, "has a step that is not a number");
            if (*s == 0) BadList(text, part, "has a step of 0");
            step = *s;
            to = to.substr(0, x);
        }
        const auto first = Number(Trim(part.substr(0, dash)));
        const auto last = Number(Trim(to));
        if (!first || !last) BadList(text, part, "is not a range of frame numbers");
        if (*first > *last) BadList(text, part, "runs backwards");
        // The range holds one frame more than this quotient, hence >=: 0-999999 passes with
        // exactly 1000000 frames and 0-1000000 is refused. Checking here refuses a huge range
        // before any of its frames is added; the check in add covers the total over several parts.
        if (static_cast<unsigned long long>((*last - *first) / step) >= kMaxFrameCount)
            throw UsageError("frame list '" + std::string(text) + "' names more than " +
                             std::to_string(kMaxFrameCount) + " frames");
        // f is a long long, so stepping past a last frame near the int limit does not overflow.
        for (long long f = *first; f <= *last; f += step) add(f);
    }
    return frames;
}

// Looser than the constructor: "%4d" counts as a pattern here, and constructing it then throws a
// UsageError that explains the accepted forms. "%%" is skipped as a pair, so "%%d" holds no field.
bool FramePattern::IsPattern(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '#') return true;
        if (text[i] == '%' && i + 1 < text.size()) {
            if (text[i + 1] == '%') {
                ++i;
                continue;
            }
            size_t j = i + 1;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
            if (j < text.size() && text[j] == 'd') return true;
        }
    }
    return false;
}

// Each field closes a piece made of the literal before it and its width, so "a.####.exr" becomes
// {"a.", 4} and {".exr", -1}. The last piece is always added, even with an empty literal, and its
// -1 tells Expand that no number follows.
FramePattern::FramePattern(std::string text) : text_(std::move(text)) {
    std::string literal;
    bool anyField = false;
    for (size_t i = 0; i < text_.size(); ++i) {
        const char c = text_[i];
        if (c == '#') {
            size_t j = i;
            while (j < text_.size() && text_[j] == '#') ++j;
            pieces_.push_back({literal, static_cast<int>(j - i)});
            literal.clear();
            anyField = true;
            // The loop's own increment then moves on to the character after the run.
            i = j - 1;
        } else if (c == '%') {
            if (i + 1 < text_.size() && text_[i + 1] == '%') {
                literal += '%';
                ++i;
                continue;
            }
            size_t j = i + 1;
            while (j < text_.size() && text_[j] >= '0' && text_[j] <= '9') ++j;
            const std::string digits = text_.substr(i + 1, j - i - 1);
            // Padding needs a leading 0 and one or two more digits, so "%04d" gives width 4 while
            // "%4d" and "%0100d" are refused. The limit on digits also keeps std::stoi within
            // range.
            const bool padded = !digits.empty() && digits[0] == '0' && digits.size() >= 2 &&
                                digits.size() <= 3;
            if (j >= text_.size() || text_[j] != 'd' || (!digits.empty() && !padded))
                throw UsageError("'" + text_ +
                                 "': a frame field is written #### or %04d (or %d), not '" +
                                 text_.substr(i, j - i + 1) + "'");
            pieces_.push_back({literal, padded ? std::stoi(digits.substr(1)) : 0});
            literal.clear();
            anyField = true;
            i = j;
        } else {
            literal += c;
        }
    }
    if (!anyField)
        throw UsageError("'" + text_ + "' has no frame number field (#### or %04d)");
    pieces_.push_back({literal, -1});
}

std::string FramePattern::Expand(int frame) const {
    std::string out;
    for (const Piece& piece : pieces_) {
        out += piece.literal;
        if (piece.width >= 0) {
            // Any padding the pattern asks for, however wide: a fixed buffer would cut the
            // digits off and give every frame the same name.
            std::string digits = std::to_string(frame);
            const size_t width = static_cast<size_t>(piece.width);
            // The zeros go after a minus sign, so -5 at width 4 becomes "-005"; a number already
            // wide enough is left whole.
            if (digits.size() < width) digits.insert(frame < 0 ? 1 : 0, width - digits.size(), '0');
            out += digits;
        }
    }
    return out;
}

std::string FramePattern::Folder() const {
    const size_t slash = text_.rfind('/');
    return slash == std::string::npos ? std::string() : text_.substr(0, slash);
}

std::optional<int> FramePattern::MatchFileName(std::string_view fileName) const {
    const size_t slash = text_.rfind('/');
    if (slash != std::string::npos) {
        if (IsPattern(text_.substr(0, slash))) return std::nullopt;  // a field in a folder name
        // With no field in the folder, the constructor's demand for one guarantees that the file
        // name part has it, so building this pattern succeeds. That part has no slash, so the
        // recursion goes one level deep.
        return FramePattern(text_.substr(slash + 1)).MatchFileName(fileName);
    }
    // The first field's digits may run on into a literal that starts with digits ("##1"), so
    // every length they can have is tried, longest first; the name is the frame's only when
    // the pattern expands to exactly it (which also settles every later field and the padding).
    const Piece& first = pieces_.front();
    if (first.width < 0 || fileName.substr(0, first.literal.size()) != first.literal) return std::nullopt;
    const std::string_view rest = fileName.substr(first.literal.size());
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    // For "##1" and the name "121", 121 expands to "1211" and fails, then 12 expands to "121" and
    // matches. Digit runs too large for an int yield no number and are passed over.
    for (size_t n = digits; n >= 1; --n) {
        const auto value = Number(rest.substr(0, n));
        if (value && Expand(static_cast<int>(*value)) == fileName) return static_cast<int>(*value);
    }
    return std::nullopt;
}

// The first missing frame is only counted, since its caller prints it; the second starts the range
// kept for the summary, and each later one moves its end.
bool MissingRun::Missing(int frame, const std::string& input) {
    if (count_++ == 0) return true;
    if (count_ == 2) {
        first_ = frame;
        firstInput_ = input;
    }
    last_ = frame;
    lastInput_ = input;
    return false;
}

// If 13, 14 and 15 are missing, 13 was reported on its own and this prints 2 frames, 14 to 15. A
// run of one prints nothing. Nothing flushes on destruction, so a run still open after the last
// frame needs this call to be reported.
void MissingRun::Flush() {
    if (count_ > 1) {
        const int more = count_ - 1;
        if (more == 1)
            std::fprintf(stderr, "glimmerlens: %s: no such file either\n", firstInput_.c_str());
        else
            std::fprintf(stderr, "glimmerlens: %s ... %s: no such files either (%d frames, %d to %d)\n",
                         firstInput_.c_str(), lastInput_.c_str(), more, first_, last_);
    }
    // Resetting the count also makes a second call harmless and lets the next missing frame start
    // a new run.
    count_ = 0;
}

}  // namespace glmapp
