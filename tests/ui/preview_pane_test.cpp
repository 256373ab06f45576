// The preview pane and ID picker of the settings dialog, driven as a user would, over a real
// filter and a test host whose preview is a known frame: a bright square (object ID 5) on a
// black background (ID 0).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <functional>
#include <ostream>
#include <cstdint>
#include <string>
#include <vector>

#include "host/gamma.h"
#include "platform/graphics.h"
#include "plugin/focus_filter.h"
#include "render/module_state.h"
#include "resources/resource_ids.h"
#include "tests/ui/settings_dialog_fixture.h"
#include "ui/preview_pane.h"
#include "ui/progress_window.h"

namespace {

using namespace platform;
using namespace glimmerlens;
using platformtest::WaitUntil;

// The ID the frame's object channel holds inside the square. The "Square" pick case expects the
// same number to end up in linkId.
constexpr WORD squareId = 5;
// Kept below the 16-bit maximum of 65535, which the frame uses for its fourth component, and read
// back later to show that the host's image was not filtered in place.
constexpr WORD bright = 60000;

// What one CreatePreview call was given, and what the progress window showed then.
struct PreviewCall {
    HWND window = nullptr;
    // Decided during the call, because the progress window is gone again by the time the click has
    // been handled.
    bool windowIsProgress = false;
    std::string progressText;
    int frame = 0, width = 0, height = 0;
    float aspect = 0;
    bool foregroundNull = false;
    DWORD flags = 0;
};

// Gives the dialog a real FocusFilter through target and a host whose CreatePreview ends in
// Preview() below. A test opens the dialog, clicks, and then compares the recorded calls, the
// pane's pixels and the filter's settings.
class PreviewPaneTest : public uitest::SettingsDialogTest {
protected:
    void SetUp() override {
        SettingsDialogTest::SetUp();
        host_ = std::make_unique<testhost::TestHostServices>();
        // The time the preview is expected to ask for: calls[0].frame must be 160, and the render
        // comparison builds its own frame for 160 too.
        host_->core().SetTime(160);
        host_->SetPreviewHandler([this](ImageFilter*, HWND window, Bitmap** map, int frame,
                                        int width, int height, float aspect, Bitmap** foreground,
                                        DWORD flags) {
            return Preview(window, map, frame, width, height, aspect, foreground, flags);
        });
        focus_ = new FocusFilter();
        // target only holds pointers into the filter, so what the dialog changes is seen directly
        // in focus_->settings. The filter therefore has to outlive every open dialog.
        target.filter = focus_;
        target.settings = &focus_->settings;
        target.autoUpdateTimer = &focus_->autoUpdateTimer;
        target.suppressAutoUpdate = &focus_->suppressAutoUpdate;
        target.linkCallback = &focus_->linkCallback;
    }
    void TearDown() override {
        // A test that stopped at a failed assertion may leave the dialog open. It has to end
        // before the filter goes, since it works on the filter's members.
        if (dialog) Close(IDC_CANCEL);
        // With the dialog gone, nothing of the preview may remain: no image, no pane pixels, no
        // timer, no source map in the filter and no progress window.
        EXPECT_EQ(previewBitmap, nullptr);
        EXPECT_EQ(previewPixels, nullptr);
        EXPECT_EQ(focus_->autoUpdateTimer, 0u);
        EXPECT_EQ(focus_->srcmap, nullptr);
        EXPECT_EQ(ProgressWindow(), nullptr);
        // Comes after the checks that read focus_, and while the host still exists. The pointer
        // must not be used from here on.
        focus_->DestroyThis(1);
        host_.reset();
        SettingsDialogTest::TearDown();
    }

