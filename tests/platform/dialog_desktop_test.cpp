// The desktop and the mouse: scripted file dialogs and what they record, desktop opens, the
// screen size, cursors, mouse capture with the input API's routing, and window pixels.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "gtest/gtest.h"
#include "platform/graphics.h"
#include "platform/input.h"
#include "platform/resources.h"
#include "tests/platform/dialog_test_util.h"

namespace {

using namespace platform;
using platformtest::CreateRecordingWindow;
using platformtest::Recorder;
using platformtest::TestThread;

// Gives each test its own folder and a pair of name buffers. OPENFILENAME holds pointers to those
// buffers, so they are members that outlive the struct Dialog returns. A test queues scripted
// answers, runs a dialog, then reads the buffers and the recorded requests.
class DesktopTest : public platformtest::DialogTest {
protected:
    // A fresh folder per test with one existing preset.
    void SetUp() override {
        DialogTest::SetUp();
        // The test's name is part of the path, which keeps the folders of different tests apart.
        folder_ = ::testing::TempDir() + "glm_desktop_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        // A preset left by an interrupted run is removed first. The folder may also still exist,
        // in which case mkdir fails and the old folder is used, so its result is not looked at.
        std::remove((folder_ + "preset.GLM").c_str());
        ::mkdir(folder_.c_str(), 0700);
        std::ofstream(folder_ + "preset.GLM") << "x";
    }
    void TearDown() override {
        // The file has to go first, because a folder that is not empty cannot be removed.
        std::remove((folder_ + "preset.GLM").c_str());
        std::remove(folder_.c_str());
        DialogTest::TearDown();
    }

    // Pairs of description and pattern, each ended by a zero. The written zero after the last
    // pattern and the literal's own terminator together form the double zero that ends the list.
    static constexpr char kFilter[] = "Glimmerlens File *.glm\0*.glm\0";
    // Set up as the preset buttons do.
    OPENFILENAME Dialog(HWND owner, const char* title, DWORD flags) {
        OPENFILENAME dialog;
        dialog.owner = owner;
        dialog.filter = kFilter;
        dialog.filterIndex = 1;
        // The dialog starts with no name. Since the buffer is shared by the test's dialogs, this
        // also wipes the previous result, so read fileName_ before calling Dialog again.
        fileName_[0] = '\0';
        dialog.file = fileName_;
        dialog.maxFile = sizeof fileName_;
        dialog.fileTitle = fileTitle_;
        dialog.maxFileTitle = sizeof fileTitle_;
        dialog.title = title;
        dialog.defaultExtension = "GLM";
        dialog.flags = flags;
        return dialog;
    }

    std::string folder_;
    char fileName_[500];
    char fileTitle_[99];
};

TEST_F(DesktopTest, OpenDialogTakesAnExistingFileAndRecordsItsSetUp) {
    Recorder ownerRecorder;
    HWND owner = CreateRecordingWindow(&ownerRecorder);
    // -1 is neither TRUE nor FALSE, so the check below also fails if the hook never ran. It is
    // atomic so the hook may write it from another thread.
    std::atomic<int> ownerEnabledDuring{-1};
    headless::SetFileDialogHook(
        [&](const FileDialogRequest& request) { ownerEnabledDuring = IsWindowEnabled(request.owner); });
    // Both answers go to one dialog: it refuses the first, stays open and takes the second. That
    // is why one dialog is recorded below, with "missing" in its refused list.
    headless::PushFileAnswer(folder_ + "missing");  // refused: no such file
    headless::PushFileAnswer(folder_ + "preset");   // the default extension finds it
    OPENFILENAME dialog = Dialog(owner, "Load Glimmerlens File..", OFN_FILEMUSTEXIST);
    ASSERT_TRUE(GetOpenFileName(&dialog));
    EXPECT_EQ(std::string(fileName_), folder_ + "preset.GLM");
    EXPECT_STREQ(fileTitle_, "preset.GLM");
    // The offset is the index where the bare file name starts. folder_ ends with a slash, so its
    // length is that index. fileExtension likewise points just past the dot.
    EXPECT_EQ(dialog.fileOffset, folder_.size());
    EXPECT_EQ(std::string(fileName_ + dialog.fileExtension), "GLM");
    // The owner is disabled while the dialog is up and enabled again by the time the call returns.
    EXPECT_EQ(ownerEnabledDuring.load(), FALSE);
    EXPECT_TRUE(IsWindowEnabled(owner));

    const auto shown = headless::ShownFileDialogs();
    ASSERT_EQ(shown.size(), 1u);
    const FileDialogRequest& request = shown[0].request;
    EXPECT_FALSE(request.save);
    EXPECT_EQ(request.owner, owner);
    EXPECT_EQ(request.title, "Load Glimmerlens File..");
    // The zero-separated filter string arrives as one parsed pair. filterIndex counts from 1, so 1
    // means this first pair.
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].first, "Glimmerlens File *.glm");
    EXPECT_EQ(request.filters[0].second, "*.glm");
    EXPECT_EQ(request.filterIndex, 1u);
    EXPECT_EQ(request.defaultExtension, "GLM");
    EXPECT_EQ(request.maxFile, 500u);
    EXPECT_EQ(shown[0].refused, (std::vector<std::string>{folder_ + "missing"}));
    EXPECT_TRUE(shown[0].accepted);
    DestroyWindow(owner);
}

