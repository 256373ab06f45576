// Both kernels against the naive splat, case by case and on both deposit paths, and the two
// deposit paths against each other.
//
// Kernel and naive splat add in single precision in the same order per cell; the kernel's
// table takes the Gaussian as a product of two exponentials, which may move a stored factor
// by one unit in the last place, so cells may differ by 1 ulp (in practice they agree bit for
// bit). The vector and the scalar deposit loops must agree bit for bit: both round each
// product and sum alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "kernel_test_util.h"

namespace glimmerlens {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of DepositPath itself. Failure messages and parameter listings then show a word where they would
// otherwise show a bare number.
void PrintTo(DepositPath path, std::ostream* out) {
    *out << (path == DepositPath::Vector ? "Vector" : "Scalar");
}
}  // namespace glimmerlens

namespace {

using namespace kerneltest;
using glimmerlens::DepositPath;

// One splat of one pixel into a frame of width by height. RunCase calls adjust twice, on different
// objects, so it must do the same thing each time and keep no state between calls.
struct Case {
    const char* name;
    int width, height;
    int column, row;
    float z, focalDepth;
    std::function<void(SplatParams&, SplatTarget&)> adjust;  // may be empty
};

// Built once, on the first call, and then shared by both tests on both paths. The cut-off cases
// store a natural logarithm: a cut-off of 0 becomes minus infinity, 1 becomes 0, and 2 a positive
// number. A case that starts from SettingsForWidth must assign that result before it sets single
// fields, as the assignment replaces the whole structure.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"sharp pixel", 16, 16, 7, 7, -2.0f, 2.0f, {}},
        {"small blur centre", 16, 16, 8, 8, -2.0f, 3.0f, {}},
        {"blur 10 inside", 64, 48, 30, 20, -1.0f, 0.0f,
         [](SplatParams& s, SplatTarget&) { s = SettingsForWidth(10.0f, 64); }},
        {"corner 0,0", 40, 30, 0, 0, -1.5f, 4.0f, {}},
        {"column 0 later row", 40, 30, 0, 12, -1.5f, 4.0f, {}},
        {"bottom right corner", 40, 30, 39, 29, -1.5f, 4.0f, {}},
        {"clipped by width", 20, 60, 10, 30, -1.0f, 0.0f,
         [](SplatParams& s, SplatTarget&) { s = SettingsForWidth(30.0f, 20); }},
        {"clipped by height", 60, 12, 30, 5, -1.0f, 0.0f,
         [](SplatParams& s, SplatTarget&) { s = SettingsForWidth(30.0f, 60); }},
        {"field rendering even row", 40, 40, 17, 20, -1.0f, 3.0f,
         [](SplatParams&, SplatTarget& t) { t.fieldRendering = 1; }},
        {"field rendering row 1", 40, 40, 17, 1, -1.0f, 3.0f,
         [](SplatParams&, SplatTarget& t) { t.fieldRendering = 1; }},
        {"grid 2", 40, 40, 20, 19, -1.0f, 4.0f,
         [](SplatParams& s, SplatTarget&) { s.speedLevel = 2; }},
        {"grid 3 field", 50, 50, 20, 25, -1.0f, 4.0f,
         [](SplatParams& s, SplatTarget& t) {
             // Two settings travel by different arguments here, one in the splat's parameters and
             // one in the target, which is why adjust takes both.
             s.speedLevel = 3;
             t.fieldRendering = 1;
         }},
        {"grid 4 corner", 40, 40, 1, 2, -1.0f, 4.0f,
         [](SplatParams& s, SplatTarget&) { s.speedLevel = 4; }},
        {"grid level 0 clamps to 1", 30, 30, 14, 14, -1.0f, 4.0f,
         [](SplatParams& s, SplatTarget&) { s.speedLevel = 0; }},
        {"grid level 9 clamps to 4", 30, 30, 14, 14, -1.0f, 4.0f,
         [](SplatParams& s, SplatTarget&) { s.speedLevel = 9; }},
        {"jittered level 2", 60, 50, 30, 25, -1.0f, 0.0f,
         [](SplatParams& s, SplatTarget&) {
             // Must come before the two lines below, which it would otherwise overwrite.
             s = SettingsForWidth(12.0f, 60);
             s.speedMode = 1;
             s.speedLevel = 2;
         }},
        {"jittered level 1 field edge", 60, 50, 1, 48, -1.0f, 0.0f,
         [](SplatParams& s, SplatTarget& t) {
             s = SettingsForWidth(8.0f, 60);
             s.speedMode = 1;
             t.fieldRendering = 1;
         }},
        {"environment pixel", 40, 40, 20, 20, -1000.0f, 40.0f, {}},
        {"environment, no environment de-focus", 40, 40, 20, 20, -1000.0f, 40.0f,
         [](SplatParams& s, SplatTarget&) { s.maxEnvironmentDefocus = 0.0f; }},
        {"z 0 with focal depth", 40, 40, 20, 20, 0.0f, 1.0f, {}},
        {"z 0 without focal depth (NaN width)", 40, 40, 20, 20, 0.0f, 0.0f, {}},
        {"cut-off 0", 40, 40, 20, 20, -1.0f, 4.0f,
         [](SplatParams&, SplatTarget& t) { t.logCutoff = std::log(0.0f); }},
        {"cut-off 1", 40, 40, 20, 20, -1.0f, 4.0f,
         [](SplatParams&, SplatTarget& t) { t.logCutoff = 0.0f; }},
        {"cut-off 2", 40, 40, 20, 20, -1.0f, 4.0f,
         [](SplatParams&, SplatTarget& t) { t.logCutoff = std::log(2.0f); }},
        {"cut-off 0.1", 40, 40, 20, 20, -1.0f, 4.0f,
         [](SplatParams&, SplatTarget& t) { t.logCutoff = std::log(0.1f); }},
        {"1 x 1 frame", 1, 1, 0, 0, -1.0f, 4.0f, {}},
        {"one line high", 9, 1, 4, 0, -1.0f, 4.0f, {}},
        {"one column wide", 1, 9, 0, 4, -1.0f, 4.0f, {}},
        {"3 x 3 frame", 3, 3, 1, 1, -1.0f, 4.0f, {}},
        {"4 x 4 frame", 4, 4, 2, 1, -1.0f, 4.0f, {}},
        {"4 columns, many lines", 4, 30, 3, 15, -1.0f, 4.0f, {}},
        {"tint, mid de-focus", 40, 40, 20, 20, -1.0f, 0.0f,
         [](SplatParams& s, SplatTarget&) {
             s.useTint = 1;
             s.tintPercent = 60.0f;
         }},
        {"tint with disableDefocus", 40, 40, 20, 20, -1.0f, 0.0f,
         [](SplatParams& s, SplatTarget&) {
             s.useTint = 1;
             s.disableDefocus = 1;
         }},
        {"disableDefocus alone", 40, 40, 20, 20, -1.0f, 0.0f,
         [](SplatParams& s, SplatTarget&) { s.disableDefocus = 1; }},
        {"channel offsets", 40, 40, 20, 20, -3.0f, 3.0f,
         [](SplatParams& s, SplatTarget&) {
             // Three different offsets, so that a kernel using one channel's blur for another
             // would deposit differently from the naive splat.
             s.planeOffset[0] = 0.5f;
             s.planeOffset[1] = 1.0f;
             s.planeOffset[2] = 2.0f;
         }},
        {"jittered channel offsets", 40, 40, 20, 20, -3.0f, 3.0f,
         [](SplatParams& s, SplatTarget&) {
             // The middle offset keeps its default, so this case mixes set and unset channels
             // while the speed mode is on.
             s.planeOffset[0] = 0.5f;
             s.planeOffset[2] = 1.7f;
             s.speedMode = 1;
             s.speedLevel = 3;
         }},
    };
    return cases;
}

