// The occlusion-aware mode's parts of the kernels: normalised splats (each pixel deposits its
// factor in total, whatever its width and sampling pattern), the jittered pattern's visit
// chances, and the normalisation that keeps a sharp cell clear of the far field.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include "kernel_test_util.h"
#include "kernels/occlusion.h"

namespace kerneltest {
namespace {

using glimmerlens::OcclusionPattern;
using glimmerlens::SplatBatch;

double Sum(const Planes& planes, int plane) {
    return std::accumulate(planes.cells[plane].begin(), planes.cells[plane].end(), 0.0);
}

// Splats the pixels (x, y) of `where`, all of one colour at depth z with focal depth f.
void SplatAt(const SplatTarget& target, const SplatParams& params,
             const std::vector<std::pair<int, int>>& where, float z, float f, bool perChannel,
             glimmerlens::SplatScratch& scratch) {
    const float red = 1000, green = 2000, blue = 3000, alpha = 65535;
    for (auto [x, y] : where) {
        SplatBatch batch;
        batch.row = y;
        batch.firstColumn = x;
        batch.count = 1;
        batch.red = &red;
        batch.green = &green;
        batch.blue = &blue;
        batch.alpha = &alpha;
        batch.depth = &z;
        batch.focalDepth = &f;
        if (perChannel)
            glimmerlens::SplatChannels(target, params, batch, scratch);
        else
            glimmerlens::SplatPixels(target, params, batch, scratch);
    }
}

// Planes and a target whose splats are normalised over the pattern of `steps` (jittered) or of
// the grid, with the visit chances the render would give them.
struct NormalisedTarget {
    Planes planes;
    SplatTarget target;
    std::vector<int32_t> steps;
    std::atomic<uint32_t> cursor{0};
    std::vector<double> visits, lineWeights, columnWeights;
    OcclusionPattern pattern;

