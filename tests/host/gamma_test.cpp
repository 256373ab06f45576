// The gamma manager's display correction.
#include <cmath>

#include "gtest/gtest.h"
#include "host/gamma.h"

namespace {

TEST(GammaMgr, StartsEnabledAtDisplayGamma22) {
    EXPECT_EQ(TRUE, gammaMgr.enable);
    EXPECT_FLOAT_EQ(2.2f, gammaMgr.dispGamma);
}

TEST(GammaMgr, CorrectsEachComponentWhileEnabled) {
    GammaMgr gamma;
    const Color out = gamma.DisplayGammaCorrect(Color{0.5f, 1.0f, 0.25f});
    EXPECT_NEAR(std::pow(0.5f, 1 / 2.2f), out.r, 1e-6f);
    EXPECT_FLOAT_EQ(1.0f, out.g);
    EXPECT_NEAR(std::pow(0.25f, 1 / 2.2f), out.b, 1e-6f);
    EXPECT_GT(out.r, 0.5f);  // brightens mid-tones

    // Zero and negative components come out as 0, since a fractional power of a negative number is
    // NaN. Values above 1 are not clamped: 2.0 becomes about 1.37.
    const Color dark = gamma.DisplayGammaCorrect(Color{0.0f, -0.5f, 2.0f});
    EXPECT_EQ(0.0f, dark.r);
    EXPECT_EQ(0.0f, dark.g);
    EXPECT_NEAR(std::pow(2.0f, 1 / 2.2f), dark.b, 1e-6f);
}

TEST(GammaMgr, LeavesColoursAloneWhenDisabledOrWithoutGamma) {
    const Color in{0.5f, -0.25f, 0.75f};
    // Either condition alone turns the correction off. The negative component in the input must
    // survive, which tells a real pass-through from the clamp to 0.
    for (auto [enable, dispGamma] : {std::pair{FALSE, 2.2f}, {TRUE, 0.0f}, {TRUE, -1.0f}}) {
        GammaMgr gamma;
        gamma.enable = enable;
        gamma.dispGamma = dispGamma;
        const Color out = gamma.DisplayGammaCorrect(in);
        EXPECT_EQ(in.r, out.r);
        EXPECT_EQ(in.g, out.g);
        EXPECT_EQ(in.b, out.b);
    }
}

}  // namespace
