// What the splats must do beyond matching the naive splat case by case: reach, footprint and
// symmetry, frame clipping, tint, the focus-only shortcut, field lines, jittered coverage,
// row locking, and the flat-field invariant.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "kernel_test_util.h"

namespace {

using namespace kerneltest;
using glimmerlens::SplatChannel;
using glimmerlens::SplatPixel;

// Cells of a plane that are not 0.
int NonZero(const Planes& planes, int plane) {
    // Counting cells that are not 0 gives the footprint, as even a corner factor stays well above
    // float underflow: for width 10 and reach 16 it is exp(-0.02302 * 512), about 8e-6 of the
    // centre's.
    return static_cast<int>(std::count_if(planes.cells[plane].begin(), planes.cells[plane].end(),
                                          [](float v) { return v != 0.0f; }));
}

// The reach n is 1.552 times the width, rounded: 15.52 becomes 16 for width 10, and 31.04 becomes
// 31 for width 20. The 101-cell frame allows 101 / 2 - 1 = 49, so no case is clipped and n depends
// on the width alone.
TEST(SplatReach, FootprintForWidths1_10_20) {
    struct Case {
        float r;
        int n;
    } cases[] = {{0.0f, 0}, {1.0f, 2}, {10.0f, 16}, {20.0f, 31}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        Planes planes(101, 101);
        SplatTarget t = MakeTarget(planes);
        Scratch scratch(101, 101);
        const SplatParams s = SettingsForWidth(c.r, 101);
        SplatPixel(t, s, 50, 50, 1, 1, 1, 1, -1.0f, 0.0f, scratch.scratch);
        // The footprint is a full square, not a disc: width 10 gives 33 * 33 = 1089 cells.
        EXPECT_EQ(NonZero(planes, weightR), (2 * c.n + 1) * (2 * c.n + 1));
        // A corner is the farthest cell from the centre and would be the first to go if the reach
        // were round or one short. For n = 0 this is the centre cell itself.
        EXPECT_NE(planes.At(weightR, 50 + c.n, 50 - c.n), 0.0f);
    }
}

// One bright pixel in an empty frame shows the kernel directly. With z = -2.5 the centre factor m
// is -0.4; at distance 9, the width, it has fallen to a tenth, -0.04, and at a = 14, b = 0 it is
// about -0.0015. The frame allows a reach of 29, so all four quadrants are complete.
TEST(SplatReach, ImpulseSpreadsSymmetricallyWithTheGaussianFactors) {
    const int size = 61, centre = 30;
    Planes planes(size, size);
    SplatTarget t = MakeTarget(planes);
    Scratch scratch(size, size);
    const SplatParams s = SettingsForWidth(9.0f, size);
    const float z = -2.5f;
    SplatPixel(t, s, centre, centre, 100, 200, 300, 400, z, 0.0f, scratch.scratch);

    const float r = glimmerlens::BlurWidth(z, 0.0f, s, size);
    // The quotient is taken in double and rounded to float once. The constant is close to -ln 10,
    // which is why the factor at one width from the centre is a tenth of m.
    const float h = static_cast<float>(double(-2.302f) / (double(r) * r));
    const float m = 1.0f / z;
    const int n = 14;  // 1.552 * 9, rounded
    ASSERT_EQ(NonZero(planes, weightR), (2 * n + 1) * (2 * n + 1));
    // The loop walks one quadrant, axes included, and compares it with its mirror images. Those
    // comparisons are exact, while the one with the formula allows one float step.
    for (int a = 0; a <= n; ++a)
        for (int b = 0; b <= n; ++b) {
            const float w = planes.At(weightR, centre + a, centre + b);
            EXPECT_EQ(w, planes.At(weightR, centre - a, centre + b)) << a << "," << b;
            EXPECT_EQ(w, planes.At(weightR, centre + a, centre - b)) << a << "," << b;
            EXPECT_EQ(w, planes.At(weightR, centre - a, centre - b)) << a << "," << b;
            // Swapping a and b must change nothing either, since the factor depends only on a * a
            // + b * b.
            EXPECT_EQ(w, planes.At(weightR, centre + b, centre + a)) << a << "," << b;
            const float expected = static_cast<float>(m * std::exp(double(h) * (a * a + b * b)));
            EXPECT_LE(UlpDistance(w, expected), 1) << a << "," << b;
            EXPECT_LT(w, 0.0f);  // in front of the camera: negative factors
            // The equality can be exact because the planes start at 0 and get a single splat, so
            // nothing else has been added to or rounded into this cell.
            EXPECT_EQ(planes.At(accumB, centre + a, centre + b), 300.0f * w);
        }
}

// Checks the table a splat leaves in the scratch rather than the planes. Width 24.9 gives n = 39,
// which is also the 80 / 2 - 1 the frame allows, so the last case fills the table to the largest
// reach here.
TEST(SplatReach, TableHoldsTheDirectExponentials) {
    Planes planes(80, 80);
    SplatTarget t = MakeTarget(planes);
    Scratch scratch(80, 80);
    for (float r : {0.7f, 3.3f, 12.0f, 24.9f}) {
        SCOPED_TRACE(r);
        const SplatParams s = SettingsForWidth(r, 80);
        SplatChannel(t, s, 40, 40, planes.Row(accumG), planes.Row(weightG), 1.0f, -3.0f, 1, 0.0f,
                     scratch.scratch);
        const float width = glimmerlens::BlurWidth(-3.0f, 0.0f, s, 80);
        const float h = static_cast<float>(double(-2.302f) / (double(width) * width));
        // Both logCutoff and h are negative, so the quotient is positive; adding 0.5 before the
        // cast rounds to the nearest cell. Width 3.3 gives 5.12 + 0.5, so n = 5.
        const int n = static_cast<int>(std::sqrt(double(t.logCutoff) / h) + 0.5);
        const float m = 1.0f / -3.0f;
        // At a = b = 0 the exponential is exactly 1, so the entry must be m to the last bit.
        EXPECT_EQ(scratch.scratch.splatTable[0][0], m);
        for (int a = 0; a <= n; ++a)
            for (int b = 0; b <= n; ++b)
                EXPECT_LE(
                    UlpDistance(scratch.scratch.splatTable[a][b],
                                static_cast<float>(m * std::exp(double(h) * (a * a + b * b)))),
                    1)
                    << a << "," << b;
    }
}

// A depth of 0 would make m = 1 / z infinite, so the splat has to take m = 1 instead. The factors
// are then positive, unlike those for depths in front of the camera.
TEST(SplatReach, DepthZeroDepositsPositiveFactors) {
    Planes planes(40, 40);
    SplatTarget t = MakeTarget(planes);
    Scratch scratch(40, 40);
    SplatPixel(t, SplatParams{}, 20, 20, 5, 5, 5, 5, 0.0f, 1.0f, scratch.scratch);
    EXPECT_EQ(planes.At(weightR, 20, 20), 1.0f);  // m = 1
    // The pixel must really be blurred here; a single cell would say nothing about the sign of the
    // factors around it.
    EXPECT_GT(NonZero(planes, weightR), 1);
    for (float w : planes.cells[weightR]) EXPECT_GE(w, 0.0f);
}

// Every pixel of a tiny frame, splatted with a wide width, lands on its own cell only.
TEST(SplatClipping, TinyFramesDepositOnOwnCellOnly) {
    // The reach is limited to min(w, h) / 2 - 1, which is 0 for a smaller side of 2 or 3 and -1
    // for a side of 1. Both must act as a reach of 0, even when the other side is 12.
    const int sizes[][2] = {{1, 1}, {12, 1}, {1, 12}, {3, 3}, {3, 12}, {12, 3}, {2, 2}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        for (bool perChannel : {false, true}) {
            Planes planes(w, h);
            SplatTarget t = MakeTarget(planes);
            Scratch scratch(w, h);
            ASSERT_TRUE(scratch.ok);
            const SplatParams s = SettingsForWidth(40.0f, w);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // The per-channel form is run on the alpha planes, the other form on all four
                    // colours with one shared weight plane, so the plane read back below differs.
                    if (perChannel)
                        SplatChannel(t, s, x, y, planes.Row(accumA), planes.Row(weightA), 7.0f,
                                     -2.0f, 3, 0.0f, scratch.scratch);
                    else
                        SplatPixel(t, s, x, y, 7, 7, 7, 7, -2.0f, 0.0f, scratch.scratch);
                }
            const int plane = perChannel ? weightA : weightR;
            // Each cell gets its own pixel's factor 1 / -2 and nothing more. A deposit from a
            // neighbour would push the weight beyond -0.5 and the colour beyond 7 * -0.5 = -3.5.
            for (float v : planes.cells[plane]) EXPECT_EQ(v, -0.5f);
            for (float v : planes.cells[perChannel ? accumA : accumR]) EXPECT_EQ(v, -3.5f);
        }
    }
}