    // Plays the host's part in three steps: it records the request, lets onPreview answer in its
    // place, and otherwise builds a frame from scene or the default square. On success it puts a
    // new bitmap in *map, which then belongs to the caller, and returns 1.
    int Preview(HWND window, Bitmap** map, int frame, int width, int height, float aspect,
                Bitmap** foreground, DWORD flags) {
        PreviewCall call;
        call.window = window;
        call.windowIsProgress = window != nullptr && window == ProgressWindow();
        call.progressText = GetWindowText(GetDlgItem(window, IDC_PROGRESS_GROUP));
        call.frame = frame;
        call.width = width;
        call.height = height;
        call.aspect = aspect;
        // Tests the pointer to the pointer: null means the caller wants no separate foreground
        // image at all.
        call.foregroundNull = foreground == nullptr;
        call.flags = flags;
        // Recorded before onPreview runs, so a call that ends without an image counts as well. The
        // cancel test relies on this when it expects two calls after one cancelled and one
        // successful preview.
        calls.push_back(call);
        if (onPreview) {
            const int answer = onPreview(window);
            // An answer of 0 leaves *map untouched, as a host without an image would. A negative
            // answer falls through to the frames below.
            if (answer >= 0) return answer;
        }
        if (scene) {
            testhost::Frame made = scene(width, height, frame);
            // A fresh preview replaces an earlier one. The old bitmap is released first, because
            // overwriting the pointer would lose the only way to reach it.
            if (*map) (*map)->DeleteThis();
            *map = made.Release();
            return 1;
        }
        // A square in the middle, a quarter of each side, in front of a far background.
        auto inSquare = [width, height](int x, int y) {
            // The range is half open, so in a pane 160 wide the square covers x from 60 to 99,
            // which is 40 pixels. The pane's centre lies inside and its corners lie well outside.
            return x >= width * 3 / 8 && x < width * 5 / 8 && y >= height * 3 / 8 &&
                   y < height * 5 / 8;
        };
        testhost::Frame made =
            testhost::FrameBuilder(width, height)
                .Pixels([&](int x, int y) {
                    return inSquare(x, y) ? BMM_Color_64{bright, bright, bright, 65535}
                                          : BMM_Color_64{0, 0, 0, 65535};
                })
                .Z([&](int x, int y) { return inSquare(x, y) ? -10.0f : -100.0f; })
                .Ids([&](int x, int y) { return inSquare(x, y) ? squareId : WORD{0}; })
                .WithRenderInfo(false, frame, frame)
                .Build();
        if (*map) (*map)->DeleteThis();
        *map = made.Release();
        return 1;
    }

    HWND Pane() const { return Item(IDC_PREVIEW_PANE); }
    // A client rectangle starts at 0, 0, so its right and bottom edges are the width and height.
    void PaneSize(int& w, int& h) const {
        RECT rect;
        GetClientRect(Pane(), &rect);
        w = rect.right;
        h = rect.bottom;
    }
    // The pane's picture once it has drawn more than `after` times.
    WindowPixels PanePixels(uint64_t after = 0) const {
        WindowPixels pixels;
        // Each try takes a new snapshot. With the default of 0 the wait ends at the pane's first
        // drawing; with an earlier snapshot's version it ends only at a later one, so a test
        // cannot compare a stale picture.
        EXPECT_TRUE(WaitUntil([&] {
            pixels = GetWindowPixels(Pane());
            return pixels.version > after;
        }));
        // If the wait runs out, the expectation above has failed and the last snapshot is still
        // returned.
        return pixels;
    }
    // Pixels lie row by row. The top byte is masked off so that only the colour is compared. The
    // position is not checked, so x and y must lie inside the picture.
    static uint32_t At(const WindowPixels& p, int x, int y) {
        return p.pixels[static_cast<size_t>(y) * p.width + x] & 0xFFFFFF;
    }
    // The pane's origin in the dialog's client coordinates.
    void PaneOrigin(int& x, int& y) const {
        RECT pane, box;
        GetWindowRect(Pane(), &pane);
        GetWindowRect(dialog, &box);
        // The difference of two window rectangles equals client coordinates only as long as the
        // dialog's window and client areas share their top left corner.
        x = pane.left - box.left;
        y = pane.top - box.top;
    }
    // Mouse capture and cursor are kept per thread, so the test has to ask about the dialog's
    // thread and not its own.
    DWORD DialogThread() const { return GetWindowThreadId(dialog); }