// Cells differing by more than 1 ulp, with the first few described.
std::string Differences(const Planes& kernel, const Planes& naive) {
    std::string out;
    int count = 0;
    for (int p = 0; p < Planes::count; ++p)
        for (int y = 0; y < kernel.height; ++y)
            for (int x = 0; x < kernel.width; ++x) {
                const float k = kernel.At(p, y, x), n = naive.At(p, y, x);
                // One ulp is relative to the size of the value: near 1000 it is about 0.00006,
                // near 65535 about 0.004. A fixed tolerance would be too loose for small cells or
                // too strict for large ones.
                if (UlpDistance(k, n) <= 1) continue;
                // Counting goes on after the text stops. With 8 differing cells the result has
                // five lines and then "8 cells in all"; with five or fewer the lines already tell
                // everything and no total follows.
                if (++count <= 5)
                    out += "plane " + std::to_string(p) + " (" + std::to_string(y) + ", " +
                           std::to_string(x) + "): kernel " + std::to_string(k) + " naive " +
                           std::to_string(n) + "\n";
            }
    if (count > 5) out += std::to_string(count) + " cells in all\n";
    return out;
}

// Deposits the same sample with the kernel and with the naive splat into separate planes, then
// compares the planes and the final jitter positions. The order of draws matters: both sides must
// visit the channels alike, or equal tables would still give different samples.
void RunCase(const Case& c, DepositPath path, bool perChannel) {
    SplatParams s;
    Planes kernel(c.width, c.height), naive(c.width, c.height);
    SplatTarget kt = MakeTarget(kernel), nt = MakeTarget(naive);
    // adjust changes settings and target together, but the two sides share one set of settings and
    // have a target each. The second call therefore writes its settings into a throwaway and
    // serves only to give the naive target the same field and cut-off changes.
    if (c.adjust) {
        c.adjust(s, kt);
        SplatParams same;
        c.adjust(same, nt);
    }
    // The table is made for a level within 1 to 4, so a case with level 0 gets the table for 1 and
    // a case with level 9 the one for 4. Kernel and naive splat read this same table.
    const auto jitter = JitterTable(std::clamp(s.speedLevel, 1, 4));
    std::atomic<uint32_t> cursor{1020};  // wraps past the end of the table
    kt.sampleJitter = jitter.data();
    kt.jitterCursor = &cursor;
    // A cursor of its own, from the same start as the kernel's, so that neither side's draws move
    // the other's position.
    NaiveJitter naiveJitter{jitter.data(), 1020};
    Scratch scratch(c.width, c.height);
    // Stands before the path is changed: a failed assertion returns from this function at once,
    // and the path would otherwise stay changed for later tests.
    ASSERT_TRUE(scratch.ok);

    glimmerlens::SetDepositPath(path);
    // Four different values, so that swapped channels show up as differing cells.
    const float values[4] = {1000.0f, 23456.0f, 65535.0f, 30000.0f};
    if (perChannel) {
        // The channel number is added to the first plane of each kind, which relies on the four
        // accumulation planes, and likewise the four weight planes, following one another in
        // channel order.
        for (int ch = 0; ch < 4; ++ch) {
            glimmerlens::SplatChannel(kt, s, c.column, c.row, kernel.Row(accumR + ch),
                                      kernel.Row(weightR + ch), values[ch], c.z, ch, c.focalDepth,
                                      scratch.scratch);
            NaiveSplatChannel(nt, s, c.column, c.row, naive.Row(accumR + ch),
                              naive.Row(weightR + ch), values[ch], c.z, ch, c.focalDepth,
                              naiveJitter);
        }
    } else {
        glimmerlens::SplatPixel(kt, s, c.column, c.row, values[0], values[1], values[2], values[3],
                                c.z, c.focalDepth, scratch.scratch);
        NaiveSplatPixel(nt, s, c.column, c.row, values[0], values[1], values[2], values[3], c.z,
                        c.focalDepth, naiveJitter);
    }
    // The chosen path outlives the call, so it is put back before anything is checked.
    glimmerlens::SetDepositPath(DepositPath::Vector);
    EXPECT_EQ(Differences(kernel, naive), "");
    // The kernel's cursor is read only after this call has been given the scratch space. Equal
    // positions then show that both sides moved through the table by the same amount, which the
    // planes alone would not prove.
    glimmerlens::SettleJitter(scratch.scratch, cursor);
    EXPECT_EQ(cursor.load(), naiveJitter.cursor);
}

