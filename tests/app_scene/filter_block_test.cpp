// Configuration blocks as the host builds, checks and shows them, and their base64 form.
#include <bit>
#include <cstring>

#include <gtest/gtest.h>

#include "app/scene/base64.h"
#include "app/scene/filter_block.h"

namespace glmapp {
namespace {

// Pins down the byte layout of configuration blocks by reading what MakeConfigBlock writes at
// fixed offsets, then checks that DecodeConfigBlock reverses it, that bad lengths are reported,
// and the base64 form. A block holds 10 bytes of magic, the name count at 10, names of 256 bytes
// each from 14, then the settings, which move by 256 per name. IntAt assembles little-endian bytes
// whatever the machine's own order, and does no bounds check, so tests assert the size before
// reading.
int32_t IntAt(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>(uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 |
                                uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24);
}

float FloatAt(const std::vector<uint8_t>& b, size_t at) {
    // Reinterprets the 32 bits instead of converting the number: 0x3F800000 reads as 1.0.
    return std::bit_cast<float>(IntAt(b, at));
}

TEST(SceneFilterBlock, DefaultsWriteTheDocumentedLayout) {
    const std::vector<uint8_t> b = MakeConfigBlock(FilterBlock{});
    ASSERT_EQ(b.size(), 130u);
    // memcmp covers the four zero bytes after the letters, where a string comparison would stop at
    // the first.
    EXPECT_EQ(std::memcmp(b.data(), "MLG200\0\0\0\0", 10), 0);
    EXPECT_EQ(IntAt(b, 10), 0);
    EXPECT_EQ(IntAt(b, 14), 0);   // disableDefocus
    EXPECT_EQ(IntAt(b, 18), 1);   // reservedOne
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(IntAt(b, 22 + 4 * i), -1) << "forceFocusIds " << i;
    EXPECT_EQ(IntAt(b, 50), 0);   // linkId
    EXPECT_EQ(FloatAt(b, 66), 1.0f);   // planeOffset red
    EXPECT_EQ(FloatAt(b, 78), 25.0f);  // maxEnvironmentDefocus
    EXPECT_EQ(FloatAt(b, 82), 0.00390625f);  // splatCutoff
    EXPECT_EQ(FloatAt(b, 90), 25.0f);  // apertureSize
    EXPECT_EQ(FloatAt(b, 94), 100.0f);  // tintPercent
    EXPECT_EQ(FloatAt(b, 98), 1.0f);   // defocusTint red
    EXPECT_EQ(FloatAt(b, 102), 0.0f);  // defocusTint green
    EXPECT_EQ(IntAt(b, 122), 0);  // speedMode
    EXPECT_EQ(IntAt(b, 126), 1);  // speedLevel
}

TEST(SceneFilterBlock, NamesTakeWholeFieldsAndShiftTheSettings) {
    FilterBlock s;
    // An ordinary name, an empty one, and the longest that fits: 255 characters and the terminator
    // fill a field.
    s.linkedNodeNames = {"Hero", "", std::string(255, 'x')};
    s.linkId = 7;
    s.speedLevel = 3;
    const std::vector<uint8_t> b = MakeConfigBlock(s);
    // 130 + 3 * 256 = 898.
    ASSERT_EQ(b.size(), 898u);
    EXPECT_EQ(IntAt(b, 10), 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 14), "Hero");
    // The empty name still takes a whole field, so the third name starts at 14 + 512.
    EXPECT_EQ(b[14 + 256], 0);
    EXPECT_EQ(b[14 + 512 + 254], 'x');
    EXPECT_EQ(b[14 + 512 + 255], 0);
    EXPECT_EQ(IntAt(b, 50 + 768), 7);
    EXPECT_EQ(IntAt(b, 894), 3);

    const FilterBlock back = DecodeConfigBlock(b);
    EXPECT_EQ(back.linkedNodeNames, s.linkedNodeNames);
    EXPECT_EQ(back.linkId, 7);
    EXPECT_EQ(back.speedLevel, 3);
    // Comparing whole blocks also covers the fields not compared one by one above.
    EXPECT_EQ(MakeConfigBlock(back), b);

