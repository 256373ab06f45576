// The per-frame steps of the driver on small planes: normalising, the mask blend, forced IDs,
// the 16-bit and preview conversions (the preview's through the display gamma), the
// environment depth and the focus time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/frame_steps.h"

namespace rendertest {
namespace {

using glimmerlens::AccumPlanes;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// One row of width cells per plane, all eight planes.
struct Row {
    explicit Row(int width) : cells(8, std::vector<float>(width, 0.0f)) {
        for (int p = 0; p < 8; ++p) rows[p] = cells[p].data();
        planes = {width,    1,        &rows[0], &rows[1], &rows[2],
                  &rows[3], &rows[4], &rows[5], &rows[6], &rows[7]};
    }
    void Fill(int plane, std::vector<float> values) { cells[plane] = values, rows[plane] = cells[plane].data(); }
    std::vector<std::vector<float>> cells;
    float* rows[8];
    AccumPlanes planes;
};

TEST(FrameSteps, OutputAndPreviewConversions) {
    struct Case {
        float value;
        WORD channel;
        uint8_t preview;
    } cases[] = {
        {65535.4f, 65535, 255}, {65535.0f, 65535, 255}, {12.9f, 12, 0},  {-0.5f, 0, 0},
        {256.0f, 256, 1},       {255.0f, 255, 0},       {70000.0f, 65535, 255},
        {kNan, 0, 0},           {-1e30f, 0, 0},         {std::numeric_limits<float>::infinity(), 65535, 255},
    };
    const int n = int(std::size(cases));
    Row row(n);
    for (int p = 0; p < 4; ++p)
        for (int x = 0; x < n; ++x) row.cells[p][x] = cases[x].value;
    std::vector<BMM_Color_64> out(n);
    glimmerlens::OutputRow16(row.planes, 0, out.data());
    std::vector<uint8_t> preview(4 * n + 1, 0xAB);
    GammaMgr off;
    off.enable = FALSE;
    EXPECT_EQ(glimmerlens::PreviewRow(row.planes, 0, off, preview.data()), preview.data() + 4 * n);
    EXPECT_EQ(preview[4 * n], 0xAB) << "nothing beyond the row";
    for (int x = 0; x < n; ++x) {
        SCOPED_TRACE(cases[x].value);
        EXPECT_EQ(out[x], (BMM_Color_64{cases[x].channel, cases[x].channel, cases[x].channel, cases[x].channel}));
        for (int b = 0; b < 4; ++b) EXPECT_EQ(preview[4 * x + b], cases[x].preview);
    }
    // Each channel its own value: plane p of pixel x holds case x + p, so a channel taken from
    // another plane or pixel shows, in the four-at-a-time part and in the rest of the row.
    for (int p = 0; p < 4; ++p)
        for (int x = 0; x < n; ++x) row.cells[p][x] = cases[(x + p) % n].value;
    glimmerlens::OutputRow16(row.planes, 0, out.data());
    for (int x = 0; x < n; ++x)
        EXPECT_EQ(out[x], (BMM_Color_64{cases[x].channel, cases[(x + 1) % n].channel,
                                        cases[(x + 2) % n].channel, cases[(x + 3) % n].channel}))
            << x;
}

TEST(FrameSteps, PreviewBytesAreBlueGreenRedAlpha) {
    Row row(1);
    row.cells[0][0] = 255 * 256;  // red
    row.cells[1][0] = 1 * 256;    // green
    row.cells[2][0] = 2 * 256;    // blue
    row.cells[3][0] = 3 * 256;    // alpha
    uint8_t bytes[4] = {};
    GammaMgr off;
    off.enable = FALSE;
    glimmerlens::PreviewRow(row.planes, 0, off, bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{2, 1, 255, 3}));
}

TEST(FrameSteps, PreviewGoesThroughTheDisplayGamma) {
    // The 16-bit output through gamma 2.2, rounded: 16384 (a quarter) shows as 0.5325, byte
    // 136; values beyond the 16-bit range saturate first; alpha is not corrected.
    Row row(4);
    row.Fill(0, {16384.0f, 70000.0f, kNan, 65535.0f});
    row.Fill(1, {16384.0f, 0.0f, 0.0f, 65535.0f});
    row.Fill(2, {16384.0f, -5.0f, 0.0f, 65535.0f});
    row.Fill(3, {16384.0f, 16384.0f, 16384.0f, 16384.0f});
    GammaMgr gamma;
    gamma.enable = TRUE;
    gamma.dispGamma = 2.2f;
    std::vector<uint8_t> bytes(16);
    glimmerlens::PreviewRow(row.planes, 0, gamma, bytes.data());
    EXPECT_EQ(bytes, (std::vector<uint8_t>{136, 136, 136, 64, 0, 0, 255, 64, 0, 0, 0, 64, 255, 255, 255, 64}));
}

TEST(FrameSteps, NormalisingDividesByTheWeights) {
    // Combined: one reciprocal of weightR, rounded to float, times each colour cell.
    Row row(3);
    row.Fill(4, {-0.5f, 3.0f, 0.0f});  // weightR
    for (int p = 0; p < 4; ++p) row.Fill(p, {-100.0f * (p + 1), 7.0f, 5.0f});
    glimmerlens::NormalisePlanes(row.planes, false);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(row.cells[p][0], 200.0f * (p + 1));
        EXPECT_EQ(row.cells[p][1], 7.0f * static_cast<float>(1.0 / 3.0));
        EXPECT_TRUE(std::isinf(row.cells[p][2])) << "weight 0 gives no defined value";
    }
    // Channel offsets: each channel by its own weight plane.
    Row split(1);
    for (int p = 0; p < 4; ++p) split.Fill(p, {12.0f});
    for (int p = 4; p < 8; ++p) split.Fill(p, {float(p - 3)});
    glimmerlens::NormalisePlanes(split.planes, true);
    EXPECT_EQ(split.cells[0][0], 12.0f);
    EXPECT_EQ(split.cells[1][0], 6.0f);
    EXPECT_EQ(split.cells[2][0], 4.0f);
    EXPECT_EQ(split.cells[3][0], 3.0f);
}

