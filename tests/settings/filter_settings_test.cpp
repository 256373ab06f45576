// The tint conversions and the linked node names of the settings record.
#include "settings/filter_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "settings_test_util.h"

namespace glimmerlens::test {
namespace {

TEST(TintConversion, FloatTo16TruncatesTheSinglePrecisionProduct) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float x; uint16_t expected; };
    const Case cases[] = {
        {1.0f, 65535},  {0.5f, 32767},  {0.25f, 16383}, {0.0f, 0},   {-0.0f, 0},
        {0.0038910506f, 255},           // what a swatch component of 0 reads back as
        {-1e-5f, 0},                    // truncation toward zero, not down
        {2.0f, 65534},                  // 131070: low 16 bits
        {-1.0f, 1},                     // -65535: low 16 bits
        {std::nanf(""), 0}, {inf, 0}, {-inf, 0}, {1e30f, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TintTo16(c.x), c.expected) << "x = " << c.x;
}

TEST(TintConversion, SwatchAndFloatForms) {
    EXPECT_EQ(Bits(unit16), 0x37800080u);
    EXPECT_EQ(Tint16ToSwatch(65535), 255);
    EXPECT_EQ(Tint16ToSwatch(0x12FF), 0x12);
    EXPECT_EQ(Tint16ToSwatch(255), 0);
    EXPECT_EQ(SwatchToTint16(0), 255);
    EXPECT_EQ(SwatchToTint16(0x80), 0x80FF);
    EXPECT_EQ(SwatchToTint16(255), 65535);

    // White is exactly 1.0; black never reaches 0.
    EXPECT_EQ(Bits(Tint16ToFloat(SwatchToTint16(255))), Bits(1.0f));
    EXPECT_EQ(Bits(Tint16ToFloat(SwatchToTint16(0))), Bits(0.0038910506f));
    EXPECT_EQ(Tint16ToFloat(0), 0.0f);
}

TEST(TintConversion, DefaultDefocusTintThroughTheDialogChain) {
    const FilterSettings defaults;
    const uint16_t c16[3] = {TintTo16(defaults.defocusTint[0]), TintTo16(defaults.defocusTint[1]),
                             TintTo16(defaults.defocusTint[2])};
    EXPECT_EQ(c16[0], 65535);
    EXPECT_EQ(c16[1], 0);
    EXPECT_EQ(c16[2], 0);
    const uint8_t swatch[3] = {Tint16ToSwatch(c16[0]), Tint16ToSwatch(c16[1]), Tint16ToSwatch(c16[2])};
    EXPECT_EQ(swatch[0], 255);
    EXPECT_EQ(swatch[1], 0);
    EXPECT_EQ(swatch[2], 0);
    const uint16_t back[3] = {SwatchToTint16(swatch[0]), SwatchToTint16(swatch[1]),
                              SwatchToTint16(swatch[2])};
    EXPECT_EQ(back[0], 65535);
    EXPECT_EQ(back[1], 255);
    EXPECT_EQ(back[2], 255);
    EXPECT_EQ(Bits(Tint16ToFloat(back[0])), Bits(1.0f));
    EXPECT_EQ(Bits(Tint16ToFloat(back[1])), Bits(0.0038910506f));
    EXPECT_EQ(Bits(Tint16ToFloat(back[2])), Bits(0.0038910506f));
}

TEST(TintConversion, ASwatchColourSurvivesEveryFurtherDialogRoundTrip) {
    // Each opening of the dialog goes float -> 16 bits -> swatch and each read of its controls
    // swatch -> 16 bits -> float; a colour once chosen must not drift.
    for (int c8 = 0; c8 < 256; ++c8) {
        const float stored = Tint16ToFloat(SwatchToTint16(static_cast<uint8_t>(c8)));
        EXPECT_EQ(Tint16ToSwatch(TintTo16(stored)), c8) << "swatch " << c8;
    }
}

TEST(LinkedNodeNames, CopiesNamesAndCutsLongOnesTo255Bytes) {
    OwnedSettings s;
    const std::string exact(255, 'e');
    const std::string tooLong = std::string(255, 'l') + "TAIL";
    const char* names[] = {"Teapot01", exact.c_str(), tooLong.c_str(), ""};
    ASSERT_TRUE(SetLinkedNodeNames(s, names, 4));
    ASSERT_EQ(s.linkedNodeCount, 4);
    EXPECT_STREQ(s.linkedNodeNames[0], "Teapot01");
    EXPECT_EQ(std::string(s.linkedNodeNames[1]), exact);
    EXPECT_EQ(std::string(s.linkedNodeNames[2]), std::string(255, 'l'));
    EXPECT_EQ(s.linkedNodeNames[2][255], '\0');
    EXPECT_STREQ(s.linkedNodeNames[3], "");
    // Behind the terminator the fields are clean, so saved blocks carry no stale memory.
    for (int i = 9; i < nodeNameSize; ++i) ASSERT_EQ(s.linkedNodeNames[0][i], '\0');
}

TEST(LinkedNodeNames, ReplacingClearingAndEmptyLists) {
    OwnedSettings s;
    s.SetNames({"Box01", "Box02"});

    // The new list may be taken from the old one.
    const char* own[] = {s.linkedNodeNames[1]};
    ASSERT_TRUE(SetLinkedNodeNames(s, own, 1));
    ASSERT_EQ(s.linkedNodeCount, 1);
    EXPECT_STREQ(s.linkedNodeNames[0], "Box02");

    ASSERT_TRUE(SetLinkedNodeNames(s, nullptr, 0));
    EXPECT_EQ(s.linkedNodeCount, 0);
    EXPECT_EQ(s.linkedNodeNames, nullptr);

    s.SetNames({"Sphere"});
    EXPECT_FALSE(SetLinkedNodeNames(s, nullptr, -1));
    EXPECT_EQ(s.linkedNodeCount, 0);
    EXPECT_EQ(s.linkedNodeNames, nullptr);

    s.SetNames({"Cone"});
    ClearLinkedNodeNames(s);
    EXPECT_EQ(s.linkedNodeCount, 0);
    EXPECT_EQ(s.linkedNodeNames, nullptr);
    ClearLinkedNodeNames(s);  // clearing an empty list is harmless
}

}  // namespace
}  // namespace glimmerlens::test
