// Colour between floats and the host's 16-bit pixels.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "app/frames/pixel_convert.h"
#include "host/bitmap.h"

namespace glmapp {
namespace {

// Checks the conversions between float rows and 16-bit rows for colour, depth and object ids.
// Small hand-worked rows fix the rounding, clipping, exposure and alpha rules. The longer rows
// come from TrickyRow and are compared pixel by pixel with a plain reference: ColourRowTo16 for
// the colour planes, and rules written out in the test itself for depth and ids. ColourRowTo16 is
// thus both tested by hand and used as the yardstick, so a change to its rules has to be matched
// in ColourPlanesTo16.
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
    // The counter is an int because a WORD would wrap from 65535 to 0 and the loop would never
    // end.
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
    // The stride is 5 floats, so the 99s are stepped over; reading one as colour would raise both
    // the clip count and the largest value.
    ClipCount clip = ColourRowTo16(pixels, 5, channels, 1.0f, 4, out);
    EXPECT_EQ(clip.clippedPixels, 2u);
    EXPECT_EQ(clip.largest, 4.0f);
    EXPECT_EQ(out[0], (BMM_Color_64{32768, 16384, 0, 65535}));
    EXPECT_EQ(out[1].r, 65535);
    EXPECT_EQ(out[2].a, 32768);

    // Two stops down: nothing clips, alpha untouched by the exposure.
    clip = ColourRowTo16(pixels, 5, channels, ExposureMultiplier(-2), 4, out);
    // At a quarter of the exposure the blue 4.0 becomes exactly 1.0, which gives 65535 yet does
    // not count as clipped: only values above 1 do.
    EXPECT_EQ(clip.clippedPixels, 0u);
    EXPECT_EQ(out[1].r, 32768);
    EXPECT_EQ(out[2].b, 65535);
    EXPECT_EQ(out[2].a, 32768);

    // Without alpha the pixel is opaque; one grey channel can feed all three colours.
    ColourChannels grey;
    // Offset 1 is the green 0.25, and 0.25 * 65535 = 16383.75 rounds to 16384 in all three
    // colours.
    grey.offset[0] = grey.offset[1] = grey.offset[2] = 1;
    clip = ColourRowTo16(pixels, 5, grey, 1.0f, 1, out);
    EXPECT_EQ(out[0], (BMM_Color_64{16384, 16384, 16384, 65535}));
}

// Values that test the conversions' edges, mixed with ordinary ones at random places: row
// lengths around the vector widths put each of them in every lane and in the scalar tails.
std::vector<float> TrickyRow(int count, unsigned seed, const std::vector<float>& specials, float low = -0.2f,
                             float high = 1.3f) {
    // A fixed seed repeats the same row on every run of a build, so a reported pixel can be found
    // again.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> ordinary(low, high);
    std::vector<float> row(static_cast<size_t>(count));
    // About one value in three is drawn from specials, which must not be empty because its size is
    // the divisor.
    for (float& v : row) v = random() % 3 == 0 ? specials[random() % specials.size()] : ordinary(random);
    return row;
}

TEST(PixelConvert, ColourPlanesMatchThePixelByPixelConversion) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 1.0000001f is the next float above 1, the smallest value that clips at exposure 1; the two
    // divided by 65535 sit at rounding halves.
    const std::vector<float> specials = {nan, inf, -inf, 0.0f, -0.0f, 1.0f, 1.0000001f, 26.5f, 65534.5f / 65535.0f,
                                         0.5f / 65535.0f, std::numeric_limits<float>::max(), -1e30f};
    for (const int count : {0, 1, 3, 4, 5, 7, 8, 9, 13, 1920}) {
        for (const bool withAlpha : {true, false}) {
            for (const float exposure : {1.0f, ExposureMultiplier(-3), ExposureMultiplier(2)}) {
                // The seed differs by count and alpha, and exposure 1 has its own; the other two
                // exposures share rows. For count 4 with alpha at exposure 1 it is 16 + 2 + 1 =
                // 19, and the planes then use seeds 76 to 79. Different planes matter: with equal
                // ones, swapped channels would go unnoticed.
                const unsigned seed = static_cast<unsigned>(count * 4 + withAlpha * 2) + (exposure == 1.0f);
                std::vector<float> planes[4];
                for (int c = 0; c < 4; ++c) planes[c] = TrickyRow(count, seed * 4 + static_cast<unsigned>(c), specials);
                std::vector<float> interleaved;
                // The fourth plane is interleaved even without alpha, so the stride stays 4 and
                // the row conversion must ignore that value, just as the plane conversion gets a
                // null pointer.
                for (int x = 0; x < count; ++x)
                    for (int c = 0; c < 4; ++c) interleaved.push_back(planes[c][static_cast<size_t>(x)]);
                ColourChannels channels;
                if (withAlpha) channels.offset[3] = 3;
                std::vector<BMM_Color_64> expected(static_cast<size_t>(count)), got(static_cast<size_t>(count));
                const ClipCount want = ColourRowTo16(interleaved.data(), 4, channels, exposure, count, expected.data());
                const float* alpha = withAlpha ? planes[3].data() : nullptr;
                const ClipCount clip = ColourPlanesTo16(planes[0].data(), planes[1].data(), planes[2].data(), alpha,
                                                        exposure, count, got.data());
                const std::string what = "count " + std::to_string(count) + ", alpha " + std::to_string(withAlpha) +
                                         ", exposure " + std::to_string(exposure);
                EXPECT_EQ(got, expected) << what;
                EXPECT_EQ(clip.clippedPixels, want.clippedPixels) << what;
                EXPECT_EQ(clip.infinitePixels, want.infinitePixels) << what;
                // NaN never equals itself, so this also requires that a NaN pixel does not end up
                // as the largest value.
                EXPECT_EQ(clip.largest, want.largest) << what;
            }
        }
    }
}

