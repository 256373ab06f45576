// The progress window on its own thread, driven as a user and the render's threads would:
// cancel through the abort query, progress and text messages, Enter, centring, and the end of
// its thread.
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/controls.h"
#include "platform/desktop.h"
#include "platform/input.h"
#include "resources/module_resources.h"
#include "tests/platform/dialog_test_util.h"
#include "ui/progress_window.h"

namespace {

using namespace platform;
using namespace glimmerlens;
using namespace glimmerlens::progresswindow;
using platformtest::WaitUntil;

// Registers the resource table the window is built from, and after each test checks that neither
// the window nor its thread left anything behind.
class ProgressWindowTest : public platformtest::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Only its address is used, as the instance handle. Being static keeps that address valid
        // after SetUp returns.
        static int anchor;
        ASSERT_TRUE(RegisterModuleResourceTable(reinterpret_cast<HINSTANCE>(&anchor)));
    }
    void TearDown() override {
        // Covers tests that end with the window still open. The wait that follows has to finish
        // before the resource table is removed and the base fixture looks at what is left.
        CloseProgressWindow();
        // The window's thread ends by itself once its dialog has ended.
        EXPECT_TRUE(WaitUntil([] { return LiveWindowCount() == 0; }));
        EXPECT_TRUE(platformtest::NoThreadObjectsLeft());
        UnregisterModuleResourceTable();
        DialogTest::TearDown();
    }

    HWND Open(const char* text = "Generating MAX Preview ...") {
        HWND window = OpenProgressWindow(nullptr, text);
        EXPECT_NE(window, nullptr);
        return window;
    }

    // An abort query as the render sends it; the flag starts at 7 so that an unanswered query
    // shows.
    static int32_t Query(HWND window, UINT message = MSG_ABORT_QUERY, LRESULT* answer = nullptr) {
        int32_t flag = 7;
        const LRESULT result = SendMessage(window, message, 0, reinterpret_cast<LPARAM>(&flag));
        // The message's return value and the flag are separate results: a test can check that the
        // query was handled and, independently, what it answered.
        if (answer) *answer = result;
        return flag;
    }

    static std::string Text(HWND window, int id) { return GetWindowText(GetDlgItem(window, id)); }
};

// Every check follows directly on Open without a wait, so it passes only if opening returns after
// the dialog has set up its texts.
TEST_F(ProgressWindowTest, OpenerWaitsForTheInitialisedWindow) {
    const DWORD opener = GetCurrentThreadId();
    HWND window = Open("Generating MAX Preview ...");
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(ProgressWindow(), window);
    EXPECT_NE(GetWindowThreadId(window), opener);
    EXPECT_EQ(OpenThreadHandleCount(), 0);  // the opener keeps no handle
    EXPECT_EQ(GetWindowText(window), "Please Wait ...");
    EXPECT_EQ(Text(window, IDC_PROGRESS_GROUP), "Generating MAX Preview ...");
    EXPECT_EQ(Text(window, IDC_PROGRESS_TEXT), "Glimmerlens V1.21");
    EXPECT_EQ(Text(window, IDC_PROGRESS_PERCENT), "100");
    EXPECT_TRUE(IsWindowVisible(window));
    const auto shown = headless::ShownDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].modal);
    EXPECT_EQ(shown[0].owner, nullptr);
}

TEST_F(ProgressWindowTest, OwnedByTheOpenersWindow) {
    platformtest::Recorder recorder;
    HWND owner = platformtest::CreateRecordingWindow(&recorder);
    HWND window = OpenProgressWindow(owner, "x");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetDialogOwner(window), owner);
    CloseProgressWindow();
    // Closing returns before the window is gone, because the window is taken down on its own
    // thread.
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(window); }));
    // A modal dialog disables its owner, which must be usable again afterwards. The owner is
    // destroyed only after that.
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(owner) != FALSE; }));
    DestroyWindow(owner);
}