    // A plain pointer, because the filter ends through DestroyThis in TearDown and not through
    // delete.
    FocusFilter* focus_ = nullptr;
    // One entry for each CreatePreview call, in order. It is not cleared when the dialog is
    // reopened within a test.
    std::vector<PreviewCall> calls;
    // Runs inside CreatePreview on the dialog's thread; an answer >= 0 is returned instead of
    // the frame.
    std::function<int(HWND)> onPreview;
    // The host's preview image, when set: made at the pane's size for the frame's time.
    std::function<testhost::Frame(int width, int height, int frame)> scene;

private:
    // Its preview handler captures this, so it is reset in TearDown while the fixture is still
    // whole.
    std::unique_ptr<testhost::TestHostServices> host_;
};

// Follows one preview from the first click to the closed dialog, then opens the dialog again to
// show that nothing is carried over.
TEST_F(PreviewPaneTest, PaneStartsBlackAndShowsTheFilteredFrame) {
    Open();
    const WindowPixels first = PanePixels();
    int w, h;
    PaneSize(w, h);
    ASSERT_EQ(first.width, w);
    ASSERT_EQ(first.height, h);
    for (uint32_t pixel : first.pixels) ASSERT_EQ(pixel & 0xFFFFFF, 0u);
    EXPECT_FALSE(PreviewMade());

    ASSERT_TRUE(ClickAt(Pane(), 3, 3));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].windowIsProgress);
    EXPECT_EQ(calls[0].progressText, previewProgressText);
    EXPECT_EQ(calls[0].frame, 160);
    EXPECT_EQ(calls[0].width, w);
    EXPECT_EQ(calls[0].height, h);
    EXPECT_EQ(calls[0].aspect, 1.0f);
    EXPECT_TRUE(calls[0].foregroundNull);
    EXPECT_EQ(calls[0].flags, 1u);
    EXPECT_TRUE(PreviewMade());
    EXPECT_EQ(ProgressWindow(), nullptr);

    // Waiting for a version beyond the black picture's makes sure that this is the drawing the
    // click caused.
    const WindowPixels shown = PanePixels(first.version);
    // Only "not black" is asked for here, since the exact value depends on the filter and the
    // preview gamma. PreviewMatchesRenderTest compares exact colours.
    EXPECT_NE(At(shown, w / 2, h / 2), 0u) << "the square";
    EXPECT_EQ(At(shown, 0, 0), 0u) << "the black background far from it";
    // Preview gamma and the byte conversion keep the square's grey: red = green = blue.
    const uint32_t centre = At(shown, w / 2, h / 2);
    EXPECT_EQ(centre & 0xFF, (centre >> 8) & 0xFF);
    EXPECT_EQ(centre & 0xFF, (centre >> 16) & 0xFF);
    // The host's image stays as it was: the filter wrote to the pane only.
    BMM_Color_64 hostPixel{};
    ASSERT_NE(previewBitmap, nullptr);
    // The return value is the number of pixels read, so 1 means that hostPixel was really filled.
    ASSERT_EQ(previewBitmap->GetLinearPixels(w / 2, h / 2, 1, &hostPixel), 1);
    EXPECT_EQ(hostPixel.r, bright);

    // A left click re-filters the same image, a right click fetches a fresh one.
    ASSERT_TRUE(ClickAt(Pane(), 3, 3));
    EXPECT_EQ(calls.size(), 1u);
    // The call count alone would also stay at 1 if the click did nothing. A newer version proves
    // that the pane was drawn again.
    PanePixels(shown.version);
    ASSERT_TRUE(ClickAt(Pane(), 3, 3, MouseButton::Right));
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(Close(IDC_OK), 1);
    EXPECT_EQ(previewBitmap, nullptr);

    // A new opening starts again: black pane, no preview made.
    Open();
    const WindowPixels reopened = PanePixels();
    for (uint32_t pixel : reopened.pixels) ASSERT_EQ(pixel & 0xFFFFFF, 0u);
    EXPECT_FALSE(PreviewMade());
    ASSERT_TRUE(ClickAt(Pane(), 3, 3));
    // The count runs on across both openings: one left click, one right click, and now the first
    // click of the new dialog.
    EXPECT_EQ(calls.size(), 3u);
}