// The smaller side sets the reach in both directions: width 30 would reach 47 cells, but 4 columns
// allow only 1, and the 50 rows don't widen it. The result is the 3 x 3 block of rows 24 to 26 and
// columns 1 to 3.
TEST(SplatClipping, FourColumnsClipTheReachToOne) {
    Planes planes(4, 50);
    SplatTarget t = MakeTarget(planes);
    Scratch scratch(4, 50);
    SplatPixel(t, SettingsForWidth(30.0f, 4), 2, 25, 1, 1, 1, 1, -1.0f, 0.0f, scratch.scratch);
    EXPECT_EQ(NonZero(planes, weightR), 9);  // n = 4 / 2 - 1
    EXPECT_NE(planes.At(weightR, 24, 1), 0.0f);
    EXPECT_NE(planes.At(weightR, 26, 3), 0.0f);
}

// Colour left at the pixel's own cell after dividing by the weight.
struct Normalised {
    float red, green, blue, alpha;
};

// Splats one pixel into a fresh frame and divides its own cell by the weight. The factor m, sign
// included, cancels, which leaves the colour after tinting. If cells is given, it receives the
// size of the footprint, so callers can tell sharp from blurred.
Normalised SplatOne(const SplatParams& s, float z, float focalDepth, int* cells = nullptr) {
    Planes planes(60, 60);
    SplatTarget t = MakeTarget(planes);
    Scratch scratch(60, 60);
    SplatPixel(t, s, 30, 30, 40000.0f, 20000.0f, 10000.0f, 50000.0f, z, focalDepth,
               scratch.scratch);
    if (cells) *cells = NonZero(planes, weightR);
    const float w = planes.At(weightR, 30, 30);
    return {planes.At(accumR, 30, 30) / w, planes.At(accumG, 30, 30) / w,
            planes.At(accumB, 30, 30) / w, planes.At(accumA, 30, 30) / w};
}