TEST_F(DesktopTest, SaveDialogAppendsTheExtensionOnlyToABareName) {
    // The default extension goes on only when the typed name has none: "new" becomes "new.GLM",
    // while "notes.txt" keeps its own extension even though it does not match the filter.
    struct SaveCase {
        std::string typed;
        std::string path;
    };
    const SaveCase cases[] = {{folder_ + "new", folder_ + "new.GLM"},
                              {folder_ + "notes.txt", folder_ + "notes.txt"},
                              {folder_ + "preset.GLM", folder_ + "preset.GLM"}};  // overwritten
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.typed);
        headless::PushFileAnswer(c.typed);
        OPENFILENAME dialog = Dialog(nullptr, "Save Glimmerlens File..", 0);
        ASSERT_TRUE(GetSaveFileName(&dialog));
        EXPECT_EQ(std::string(fileName_), c.path);
    }
    EXPECT_TRUE(headless::ShownFileDialogs().back().request.save);
}

TEST_F(DesktopTest, CancelledAndFailedFileDialogs) {
    OPENFILENAME dialog = Dialog(nullptr, "Load", OFN_FILEMUSTEXIST);
    EXPECT_FALSE(GetOpenFileName(&dialog));  // nothing scripted: the user cancels
    // A cancel and a failure both return FALSE. The extended error tells them apart: 0 for a
    // cancel, a code such as FNERR_BUFFERTOOSMALL for a failure.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    // Answers are taken in the order queued. The cancel ends the next dialog at once and leaves
    // the preset for the one after it.
    headless::PushFileCancel();
    headless::PushFileAnswer(folder_ + "preset.GLM");  // left for the next dialog
    EXPECT_FALSE(GetOpenFileName(&dialog));
    EXPECT_STREQ(fileName_, "");
    headless::PushFileAnswer(folder_ + "missing");  // refused, then nothing left: cancel
    dialog = Dialog(nullptr, "Load", OFN_FILEMUSTEXIST);
    EXPECT_TRUE(GetOpenFileName(&dialog));  // takes the answer left over
    // This dialog gets "missing", which OFN_FILEMUSTEXIST refuses. The queue is then empty, which
    // counts as a cancel.
    EXPECT_FALSE(GetOpenFileName(&dialog));
    EXPECT_FALSE(headless::ShownFileDialogs().back().accepted);

    // Eight bytes cannot hold the full path, so the save fails although the scripted answer itself
    // is acceptable.
    char tiny[8];
    dialog.file = tiny;
    dialog.maxFile = sizeof tiny;
    tiny[0] = '\0';
    headless::PushFileAnswer(folder_ + "preset.GLM");
    EXPECT_FALSE(GetSaveFileName(&dialog));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    // Two cancelled opens, one accepted, one refused then cancelled, and the save that failed: the
    // failed one is recorded too.
    EXPECT_EQ(headless::ShownFileDialogs().size(), 5u);
}

