// Colour between floats and the host's 16-bit pixels.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/frames/pixel_convert.h"

namespace glmapp {
namespace {

TEST(PixelConvert, FloatTo16RoundsAndClamps) {
    struct Case {
        float value;
        WORD expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, 0},       {1.0f, 65535},   {0.5f, 32768},  // 32767.5 rounds up
        {-0.25f, 0},     {1.5f, 65535},   {26.0f, 65535},
        {nan, 0},        {inf, 65535},    {-inf, 0},
        {0.4f / 65535.0f, 0},  {0.6f / 65535.0f, 1},
        {65534.4f / 65535.0f, 65534},
    };
    for (const Case& c : cases) EXPECT_EQ(UnitTo16(c.value), c.expected) << c.value;
}

TEST(PixelConvert, EverySixteenBitValueSurvivesTheRoundTrip) {
    for (int v = 0; v <= 65535; ++v) ASSERT_EQ(UnitTo16(Unit16ToFloat(static_cast<WORD>(v))), v);
    EXPECT_EQ(Unit16ToFloat(65535), 1.0f);
    EXPECT_EQ(Unit16ToFloat(0), 0.0f);
}

TEST(PixelConvert, RowCountsClippedPixelsAfterExposure) {
    // Interleaved R G B A plus one foreign channel, to check the stride and channel offsets.
    const float pixels[] = {
        0.5f, 0.25f, 0.0f, 1.0f, 99.0f,  // fits
        2.0f, 0.0f, 0.0f, 1.0f, 99.0f,   // red clips
        0.0f, 0.0f, 4.0f, 0.5f, 99.0f,   // blue clips more
        0.1f, 0.1f, 0.1f, 1.0f, 99.0f,   // fits
    };
    ColourChannels channels;
    channels.offset[3] = 3;
    BMM_Color_64 out[4];
    ClipCount clip = ColourRowTo16(pixels, 5, channels, 1.0f, 4, out);
    EXPECT_EQ(clip.clippedPixels, 2u);
    EXPECT_EQ(clip.largest, 4.0f);
    EXPECT_EQ(out[0], (BMM_Color_64{32768, 16384, 0, 65535}));
    EXPECT_EQ(out[1].r, 65535);
    EXPECT_EQ(out[2].a, 32768);

    // Two stops down: nothing clips, alpha untouched by the exposure.
    clip = ColourRowTo16(pixels, 5, channels, ExposureMultiplier(-2), 4, out);
    EXPECT_EQ(clip.clippedPixels, 0u);
    EXPECT_EQ(out[1].r, 32768);
    EXPECT_EQ(out[2].b, 65535);
    EXPECT_EQ(out[2].a, 32768);

    // Without alpha the pixel is opaque; one grey channel can feed all three colours.
    ColourChannels grey;
    grey.offset[0] = grey.offset[1] = grey.offset[2] = 1;
    clip = ColourRowTo16(pixels, 5, grey, 1.0f, 1, out);
    EXPECT_EQ(out[0], (BMM_Color_64{16384, 16384, 16384, 65535}));
}

TEST(PixelConvert, BackToFloatUndoesTheExposure) {
    const BMM_Color_64 pixels[] = {{65535, 32768, 0, 65535}, {16384, 16384, 16384, 0}};
    float rgba[8];
    Row16ToColour(pixels, 2, ExposureMultiplier(-1), 4, rgba);
    EXPECT_FLOAT_EQ(rgba[0], 2.0f);
    EXPECT_NEAR(rgba[1], 1.0f, 1e-4);
    EXPECT_EQ(rgba[2], 0.0f);
    EXPECT_EQ(rgba[3], 1.0f);  // alpha is not scaled
    EXPECT_EQ(rgba[7], 0.0f);
    float rgb[6];
    Row16ToColour(pixels, 2, 1.0f, 3, rgb);
    EXPECT_EQ(rgb[0], 1.0f);
    EXPECT_FLOAT_EQ(rgb[3], 16384.0f / 65535.0f);
}

}  // namespace
}  // namespace glmapp
