// The kit's own slots of ImageFilter and of the class-descriptor base, and InitCustomControls.
#include "gtest/gtest.h"
#include "host/class_desc.h"
#include "host/custom_controls.h"
#include "host/host_services.h"
#include "host/image_filter.h"
#include "host/interface.h"
#include "tests/support/test_host.h"

namespace {

// The smallest complete filter: every slot of its own answers a constant.
class PlainFilter : public ImageFilter {
public:
    void DestroyThis(DWORD) override {}
    const char* FilterTitle() override { return "plain"; }
    const char* AuthorText() override { return ""; }
    const char* CopyrightText() override { return ""; }
    UINT VersionNumber() override { return 1; }
    DWORD CapabilityFlags() override { return IMGFLT_FILTER; }
    int ShowAboutBox(HWND) override { return 0; }
    int ShowSettingsDialog(HWND) override { return 0; }
    BOOL RenderFrame(HWND) override { return TRUE; }
    DWORD ConfigBlockSize() override { return 0; }
    BOOL LoadConfigBlock(void*) override { return TRUE; }
    DWORD SaveConfigBlock(void*) override { return 0; }
    DWORD RequiredChannels() override { return BMM_CHAN_NONE; }
};

// Makes a handle value that the tests only compare and pass along. No window exists behind it, so
// it must not reach a call that needs a live one.
HWND FakeWindow(uintptr_t n) { return reinterpret_cast<HWND>(n); }

TEST(ImageFilter, LerpWithFloatTruncatesTowardZero) {
    struct {
        int a, b;
        float l;
        int expected;
    } const cases[] = {
        {0, 100, 0.5f, 50},    {0, 100, 0.999f, 99},  {100, 0, 0.333f, 66},
        {0, -3, 0.5f, -1},     {-10, 10, 0.0f, -10},  {10, 20, 1.5f, 25},
        {0, 65535, 1.0f, 65535}, {5, 5, 0.7f, 5},
    };
    PlainFilter filter;
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, filter.Lerp(c.a, c.b, c.l)) << c.a << " " << c.b << " " << c.l;
    }
}

// Here only the step is truncated before it is added to the start value: from 100 to 0 at 128 the
// result is 100 - 50 = 50, where truncating the sum 49.8 would give 49. The factor is not clamped
// either, so 510, twice 255, carries 0 to 100 on to 200.
TEST(ImageFilter, LerpWithIntegerDividesBy255TowardZero) {
    struct {
        int a, b, l, expected;
    } const cases[] = {
        {0, 255, 128, 128}, {0, 100, 128, 50},  {100, 0, 128, 50},  // -50.19 truncates to -50
        {0, -1, 254, 0},    {10, 20, 255, 20},  {0, 100, 510, 200}, {7, 1000, 0, 7},
    };
    PlainFilter filter;
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, filter.Lerp(c.a, c.b, c.l)) << c.a << " " << c.b << " " << c.l;
    }
}

TEST(ImageFilter, HostSlotsStoreWhatTheyAreGiven) {
    PlainFilter filter;
    EXPECT_EQ(nullptr, filter.srcmap);
    EXPECT_EQ(nullptr, filter.frgmap);
    EXPECT_EQ(nullptr, filter.mskmap);
    EXPECT_EQ(nullptr, filter.ifi);

    testhost::Frame source = testhost::FrameBuilder(2, 2).Build();
    testhost::Frame mask = testhost::MakeMask(2, 2, {0, 1, 2, 3});
    ImageFilterInfo info;
    filter.SetSource(source.bitmap());
    filter.SetMask(mask.bitmap());
    filter.SetForeground(source.bitmap());
    filter.SetFilterInfo(&info);
    EXPECT_EQ(source.bitmap(), filter.srcmap);
    EXPECT_EQ(mask.bitmap(), filter.mskmap);
    EXPECT_EQ(source.bitmap(), filter.frgmap);
    EXPECT_EQ(&info, filter.ifi);
    // Null is a valid argument and clears the mask, so a filter can be used again without the
    // earlier one.
    filter.SetMask(nullptr);
    EXPECT_EQ(nullptr, filter.mskmap);
}

TEST(ImageFilter, MaxReachesTheInstalledHost) {
    PlainFilter filter;
    // The null answers below only mean something if no earlier test left a host installed, so the
    // test stops here otherwise.
    ASSERT_EQ(nullptr, InstalledHostServices());
    EXPECT_EQ(nullptr, filter.Max());
    EXPECT_EQ(nullptr, GetCOREInterface());
    {
        testhost::TestHostServices outer;
        EXPECT_EQ(&outer, InstalledHostServices());
        EXPECT_EQ(&outer.core(), filter.Max());
        {
            // A new host takes the place of the current one, and its destruction brings the
            // earlier one back. Nested hosts therefore have to end in reverse order, which the
            // scopes take care of.
            testhost::TestHostServices inner;
            EXPECT_EQ(&inner.core(), filter.Max());
            // The filter follows the host's present core interface, so it answers null as soon as
            // that is taken away, although the inner host is still installed.
            inner.SetCoreInterface(nullptr);
            EXPECT_EQ(nullptr, filter.Max());
        }
        EXPECT_EQ(&outer.core(), GetCOREInterface());
    }
    EXPECT_EQ(nullptr, InstalledHostServices());
    EXPECT_EQ(nullptr, filter.Max());
}

