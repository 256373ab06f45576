// A pixel's reach, as callers that share a frame out skip pixels by it: the farthest cell the
// pixel's splat deposits into, neither nearer nor farther.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kernel_test_util.h"

namespace {

using namespace kerneltest;

// perChannel selects the kernel that deposits and is also passed to the reach functions, so that
// both speak of the same kind of splat.
struct Case {
    const char* name;
    int width, height;
    float z, focalDepth;
    bool perChannel;
    std::function<void(SplatParams&)> adjust;  // may be empty
};

// The farthest cell (in lines or columns, whichever is more) with any weight.
int FarthestDeposit(const Planes& planes, int column, int row) {
    // Stays -1 if no cell has weight. The weight planes are searched, since a deposit of value
    // zero would leave the accumulation planes at zero. Distance is the larger of the two offsets:
    // a cell 2 lines down and 5 columns left counts as 5.
    int farthest = -1;
    for (int p = weightR; p <= weightA; ++p)
        for (int y = 0; y < planes.height; ++y)
            for (int x = 0; x < planes.width; ++x)
                if (planes.At(p, y, x) != 0.0f)
                    farthest = std::max(farthest, std::max(std::abs(y - row), std::abs(x - column)));
    return farthest;
}

// Splats one pixel into an empty frame, measures how far the weights really spread and demands
// that SplatReach predicts exactly that from the depth and the settings.
TEST(SplatReach, IsTheFarthestCellTheSplatDepositsInto) {
    const Case cases[] = {
        {"sharp", 40, 40, -2.0f, 2.0f, false, {}},
        {"blur 6", 60, 60, -1.0f, 0.0f, false, [](SplatParams& s) { s = SettingsForWidth(6.0f, 60); }},
        {"clipped by the frame", 30, 60, -1.0f, 0.0f, false,
         [](SplatParams& s) { s = SettingsForWidth(40.0f, 30); }},
        {"environment widened", 60, 60, -1000.0f, 4.0f, false, {}},
        {"centre only: tint with de-focus off", 60, 60, -1.0f, 0.0f, false,
         [](SplatParams& s) {
             // Assigned first, as it replaces the whole structure, including the two flags set
             // after it.
             s = SettingsForWidth(6.0f, 60);
             s.useTint = 1;
             s.disableDefocus = 1;
         }},
        {"channels: the widest of the four", 60, 60, -3.0f, 3.0f, true,
         [](SplatParams& s) {
             // Two channels are moved by different amounts, so the prediction has to cover the
             // widest of them and not just the first.
             s.planeOffset[0] = 0.5f;
             s.planeOffset[2] = 2.0f;
         }},
        {"a frame too small for any reach", 1, 1, -1.0f, 0.0f, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplatParams s;
        if (c.adjust) c.adjust(s);
        Planes planes(c.width, c.height);
        SplatTarget t = MakeTarget(planes);
        Scratch scratch(c.width, c.height);
        ASSERT_TRUE(scratch.ok);
        // The middle leaves the most room on every side. In an even size the near side is one cell
        // longer: in 30 columns the pixel is at 15, with 15 columns before it and 14 after.
        const int column = c.width / 2, row = c.height / 2;
        const float value = 1000.0f;
        // A batch of one pixel. It holds pointers to the value and to the case's depths, so these
        // must live until the splat call returns. All four channels may share one value because
        // only the weights are examined.
        glimmerlens::SplatBatch batch;
        batch.row = row;
        batch.firstColumn = column;
        batch.count = 1;
        batch.red = batch.green = batch.blue = batch.alpha = &value;
        batch.depth = &c.z;
        batch.focalDepth = &c.focalDepth;
        if (c.perChannel)
            glimmerlens::SplatChannels(t, s, batch, scratch.scratch);
        else
            glimmerlens::SplatPixels(t, s, batch, scratch.scratch);
        const int reach = glimmerlens::SplatReach(t, s, c.z, c.focalDepth, c.perChannel);
        // A splat that deposits nothing measures -1, which is raised to 0 because a reach is never
        // negative here.
        EXPECT_EQ(reach, std::max(FarthestDeposit(planes, column, row), 0));
        // ReachBound is given no depth, so it has to be at least the reach of whichever depth a
        // case uses.
        EXPECT_LE(reach, glimmerlens::ReachBound(t, s, c.perChannel));
    }
}

}  // namespace

// Compares the row version with the single-pixel version for each pixel, which the test above ties
// to real deposits.
TEST(SplatReach, OfARowIsEachPixelsOwn) {
    // Depths and focal depths of every kind (environment, behind and in front of the camera, 0,
    // not a number, infinite, far beyond the cap) and widths from none to clipped by the frame,
    // in rows whose lengths leave pixels past the last group of lanes.
    std::vector<float> z = {-1.0f, -2.0f, 0.0f, -0.0f, 3.0f, -1e30f, -1e-30f, -1000.0f, NAN,
                            -INFINITY, INFINITY, -7.5f, -6.0f, -6.0f, -0.001f, -40.0f, -1e20f};
    // Paired with z by index, 17 entries each; the row call reads both up to the same count, so a
    // value added to one list needs a partner in the other.
    std::vector<float> focal = {0.0f, 2.0f, -0.0f, 6.0f, NAN, 1e30f, 6.0f, 4.0f, 1.0f,
                                6.0f, 6.0f, 3.0f, -6.0f, 6.0f, 6.0f, 0.5f, 6.0f};
    // A fixed seed keeps the list the same from run to run on one platform.
    srand(7);
    for (int i = 0; i < 400; ++i) {
        // Depths from -0.01 to -99.96, with focal depths from 0 to 19.99 below.
        z.push_back(-0.05f * float(rand() % 2000) - 0.01f);
        focal.push_back(0.01f * float(rand() % 2000));
    }
    struct Case {
        const char* name;
        int width, height;
        bool perChannel;
        std::function<void(SplatParams&)> adjust;
    } cases[] = {
        {"default", 1920, 1080, false, {}},
        {"per channel, offsets apart", 1920, 1080, true,
         [](SplatParams& s) {
             s.planeOffset[0] = 0.8f;
             s.planeOffset[2] = 1.3f;
         }},
        {"a small frame clips the reach", 40, 24, false, [](SplatParams& s) { s.maxObjectDefocus = 90.0f; }},
        {"one pixel", 1, 1, true, {}},
        {"centre only", 640, 360, false,
         [](SplatParams& s) {
             s.useTint = 1;
             s.disableDefocus = 1;
         }},
        {"wide aperture, environment widened", 640, 360, false,
         [](SplatParams& s) {
             s.apertureSize = 300.0f;
             s.maxEnvironmentDefocus = 80.0f;
         }},
    };
    for (const Case& c : cases)
        for (float cutoff : {0.01f, 0.5f, 1.0f, 0.0f}) {
            SCOPED_TRACE(std::string(c.name) + ", cut-off " + std::to_string(cutoff));
            SplatParams s;
            if (c.adjust) c.adjust(s);
            Planes planes(c.width, c.height);
            SplatTarget t = MakeTarget(planes);
            t.logCutoff = std::log(cutoff);
            // Puts the listed depth of -1000 exactly on the environment's limit, where a
            // difference in the comparison would show.
            t.environmentZ = -1000.0f;
            // The full list has 417 entries, an odd number that leaves a remainder after any even
            // group; 3 is shorter than a group of four, so a row with no full group is covered as
            // well.
            for (int count : {int(z.size()), 3}) {
                // Filled with a number that no reach can be, so an entry the call failed to write
                // is caught.
                std::vector<int32_t> reach(count, -7);
                glimmerlens::SplatReaches(t, s, z.data(), focal.data(), count, c.perChannel, reach.data());
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(reach[i], glimmerlens::SplatReach(t, s, z[i], focal[i], c.perChannel))
                        << "z " << z[i] << ", focal depth " << focal[i];
            }
        }
}