// The default tints both keep red, and the de-focus tint drops green and blue. The loss of green
// and blue therefore measures the mix, while red must come through unchanged in every case.
TEST(SplatTint, MixesFocusAndDefocusColoursByShareOfTheCap) {
    SplatParams tint;  // focusTint (1, 1, 1), defocusTint (1, 0, 0), 100 %
    tint.useTint = 1;
    struct Case {
        const char* name;
        // Depth and focal depth have opposite signs: z = -3 with focalDepth 3 is in focus.
        float apertureSize, maxObjectDefocus, tintPercent, z, focalDepth;
        // The share is 1 - t * tintPercent / 100, where t is the blur as a part of its cap. At the
        // cap with 60 % that is 1 - 0.6 = 0.4. When t is 0 / 0 the colour must stay as it was
        // instead of turning into NaN.
        float green;  // expected share of green and blue kept
    } cases[] = {
        {"sharp pixel", 25, 25, 100, -3, 3, 1.0f},
        {"at the cap", 100, 25, 100, -1, 0, 0.0f},   // k = 20, capped to 10: t = 1
        {"half the cap", 25, 25, 100, -1, 0, 0.5f},  // k = 5 of 10
        {"no tint strength", 100, 25, 0, -1, 0, 1.0f},
        {"60 % at the cap", 100, 25, 60, -1, 0, 0.4f},
        {"no object de-focus: t = 0 / 0", 25, 0, 100, -1, 0, 1.0f},
        {"environment, default 25", 25, 25, 100, -1000, 5, 0.5f},  // t = 25 * 0.02
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SplatParams s = tint;
        s.apertureSize = c.apertureSize;
        s.maxObjectDefocus = c.maxObjectDefocus;
        s.tintPercent = c.tintPercent;
        const Normalised out = SplatOne(s, c.z, c.focalDepth);
        // Adjacent floats near 40000 are about 0.004 apart, so 0.05 leaves room for the rounding
        // of the multiply and the divide but not for a wrong mix.
        EXPECT_NEAR(out.red, 40000.0f, 0.05f);
        EXPECT_NEAR(out.green, 20000.0f * c.green, 0.05f);
        EXPECT_NEAR(out.blue, 10000.0f * c.green, 0.05f);
        EXPECT_NEAR(out.alpha, 50000.0f, 0.05f);  // never tinted
    }
}