TEST(ImageFilter, CreatePreviewAndFilterUpdateGoToTheHost) {
    PlainFilter filter;
    Bitmap* map = nullptr;
    EXPECT_EQ(0, filter.CreatePreview(FakeWindow(8), &map, 3, 40, 30, 1.0f, nullptr, 1));
    filter.FilterUpdate();  // no host: nothing happens

    testhost::TestHostServices host;
    // Without a handler the host answers 0, just as when there is no host, but it counts the call.
    // That is why the total below is 2.
    EXPECT_EQ(0, filter.CreatePreview(FakeWindow(8), &map, 3, 40, 30, 1.0f, nullptr, 1));
    EXPECT_EQ(1, host.PreviewCalls());

    Bitmap* foreground = nullptr;
    // The handler captures this test's locals by reference, so it may only run while they are
    // alive. Both bitmap slots are compared by address, and 7 is an answer that the default of 0
    // cannot imitate.
    host.SetPreviewHandler([&](ImageFilter* f, HWND window, Bitmap** m, int frame, int width,
                               int height, float aspect, Bitmap** fg, DWORD flags) {
        EXPECT_EQ(&filter, f);
        EXPECT_EQ(FakeWindow(8), window);
        EXPECT_EQ(&map, m);
        EXPECT_EQ(3, frame);
        EXPECT_EQ(40, width);
        EXPECT_EQ(30, height);
        EXPECT_EQ(0.5f, aspect);
        EXPECT_EQ(&foreground, fg);
        EXPECT_EQ(PREVIEW_UP_TO_THIS, flags);
        return 7;
    });
    EXPECT_EQ(7, filter.CreatePreview(FakeWindow(8), &map, 3, 40, 30, 0.5f, &foreground,
                                      PREVIEW_UP_TO_THIS));
    EXPECT_EQ(2, host.PreviewCalls());

    filter.FilterUpdate();
    EXPECT_EQ(1, host.FilterUpdateCalls());
}

TEST(ImageFilter, InteractiveDialogAndTrackNodes) {
    PlainFilter filter;
    EXPECT_EQ(nullptr, filter.DlgHandle());
    EXPECT_EQ(0, filter.IsInteractive());
    filter.MakeDlgInteractive(FakeWindow(16));
    EXPECT_EQ(FakeWindow(16), filter.DlgHandle());
    EXPECT_EQ(1, filter.IsInteractive());
    // A null window ends the interactive state again, so IsInteractive follows the handle last
    // given.
    filter.MakeDlgInteractive(nullptr);
    EXPECT_EQ(0, filter.IsInteractive());

    EXPECT_EQ(nullptr, filter.CreateNode());
    EXPECT_EQ(nullptr, filter.Node());
}

class PlainClassDesc : public ClassDesc {
public:
    void DestroyThis(DWORD) override {}
    int IsUserVisible() override { return 1; }
    void* NewInstance(BOOL) override { return nullptr; }
    const char* DisplayName() override { return "plain"; }
    SClass_ID SuperClassCode() override { return FLT_CLASS_ID; }
    // Hands the caller's pointer back without filling it in, which is enough because no test here
    // reads the class code.
    Class_ID* ClassCode(Class_ID* id) override { return id; }
    const char* CategoryName() override { return ""; }
};

// PlainClassDesc overrides none of the slots asked below, so the answers are those of the base
// class.
TEST(ClassDesc, BaseSlotsAnswerZero) {
    PlainClassDesc desc;
    testhost::TestInterface core;
    EXPECT_EQ(0, desc.BeginCreate(&core));
    EXPECT_EQ(0, desc.EndCreate(nullptr));
    EXPECT_EQ(0, desc.HasClassParams());
    EXPECT_EQ(0, desc.NumActionTables());
    EXPECT_EQ(FALSE, desc.IsManipulator());
}

int hookRuns = 0;

TEST(InitCustomControls, CountsCallsAndRunsTheHook) {
    // The counter is shared by the whole process and earlier calls may have raised it, so the
    // checks are relative to this reading.
    const int before = hostkit::InitCustomControlsCalls();
    EXPECT_EQ(TRUE, InitCustomControls(nullptr));
    EXPECT_EQ(before + 1, hostkit::InitCustomControlsCalls());

    hostkit::SetInitCustomControlsHook([] { ++hookRuns; });
    EXPECT_EQ(TRUE, InitCustomControls(nullptr));
    EXPECT_EQ(1, hookRuns);
    // Taking the hook away keeps it from running in later tests. The call after it is still
    // counted, which makes three calls against one hook run.
    hostkit::SetInitCustomControlsHook(nullptr);
    EXPECT_EQ(TRUE, InitCustomControls(nullptr));
    EXPECT_EQ(1, hookRuns);
    EXPECT_EQ(before + 3, hostkit::InitCustomControlsCalls());
}

}  // namespace