// Presses Cancel from inside the host's render and then asks twice, as a render does between its
// rows.
TEST_F(PreviewPaneTest, ProgressCancelAnswersTheNextAbortQueryOnce) {
    std::vector<int32_t> answers;
    onPreview = [&](HWND window) {
        EXPECT_TRUE(ClickControl(GetDlgItem(window, IDC_CANCEL)));
        for (int i = 0; i < 2; ++i) {
            // Starts at 0. The first query sets it to 1 and ends the progress window; the second
            // reaches no window, so its fresh 0 stays. That gives the answers 1 and 0.
            int32_t flag = 0;
            SendMessage(window, progresswindow::MSG_ABORT_QUERY, 0, reinterpret_cast<LPARAM>(&flag));
            answers.push_back(flag);
        }
        return 0;  // the host gives up its preview
    };
    Open();
    const WindowPixels first = PanePixels();
    ASSERT_TRUE(ClickAt(Pane(), 3, 3));
    EXPECT_EQ(answers, (std::vector<int32_t>{1, 0}));
    EXPECT_FALSE(PreviewMade());
    EXPECT_EQ(ProgressWindow(), nullptr);
    EXPECT_EQ(GetWindowPixels(Pane()).version, first.version) << "the pane is not redrawn";

    // The next click asks the host again, with a new progress window.
    onPreview = nullptr;
    ASSERT_TRUE(ClickAt(Pane(), 3, 3));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[1].windowIsProgress);
    EXPECT_TRUE(PreviewMade());
}

struct PickCase {
    const char* name;
    int where;  // 0 square, 1 background, 2 below the pane, 3 left of it, 4 above it
    // The value expected after the click. The lock starts at 7, so 0 and 5 are both visible
    // changes.
    int32_t linkId;
    // True when both node names must survive the click; false when the picked ID has to replace
    // them.
    bool namesKept;
    const char* caption;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

class PreviewPickTest : public PreviewPaneTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PreviewPickTest, PickSetsTheIdLock) {
    const PickCase& c = GetParam();
    const char* names[] = {"Box01", "Teapot"};
    // Names and an ID are both set beforehand, so that the test can tell a pick that replaces the
    // names from one that only clears the ID.
    ASSERT_TRUE(SetLinkedNodeNames(focus_->settings, names, 2));
    focus_->settings.linkId = 7;
    Open();
    PanePixels();
    const HCURSOR pick = LoadCursor(ModuleResourceInstance(), IDC_PICK_CURSOR);
    ASSERT_NE(pick, nullptr);

    // "ID" before any preview first makes one, then waits with the mouse captured.
    Click(IDC_PICK_ID);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].windowIsProgress);
    EXPECT_TRUE(PickMode());
    EXPECT_TRUE(Checked(IDC_PICK_ID));
    // Without the capture, the clicks of cases 2 to 4 would go to the dialog and never reach the
    // pane.
    EXPECT_EQ(GetThreadCapture(DialogThread()), Pane());
    EXPECT_EQ(GetThreadCursor(DialogThread()), pick);

    int w, h, px, py;
    PaneSize(w, h);
    PaneOrigin(px, py);
    switch (c.where) {
        case 0: ASSERT_TRUE(ClickAt(Pane(), w / 2, h / 2)); break;
        case 1: ASSERT_TRUE(ClickAt(Pane(), 1, h - 2)); break;
        // These three clicks land 3 pixels outside the pane. Left of it and above it the pane sees
        // a coordinate of -3, so positions have to be read as signed values: an unsigned 16-bit
        // read would give 65533.
        case 2: ASSERT_TRUE(ClickAt(dialog, px + w / 2, py + h + 3)); break;
        case 3: ASSERT_TRUE(ClickAt(dialog, px - 3, py + h / 2)); break;
        case 4: ASSERT_TRUE(ClickAt(dialog, px + w / 2, py - 3)); break;
    }
    EXPECT_EQ(focus_->settings.linkId, c.linkId);
    EXPECT_EQ(focus_->settings.linkedNodeCount, c.namesKept ? 2 : 0);
    EXPECT_EQ(Text(IDC_FOCUS_CAPTION), c.caption);
    EXPECT_FALSE(PickMode());
    EXPECT_FALSE(Checked(IDC_PICK_ID));
    EXPECT_EQ(GetThreadCapture(DialogThread()), nullptr);
    EXPECT_EQ(GetThreadCursor(DialogThread()), LoadCursor(nullptr, IDC_ARROW));
    EXPECT_EQ(calls.size(), 1u) << "a pick renders nothing";
}