// With no blur allowed for the environment, depth -1000 has a reach of 0 and t = 0. Green becomes
// 20000 * 0.25 = 5000, and red keeps its focus tint of 1.
TEST(SplatTint, EnvironmentWithoutEnvironmentDefocusIsSharpAndFocusTinted) {
    SplatParams s;
    s.useTint = 1;
    s.maxEnvironmentDefocus = 0.0f;
    s.focusTint[1] = 0.25f;
    int cells = 0;
    const Normalised out = SplatOne(s, -1000.0f, 5.0f, &cells);
    EXPECT_EQ(cells, 1);
    EXPECT_FLOAT_EQ(out.green, 5000.0f);  // t = 0: fully the focus tint
    EXPECT_FLOAT_EQ(out.red, 40000.0f);
}

TEST(SplatTint, DisableDefocusNeedsTheTint) {
    SplatParams s;
    s.disableDefocus = 1;
    int plain = 0, alone = 0, shortcut = 0;
    // The three footprints are taken in this order because s is changed in between: defaults,
    // disableDefocus alone, then disableDefocus with the tint.
    SplatOne(SplatParams{}, -1.0f, 0.0f, &plain);
    SplatOne(s, -1.0f, 0.0f, &alone);
    s.useTint = 1;
    const Normalised out = SplatOne(s, -1.0f, 0.0f, &shortcut);
    EXPECT_GT(plain, 1);
    EXPECT_EQ(alone, plain);
    EXPECT_EQ(shortcut, 1);                   // tinted, not blurred
    EXPECT_NEAR(out.green, 10000.0f, 0.05f);  // half the cap: half the green
}

// SplatChannel must give bit-identical planes with and without the tint settings. A focus tint of
// 0.1 on red and the shortcut would both show up if they were applied.
TEST(SplatTint, PerChannelSplatIgnoresTintAndShortcut) {
    SplatParams tinted;
    tinted.useTint = 1;
    tinted.disableDefocus = 1;
    tinted.focusTint[0] = 0.1f;
    Planes plain(40, 40), other(40, 40);
    SplatTarget tp = MakeTarget(plain), to = MakeTarget(other);
    Scratch scratch(40, 40);
    // The index arithmetic relies on the accum and weight planes each being numbered consecutively
    // in the order red, green, blue, alpha.
    for (int ch = 0; ch < 4; ++ch) {
        SplatChannel(tp, SplatParams{}, 20, 20, plain.Row(accumR + ch), plain.Row(weightR + ch),
                     1234.0f, -1.0f, ch, 0.0f, scratch.scratch);
        SplatChannel(to, tinted, 20, 20, other.Row(accumR + ch), other.Row(weightR + ch), 1234.0f,
                     -1.0f, ch, 0.0f, scratch.scratch);
    }
    // The plain splat has to cover more than one cell, or an applied shortcut would look the same
    // as an ignored one.
    EXPECT_GT(NonZero(plain, weightA), 1);
    EXPECT_TRUE(plain.Equal(other));
}

// With fields on, a splat may only write lines of the same parity as its own row. Rows 20 and 21
// cover both fields, and both speed modes are tried. Distances still count frame lines, so the
// next line of the field is at a = 2, not 1.
TEST(SplatFields, NeverTouchTheOtherFieldAndMeasureInFrameLines) {
    for (int speedMode : {0, 1})
        for (int row : {20, 21}) {
            SCOPED_TRACE(testing::Message() << "speedMode " << speedMode << " row " << row);
            Planes planes(50, 50);
            SplatTarget t = MakeTarget(planes);
            t.fieldRendering = 1;
            const auto jitter = JitterTable(2);
            std::atomic<uint32_t> cursor{0};
            t.sampleJitter = jitter.data();
            t.jitterCursor = &cursor;
            Scratch scratch(50, 50);
            SplatParams s = SettingsForWidth(6.0f, 50);
            s.speedMode = speedMode;
            s.speedLevel = speedMode ? 2 : 1;
            SplatPixel(t, s, 25, row, 1, 1, 1, 1, -1.0f, 0.0f, scratch.scratch);
            // Lines above the row give a remainder of -1 instead of 1 in C++, so the parity test
            // compares with 0.
            for (int y = 0; y < 50; ++y)
                for (int x = 0; x < 50; ++x)
                    if ((y - row) % 2 != 0) {
                        EXPECT_EQ(planes.At(weightR, y, x), 0.0f) << y;
                    }
            // Two lines away the factor is the table's for a = 2.
            EXPECT_EQ(planes.At(weightR, row + 2, 25), scratch.scratch.splatTable[2][0]);
            EXPECT_EQ(planes.At(weightR, row - 2, 25), scratch.scratch.splatTable[2][0]);
        }
}