TEST_F(DesktopTest, OpenWithDesktopAnswersAndRecords) {
    Recorder ownerRecorder;
    HWND owner = CreateRecordingWindow(&ownerRecorder);
    // By the ShellExecute convention a result above 32 means success and a smaller one is an error
    // code. The 2 below means file not found, as guide.chm was never created.
    EXPECT_GT(OpenWithDesktop(owner, "open", (folder_ + "preset.GLM").c_str(), nullptr,
                              folder_.c_str(), SW_SHOWNORMAL),
              32);
    EXPECT_EQ(OpenWithDesktop(owner, "open", (folder_ + "guide.chm").c_str(), nullptr, nullptr,
                              SW_SHOWNORMAL),
              2);
    // A set answer overrides the look at the file: the same preset that opened above now gives 5.
    headless::SetDesktopAnswer(5);
    EXPECT_EQ(OpenWithDesktop(nullptr, "open", (folder_ + "preset.GLM").c_str(), nullptr,
                              nullptr, SW_SHOWNORMAL),
              5);
    const auto opens = headless::DesktopOpens();
    // Failed opens are recorded along with the successful one, in call order.
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[0].request.owner, owner);
    EXPECT_EQ(opens[0].request.verb, "open");
    EXPECT_EQ(opens[0].request.directory, folder_);
    EXPECT_EQ(opens[0].request.show, SW_SHOWNORMAL);
    EXPECT_EQ(opens[1].request.path, folder_ + "guide.chm");
    EXPECT_EQ(opens[1].result, 2);
    DestroyWindow(owner);
}

TEST_F(DesktopTest, ScreenSizeIsSettableAndCentresDialogs) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 1017);
    // An index it does not know answers 0 rather than failing.
    EXPECT_EQ(GetSystemMetrics(99), 0);
    // Screen width and height, then full-screen width and height. The old metrics are returned and
    // put back at the end, since other tests expect 1920 by 1080.
    const ScreenMetrics previous = SetScreenMetrics(ScreenMetrics{800, 600, 800, 560});
    EXPECT_EQ(previous.height, 1080);
    EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 560);

    DialogTemplate centred = platformtest::SampleTemplate("Centred");
    centred.style |= DS_CENTER;
    HWND dialog = CreateDialogParam(nullptr, centred, nullptr, &platformtest::ScriptedDialogProc, 0);
    RECT rect;
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.left, (800 - 300) / 2);  // 200 units * 6 / 4
    // Gives 210. Centring uses the screen height of 600, not the full-screen height of 560, which
    // would give 190.
    EXPECT_EQ(rect.top, (600 - 180) / 2);   // 120 units * 12 / 8
    DestroyWindow(dialog);
    SetScreenMetrics(previous);
}

TEST_F(DesktopTest, CursorsFromTheModuleAndPerThread) {
    // A null instance selects the built-in cursors. The id 104 below is found only once a module
    // registers it, and only through that module's handle.
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->hotX, 0);
    EXPECT_EQ(arrow->PixelKind(0, 0), 0);   // the tip: black outline
    EXPECT_EQ(arrow->PixelKind(1, 3), 1);   // white inside
    EXPECT_EQ(arrow->PixelKind(31, 31), 2);  // transparent elsewhere
    EXPECT_EQ(LoadCursor(nullptr, 104), nullptr);

    const auto instance = reinterpret_cast<HINSTANCE>(uintptr_t{0x7200});
    ModuleResources resources;
    CursorResource pick;
    pick.hotX = pick.hotY = 1;
    // Two masks decide each pixel. A set AND bit with a clear XOR bit leaves the screen as it is,
    // and both bits set invert it, so this starts fully transparent.
    pick.andMask.fill(0xFF);
    pick.xorMask.fill(0);
    // A row is 32 pixels, or 4 bytes, so row 20 starts at byte 80. Byte 2 of the row covers x from
    // 16 to 23, and 0x80 is its leftmost pixel.
    pick.xorMask[4 * 20 + 2] = 0x80;  // one inverted pixel at (16, 20)
    resources.cursors[104] = pick;
    ASSERT_TRUE(RegisterModuleResources(instance, &resources));
    HCURSOR loaded = LoadCursor(instance, 104);
    // The handle is the address of the entry inside resources, not a copy. The struct must
    // therefore stay alive while the cursor is in use, which is why the cursor is cleared and the
    // module unregistered before the test ends.
    ASSERT_EQ(loaded, &resources.cursors[104]);
    EXPECT_EQ(loaded->hotY, 1);
    EXPECT_EQ(loaded->PixelKind(16, 20), 3);
    EXPECT_EQ(LoadCursor(instance, 105), nullptr);

    EXPECT_EQ(SetCursor(loaded), nullptr);
    EXPECT_EQ(GetCursor(), loaded);
    // The new thread starts without a cursor although this one has set one, and its own SetCursor
    // leaves this thread's unchanged. Its findings come back as the exit code, so the expectation
    // runs on the test thread.
    TestThread other([&]() -> DWORD {
        const bool ownIsEmpty = GetCursor() == nullptr;
        SetCursor(arrow);
        return ownIsEmpty && GetCursor() == arrow ? 1 : 0;
    });
    EXPECT_EQ(other.Join(), 1u);
    EXPECT_EQ(GetThreadCursor(GetCurrentThreadId()), loaded);
    EXPECT_EQ(SetCursor(arrow), loaded);
    SetCursor(nullptr);
    UnregisterModuleResources(instance);
    EXPECT_EQ(LoadCursor(instance, 104), nullptr);
}

