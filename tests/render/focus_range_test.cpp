// The focus range: the ID lock, the node lock and the range kept from the last render.
#include "render/module_state.h"
#include "render_fixture.h"

namespace rendertest {
namespace {

using glimmerlens::lastFocusZMax;
using glimmerlens::lastFocusZMin;
using testhost::Frame;
using testhost::FrameBuilder;

// Each test seeds or reads the kept range, renders a small frame and compares the range the filter
// ends up with. That kept range lives in module variables, so it outlasts a single filter and
// carries over from one render to the next.
class FocusRangeTest : public RenderTest {
protected:
    // Renders a one-row frame of the given depths and IDs and returns the range found.
    std::pair<float, float> Range(FocusFilter& filter, std::vector<float> z, std::vector<WORD> ids,
                                  bool renderInfo = true, const Matrix3& worldToCam = Matrix3()) {
        FrameBuilder builder(int(z.size()), 1);
        builder.Z(z).Ids(ids);
        if (renderInfo) builder.WithRenderInfo(false, 480, 480, worldToCam);
        Frame frame = builder.Build();
        filter.SetSource(frame.bitmap());
        // This is EXPECT rather than ASSERT because gtest's fatal assertions need a function
        // returning void, and this one returns the range.
        EXPECT_EQ(filter.RenderFrame(nullptr), 1);
        // The frame dies when this function returns while the caller's filter lives on, so the
        // filter is detached from the bitmap first.
        filter.SetSource(nullptr);
        return {filter.render.focusZMin, filter.render.focusZMax};
    }
    void Keep(float lo, float hi) { lastFocusZMin = lo, lastFocusZMax = hi; }
    using Range_ = std::pair<float, float>;
};

TEST_F(FocusRangeTest, IdLockSpansThePixelsOfTheId) {
    struct Case {
        const char* name;
        std::vector<float> z;
        std::vector<WORD> ids;
        Range_ expected;
        Range_ keptAfter;
    } cases[] = {
        {"three pixels", {-50, -80, -10, -65}, {5, 5, 6, 5}, {-80, -50}, {-80, -50}},
        {"only background pixels carry the ID", {0, 3, -1e30f}, {5, 5, 5}, {-3, -2}, {-3, -2}},
        {"the float nearest -1e20 is background, -9.9e19 is not",
         {-1e20f, -9.9e19f},
         {5, 5},
         {-9.9e19f, -9.9e19f},
         {-9.9e19f, -9.9e19f}},
        {"no pixel of the ID", {-4, -6}, {1, 2}, {-3, -2}, {-3, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeding again for each case matters because a successful lock overwrites the kept range:
        // without it, the second case would start from the first one's -80 ... -50 instead of -3
        // ... -2.
        Keep(-3, -2);
        auto filter = NewFilter();
        filter->settings.linkId = 5;
        // In the first case the ID 5 pixels have depths -50, -80 and -65, giving -80 ... -50; the
        // -10 belongs to ID 6 and is ignored.
        EXPECT_EQ(Range(*filter, c.z, c.ids), c.expected);
        EXPECT_EQ((Range_{lastFocusZMin, lastFocusZMax}), c.keptAfter);
    }
}

TEST_F(FocusRangeTest, NodeLockSpansTheNodesInCameraSpace) {
    testhost::TestHostServices host;
    // With the camera below, this node lands at -120 - 10 = -130 and the next at -40 - 10 = -50.
    // The minimum is therefore the farther end of the range.
    host.core().AddNode("Far", Point3{0, 0, -120});
    host.core().AddNode("Near", Point3{0, 0, -40});
    // A camera moved 10 along +z: camera Z = world z - 10.
    const Matrix3 worldToCam(Point3{1, 0, 0}, Point3{0, 1, 0}, Point3{0, 0, 1}, Point3{0, 0, -10});
    struct Case {
        const char* name;
        std::vector<const char*> names;
        int linkId;
        Range_ expected;
    } cases[] = {
        {"two nodes", {"Far", "Near"}, 0, {-130, -50}},
        {"one node", {"Far"}, 0, {-130, -130}},
        {"unknown names keep the range", {"Gone", "Missing"}, 0, {-3, -2}},
        {"an ID lock wins over names", {"Far"}, 9, {-7, -7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keep(-3, -2);
        auto filter = NewFilter();
        glimmerlens::SetLinkedNodeNames(filter->settings, c.names.data(), int(c.names.size()));
        filter->settings.linkId = c.linkId;
        // The pixel depths -7 and -8 differ from both the node depths and the kept range, so the
        // result shows which source was used. With ID 9 locked only the -7 pixel counts.
        EXPECT_EQ(Range(*filter, {-7, -8}, {9, 1}, true, worldToCam), c.expected);
    }
    // Without RenderInfo the names cannot be used.
    Keep(-3, -2);
    // "Far" is still in the scene and gave -130 above, so the absent RenderInfo is what makes this
    // render fall back to the kept range.
    auto filter = NewFilter();
    const char* names[] = {"Far"};
    glimmerlens::SetLinkedNodeNames(filter->settings, names, 1);
    EXPECT_EQ(Range(*filter, {-7}, {1}, false), (Range_{-3, -2}));
}

TEST_F(FocusRangeTest, TheKeptRangeIsSharedByEveryFilter) {
    auto finder = NewFilter();
    finder->settings.linkId = 2;
    EXPECT_EQ(Range(*finder, {-12, -30}, {2, 2}), (Range_{-30, -12}));
    auto other = NewFilter();  // no lock
    // This filter's own pixels lie at -1 and -2, so -30 ... -12 can only have come from the first
    // filter's render.
    EXPECT_EQ(Range(*other, {-1, -2}, {1, 1}), (Range_{-30, -12}));
}

TEST_F(FocusRangeTest, PixelsInsideTheRangeStaySharp) {
    // A range -10 ... -5: pixels at -7 are sharp, the one at -20 is blurred.
    Keep(-10, -5);
    const int w = 16;
    Frame frame = FrameBuilder(w, 8)
                      .Pixels([](int x, int) {
                          return x == 8 ? BMM_Color_64{60000, 60000, 60000, 65535}
                                        : BMM_Color_64{0, 0, 0, 65535};
                      })
                      .Z([](int x, int y) { return (x == 3 && y == 3) ? -20.0f : -7.0f; })
                      .Ids([](int, int) { return WORD(1); })
                      .WithRenderInfo(false, 0, 0)
                      .Build();
    auto filter = NewFilter();
    filter->SetSource(frame.bitmap());
    // A failed render would make the pixel checks below meaningless, so the test stops here.
    ASSERT_EQ(filter->RenderFrame(nullptr), 1);
    for (int y = 0; y < 8; ++y) {
        EXPECT_NEAR(testhost::PixelAt(frame, 8, y).r, 60000, 1) << "the bright column keeps its value";
        // Column 7 is black and touches the bright column, so even a slight blur of column 8 would
        // leave a value above 0 here.
        EXPECT_EQ(testhost::PixelAt(frame, 7, y).r, 0) << "and does not spread";
    }
}

}  // namespace
}  // namespace rendertest