// On each line the right half starts at the pixel's column and the left half at the column before
// it, whatever the jitter; only the later steps are random. Columns 0 and 59 put the pixel at the
// frame's edges, and column 0 has no left half.
TEST(SplatJittered, EveryLineStartsAtTheQuadrantsFirstColumnAndDrawsOncePerDeposit) {
    for (int column : {0, 1, 30, 59})
        for (bool perChannel : {false, true}) {
            SCOPED_TRACE(testing::Message() << "column " << column << " perChannel " << perChannel);
            Planes planes(60, 50);
            SplatTarget t = MakeTarget(planes);
            const auto jitter = JitterTable(4, 99);
            // Starting 16 below 2^32 makes the cursor wrap after 16 draws, and each splat here
            // makes at least 33.
            std::atomic<uint32_t> cursor{0xfffffff0u};  // the cursor wraps at 2^32 too
            t.sampleJitter = jitter.data();
            t.jitterCursor = &cursor;
            Scratch scratch(60, 50);
            SplatParams s = SettingsForWidth(10.0f, 60);  // n = 16
            s.speedMode = 1;
            s.speedLevel = 4;
            if (perChannel)
                SplatChannel(t, s, column, 25, planes.Row(accumB), planes.Row(weightB), 1.0f, -1.0f,
                             2, 0.0f, scratch.scratch);
            else
                SplatPixel(t, s, column, 25, 1, 1, 1, 1, -1.0f, 0.0f, scratch.scratch);
            const int weight = perChannel ? weightB : weightR;
            for (int y = 25 - 16; y <= 25 + 16; ++y) {
                EXPECT_NE(planes.At(weight, y, column), 0.0f) << y;
                if (column > 0) {
                    EXPECT_NE(planes.At(weight, y, column - 1), 0.0f) << y;
                }
            }
            SettleJitter(scratch.scratch, cursor);
            // The unsigned difference is right across the wrap: 40 draws would leave the cursor at
            // 24, and 24 - 0xfffffff0 is 40. It can be compared with the cell count because no
            // cell gets two deposits in one splat.
            EXPECT_EQ(cursor.load() - 0xfffffff0u, uint32_t(NonZero(planes, weight)));
            // The bound is 272 of the 1089 cells. A half line has at most 17 columns, so most
            // lines should get little beyond their starting cells, about 66 in all when both
            // halves exist.
            EXPECT_LT(NonZero(planes, weight), 33 * 33 / 4);  // steps average 64.5 columns
        }
}