// Recomputes each depth by the plain rules. Z is negative in front of the camera, so distances are
// negated. The call returns how many pixels lie in front and are not background, and sets bad to
// the index of the first unusable depth, or -1.
TEST(PixelConvert, DepthRowsFollowTheRulesOfEachPixel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> specials = {nan, inf, -inf, 0.0f, -0.0f, 1e10f, -1e10f, 500.0f, -500.0f,
                                         499.99997f, -499.99997f, 500.00003f, -500.00003f, 1e-40f};
    struct Rule {
        bool distance;
        double background;
    };
    // 499.99998 lies between two floats and rounds to the one above it.
    const Rule rules[] = {{false, inf},      {true, 1e10},       {true, 500.0}, {false, 500.0}, {true, 499.99998},
                          {false, 499.99998}, {false, -1.0}, {true, 1e300}, {true, -inf}};
    // The extremes test the comparison itself: infinity leaves every finite depth in place, minus
    // infinity turns them all into background, and 1e300 does not fit in a float.
    for (const Rule& rule : rules) {
        for (const int count : {0, 1, 3, 4, 5, 8, 11, 1920}) {
            // Ordinary depths on both sides of the camera and of the background at 500.
            const std::vector<float> depth =
                TrickyRow(count, static_cast<unsigned>(count) + 7, specials, -600.0f, 600.0f);
            std::vector<float> z(static_cast<size_t>(count));
            // Starts at 0, a valid index, so the call must store -1 itself when the row has no bad
            // depth.
            int bad = 0;
            const size_t front = DepthRowToZ(depth.data(), count, rule.distance, rule.background, z.data(), bad);
            size_t wantFront = 0;
            int wantBad = -1;
            for (int x = 0; x < count; ++x) {
                const float d = depth[static_cast<size_t>(x)];
                float want;
                // Infinity on the far side means nothing was hit and is plain background; NaN, or
                // infinity behind the camera, also becomes background but is reported as bad.
                if (std::isinf(d) && (rule.distance ? d > 0 : d < 0)) {
                    want = BMM_BACKGROUND_Z;
                } else if (!std::isfinite(d)) {
                    want = BMM_BACKGROUND_Z;
                    if (wantBad < 0) wantBad = x;
                } else {
                    const float v = rule.distance ? -d : d;
                    // Compared as doubles: with a background of 499.99998, a distance of 499.99997
                    // is kept and 500 is background. Narrowed to float, the limit would become
                    // 499.99997 and swallow the first one too.
                    const bool background = -static_cast<double>(v) >= rule.background;
                    want = background ? BMM_BACKGROUND_Z : v;
                    wantFront += !background && v < 0;
                }
                // Equality cannot tell -0 from 0, so the sign is checked apart: a distance of 0 is
                // negated to -0.
                ASSERT_EQ(std::signbit(z[static_cast<size_t>(x)]), std::signbit(want)) << x;
                ASSERT_EQ(z[static_cast<size_t>(x)], want) << "pixel " << x << " of " << count << ", depth " << d;
            }
            EXPECT_EQ(front, wantFront) << count;
            EXPECT_EQ(bad, wantBad) << count;
        }
    }
}