// A pane with the capture gets every click on its thread's windows, in its own coordinates.
TEST_F(DesktopTest, CaptureChangesAndRoutesClicks) {
    Recorder parentRecorder, paneRecorder, otherRecorder;
    HWND parent = CreateRecordingWindow(&parentRecorder);
    MoveWindow(parent, 100, 100, 400, 300, FALSE);
    HWND pane = CreateRecordingWindow(&paneRecorder, parent, 1, WS_CHILD);
    // Child positions are relative to the parent: the pane sits at (10, 20) and the other window
    // at (200, 50). The expected coordinates further down follow from these.
    MoveWindow(pane, 10, 20, 150, 90, FALSE);
    HWND other = CreateRecordingWindow(&otherRecorder, parent, 2, WS_CHILD);
    MoveWindow(other, 200, 50, 60, 20, FALSE);

    EXPECT_EQ(SetCapture(other), nullptr);
    // SetCapture answers the previous holder, and that holder is told through WM_CAPTURECHANGED,
    // whose lParam names the new one.
    EXPECT_EQ(SetCapture(pane), other);
    ASSERT_EQ(otherRecorder.Count(WM_CAPTURECHANGED), 1);
    EXPECT_EQ(otherRecorder.Received().back().lParam, reinterpret_cast<LPARAM>(pane));
    EXPECT_EQ(GetCapture(), pane);
    TestThread foreign([&]() -> DWORD {
        // Another thread can neither take this window's capture nor sees it as its own.
        return SetCapture(pane) == nullptr && GetCapture() == nullptr &&
                       GetThreadCapture(GetWindowThreadId(pane)) == pane
                   ? 1
                   : 0;
    });
    EXPECT_EQ(foreign.Join(), 1u);

    // A click position in the clicked window and the same point seen from the pane. (5, 5) in
    // other is (205, 55) in the parent, and less the pane's (10, 20) that is (195, 35). (2, 3) in
    // the parent gives (-8, -17).
    struct ClickCase {
        HWND window;
        int x, y;
        int paneX, paneY;
    };
    for (const ClickCase& c : {ClickCase{other, 5, 5, 195, 35}, ClickCase{parent, 2, 3, -8, -17}}) {
        paneRecorder.received.clear();
        EXPECT_TRUE(ClickAt(c.window, c.x, c.y));
        const auto received = paneRecorder.Received();
        ASSERT_EQ(received.size(), 3u);  // no WM_SETCURSOR while captured
        EXPECT_EQ(received[0].message, WM_MOUSEMOVE);
        EXPECT_EQ(received[1].message, WM_LBUTTONDOWN);
        EXPECT_EQ(received[1].wParam, MK_LBUTTON);
        // Captured coordinates can be negative. Without the signed cast, -8 would read as 65528.
        EXPECT_EQ(static_cast<int16_t>(LOWORD(received[1].lParam)), c.paneX);
        EXPECT_EQ(static_cast<int16_t>(HIWORD(received[1].lParam)), c.paneY);
        EXPECT_EQ(received[2].message, WM_LBUTTONUP);
    }
    EXPECT_EQ(otherRecorder.Count(WM_LBUTTONDOWN), 0);

    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(paneRecorder.Received().back().message, WM_CAPTURECHANGED);
    EXPECT_EQ(paneRecorder.Received().back().lParam, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    paneRecorder.received.clear();
    EXPECT_TRUE(ClickAt(pane, 4, 6, MouseButton::Right));
    // With no capture held, WM_SETCURSOR comes first again, and the coordinates are simply those
    // passed to ClickAt.
    EXPECT_EQ(paneRecorder.Messages(),
              (std::vector<UINT>{WM_SETCURSOR, WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_RBUTTONUP}));
    EXPECT_EQ(paneRecorder.Received()[2].wParam, MK_RBUTTON);
    EXPECT_EQ(paneRecorder.Received()[2].lParam, MAKELPARAM(4, 6));

    // A down handler that releases the capture sends the up to the window clicked.
    SetCapture(pane);
    paneRecorder.handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_LBUTTONDOWN) ReleaseCapture();
        return std::nullopt;
    };
    EXPECT_TRUE(ClickAt(other, 1, 1));
    // The target is chosen for each message, not once per click. The pane got the button-down, and
    // this is the first button-up to reach the other window.
    EXPECT_EQ(otherRecorder.Count(WM_LBUTTONUP), 1);
    EXPECT_EQ(paneRecorder.Count(WM_LBUTTONUP), 0);
    paneRecorder.handler = nullptr;

    SetCapture(pane);
    DestroyWindow(pane);
    EXPECT_EQ(GetCapture(), nullptr);  // a destroyed holder lets go
    EnableWindow(parent, FALSE);
    // The other window is itself enabled; its disabled parent is enough to block the click.
    EXPECT_FALSE(ClickAt(other, 1, 1));  // a disabled ancestor: unreachable
    DestroyWindow(parent);
}