TEST_F(ProgressWindowTest, CentredOnTheFullScreenClientArea) {
    struct Screen {
        int fullWidth, fullHeight;
    };
    // Halving each size separately matters: 1920 / 2 - 383 / 2 is 960 - 191 = 769, while (1920 -
    // 383) / 2 would give 768. The second screen has two odd sizes and gives 500 - 191 = 309 and
    // 388 - 53 = 335.
    for (Screen screen : {Screen{1920, 1017}, Screen{1001, 777}}) {
        SCOPED_TRACE(screen.fullWidth);
        const ScreenMetrics previous = SetScreenMetrics({1920, 1080, screen.fullWidth, screen.fullHeight});
        HWND window = Open();
        RECT client, placed;
        GetClientRect(window, &client);
        GetWindowRect(window, &placed);
        // 255 x 71 units of Arial 8 (6 x 12 base units).
        EXPECT_EQ(client.right, 383);
        // A horizontal unit is 6/4 and a vertical one 12/8 of a pixel, so 382.5 and 106.5 are
        // rounded up to 383 and 107.
        EXPECT_EQ(client.bottom, 107);
        EXPECT_EQ(placed.left, screen.fullWidth / 2 - 383 / 2);
        EXPECT_EQ(placed.top, screen.fullHeight / 2 - 107 / 2);
        EXPECT_EQ(placed.right - placed.left, 383);
        CloseProgressWindow();
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(window); }));
        // Restored only once the window is gone, so no window sees the sizes change.
        SetScreenMetrics(previous);
    }
}

// Cancelling only leaves a mark; the next abort query reports it and closes the window. Three ways
// to cancel are tried, and both query messages are covered.
TEST_F(ProgressWindowTest, CancelTakesEffectAtTheNextAbortQueryOnce) {
    struct Case {
        const char* name;
        BOOL (*act)(HWND);
        UINT query;
    };
    const Case cases[] = {
        {"Cancel button", [](HWND w) { return ClickControl(GetDlgItem(w, IDC_CANCEL)); }, MSG_ABORT_QUERY},
        {"Escape", [](HWND w) { return PressKey(w, VK_ESCAPE); }, MSG_HOST_ABORT_QUERY},
        {"close box", [](HWND w) { return platform::CloseWindow(w); }, MSG_ABORT_QUERY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = Open();
        // A query before any cancel answers 0 and must leave the window open.
        EXPECT_EQ(Query(window, c.query), 0);
        EXPECT_TRUE(c.act(window));
        // The window stays until it is asked.
        EXPECT_TRUE(IsWindow(window));
        EXPECT_TRUE(IsWindowVisible(window));
        LRESULT answer = 0;
        EXPECT_EQ(Query(window, c.query, &answer), 1);
        EXPECT_EQ(answer, 0);  // handled; its result is the dialog's message result
        // The global handle is already cleared when the query returns, though the window itself
        // may live a little longer.
        EXPECT_EQ(ProgressWindow(), nullptr);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(window); }));
        // Later queries reach no window: the sender's flag keeps its value.
        EXPECT_EQ(Query(window, c.query), 7);
        CloseProgressWindow();  // nothing left to close
        EXPECT_EQ(ProgressWindow(), nullptr);
        EXPECT_TRUE(platformtest::NoThreadObjectsLeft());
        EXPECT_EQ(LiveWindowCount(), 0);
    }
}

TEST_F(ProgressWindowTest, WithoutCancelEveryQueryFromAnyThreadGetsZero) {
    HWND window = Open();
    std::vector<std::unique_ptr<platformtest::TestThread>> senders;
    std::atomic<int> zeros{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it. Everything else is captured
        // by reference, which holds because all threads are joined before the function's locals
        // go.
        senders.push_back(std::make_unique<platformtest::TestThread>([&, t]() -> DWORD {
            for (int i = 0; i < 25; ++i) {
                SendMessage(window, MSG_PROGRESS, i, 100);
                // Odd threads send one query message and even threads the other. Four threads with
                // 25 rounds each must give 100 zeros.
                if (Query(window, t % 2 ? MSG_ABORT_QUERY : MSG_HOST_ABORT_QUERY) == 0) ++zeros;
            }
            return 0;
        }));
    }
    for (auto& sender : senders) sender->Join();
    senders.clear();
    EXPECT_EQ(zeros.load(), 100);
    // Enter does not cancel and does not close.
    EXPECT_TRUE(PressKey(window, VK_RETURN));
    EXPECT_EQ(Query(window), 0);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(ProgressWindow(), window);
    CloseProgressWindow();
    EXPECT_EQ(ProgressWindow(), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(window); }));
}

