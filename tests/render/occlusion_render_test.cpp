// Whole frames through RenderFrame with the occlusion-aware de-focus: against the reference,
// the sharp subject kept, the near object still spread over what is behind it, the same frame
// on every processor count, per-channel sharpness, and the mode off as before.
#include <algorithm>
#include <cmath>

#include "render_fixture.h"

namespace rendertest {
namespace {

using testhost::ReferenceFrame;

// A sharp subject (ID 2, a disc at depth 6, held in focus) before a textured far wall (ID 1,
// depth 40) and the sky, with a near post (ID 3, depth 1.5) at the left: the picture the mode
// is for, small.
ReferenceFrame SubjectFrame(int width, int height) {
    ReferenceFrame f;
    f.width = width;
    f.height = height;
    const int cx = width * 2 / 3, cy = height / 2, radius = height / 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            WORD r, g, b;
            float z;
            WORD id;
            if (x < width / 8) {  // the post
                r = 50000, g = 8000, b = 8000, z = -1.5f, id = 3;
            } else if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) {
                r = 60000, g = 60000, b = 5000, z = -6.0f, id = 2;
            } else if (y > height / 3) {  // the wall, a checker
                const bool light = (x / 4 + y / 4) % 2 == 0;
                r = g = b = light ? 52000 : 9000;
                z = -40.0f, id = 1;
            } else {
                r = 22000, g = 36000, b = 62000, z = -1e30f, id = 0;
            }
            f.pixels.push_back({r, g, b, 65535});
            f.z.push_back(z);
            f.ids.push_back(id);
        }
    return f;
}

class OcclusionRenderTest : public RenderTest {};

// The reference's cases with the mode on are in render_frame_test.cpp; here the frame it is
// for, sharp subject, far wall and near post, at two sizes and with the post in focus too.
TEST_F(OcclusionRenderTest, MatchesTheReferenceOnASubjectBeforeAWall) {
    for (const ReferenceFrame& f : {SubjectFrame(64, 40), SubjectFrame(41, 27)}) {
        for (int focusId : {2, 3}) {
            SCOPED_TRACE(::testing::Message() << f.width << " x " << f.height << ", focus on " << focusId);
            auto filter = NewFilter();
            filter->settings.occlusionAware = 1;
            filter->settings.linkId = focusId;
            const auto out = Render(f, *filter, 4);
            testhost::ReferenceSettings rs;
            rs.occlusionAware = true;
            const auto [lo, hi] = IdRange(f, focusId);
            EXPECT_LE(testhost::MaxChannelDifference(out, testhost::ReferenceDefocus(f, rs, lo, hi)), 1);
        }
    }
}

// What the mode is for: the subject's pixels that the near post does not reach come out as they
// went in, where the plain splat lets the blurred wall and sky eat them; the post spreads over
// the sky beside it in both.
TEST_F(OcclusionRenderTest, KeepsTheSubjectAndStillSpreadsTheNearObject) {
    const ReferenceFrame f = SubjectFrame(96, 64);
    auto render = [&](bool on) {
        auto filter = NewFilter();
        filter->settings.linkId = 2;
        filter->settings.occlusionAware = on;
        // Widths of a few pixels on this small frame: the post's is 7, the wall's 3.
        filter->settings.apertureSize = 60.0f;
        filter->settings.maxObjectDefocus = 60.0f;
        return Render(f, *filter, 4);
    };
    const auto plain = render(false), occlusion = render(true);
    int subject = 0, keptPlain = 0, keptOcclusion = 0;
    for (size_t i = 0; i < f.pixels.size(); ++i) {
        if (f.ids[i] != 2) continue;
        ++subject;
        auto same = [&](const BMM_Color_64& p) {
            return std::abs(p.r - f.pixels[i].r) <= 1 && std::abs(p.g - f.pixels[i].g) <= 1 &&
                   std::abs(p.b - f.pixels[i].b) <= 1;
        };
        keptPlain += same(plain[i]);
        keptOcclusion += same(occlusion[i]);
    }
    EXPECT_EQ(keptOcclusion, subject);
    EXPECT_LT(keptPlain, subject * 3 / 4);

    // The sky a few pixels right of the post is reddened by it in both modes.
    const int x = f.width / 8 + 4, y = f.height / 8;
    const BMM_Color_64 sky = f.pixels[size_t(y) * f.width + f.width - 1];
    for (const auto* out : {&plain, &occlusion}) {
        const BMM_Color_64 p = (*out)[size_t(y) * f.width + x];
        EXPECT_GT(p.r, sky.r + 4000);
        EXPECT_LT(p.b, sky.b - 4000);
    }
}

TEST_F(OcclusionRenderTest, EveryProcessorCountGivesTheSameFrame) {
    const ReferenceFrame f = SubjectFrame(56, 40);
    for (int level = 1; level <= 4; ++level)
        for (bool offsets : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "grid step " << level << (offsets ? ", channel offsets" : ""));
            auto filter = NewFilter();
            filter->settings.occlusionAware = 1;
            filter->settings.linkId = 2;
            filter->settings.speedLevel = level;
            filter->settings.useChannelOffsets = offsets;
            filter->settings.planeOffset[0] = 0.8f;
            const auto single = Render(f, *filter, 1);
            for (int processors : {3, 15})
                EXPECT_LE(testhost::MaxChannelDifference(single, Render(f, *filter, processors)), 1)
                    << processors << " processors";
        }
}

// With channel offsets, sharpness is a channel's own: the subject, in focus in green and
// blurred in red by the red plane's offset, keeps its green exactly and takes the wall and the
// sky into the red of its edge.
TEST_F(OcclusionRenderTest, ChannelOffsetsKeepOnlyTheChannelsThatAreSharp) {
    const ReferenceFrame f = SubjectFrame(96, 64);
    auto filter = NewFilter();
    filter->settings.occlusionAware = 1;
    filter->settings.linkId = 2;
    filter->settings.useChannelOffsets = 1;
    filter->settings.planeOffset[0] = 0.6f;
    filter->settings.apertureSize = 60.0f;
    const auto out = Render(f, *filter, 4);
    int subject = 0, greenKept = 0, redChanged = 0;
    for (size_t i = 0; i < f.pixels.size(); ++i) {
        if (f.ids[i] != 2) continue;
        ++subject;
        greenKept += std::abs(out[i].g - f.pixels[i].g) <= 1;
        redChanged += std::abs(out[i].r - f.pixels[i].r) > 200;
    }
    EXPECT_EQ(greenKept, subject);
    EXPECT_GT(redChanged, 40);  // of some 100 pixels on the edge
}

// Off, the mode leaves every cell as the plain splat makes it: the reference without it.
TEST_F(OcclusionRenderTest, OffIsThePlainSplat) {
    const ReferenceFrame f = SubjectFrame(64, 40);
    auto filter = NewFilter();
    filter->settings.linkId = 2;
    const auto out = Render(f, *filter, 4);
    const auto [lo, hi] = IdRange(f, 2);
    EXPECT_LE(testhost::MaxChannelDifference(out, testhost::ReferenceDefocus(f, {}, lo, hi)), 1);
}

}  // namespace
}  // namespace rendertest