TEST(FrameSteps, MaskBlendAndForcedIds) {
    Row row(3);
    for (int p = 0; p < 4; ++p) row.Fill(p, {1000.0f, 1000.0f, 1000.0f});
    const WORD mask[3] = {0, 32768, 65535};
    const BMM_Color_64 source[3] = {{3000, 3000, 3000, 3000}, {3000, 0, 5000, 3000}, {65535, 0, 0, 0}};
    glimmerlens::BlendMaskRow(row.planes, 0, mask, source);
    EXPECT_EQ(row.cells[0][0], 1000.0f) << "mask 0 keeps the filtered cell";
    EXPECT_EQ(row.cells[0][1], 2000.0f) << "half and half";
    EXPECT_EQ(row.cells[1][1], 500.0f);
    EXPECT_EQ(row.cells[2][1], 3000.0f);
    const float w = 65535.0f / 65536.0f;
    EXPECT_EQ(row.cells[0][2], 65535.0f * w + (1.0f - w) * 1000.0f) << "65535 is just short of 1";
    EXPECT_EQ(row.cells[3][2], (1.0f - w) * 1000.0f);

    // Only the first four forced IDs count.
    const uint16_t ids[3] = {7, 8, 9};
    const int32_t forced[6] = {-1, 9, 7, -1, 8, 8};
    glimmerlens::RestoreForcedRow(row.planes, 0, ids, forced, source);
    EXPECT_EQ(row.cells[0][0], 3000.0f);
    EXPECT_EQ(row.cells[1][1], 500.0f) << "ID 8 is only in the fifth and sixth slots";
    EXPECT_EQ(row.cells[0][2], 65535.0f);
    EXPECT_EQ(row.cells[3][2], 0.0f);
}

TEST(FrameSteps, DepthRangeOfAnId) {
    // IDs 7 at depths -2, -9 (among the first eight, taken four at a time) and -1 (in the rest);
    // the 7s that are no object pixel (not a number, -1e20, 3, -0) do not count.
    const std::vector<float> z = {-2, -5, kNan, -9, -1e20f, 3, -0.0f, -4, -6, -1, -8};
    const std::vector<uint16_t> ids = {7, 1, 7, 7, 7, 7, 7, 2, 3, 7, 65535};
    struct Case {
        size_t count;
        uint32_t wanted;
        bool found;
        float zMin, zMax;
    } cases[] = {
        {z.size(), 7, true, -9, -1}, {8, 7, true, -9, -2},       {z.size(), 3, true, -6, -6},
        {z.size(), 65535, true, -8, -8}, {z.size(), 4, false, 0, 0}, {z.size(), 65536 + 7, false, 0, 0},
        {3, 3, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " pixels, ID " << c.wanted);
        float zMin = 0.0f, zMax = 0.0f;
        EXPECT_EQ(glimmerlens::DepthRangeOfId(z.data(), ids.data(), c.count, c.wanted, zMin, zMax), c.found);
        EXPECT_EQ(zMin, c.zMin);
        EXPECT_EQ(zMax, c.zMax);
    }
}

TEST(FrameSteps, EnvironmentDepthAndFocusTime) {
    const std::vector<float> z = {-10, 3, -2, kNan, -1e30f, -1e20f, -9e19f};
    EXPECT_EQ(glimmerlens::EnvironmentDepth(z.data(), z.size()), std::nextafter(-9e19f, -INFINITY));
    EXPECT_EQ(glimmerlens::EnvironmentDepth(z.data(), 3), std::nextafter(-10.0f, -INFINITY));
    EXPECT_EQ(glimmerlens::EnvironmentDepth(z.data() + 3, 3), 0.0f) << "no object pixel";
    // The farthest among the first four (taken four at a time), then among the last ones.
    const std::vector<float> longer = {-3, -1e19f, kNan, 0, -2, -1e20f, -5, -0.0f, -4};
    EXPECT_EQ(glimmerlens::EnvironmentDepth(longer.data(), longer.size()), std::nextafter(-1e19f, -INFINITY));
    EXPECT_EQ(glimmerlens::EnvironmentDepth(longer.data() + 2, 7), std::nextafter(-5.0f, -INFINITY));

    RenderInfo info;
    info.renderTime[0] = 10;
    info.renderTime[1] = 13;
    EXPECT_EQ(glimmerlens::FocusTime(&info, true), 11);
    EXPECT_EQ(glimmerlens::FocusTime(&info, false), 10);
    info.renderTime[0] = -2;
    info.renderTime[1] = -1;
    EXPECT_EQ(glimmerlens::FocusTime(&info, true), -1);
    EXPECT_EQ(glimmerlens::FocusTime(nullptr, true), 0);
}

}  // namespace
}  // namespace rendertest