// The locks under every pattern: each deposit inside its own line's lock, never two at once,
// each line at most twice per splat (once per quadrant of its half).
TEST(SplatLocking, EveryDepositUnderItsOwnLineLockOneAtATime) {
    struct Case {
        const char* name;
        int speedMode, speedLevel, field;
        float r;
        bool perChannel;
    } cases[] = {
        {"every cell", 0, 1, 0, 8, false},
        {"every cell, fields", 0, 1, 1, 8, true},
        {"grid 3", 0, 3, 0, 8, false},
        {"jittered", 1, 2, 0, 8, false},
        {"jittered, fields", 1, 3, 1, 8, true},
        {"centre only", 0, 1, 0, 0, false},
        {"centre only per channel", 0, 1, 0, 0, true},
    };
    // Column 0 leaves only the right half of the footprint, while column 17 has room for both
    // halves at width 8, whose reach is 12.
    for (const auto& c : cases)
        for (int column : {0, 17}) {
            SCOPED_TRACE(testing::Message() << c.name << ", column " << column);
            Planes planes(36, 30);
            SplatTarget t = MakeTarget(planes);
            t.fieldRendering = c.field;
            const auto jitter = JitterTable(c.speedLevel);
            std::atomic<uint32_t> cursor{0};
            t.sampleJitter = jitter.data();
            t.jitterCursor = &cursor;
            RecordingLocking recorder(planes);
            // The recorder takes the place of the target's locking, so the splat below reports
            // each line it enters and leaves.
            t.locking = recorder.Locking();
            Scratch scratch(36, 30);
            SplatParams s = SettingsForWidth(c.r, 36);
            s.speedMode = c.speedMode;
            s.speedLevel = c.speedLevel;
            if (c.perChannel)
                SplatChannel(t, s, column, 14, planes.Row(accumG), planes.Row(weightG), 3.0f, -1.0f,
                             1, 0.0f, scratch.scratch);
            else
                SplatPixel(t, s, column, 14, 1, 2, 3, 4, -1.0f, 0.0f, scratch.scratch);
            recorder.Finish();
            // Comparing with an empty list instead of testing for emptiness makes a failure print
            // the recorded faults.
            EXPECT_EQ(recorder.faults, std::vector<std::string>{});
            // A splat that deposits nothing would have no locking faults either, so at least one
            // deposit is required.
            EXPECT_GT(NonZero(planes, c.perChannel ? weightG : weightR), 0);
            // Only lines that were entered appear in the map, so lines outside the footprint are
            // not checked.
            std::map<int, int> times;
            for (int line : recorder.enters) ++times[line];
            for (const auto& [line, count] : times) EXPECT_LE(count, 2) << "line " << line;
        }
}

// Dividing by the weight, a frame of one colour stays that colour whatever the depths and
// the pattern: every pixel deposits at its own cell and every sample keeps its full factor.
TEST(SplatInvariants, FlatFieldStaysFlat) {
    // The patterns skip different cells, so the weights differ from case to case. Colour and
    // weight are skipped together, though, and their quotient must stay the same.
    struct Case {
        const char* name;
        int speedMode, speedLevel, field;
        bool perChannel;
    } cases[] = {{"every cell", 0, 1, 0, false},
                 {"grid 2", 0, 2, 0, false},
                 {"jittered 3", 1, 3, 0, false},
                 {"fields", 0, 1, 1, false},
                 {"per channel, jittered", 1, 2, 1, true}};
    const int w = 37, h = 29;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Planes planes(w, h);
        SplatTarget t = MakeTarget(planes);
        t.fieldRendering = c.field;
        const auto jitter = JitterTable(c.speedLevel);
        std::atomic<uint32_t> cursor{0};
        t.sampleJitter = jitter.data();
        t.jitterCursor = &cursor;
        Scratch scratch(w, h);
        SplatParams s;
        s.speedMode = c.speedMode;
        s.speedLevel = c.speedLevel;
        s.apertureSize = 100.0f;  // widths up to 4.6: reaches up to 7
        s.maxObjectDefocus = 100.0f;
        // The values include 0 and 65535, so both an empty and a very bright channel are tested.
        const float colour[4] = {12345.0f, 65535.0f, 0.0f, 777.0f};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Depths run from -1 to -20 and jump by 7 (modulo 20) from one column to the next,
                // so sharp and blurred pixels lie side by side and overlap.
                const float z = -1.0f - float((x * 7 + y * 13) % 20);
                if (c.perChannel)
                    for (int ch = 0; ch < 4; ++ch)
                        SplatChannel(t, s, x, y, planes.Row(accumR + ch), planes.Row(weightR + ch),
                                     colour[ch], z, ch, 4.0f, scratch.scratch);
                else
                    SplatPixel(t, s, x, y, colour[0], colour[1], colour[2], colour[3], z, 4.0f,
                               scratch.scratch);
            }
        // The check needs a second pass, because a cell is complete only when every pixel that
        // reaches it has been splatted.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    // SplatPixel keeps one weight for all four colours in weightR, while
                    // SplatChannel fills one weight plane per channel.
                    const float weight = planes.At(c.perChannel ? weightR + ch : weightR, y, x);
                    // All depths are negative, so the factors add up without cancelling and the
                    // pixel's own deposit keeps the sum from being 0. The assertion stops the test
                    // before a division by 0.
                    ASSERT_LT(weight, 0.0f) << y << "," << x;
                    // The tolerance is relative with a small fixed part: about 3.3 for 65535, 0.6
                    // for 12345, and 0.001 for the channel that is 0, where a relative bound alone
                    // would allow nothing.
                    EXPECT_NEAR(planes.At(accumR + ch, y, x) / weight, colour[ch],
                                colour[ch] * 5e-5f + 1e-3f)
                        << y << "," << x << " channel " << ch;
                }
    }
}

