// Frame lists and frame-numbered file names as render farms write them.
#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/frames/frame_list.h"

namespace glmapp {
namespace {

TEST(FrameList, ParsesTheFarmForms) {
    struct Case {
        const char* text;
        std::vector<int> frames;
    };
    // Ranges include both ends, and a step keeps only the frames it lands on: 1-20x5 stops at 16
    // because 21 is past the end, while 1-21x5 reaches 21. In 2-8x3,4 the step belongs to its own
    // range, so 4 is simply added after 8.
    const Case cases[] = {
        {"7", {7}},
        {"0", {0}},
        {"1-4", {1, 2, 3, 4}},
        {"1-20x5", {1, 6, 11, 16}},
        {"1-21x5", {1, 6, 11, 16, 21}},
        {"3,5,9-12", {3, 5, 9, 10, 11, 12}},
        {" 3 , 5 ", {3, 5}},
        {"5-5", {5}},
        {"10,1-3", {10, 1, 2, 3}},   // the list's order, not sorted
        {"1-3,2-4", {1, 2, 3, 4}},   // a frame named twice is taken once
        {"2-8x3,4", {2, 5, 8, 4}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseFrameList(c.text), c.frames) << c.text;
}

TEST(FrameList, RefusesWhatDoesNotParse) {
    // 99999999999 does not fit a 32-bit int. 0-2000000 is well formed and its numbers do fit, so
    // it has to be refused for its length.
    for (const char* text : {"", " ", "a", "1-", "-3", "3-1", "1-10x0", "1-10x", "1-10xa", "1,,2",
                             "1.5", "+3", "1-2-3", "99999999999", "0-2000000"})
        EXPECT_THROW(ParseFrameList(text), UsageError) << "'" << text << "'";
}

TEST(FramePattern, ExpandsEveryFieldKind) {
    struct Case {
        const char* pattern;
        int frame;
        const char* expected;
    };
    // The number of # signs, like the width in %04d, is a minimum: 7 is padded to 0007, but 12345
    // keeps its five digits. Every field of a pattern gets the same frame, in folder names too,
    // and %% comes out as a single percent sign.
    const Case cases[] = {
        {"shot.####.exr", 7, "shot.0007.exr"},
        {"shot.####.exr", 12345, "shot.12345.exr"},
        {"shot.#.exr", 42, "shot.42.exr"},
        {"shot.%04d.exr", 7, "shot.0007.exr"},
        {"shot.%d.exr", 7, "shot.7.exr"},
        {"shot.%06d.exr", 31, "shot.000031.exr"},
        {"a_##/b.##.exr", 3, "a_03/b.03.exr"},
        {"100%%_####.png", 2, "100%_0002.png"},
        // Paddings wider than any number: the frame is still written in full.
        {"shot.%044d.sr", 7, "shot.00000000000000000000000000000000000000000007.sr"},
        {"f########################################.exr", 12,
         "f0000000000000000000000000000000000000012.exr"},
    };
    for (const Case& c : cases) EXPECT_EQ(FramePattern(c.pattern).Expand(c.frame), c.expected) << c.pattern;
}

TEST(FramePattern, TellsPatternsFromNames) {
    EXPECT_TRUE(FramePattern::IsPattern("a.####.exr"));
    EXPECT_TRUE(FramePattern::IsPattern("a.%04d.exr"));
    EXPECT_TRUE(FramePattern::IsPattern("a.%d.exr"));
    EXPECT_FALSE(FramePattern::IsPattern("a.0001.exr"));
    // An escaped percent sign is literal text, so it does not count as a field.
    EXPECT_FALSE(FramePattern::IsPattern("100%%.exr"));
    EXPECT_FALSE(FramePattern::IsPattern("50%.exr"));
    EXPECT_THROW(FramePattern("plain.exr"), UsageError);
    EXPECT_THROW(FramePattern("a.%4d.exr"), UsageError);  // space padding makes no file name
    // One valid field is not enough: an unsupported one beside it still makes the constructor
    // throw.
    EXPECT_THROW(FramePattern("a.%s.####.exr"), UsageError);
}

TEST(FramePattern, MatchesTheNamesItWrites) {
    const FramePattern hashes("renders/shot.####.exr");
    EXPECT_EQ(hashes.Folder(), "renders");
    // The name is matched without its folder, although the pattern was given with one.
    EXPECT_EQ(hashes.MatchFileName("shot.0012.exr"), 12);
    EXPECT_EQ(hashes.MatchFileName("shot.12345.exr"), 12345);
    EXPECT_EQ(hashes.MatchFileName("shot.012.exr"), std::nullopt);    // too short
    // Frame 12 is written 0012, and a fifth digit appears only from 10000 on, so five digits never
    // start with a zero.
    EXPECT_EQ(hashes.MatchFileName("shot.00012.exr"), std::nullopt);  // never written so
    EXPECT_EQ(hashes.MatchFileName("shot.0012.exr.bak"), std::nullopt);
    EXPECT_EQ(hashes.MatchFileName("take.0012.exr"), std::nullopt);
    const FramePattern plain("f%d.png");
    EXPECT_EQ(plain.MatchFileName("f7.png"), 7);
    EXPECT_EQ(plain.MatchFileName("f07.png"), std::nullopt);
    EXPECT_EQ(plain.MatchFileName("f.png"), std::nullopt);
    // 10000 is the round trip that outgrows the padding. The expanding pattern has no folder, so
    // its result is already a bare file name.
    for (int frame : {0, 9, 10, 999, 10000})
        EXPECT_EQ(hashes.MatchFileName(FramePattern("shot.####.exr").Expand(frame)), frame);
}

TEST(FramePattern, DigitsAfterAFieldAreNotTakenForTheFrame) {
    // The field's digits run straight into the literal: only the split that the pattern
    // writes is the frame.
    struct Case {
        const char* pattern;
        const char* name;
        // In v122.png the digits 122 must give their last 2 back to the literal, leaving 12. With
        // two fields both must hold the same number: x10010 splits only as 10, 0, 10, since 1, 0,
        // 010 disagrees.
        std::optional<int> frame;
    } cases[] = {
        {"shot.##1.exr", "shot.001.exr", 0},
        {"shot.##1.exr", "shot.1231.exr", 123},
        {"shot.##1.exr", "shot.01.exr", std::nullopt},
        {"v%d2.png", "v72.png", 7},
        {"v%d2.png", "v122.png", 12},
        {"a%d_%d", "a12_12", 12},
        {"a%d_%d", "a12_13", std::nullopt},
        {"x%d0%d", "x10010", 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FramePattern(c.pattern).MatchFileName(c.name), c.frame) << c.pattern << " " << c.name;
}

}  // namespace
}  // namespace glmapp