TEST_F(ProgressWindowTest, ProgressSetsTheBarAndThePercentage) {
    struct Case {
        UINT message;
        uint32_t done;
        int32_t total;
        // The bar's range has 16 bits, so this can be smaller than total.
        int barHigh;
        int barPos;
        const char* percent;
    };
    // The percentage is rounded: 3 of 7 is 42.9 and shows 43, 1 of 3 shows 33. With a total of 0
    // it shows 100 without dividing. In the last row 100 of 65936 rounds to 0 percent, while the
    // bar shows 100 of 400.
    const Case cases[] = {
        {MSG_PROGRESS, 50, 200, 200, 50, "25"},
        {MSG_HOST_PROGRESS, 3, 7, 7, 3, "43"},
        {MSG_PROGRESS, 7, 7, 7, 7, "100"},
        {MSG_PROGRESS, 0, 0, 0, 0, "100"},                  // a one-row job list
        {MSG_HOST_PROGRESS, 1, 3, 3, 1, "33"},
        {MSG_PROGRESS, 100, 0x10000 + 400, 400, 100, "0"},  // the bar takes the low 16 bits
    };
    HWND window = Open();
    HWND bar = GetDlgItem(window, IDC_PROGRESS_BAR);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
        EXPECT_EQ(SendMessage(window, c.message, c.done, c.total), 0);
        PBRANGE range;
        // Asks for both limits through the structure; the message's own result holds just one of
        // them.
        SendMessage(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        EXPECT_EQ(range.low, 0);
        EXPECT_EQ(range.high, c.barHigh);
        EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), c.barPos);
        EXPECT_EQ(Text(window, IDC_PROGRESS_PERCENT), c.percent);
    }
    // A posted progress arrives too.
    PostMessage(window, MSG_PROGRESS, 1, 4);
    // A posted message is handled later on the window's thread, so its effect has to be waited
    // for.
    EXPECT_TRUE(WaitUntil([&] { return Text(window, IDC_PROGRESS_PERCENT) == "25"; }));
}

TEST_F(ProgressWindowTest, TextMessageReplacesTheLineButNotTheGroupCaption) {
    HWND window = Open("Generating MAX Preview ...");
    for (UINT message : {MSG_TITLE_TEXT, MSG_TEXT}) {
        // The message number makes the two lines differ, so the second message must really replace
        // the first one's text.
        const std::string line = "Glimmerlens render " + std::to_string(message);
        EXPECT_EQ(SendMessage(window, message, 0, reinterpret_cast<LPARAM>(line.c_str())), 0);
        EXPECT_EQ(Text(window, IDC_PROGRESS_TEXT), line);
        EXPECT_EQ(Text(window, IDC_PROGRESS_GROUP), "Generating MAX Preview ...");
    }
    // Other commands and messages are left alone.
    EXPECT_EQ(SendMessage(window, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0), 0);
    // Command 1 was not taken for a cancel, or this query would answer 1.
    EXPECT_EQ(Query(window), 0);
}

// Without a template the dialog cannot be created. The opener must then return null instead of
// waiting, and keep no thread handle.
TEST_F(ProgressWindowTest, NoWindowWithoutTheDialogResource) {
    UnregisterModuleResourceTable();
    EXPECT_EQ(OpenProgressWindow(nullptr, "x"), nullptr);
    EXPECT_EQ(ProgressWindow(), nullptr);
    EXPECT_EQ(OpenThreadHandleCount(), 0);
    CloseProgressWindow();
    static int anchor;
    // Puts a table back, so that TearDown has one to unregister.
    ASSERT_TRUE(RegisterModuleResourceTable(reinterpret_cast<HINSTANCE>(&anchor)));
}

// The cancel mark belongs to one window. If it outlived the first, the second window's first query
// would answer 1.
TEST_F(ProgressWindowTest, ANewWindowAfterACancelStartsUncancelled) {
    HWND first = Open();
    ClickControl(GetDlgItem(first, IDC_CANCEL));
    EXPECT_EQ(Query(first), 1);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(first); }));
    HWND second = Open();
    EXPECT_EQ(Query(second), 0);
    CloseProgressWindow();
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(second); }));
}

}  // namespace