// GoogleTest builds the test names from the name field, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Clicks, PreviewPickTest,
    ::testing::Values(PickCase{"Square", 0, squareId, false, "G-Buffer ID Link: 5"},
                      PickCase{"Background", 1, 0, true, "Box01,Teapot"},
                      PickCase{"BelowPane", 2, 0, true, "Box01,Teapot"},
                      PickCase{"LeftOfPane", 3, 0, true, "Box01,Teapot"},
                      PickCase{"AbovePane", 4, 0, true, "Box01,Teapot"}),
    [](const ::testing::TestParamInfo<PickCase>& info) { return info.param.name; });

// A right click normally fetches a new image, but in pick mode it only leaves the mode. The lock
// of 12 is an ID the scene does not contain, so a pick by mistake would change it.
TEST_F(PreviewPaneTest, RightClickLeavesThePickerUnchanged) {
    focus_->settings.linkId = 12;
    Open();
    ASSERT_TRUE(ClickAt(Pane(), 3, 3));
    Click(IDC_PICK_ID);
    EXPECT_EQ(calls.size(), 1u) << "a preview exists: none is made for the picker";
    ASSERT_TRUE(ClickAt(Pane(), 3, 3, MouseButton::Right));
    EXPECT_EQ(focus_->settings.linkId, 12);
    EXPECT_FALSE(PickMode());
    EXPECT_FALSE(Checked(IDC_PICK_ID));
    EXPECT_EQ(GetThreadCapture(DialogThread()), nullptr);
    EXPECT_EQ(calls.size(), 1u) << "leaving the picker fetches nothing";
}

TEST_F(PreviewPaneTest, PickWithoutObjectChannelClearsTheLock) {
    focus_->settings.linkId = 9;
    // The centre click below would pick 5 if there were an image. Without one it has to count as
    // ID 0, and pick mode must still start and end normally.
    onPreview = [](HWND) { return 0; };  // no preview image ever arrives
    Open();
    Click(IDC_PICK_ID);
    EXPECT_TRUE(PickMode());
    int w, h;
    PaneSize(w, h);
    ASSERT_TRUE(ClickAt(Pane(), w / 2, h / 2));
    EXPECT_EQ(focus_->settings.linkId, 0);
    EXPECT_EQ(Text(IDC_FOCUS_CAPTION), "No Selected Objects or IDs");
}

TEST_F(PreviewPaneTest, AutoUpdateRefreshesOnceAfterAChange) {
    // The dialog's state belongs to its thread: the test watches the platform's count of the
    // dialog's timers and the host's preview calls, and reads the rest once that thread ended.
    std::atomic<int> asked{0};
    onPreview = [&](HWND) {
        ++asked;
        return -1;  // the usual frame
    };
    Open();
    PanePixels();
    Click(IDC_AUTO_UPDATE);
    Click(IDC_USE_FORCE_FOCUS);  // a change: the one-second count starts
    EXPECT_EQ(ActiveTimerCount(dialog), 1);
    // Both conditions together show that the timer fires once: the host was asked, and no timer
    // was left running to ask again.
    EXPECT_TRUE(WaitUntil([&] { return asked.load() == 1 && ActiveTimerCount(dialog) == 0; }));
    // Closing ends the dialog's thread, after which calls can be read without a race. The handler
    // refers to the local asked, so the dialog also has to end before this function does.
    EXPECT_EQ(Close(IDC_CANCEL), 0);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(asked.load(), 1);
}