// The parameter is the deposit path, so each test below runs once per path over the whole list of
// cases.
class SplatAgainstNaive : public testing::TestWithParam<DepositPath> {};

TEST_P(SplatAgainstNaive, CombinedSplat) {
    for (const Case& c : Cases()) {
        // Names the case in failures raised inside RunCase, whose own line numbers are the same
        // for all cases. A failing case does not stop the loop.
        SCOPED_TRACE(c.name);
        RunCase(c, GetParam(), false);
    }
}

TEST_P(SplatAgainstNaive, PerChannelSplat) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        RunCase(c, GetParam(), true);
    }
}

// The naming function replaces the default index, giving test names that end in /Vector or /Scalar
// and can be filtered by path.
INSTANTIATE_TEST_SUITE_P(Paths, SplatAgainstNaive,
                         testing::Values(DepositPath::Vector, DepositPath::Scalar),
                         [](const auto& info) {
                             return info.param == DepositPath::Vector ? "Vector" : "Scalar";
                         });

// A whole frame of overlapping splats (both kernels, every width up to the frame's clip) on
// each path: the planes must be identical bit for bit.
TEST(DepositPaths, FrameOfSplatsIsBitIdentical) {
    // Both sizes are odd, so rows and columns do not divide evenly into groups of two, four or
    // eight cells and the leftovers are exercised too.
    const int width = 71, height = 53;
    SplatParams s;
    s.apertureSize = 300.0f;  // widths from 0 to beyond the frame's clip
    s.maxObjectDefocus = 400.0f;
    s.planeOffset[0] = 0.8f;
    s.planeOffset[2] = 1.3f;
    // Each call makes its own target and scratch space and restarts the number sequence, so the
    // deposit path is the only thing that differs between the two renders.
    auto render = [&](DepositPath path, Planes& planes) {
        SplatTarget t = MakeTarget(planes);
        Scratch scratch(width, height);
        ASSERT_TRUE(scratch.ok);
        glimmerlens::SetDepositPath(path);
        uint32_t seed = 7;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // A linear congruential step; unsigned overflow wraps by definition, so the
                // sequence is the same everywhere. The first step from 7 gives 1025555898, whose
                // top twelve bits are 978, hence z = -1 - 978 / 256 = -4.82, and whose low sixteen
                // bits give the value 48570.
                seed = seed * 1664525u + 1013904223u;
                const float z = -1.0f - float(seed >> 20) / 256.0f;  // -1 ... -17
                const float value = float(seed & 0xffff);
                // Every third pixel along a row goes through the per-channel kernel and the others
                // through the combined one, so deposits of both kinds overlap in the same cells.
                if ((x + y) % 3 == 0) {
                    for (int ch = 0; ch < 4; ++ch)
                        glimmerlens::SplatChannel(t, s, x, y, planes.Row(accumR + ch),
                                                  planes.Row(weightR + ch), value, z, ch, 6.0f,
                                                  scratch.scratch);
                } else {
                    // The value is at most 65535, so the third channel stays at or above zero.
                    glimmerlens::SplatPixel(t, s, x, y, value, 0.5f * value, 65535.0f - value, 1.0f,
                                            z, 6.0f, scratch.scratch);
                }
            }
        glimmerlens::SetDepositPath(DepositPath::Vector);
    };
    Planes vector(width, height), scalar(width, height);
    render(DepositPath::Vector, vector);
    render(DepositPath::Scalar, scalar);
    // No tolerance here, unlike the comparison with the naive splat: one differing bit fails the
    // test.
    EXPECT_TRUE(vector.Equal(scalar));
    EXPECT_EQ(glimmerlens::CurrentDepositPath(), DepositPath::Vector);
}

}  // namespace