    // With 256 characters there is no room for the terminator; the name is refused, not cut.
    s.linkedNodeNames = {std::string(256, 'y')};
    EXPECT_THROW(MakeConfigBlock(s), std::invalid_argument);
}

TEST(SceneFilterBlock, EveryFieldSurvivesDecodingBitForBit) {
    FilterBlock s;
    s.disableDefocus = 1;
    s.reservedOne = -77;
    for (int i = 0; i < 6; ++i) s.forceFocusIds[i] = 1000 * i - 1;
    s.forceFocusAsMask = 1;
    s.linkId = 65535;
    s.useChannelOffsets = 1;
    s.useTint = 1;
    s.useForceFocus = 1;
    // Negative zero equals zero as a float, so only the byte comparison at the end can notice a
    // lost sign.
    s.planeOffset[2] = -0.0f;
    s.maxEnvironmentDefocus = 1e-40f;  // a denormal
    s.splatCutoff = 0.5f;
    s.maxObjectDefocus = 17.5f;
    s.apertureSize = 250;
    s.tintPercent = 37.9f;
    s.defocusTint[1] = 0.0038910506f;
    s.focusTint[0] = 2;
    s.speedMode = 1;
    s.speedLevel = 4;
    const std::vector<uint8_t> b = MakeConfigBlock(s);
    EXPECT_EQ(MakeConfigBlock(DecodeConfigBlock(b)), b);
}

TEST(SceneFilterBlock, LengthProblemsAreNamedAndGoodBlocksPass) {
    std::vector<uint8_t> b = MakeConfigBlock(FilterBlock{});
    EXPECT_EQ(ConfigBlockLengthProblem(b), "");
    // The magic is the filter's business, not the length check's.
    b[0] = 'X';
    EXPECT_EQ(ConfigBlockLengthProblem(b), "");
    // The length check accepts the altered magic, but decoding does not.
    EXPECT_THROW(DecodeConfigBlock(b), std::invalid_argument);

    struct Case {
        size_t keep;
        int32_t count;
        const char* part;
    };
    // The last case needs 64-bit arithmetic: 130 + 256 * 2147483647 = 549755813762, which would
    // wrap in 32 bits.
    const Case cases[] = {
        {0, 0, "0 bytes long, too short"},
        {13, 0, "13 bytes long, too short"},
        {14, 0, "14 bytes long; with 0 linked names it must be 130 bytes"},
        {130, 1, "130 bytes long; with 1 linked name it must be 386 bytes"},
        {130, -2, "negative count of linked names (-2)"},
        {130, 0x7FFFFFFF, "it must be 549755813762 bytes"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block = MakeConfigBlock(FilterBlock{});
        // A block cut below 14 bytes has no complete count field, so the count does not matter
        // there.
        if (c.keep >= 14) {
            for (int k = 0; k < 4; ++k) block[10 + k] = static_cast<uint8_t>(c.count >> (8 * k));
        }
        block.resize(c.keep);
        const std::string problem = ConfigBlockLengthProblem(block);
        EXPECT_NE(problem.find(c.part), std::string::npos) << problem;
        EXPECT_THROW(DecodeConfigBlock(block), std::invalid_argument);
    }
}

TEST(SceneBase64, EncodesAndDecodesEveryTailLength) {
    const struct {
        const char* bytes;
        const char* text;
    } known[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& k : known) {
        const std::vector<uint8_t> bytes(k.bytes, k.bytes + std::strlen(k.bytes));
        EXPECT_EQ(EncodeBase64(bytes), k.text);
        // A refusal would be an empty optional, which never equals the bytes, not even the empty
        // vector of the first pair.
        EXPECT_EQ(DecodeBase64(k.text), bytes) << k.text;
    }
    // 256 leaves a remainder of 1 when divided by 3, so this round trip also ends in padding.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    EXPECT_EQ(DecodeBase64(EncodeBase64(all)), all);
}

TEST(SceneBase64, RefusesAnythingButCanonicalText) {
    // "Zm9=" is well formed except for a nonzero unused bit; the canonical text for "fo" is
    // "Zm8=".
    for (const char* bad : {"Zg=", "Zg", "Z===", "=Zg=", "Zg==Zg==", "Zm9v\n", "Zm 9", "Zh==",
                            "Zm9=", "Zm-v", "Zm_v", "Zm9v=="}) {
        EXPECT_FALSE(DecodeBase64(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace glmapp
