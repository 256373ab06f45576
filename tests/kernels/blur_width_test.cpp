// The circle-of-confusion width: worked values, the cap, and the z = 0 and NaN cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kernels/splat_reference.h"

namespace {

using glimmerlens::BlurWidth;
using glimmerlens::ChannelBlurWidth;
using glimmerlens::SplatParams;

TEST(BlurWidth, WorkedValuesForWidth640) {
    // apertureSize 25, maxObjectDefocus 25 (cap 10), width 640: r = 2k.
    const SplatParams s;
    const float focal = 4.0f;
    struct Case {
        float ratio;  // d / f
        float r;
    } cases[] = {{1, 0}, {2, 5}, {10, 9}, {0.5f, 10}, {0.25f, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        EXPECT_FLOAT_EQ(BlurWidth(-focal * c.ratio, focal, s, 640), c.r);
    }
}

TEST(BlurWidth, CapAndScales) {
    SplatParams s;
    // Nearer than a third of the focal distance with apertureSize = maxObjectDefocus: the cap,
    // 0.4 * maxObjectDefocus * width / 320.
    s.apertureSize = s.maxObjectDefocus = 30.0f;
    EXPECT_FLOAT_EQ(BlurWidth(-0.3f, 1.0f, s, 320), 12.0f);
    EXPECT_FLOAT_EQ(BlurWidth(-0.01f, 1.0f, s, 960), 36.0f);
    // Doubling the frame width doubles the width.
    EXPECT_FLOAT_EQ(BlurWidth(-3.0f, 1.0f, s, 1280), 2.0f * BlurWidth(-3.0f, 1.0f, s, 640));
    // apertureSize 0: nothing is blurred; maxObjectDefocus 0: every number is capped to 0.
    s = SplatParams{};
    s.apertureSize = 0.0f;
    EXPECT_EQ(BlurWidth(-0.1f, 5.0f, s, 640), 0.0f);
    s = SplatParams{};
    s.maxObjectDefocus = 0.0f;
    EXPECT_EQ(BlurWidth(-10.0f, 5.0f, s, 640), 0.0f);
    // A worker with no object pixel yet measures against f = 0: k = apertureSize * 0.2.
    s = SplatParams{};
    EXPECT_FLOAT_EQ(BlurWidth(-7.0f, 0.0f, s, 640), 10.0f);  // k = 5 (cap 10), r = 2k
    s.apertureSize = 80.0f;
    EXPECT_FLOAT_EQ(BlurWidth(-7.0f, 0.0f, s, 640), 20.0f);  // k = 16, capped to 10
}

TEST(BlurWidth, DepthZeroGivesCapOrNaN) {
    const SplatParams s;
    EXPECT_TRUE(std::isnan(BlurWidth(0.0f, 0.0f, s, 640)));
    EXPECT_TRUE(std::isnan(BlurWidth(-0.0f, 0.0f, s, 640)));
    EXPECT_FLOAT_EQ(BlurWidth(0.0f, 2.0f, s, 640), 20.0f);  // infinite k, capped
    // A k that is not a number is not capped, even by a cap of 0.
    SplatParams noCap;
    noCap.maxObjectDefocus = 0.0f;
    EXPECT_TRUE(std::isnan(BlurWidth(0.0f, 0.0f, noCap, 640)));
}

TEST(ChannelBlurWidth, UnitOffsetsMatchTheCombinedWidth) {
    const SplatParams s;  // offsets (1, 1, 1)
    for (float z : {-0.5f, -3.0f, -17.25f, 0.0f})
        for (int channel = 0; channel < 4; ++channel) {
            SCOPED_TRACE(testing::Message() << "z " << z << " channel " << channel);
            const float combined = BlurWidth(z, 2.5f, s, 720);
            const float own = ChannelBlurWidth(z, channel, 2.5f, s, 720);
            EXPECT_EQ(std::memcmp(&combined, &own, sizeof own), 0);
        }
}

TEST(ChannelBlurWidth, OffsetsMoveEachChannelsFocus) {
    SplatParams s;
    s.planeOffset[0] = 0.5f;
    s.planeOffset[1] = 1.0f;
    s.planeOffset[2] = 2.0f;
    // A pixel at the focal distance is sharp in green, blurred in red and blue.
    EXPECT_EQ(ChannelBlurWidth(-4.0f, 1, 4.0f, s, 640), 0.0f);
    EXPECT_FLOAT_EQ(ChannelBlurWidth(-4.0f, 0, 4.0f, s, 640), 5.0f);   // f = 2: k = 2.5
    EXPECT_FLOAT_EQ(ChannelBlurWidth(-4.0f, 2, 4.0f, s, 640), 10.0f);  // f = 8: k = 5
    // Alpha uses the mean offset, 3.5 / 3: f = 4 * 7/6, k = 5/6 (to single precision).
    EXPECT_NEAR(ChannelBlurWidth(-4.0f, 3, 4.0f, s, 640), 2.0f * 25 * 0.2f / 6, 1e-5);
    // An offset of 2 sharpens a pixel twice as far away.
    EXPECT_EQ(ChannelBlurWidth(-8.0f, 2, 4.0f, s, 640), 0.0f);
}

}  // namespace