    NormalisedTarget(int w, int h, std::vector<int32_t> jitterSteps, bool jittered, int gridStep,
                     int lineStep)
        : planes(w, h), target(MakeTarget(planes)), steps(std::move(jitterSteps)), visits(h / 2 + 1),
          lineWeights(visits.size()), columnWeights(visits.size()) {
        target.fieldRendering = lineStep == 2;
        target.sampleJitter = steps.data();
        target.jitterCursor = &cursor;
        glimmerlens::JitterVisitChances(steps.data(), static_cast<int>(steps.size()), visits.data(),
                                        static_cast<int>(visits.size()));
        pattern.jittered = jittered;
        pattern.gridStep = gridStep;
        pattern.lineStep = lineStep;
        pattern.visits = visits.data();
        pattern.visitCount = static_cast<int>(visits.size());
        glimmerlens::PrepareOcclusionPattern(pattern, lineWeights.data(), columnWeights.data());
        target.normalise = &pattern;
    }
};

// One blurred pixel far from the frame's edges deposits exactly its factor 1 / z in total,
// and its colour times that, for every regular pattern: full quality, the coarse grids, field
// rendering, and jittered runs whose steps are all alike (where the chances are 0 or 1).
TEST(OcclusionSplat, APixelDepositsItsFactorInTotalOverItsPattern) {
    struct Case {
        const char* name;
        int speedMode, level, lineStep, jitterStep;
        bool perChannel;
    } cases[] = {
        {"full quality", 0, 1, 1, 0, false},
        {"full quality, per channel", 0, 1, 1, 0, true},
        {"grid 2", 0, 2, 1, 0, false},
        {"grid 3, fields", 0, 3, 2, 0, false},
        {"grid 4, per channel", 0, 4, 1, 0, true},
        {"fields", 0, 1, 2, 0, false},
        {"jittered, steps of 1", 1, 2, 1, 1, false},
        {"jittered, steps of 3, fields", 1, 2, 2, 3, false},
    };
    const int w = 96, h = 96;
    const float z = -20.0f, f = 5.0f;  // with the widest aperture: width 4.5 px, reach 7
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NormalisedTarget t(w, h, std::vector<int32_t>(glimmerlens::jitterTableSize, c.jitterStep),
                           c.speedMode != 0, c.level, c.lineStep);
        const Planes& planes = t.planes;
        SplatParams params;
        params.speedMode = c.speedMode;
        params.speedLevel = c.level;
        params.apertureSize = params.maxObjectDefocus = 100.0f;
        Scratch scratch(w, h);
        ASSERT_TRUE(scratch.ok);
        SplatAt(t.target, params, {{48, 48}}, z, f, c.perChannel, scratch.scratch);
        const double m = 1.0 / z;
        EXPECT_NEAR(Sum(planes, weightR), m, 1e-5 * std::fabs(m));
        EXPECT_NEAR(Sum(planes, accumR), 1000 * m, 1e-5 * std::fabs(1000 * m));
        if (c.perChannel) {
            EXPECT_NEAR(Sum(planes, weightB), m, 1e-5 * std::fabs(m));
        }
        // Spread, not on one cell: the plain splat's centre factor is m, this one's far less.
        EXPECT_LT(std::fabs(planes.At(weightR, 48, 48)), 0.3 * std::fabs(m));
    }
}

// With the render's random steps the deposits fall where the draws put them; over many pixels
// the total comes to their factors within a few per cent.
TEST(OcclusionSplat, JitteredPixelsDepositTheirFactorsOnAverage) {
    const int w = 128, h = 128;
    for (int level : {2, 4}) {
        SCOPED_TRACE(level);
        NormalisedTarget t(w, h, JitterTable(level), true, 1, 1);
        SplatParams params;
        params.speedMode = 1;
        params.speedLevel = level;
        Scratch scratch(w, h);
        std::vector<std::pair<int, int>> where;
        for (int y = 40; y < 88; ++y)
            for (int x = 40; x < 88; ++x) where.push_back({x, y});
        SplatAt(t.target, params, where, -20.0f, 5.0f, false, scratch.scratch);
        glimmerlens::SettleJitter(scratch.scratch, t.cursor);
        const double expected = where.size() / -20.0;
        EXPECT_NEAR(Sum(t.planes, weightR), expected, 0.03 * std::fabs(expected));
    }
}

TEST(OcclusionSplat, VisitChancesFollowTheSteps) {
    struct Case {
        const char* name;
        std::vector<int32_t> pattern;  // repeated over the table
        std::vector<double> expected;
    } cases[] = {
        {"steps of 1", {1}, {1, 1, 1, 1}},
        {"steps of 2", {2}, {1, 0, 1, 0, 1}},
        {"1 and 2 alike", {1, 2}, {1, 0.5, 0.75, 0.625}},
        {"below 1 counts as 1", {0, -5}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> table(glimmerlens::jitterTableSize);
        for (size_t i = 0; i < table.size(); ++i) table[i] = c.pattern[i % c.pattern.size()];
        std::vector<double> visits(c.expected.size());
        glimmerlens::JitterVisitChances(table.data(), static_cast<int>(table.size()), visits.data(),
                                        static_cast<int>(visits.size()));
        for (size_t b = 0; b < visits.size(); ++b) EXPECT_DOUBLE_EQ(visits[b], c.expected[b]) << b;
    }
}

// A sharp cell takes the usual planes alone; every other cell both fields. Per channel, each
// channel by its own bit and weight.
TEST(OcclusionNormalise, SharpCellsTakeOnlyTheUsualPlanes) {
    for (bool perChannel : {false, true}) {
        SCOPED_TRACE(perChannel ? "per channel" : "combined");
        Planes near(3, 1), far(3, 1);
        for (int p = 0; p < Planes::count; ++p)
            for (int x = 0; x < 3; ++x) {
                const bool weight = p >= weightR;
                near.cells[p][x] = weight ? 2.0f : 20.0f * (p + 1);
                far.cells[p][x] = weight ? 6.0f : 600.0f * (p + 1);
            }
        // Cell 0 not sharp, cell 1 sharp in all four channels, cell 2 sharp in green only.
        const uint8_t sharp[3] = {0, glimmerlens::sharpAllChannels, 0x02};
        glimmerlens::NormaliseOcclusionPlanes(near.view, far.view, sharp, perChannel);
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(c);
            const float both = (20.0f * (c + 1) + 600.0f * (c + 1)) / 8.0f;
            const float usual = 20.0f * (c + 1) / 2.0f;
            EXPECT_FLOAT_EQ(near.At(c, 0, 0), both);
            EXPECT_FLOAT_EQ(near.At(c, 0, 1), usual);
            // Combined, bit 0 speaks for all channels, and cell 2's is clear.
            EXPECT_FLOAT_EQ(near.At(c, 0, 2), perChannel && c == 1 ? usual : both);
        }
    }
}

}  // namespace
}  // namespace kerneltest