TEST_F(DesktopTest, WindowPixelsFromDirectDrawingAndDeviceIndependentBitmaps) {
    Recorder recorder;
    HWND window = CreateRecordingWindow(&recorder);
    // The window is 4 pixels wide and 3 high, so pixel (x, y) is found below at index y * 4 + x.
    MoveWindow(window, 0, 0, 4, 3, FALSE);
    EXPECT_EQ(GetWindowPixels(window).version, 0u);  // never drew

    const uint32_t block[] = {0xFF112233, 0x00445566, 0x00778899, 0x00AABBCC};
    // The 2 by 2 block starts at the last column and last row, so just its first value lands
    // inside, at (3, 2).
    ASSERT_TRUE(SetWindowPixels(window, 3, 2, 2, 2, block));  // clipped to one pixel
    WindowPixels picture = GetWindowPixels(window);
    ASSERT_EQ(picture.width, 4);
    ASSERT_EQ(picture.height, 3);
    EXPECT_EQ(picture.pixels[0], 0u);  // black where nothing was drawn
    EXPECT_EQ(picture.pixels[2 * 4 + 3], 0x112233u);  // the fourth byte is dropped

    // 24-bit bottom-up rows, each padded to 4 bytes: stored row 0 is the bottom one.
    uint8_t bits[3][8] = {};
    for (int stored = 0; stored < 3; ++stored) {
        for (int x = 0; x < 2; ++x) {
            bits[stored][x * 3 + 0] = static_cast<uint8_t>(stored);      // blue
            bits[stored][x * 3 + 2] = static_cast<uint8_t>(0x10 + x);    // red
        }
    }
    BITMAPINFO info;
    info.header.width = 2;
    info.header.height = 3;
    info.header.bitCount = 24;
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(OpenDeviceContextCount(), 1);
    // The answer is the number of rows copied.
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 3, 0, 0, 0, 3, bits, &info, DIB_RGB_COLORS), 3);
    ReleaseDC(window, dc);
    EXPECT_EQ(OpenDeviceContextCount(), 0);
    picture = GetWindowPixels(window);
    // Red 0x10 means x = 0 and blue 2 means stored row 2, so the last stored row is drawn at the
    // top.
    EXPECT_EQ(picture.pixels[0 * 4 + 0], 0x100002u);  // top row: stored row 2
    EXPECT_EQ(picture.pixels[2 * 4 + 1], 0x110000u);  // bottom row: stored row 0
    EXPECT_EQ(picture.pixels[2 * 4 + 3], 0x112233u);  // outside the bitmap: kept

    // 32-bit top-down, as the preview pane draws its buffer.
    const uint32_t top[4 * 3] = {0x0000FF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00FF00};
    info.header.width = 4;
    // A negative height marks the rows as top-down. The array then has the same order as the
    // window's pixels and can be compared with them directly.
    info.header.height = -3;
    info.header.bitCount = 32;
    dc = GetDC(window);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 3, 0, 0, 0, 3, top, &info, DIB_RGB_COLORS), 3);
    // With compression set to 3 the call copies no rows and answers 0.
    info.header.compression = 3;
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 3, 0, 0, 0, 3, top, &info, DIB_RGB_COLORS), 0);
    ReleaseDC(window, dc);
    const WindowPixels last = GetWindowPixels(window);
    EXPECT_EQ(last.pixels, std::vector<uint32_t>(std::begin(top), std::end(top)));
    // The version grows with drawing, so a reader can tell a newer picture from an older one; 0
    // means the window was never drawn on.
    EXPECT_GT(last.version, picture.version);
    DestroyWindow(window);
    EXPECT_EQ(GetWindowPixels(window).width, 0);
}

}  // namespace