TEST_F(PreviewPaneTest, DialogClosedDuringThePreviewReleasesItAfterwards) {
    onPreview = [this](HWND) {
        // The user closes the dialog while the host renders the preview.
        EXPECT_TRUE(ClickControl(Item(IDC_CANCEL)));
        EXPECT_NE(previewBitmap, nullptr) << "released only once the preview has returned";
        return -1;
    };
    Open();
    PanePixels();
    ClickAt(Pane(), 3, 3);  // the button's up message may find the pane gone
    // Waits for the dialog's end and checks its result: 0, as for any Cancel, although the close
    // came in the middle of a preview.
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(previewBitmap, nullptr);
    EXPECT_EQ(previewPixels, nullptr);
    EXPECT_FALSE(PreviewMade());
    EXPECT_TRUE(WaitUntil([] { return LiveWindowCount() == 0; }));
}

// The preview against the render of the same frame with the same settings, compared as a
// person sees both: the render's 16-bit output through the display's gamma, as the host window
// shows frames, and the pane's bytes.
struct MatchCase {
    const char* name;
    // A plain function pointer, so the lambdas in the list below cannot capture anything.
    void (*set)(FilterSettings&);
    bool mask;
    bool fields;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

// Coloured ramps at three depths: a far wall (ID 0), a tower (ID 6) and a near box (ID 5).
testhost::Frame TowerScene(int width, int height, int frame, bool fields) {
    // In a pane 160 wide the tower covers x from 53 to 79 and the box starts at x = 100, so the
    // two never overlap and the wall shows between them.
    auto tower = [width](int x, int) { return x >= width / 3 && x < width / 2; };
    auto box = [width, height](int x, int y) { return x >= width * 5 / 8 && y >= height / 2; };
    return testhost::FrameBuilder(width, height)
        .Pixels([&](int x, int y) {
            // Runs from 0 at the left edge to just under full scale: 65125 for x = 159 of 160.
            const WORD ramp = static_cast<WORD>(65535 * x / width);
            if (tower(x, y)) return BMM_Color_64{9000, 16000, 26000, 65535};
            if (box(x, y)) return BMM_Color_64{60000, ramp, 3000, 65535};
            // The first component fits a WORD up to y = 151, where it is 65300. A taller scene
            // would wrap around to dark values.
            return BMM_Color_64{static_cast<WORD>(20000 + y * 300), ramp, 40000, 65535};
        })
        .Z([&](int x, int y) { return tower(x, y) ? -20.0f : box(x, y) ? -4.0f : -90.0f; })
        .Ids([&](int x, int y) { return tower(x, y) ? WORD{6} : box(x, y) ? WORD{5} : WORD{0}; })
        .WithRenderInfo(fields, frame, frame + 80)
        .Build();
}

// Takes a 16-bit channel to the byte a display would show: scale to 0..1, apply the display gamma,
// clamp, round. The value travels in the red component, and clamping comes first so that the
// rounded number always fits a byte.
uint8_t DisplayByte(WORD channel) {
    const float shown = gammaMgr.DisplayGammaCorrect(Color{channel / 65535.0f, 0, 0}).r;
    return static_cast<uint8_t>(std::lround(std::clamp(shown, 0.0f, 1.0f) * 255.0f));
}

class PreviewMatchesRenderTest : public PreviewPaneTest,
                                 public ::testing::WithParamInterface<MatchCase> {};

TEST_P(PreviewMatchesRenderTest, PaneShowsWhatTheRenderWrites) {
    const MatchCase& c = GetParam();
    FilterSettings& s = focus_->settings;
    s.linkId = 6;  // the tower in focus, the wall and the box blurred
    s.apertureSize = 60;
    // Runs after the common settings so that a case can override them, as ForcedFocusAsMask does
    // with linkId.
    c.set(s);
    // Filled in by scene when the preview is made, so the later render uses exactly the size the
    // dialog asked for.
    int w = 0, h = 0;
    scene = [&](int width, int height, int frame) {
        w = width;
        h = height;
        return TowerScene(width, height, frame, c.fields);
    };
    // Declared outside the if below because the filter is handed its raw bitmap, which has to stay
    // alive until SetMask(nullptr).
    std::optional<testhost::Frame> mask;
    Open();
    const WindowPixels first = PanePixels();
    if (c.mask) {
        mask = testhost::MakeMask(first.width, first.height,
                                  [&](int x, int) { return static_cast<WORD>(x * 65535 / first.width); });
        focus_->SetMask(mask->bitmap());
    }
    ASSERT_TRUE(ClickAt(Pane(), 3, 3));
    const WindowPixels shown = PanePixels(first.version);
    EXPECT_EQ(Close(IDC_CANCEL), 0);
    ASSERT_EQ(shown.width, w);
    ASSERT_EQ(shown.height, h);

    // The render writes its result into its source bitmap, so it gets a newly built frame of the
    // same scene.
    testhost::Frame frame = TowerScene(w, h, 160, c.fields);
    focus_->SetSource(frame.bitmap());
    ASSERT_EQ(focus_->RenderFrame(nullptr), 1);
    // Source and mask are detached while their bitmaps still exist, so the filter keeps no pointer
    // to them. TearDown checks srcmap for this.
    focus_->SetSource(nullptr);
    focus_->SetMask(nullptr);
    const std::vector<BMM_Color_64> rendered = testhost::ReadPixels(frame);
    int worst = 0, worstAt = 0;
    for (int i = 0; i < w * h; ++i) {
        const uint32_t pane = shown.pixels[i];
        const int diffs[] = {int((pane >> 16) & 0xFF) - DisplayByte(rendered[i].r),
                             int((pane >> 8) & 0xFF) - DisplayByte(rendered[i].g),
                             int(pane & 0xFF) - DisplayByte(rendered[i].b)};
        for (int d : diffs) {
            // Remembers only the largest difference, so a mismatch gives one message and not one
            // for each pixel.
            if (std::abs(d) > worst) {
                worst = std::abs(d);
                worstAt = i;
            }
        }
    }
    // One step is allowed because the two paths may round to neighbouring bytes. The index is
    // turned back into a position: in a row of 160, index 330 is pixel (10, 2).
    EXPECT_LE(worst, 1) << "pixel (" << worstAt % w << ", " << worstAt / w << ") shows "
                        << std::hex << (shown.pixels[worstAt] & 0xFFFFFF) << std::dec
                        << " against the render's " << int(DisplayByte(rendered[worstAt].r)) << ","
                        << int(DisplayByte(rendered[worstAt].g)) << ","
                        << int(DisplayByte(rendered[worstAt].b));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PreviewMatchesRenderTest,
    ::testing::Values(
        MatchCase{"Defaults", [](FilterSettings&) {}, false, false},
        MatchCase{"ForcedFocusAsMask",
                  [](FilterSettings& s) {
                      s.useForceFocus = 1;
                      s.forceFocusAsMask = 1;
                      s.forceFocusIds[0] = 6;
                      s.linkId = 5;
                  },
                  false, false},
        MatchCase{"ForcedFocusBlurred",
                  [](FilterSettings& s) {
                      s.useForceFocus = 1;
                      // Uses the second slot while linkId stays 6. Other cases use the first and
                      // fourth slots, so more than one position in the array is covered.
                      s.forceFocusIds[1] = 5;
                  },
                  false, false},
        MatchCase{"GreyMask", [](FilterSettings&) {}, true, false},
        MatchCase{"MaskAndForcedFocus",
                  [](FilterSettings& s) {
                      s.useForceFocus = 1;
                      s.forceFocusAsMask = 1;
                      s.forceFocusIds[3] = 5;
                  },
                  true, false},
        MatchCase{"Tint",
                  [](FilterSettings& s) {
                      s.useTint = 1;
                      s.tintPercent = 70;
                      // The two tints differ from each other in every channel, so swapped colours
                      // or channels would show in the comparison.
                      const float focus[3] = {0.2f, 0.9f, 0.4f}, defocus[3] = {1.0f, 0.3f, 0.1f};
                      std::copy(focus, focus + 3, s.focusTint);
                      std::copy(defocus, defocus + 3, s.defocusTint);
                  },
                  false, false},
        MatchCase{"ChannelOffsets",
                  [](FilterSettings& s) {
                      s.useChannelOffsets = 1;
                      // Red and blue get different offsets and green keeps its default, so a
                      // mix-up of planes cannot cancel out.
                      s.planeOffset[0] = 0.4f;
                      s.planeOffset[2] = 1.7f;
                  },
                  false, false},
        MatchCase{"Fields", [](FilterSettings&) {}, false, true}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return info.param.name; });

}  // namespace