TEST(PixelConvert, IdRowsTakeWholeNumbersOnly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> specials = {nan, 0.0f, -0.0f, 1.0f, 6.0f, 65535.0f, 65536.0f, 2.5f, -1.0f, 1e9f,
                                         -std::numeric_limits<float>::infinity(), 3e9f, 0.99999994f};
    for (const int count : {0, 1, 7, 8, 9, 16, 17, 1920}) {
        std::vector<float> ids = TrickyRow(count, static_cast<unsigned>(count) + 3, specials, 0.0f, 70000.0f);
        // Flooring every second value gives the row many valid ids, while the odd places keep
        // their fractions.
        for (size_t x = 0; x < ids.size(); x += 2) ids[x] = std::floor(ids[x]);  // most of them whole
        // The filler 7 shows up a pixel that the call skips where 0 is expected.
        std::vector<WORD> out(static_cast<size_t>(count), 7);
        int bad = 0;
        IdRowTo16(ids.data(), count, out.data(), bad);
        int wantBad = -1;
        for (int x = 0; x < count; ++x) {
            const float v = ids[static_cast<size_t>(x)];
            // NaN fails these comparisons and is refused, while -0 passes and gives 0. The range
            // test also keeps 65536 from being taken as an id that wraps to 0.
            const bool whole = v >= 0.0f && v <= 65535.0f && v == std::floor(v);
            if (!whole && wantBad < 0) wantBad = x;
            ASSERT_EQ(out[static_cast<size_t>(x)], whole ? static_cast<WORD>(v) : 0) << "pixel " << x << ": " << v;
        }
        EXPECT_EQ(bad, wantBad) << count;
    }
}

TEST(PixelConvert, BackToFloatUndoesTheExposure) {
    const BMM_Color_64 pixels[] = {{65535, 32768, 0, 65535}, {16384, 16384, 16384, 0}};
    float rgba[8];
    // One stop down halved the colours, so the way back divides by 0.5: 65535 becomes 2.0, and
    // 32768 becomes about 1.00002, hence the tolerance.
    Row16ToColour(pixels, 2, ExposureMultiplier(-1), 4, rgba);
    EXPECT_FLOAT_EQ(rgba[0], 2.0f);
    EXPECT_NEAR(rgba[1], 1.0f, 1e-4);
    EXPECT_EQ(rgba[2], 0.0f);
    EXPECT_EQ(rgba[3], 1.0f);  // alpha is not scaled
    EXPECT_EQ(rgba[7], 0.0f);
    float rgb[6];
    // With three channels the alpha is dropped and the second pixel starts at index 3.
    Row16ToColour(pixels, 2, 1.0f, 3, rgb);
    EXPECT_EQ(rgb[0], 1.0f);
    EXPECT_FLOAT_EQ(rgb[3], 16384.0f / 65535.0f);
}

}  // namespace
}  // namespace glmapp
