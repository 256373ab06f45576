// Message boxes: the headless display's record, answer, hook and standard-error line, boxes of
// several threads open at once, and replacing the display.
#include <atomic>

#include "gtest/gtest.h"
#include "platform/message_box.h"
#include "tests/platform/platform_test_util.h"

namespace {

using namespace platform;
using platformtest::TestThread;
using platformtest::WaitUntil;

// Drives MessageBox with no screen behind it. The headless display records a box, writes it to
// standard error unless quiet, runs the hook on the thread that shows the box and then returns the
// scripted answer. Record, hook, answer, quiet flag and current display are set through free
// functions and shared by the threads, so the fixture puts them back before and after a test. A
// test therefore scripts first, shows boxes next, and reads the record once the showing threads
// are joined.
class MessageBoxTest : public platformtest::PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        Reset();
    }
    void TearDown() override {
        Reset();
        PlatformTest::TearDown();
    }
    // Null means the headless display here, so a test that installed its own display or hook
    // leaves neither behind. Quiet is the starting state, and a test that wants the standard-error
    // line must turn it off.
    static void Reset() {
        SetDisplay(nullptr);
        headless::ClearShownBoxes();
        headless::SetBoxHook(nullptr);
        headless::SetBoxAnswer(IDOK);
        headless::SetQuiet(true);
    }
};

TEST_F(MessageBoxTest, HeadlessBoxIsRecordedAndAnswered) {
    headless::SetQuiet(false);
    ::testing::internal::CaptureStderr();
    const int answer = MessageBox(nullptr, "Something went wrong.", "Glimmerlens",
                                  MB_OK | MB_ICONWARNING);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    // The line is caption, colon, text and newline; neither the type bits nor the answer shows up
    // in it.
    EXPECT_EQ(written, "Glimmerlens: Something went wrong.\n");

    const auto boxes = headless::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, "Something went wrong.");
    EXPECT_EQ(boxes[0].caption, "Glimmerlens");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(boxes[0].threadId, GetCurrentThreadId());

    headless::ClearShownBoxes();
    EXPECT_TRUE(headless::ShownBoxes().empty());
}

TEST_F(MessageBoxTest, QuietBoxesWriteNothingAndNullTextsAreEmpty) {
    ::testing::internal::CaptureStderr();
    MessageBox(nullptr, nullptr, nullptr, MB_OK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const auto boxes = headless::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "");
    EXPECT_EQ(boxes[0].caption, "");
}

TEST_F(MessageBoxTest, ScriptedAnswerAndHookOnTheShowingThread) {
    // This answer must lose: the hook replaces IDNO with IDYES while the box is open, so the IDYES
    // from Join proves the answer is read after the hook returns.
    headless::SetBoxAnswer(IDNO);
    std::atomic<DWORD> hookThread{0};
    std::string hookText;
    headless::SetBoxHook([&](const headless::ShownBox& box) {
        hookThread = GetCurrentThreadId();
        hookText = box.text;
        headless::SetBoxAnswer(IDYES);  // a hook may script the box it is shown
    });
    TestThread thread([]() -> DWORD {
        return static_cast<DWORD>(MessageBox(nullptr, "Save?", "Question", MB_YESNO));
    });
    EXPECT_EQ(thread.Join(), static_cast<DWORD>(IDYES));
    EXPECT_EQ(hookThread.load(), thread.id());
    // The string is plain, not atomic; reading it is sound because Join has already ended the
    // thread that wrote it.
    EXPECT_EQ(hookText, "Save?");
    EXPECT_EQ(headless::ShownBoxes().at(0).threadId, thread.id());
}

// Each box blocks only its own thread: two threads hold boxes open at the same time.
TEST_F(MessageBoxTest, SeveralThreadsShowBoxesAtOnce) {
    std::atomic<int> open{0};
    std::atomic<int> mostOpen{0};
    headless::SetBoxHook([&](const headless::ShownBox&) {
        const int now = ++open;
        int seen = mostOpen;
        // Raises the maximum without losing a rival update: a failed exchange reloads seen, and
        // the loop ends once seen is at least now.
        while (now > seen && !mostOpen.compare_exchange_weak(seen, now)) {
        }
        // Keeps the first box open until the second has arrived. If boxes were shown one after
        // another, the wait would give up and mostOpen would stay at 1.
        WaitUntil([&] { return mostOpen.load() >= 2; }, 5000);
        --open;
    });
    auto show = []() -> DWORD {
        return static_cast<DWORD>(MessageBox(nullptr, "Busy", "Worker", MB_OK));
    };
    TestThread first(show);
    TestThread second(show);
    EXPECT_EQ(first.Join(), static_cast<DWORD>(IDOK));
    EXPECT_EQ(second.Join(), static_cast<DWORD>(IDOK));
    EXPECT_EQ(mostOpen.load(), 2);
    EXPECT_EQ(headless::ShownBoxes().size(), 2u);
}

class CountingDisplay : public Display {
public:
    int ShowMessageBox(HWND, const std::string& text, const std::string& caption,
                       UINT) override {
        last = caption + "|" + text;
        ++shown;
        return IDCANCEL;
    }
    std::string last;
    int shown = 0;
};

TEST_F(MessageBoxTest, BoxesGoToTheCurrentDisplay) {
    CountingDisplay display;
    // SetDisplay returns the display it replaces. The local one has to be uninstalled before this
    // function ends, since MessageBox calls it through the stored pointer.
    Display* headlessDisplay = SetDisplay(&display);
    ASSERT_NE(headlessDisplay, nullptr);
    EXPECT_EQ(MessageBox(nullptr, "text", "caption", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(display.last, "caption|text");
    EXPECT_TRUE(headless::ShownBoxes().empty());

    EXPECT_EQ(SetDisplay(nullptr), &display);
    EXPECT_EQ(MessageBox(nullptr, "again", "caption", MB_OK), IDOK);
    // Still 1, and the headless record holds one box: the second call went past the replaced
    // display.
    EXPECT_EQ(display.shown, 1);
    EXPECT_EQ(headless::ShownBoxes().size(), 1u);
    SetDisplay(headlessDisplay);  // handing back what SetDisplay returned works too
    EXPECT_EQ(MessageBox(nullptr, "third", "caption", MB_OK), IDOK);
    EXPECT_EQ(headless::ShownBoxes().size(), 2u);
}

}  // namespace