// The widths and heights include 1, where the largest reach works out negative, and 1920 x 1080,
// so the size functions are tried at both ends.
TEST(SplatScratch, AllocatesForEveryFrameSizeAndReleasesTwice) {
    for (int w : {1, 2, 21, 1920})
        for (int h : {1, 3, 1080}) {
            glimmerlens::SplatScratch scratch;
            ASSERT_TRUE(glimmerlens::AllocateSplatScratch(scratch, w, h));
            // The fills below write through these pointers, so a failed allocation has to end the
            // test here.
            ASSERT_NE(scratch.splatTable, nullptr);
            // Every part is writable to its documented size.
            std::fill_n(scratch.splatTable, glimmerlens::SplatTableRows(h), nullptr);
            // The fills use the same size functions a splat relies on. If a part were allocated
            // shorter than its function says, the write would run past it, which a tool such as
            // AddressSanitizer reports.
            std::fill_n(scratch.tableCells, glimmerlens::SplatTableCells(w, h), 1.0f);
            std::fill_n(scratch.gaussRow, 2 * glimmerlens::SplatTableColumns(w), 1.0);
            std::fill_n(scratch.batchGauss,
                        4 * glimmerlens::splatBatchPixels *
                                glimmerlens::SplatBatchGaussColumns(w, h) +
                            2 * glimmerlens::batchGaussMargin,
                        1.0);
            for (float* line : {scratch.rowRed, scratch.rowGreen, scratch.rowBlue,
                                scratch.rowAlpha, scratch.rowDepth, scratch.rowFocalDepth})
                std::fill_n(line, w, 1.0f);
            // Release must also clear the pointers, as the second call gets the same struct and
            // must not free the storage again.
            glimmerlens::ReleaseSplatScratch(scratch);
            EXPECT_EQ(scratch.splatTable, nullptr);
            EXPECT_EQ(scratch.storage, nullptr);
            glimmerlens::ReleaseSplatScratch(scratch);
        }
}

// The largest reach a frame allows fits the scratch: a splat wider than the frame on a
// square frame and on a wide one.
TEST(SplatScratch, HoldsTheLargestReach) {
    // The reach is 31 for the square frame and 19 for both others, where the height or the width
    // is the limiting side.
    for (const auto& size : {std::pair{64, 64}, std::pair{300, 41}, std::pair{41, 300}}) {
        const auto [w, h] = size;
        Planes planes(w, h);
        SplatTarget t = MakeTarget(planes);
        Scratch scratch(w, h);
        // Width 1000 asks for far more than any of these frames allows, so the table is filled up
        // to the clipped reach: 63 * 63 cells for the square frame and 39 * 39 for the others.
        SplatPixel(t, SettingsForWidth(1000.0f, w), w / 2, h / 2, 1, 1, 1, 1, -1.0f, 0.0f,
                   scratch.scratch);
        const int n = std::min(w, h) / 2 - 1;
        EXPECT_EQ(NonZero(planes, weightR), (2 * n + 1) * (2 * n + 1));
        // And a whole line of such splats batched, four channels of them.
        Planes batched(w, h);
        SplatTarget tb = MakeTarget(batched);
        // The batch holds plain pointers into these vectors, so they must stay alive and unchanged
        // until SplatChannels returns. One buffer of ones serves all four colours.
        const std::vector<float> ones(w, 1.0f), depth(w, -1.0f), focal(w, 0.0f);
        glimmerlens::SplatBatch batch;
        batch.row = h / 2;
        batch.count = w;
        batch.red = batch.green = batch.blue = batch.alpha = ones.data();
        batch.depth = depth.data();
        batch.focalDepth = focal.data();
        glimmerlens::SplatChannels(tb, SettingsForWidth(1000.0f, w), batch, scratch.scratch);
        // Neighbouring splats overlap along the line, so together they fill 2 * n + 1 whole rows:
        // 63 * 64 = 4032 cells for the square frame. All factors are negative, so no cell can
        // cancel to 0.
        EXPECT_EQ(NonZero(batched, weightA), (2 * n + 1) * w);
    }
}

}  // namespace
