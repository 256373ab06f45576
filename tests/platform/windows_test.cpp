// Windows on one thread: classes and creation, destruction with children, the default
// procedure, subclassing, the state a window keeps, WM_PAINT and timers.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "gtest/gtest.h"
#include "platform/window.h"
#include "tests/platform/platform_test_util.h"

namespace {

using namespace platform;
using platformtest::CreateRecordingWindow;
using platformtest::LoopThread;
using platformtest::Recorder;
using platformtest::WaitUntil;

// Numbers from WM_USER up are free for private use, so this one cannot be mistaken for the
// WM_PAINT or WM_TIMER it is queued with.
constexpr UINT kPosted = WM_USER + 3;

// TearDown expects no live window, so a test that creates windows on its own thread has to see
// them destroyed before it returns.
class WindowsTest : public platformtest::PlatformTest {};

// Handles what is queued now: answers sent messages, dispatches until the queue is empty.
int PumpPending() {
    int dispatched = 0;
    MSG message;
    // PeekMessage does not block, but it offers WM_PAINT again until the window is validated, so
    // the loop ends only if the procedures it dispatches to validate, as DefWindowProc does.
    while (PeekMessage(&message, PM_REMOVE)) {
        DispatchMessage(&message);
        ++dispatched;
    }
    return dispatched;
}

struct CreateSeen {
    CREATESTRUCT create;
    // The strings are copied while WM_CREATE is being handled, so the test need not rely on the
    // pointers inside the copied CREATESTRUCT after creation has returned.
    std::string className;
    std::string text;
    // What the probe returns from WM_CREATE: 0 lets the creation go on, -1 would refuse it.
    LRESULT answer = 0;
};

LRESULT CreateProbe(HWND, UINT message, WPARAM, LPARAM lParam) {
    static CreateSeen* seen = nullptr;
    if (message == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
        // Each window of this class needs a CreateSeen as its create parameter, since it is
        // written to without a null check.
        seen = static_cast<CreateSeen*>(create->createParams);
        seen->create = *create;
        seen->className = create->className;
        seen->text = create->text;
        return seen->answer;
    }
    return 0;
}

TEST_F(WindowsTest, CreateHandsTheProcedureItsParametersAndMayBeRefused) {
    EXPECT_EQ(CreateWindowEx("NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, 0, nullptr, nullptr),
              nullptr);
    ASSERT_TRUE(RegisterWindowClass("GlmProbe", &CreateProbe));
    EXPECT_EQ(WindowClassProcedure("GlmProbe"), &CreateProbe);
    Recorder parentRecorder;
    HWND parent = CreateRecordingWindow(&parentRecorder);

    CreateSeen seen;
    HWND window = CreateWindowEx("GlmProbe", "Title", WS_CHILD | WS_VISIBLE, 3, 4, 50, 60, parent,
                                 17, nullptr, &seen);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(seen.create.parent, parent);
    EXPECT_EQ(seen.create.id, 17);
    EXPECT_EQ(seen.create.style, WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(seen.create.x, 3);
    EXPECT_EQ(seen.create.height, 60);
    EXPECT_EQ(seen.className, "GlmProbe");
    EXPECT_EQ(seen.text, "Title");
    // CreateProbe answers every message but WM_CREATE with 0 and does not forward to
    // DefWindowProc, so the text is read from the window itself and not asked for with WM_GETTEXT.
    EXPECT_EQ(InternalGetWindowText(window), "Title");
    EXPECT_EQ(GetClassName(window), "GlmProbe");
    EXPECT_EQ(GetWindowThreadId(window), GetCurrentThreadId());

    // Parent and child are alive at this point, so the refused window must bring the count back to
    // 2.
    const int live = LiveWindowCount();
    Recorder refusedRecorder;
    refusedRecorder.handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_CREATE) return -1;
        return std::nullopt;
    };
    EXPECT_EQ(CreateRecordingWindow(&refusedRecorder), nullptr);
    EXPECT_EQ(LiveWindowCount(), live);
    // The window already exists when WM_CREATE is sent, so a refusal takes it down with the usual
    // two messages. They reach the recorder because RecordingProcedure stores its pointer before
    // the handler refuses.
    EXPECT_EQ(refusedRecorder.Messages(),
              (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));

    EXPECT_EQ(CreateWindowEx("GlmProbe", "", 0, 0, 0, 1, 1, reinterpret_cast<HWND>(0x40), 0,
                             nullptr, &seen),
              nullptr);  // a parent that does not exist
    EXPECT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(window));  // went with its parent
    EXPECT_TRUE(UnregisterWindowClass("GlmProbe"));
    EXPECT_FALSE(UnregisterWindowClass("GlmProbe"));
    EXPECT_EQ(WindowClassProcedure("GlmProbe"), nullptr);
}

TEST_F(WindowsTest, ChildrenAreDestroyedWithTheirParentAndFoundById) {
    Recorder parentRecorder, childRecorder, grandchildRecorder, secondRecorder;
    HWND parent = CreateRecordingWindow(&parentRecorder);
    HWND child = CreateRecordingWindow(&childRecorder, parent, 10, WS_CHILD);
    HWND grandchild = CreateRecordingWindow(&grandchildRecorder, child, 20, WS_CHILD);
    HWND second = CreateRecordingWindow(&secondRecorder, parent, 11, WS_CHILD);
    EXPECT_EQ(LiveWindowCount(), 4);

    EXPECT_EQ(GetDlgItem(parent, 10), child);
    EXPECT_EQ(GetDlgItem(parent, 11), second);
    EXPECT_EQ(GetDlgItem(parent, 20), nullptr);  // only direct children
    EXPECT_EQ(GetDlgItem(child, 20), grandchild);
    EXPECT_EQ(GetParent(grandchild), child);
    EXPECT_EQ(GetParent(parent), nullptr);
    EXPECT_EQ(GetDlgCtrlID(second), 11);
    // The call answers the id it replaces, and GetDlgItem then finds the child under the new one.
    EXPECT_EQ(SetWindowLongPtr(second, GWLP_ID, 12), 11);
    EXPECT_EQ(GetDlgItem(parent, 12), second);

    // Order: WM_DESTROY from the top down, WM_NCDESTROY from the bottom up.
    std::vector<std::pair<HWND, UINT>> order;
    auto track = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_DESTROY || message == WM_NCDESTROY) order.emplace_back(window, message);
        return std::nullopt;
    };
    for (Recorder* r : {&parentRecorder, &childRecorder, &grandchildRecorder, &secondRecorder}) {
        // The handlers go in only now, so creation is not tracked. Changing them under live
        // windows works because windows, messages and test share one thread, which is also why
        // order needs no lock.
        r->handler = track;
    }
    EXPECT_TRUE(DestroyWindow(parent));
    // Each child's subtree is finished before the next sibling starts: second gets its WM_DESTROY
    // only after child and grandchild have had WM_NCDESTROY, and the parent's WM_NCDESTROY closes
    // the list.
    const std::vector<std::pair<HWND, UINT>> expected = {
        {parent, WM_DESTROY},      {child, WM_DESTROY},     {grandchild, WM_DESTROY},
        {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY},   {second, WM_DESTROY},
        {second, WM_NCDESTROY},     {parent, WM_NCDESTROY},
    };
    EXPECT_EQ(order, expected);
    EXPECT_EQ(LiveWindowCount(), 0);
}

TEST_F(WindowsTest, DestroyingFromWithinWmDestroyHappensOnce) {
    Recorder recorder;
    recorder.handler = [](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_DESTROY) {
            // The nested call reports success without starting over; if it sent WM_DESTROY again,
            // this handler would call itself without end.
            EXPECT_TRUE(DestroyWindow(window));
        }
        return std::nullopt;
    };
    HWND window = CreateRecordingWindow(&recorder);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_EQ(recorder.Count(WM_DESTROY), 1);
    EXPECT_EQ(recorder.Count(WM_NCDESTROY), 1);
}

TEST_F(WindowsTest, DefaultProcedureKeepsTextAndClosesTheWindow) {
    Recorder recorder;
    HWND window = CreateRecordingWindow(&recorder);
    EXPECT_TRUE(SetWindowText(window, "Glimmer"));
    EXPECT_EQ(GetWindowText(window), "Glimmer");
    EXPECT_EQ(SendMessage(window, WM_GETTEXTLENGTH, 0, 0), 7);
    // Filled with non-zero characters, so the string comparison also depends on the terminator
    // being written. The size of 4 includes it: three characters of "Glimmer" fit, and the answer
    // 3 leaves the terminator out.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(SendMessage(window, WM_GETTEXT, sizeof(small), reinterpret_cast<LPARAM>(small)), 3);
    EXPECT_STREQ(small, "Gli");
    EXPECT_TRUE(SetWindowText(window, nullptr));
    EXPECT_EQ(GetWindowText(window), "");
    // One for each SetWindowText call above, the null one included; the empty title given at
    // creation sends none.
    EXPECT_EQ(recorder.Count(WM_SETTEXT), 2);  // text goes through the procedure

    EXPECT_EQ(DefWindowProc(window, WM_USER + 50, 1, 2), 0);
    // The recorder has no handler, so WM_CLOSE reaches DefWindowProc, which destroys the window;
    // that is why this test has no DestroyWindow of its own.
    SendMessage(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetWindowText(window), "");
    EXPECT_FALSE(SetWindowText(window, "gone"));
}

// Kept in a global because a window procedure is a plain function and has no other place to find
// the one it replaced.
WNDPROC subclassedProcedure = nullptr;

LRESULT Subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 9) return 99;
    return CallWindowProc(subclassedProcedure, window, message, wParam, lParam);
}

TEST_F(WindowsTest, SubclassingReplacesTheProcedureAndCanForward) {
    Recorder recorder;
    recorder.handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER + 8) return 8;
        return std::nullopt;
    };
    HWND window = CreateRecordingWindow(&recorder);
    const auto original = SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&Subclass));
    EXPECT_EQ(original, reinterpret_cast<intptr_t>(&platformtest::RecordingProcedure));
    // Must be set before any message reaches Subclass, which would otherwise forward to a null
    // procedure; nothing is sent to the window between the exchange and this line.
    subclassedProcedure = reinterpret_cast<WNDPROC>(original);
    EXPECT_EQ(GetWindowLongPtr(window, GWLP_WNDPROC), reinterpret_cast<intptr_t>(&Subclass));

    EXPECT_EQ(SendMessage(window, WM_USER + 9, 0, 0), 99);  // the subclass answers
    EXPECT_EQ(SendMessage(window, WM_USER + 8, 0, 0), 8);   // forwarded to the original
    EXPECT_EQ(recorder.Count(WM_USER + 9), 0);
    EXPECT_EQ(recorder.Count(WM_USER + 8), 1);
    SetWindowLongPtr(window, GWLP_WNDPROC, original);
    // With the first procedure back, the recorder's handler leaves this message alone and
    // DefWindowProc answers 0 instead of the subclass's 99.
    EXPECT_EQ(SendMessage(window, WM_USER + 9, 0, 0), 0);
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowsTest, WindowStateAndItsNotifications) {
    Recorder parentRecorder, childRecorder;
    HWND parent = CreateRecordingWindow(&parentRecorder, nullptr, 0, WS_VISIBLE);
    HWND child = CreateRecordingWindow(&childRecorder, parent, 5, WS_CHILD | WS_VISIBLE);

    EXPECT_TRUE(IsWindowEnabled(child));
    // EnableWindow answers whether the window was disabled before the call, not whether it
    // succeeded: false, true and true for the three calls here.
    EXPECT_FALSE(EnableWindow(child, FALSE));  // was enabled
    EXPECT_TRUE(EnableWindow(child, FALSE));   // was disabled; no change, no notification
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_TRUE(GetWindowStyle(child) & WS_DISABLED);
    EXPECT_TRUE(EnableWindow(child, TRUE));
    // Three calls but two changes, off and on again.
    EXPECT_EQ(childRecorder.Count(WM_ENABLE), 2);

    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(ShowWindow(parent, SW_HIDE));  // was visible
    EXPECT_FALSE(IsWindowVisible(child));      // hidden with its parent
    // Hiding the parent leaves the child's own style bit set; IsWindowVisible also looks at the
    // parents, so the child shows again with the parent and no call of its own.
    EXPECT_TRUE(GetWindowStyle(child) & WS_VISIBLE);
    EXPECT_FALSE(ShowWindow(parent, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_EQ(parentRecorder.Count(WM_SHOWWINDOW), 2);

    // A child's position counts from its parent, while GetWindowRect answers in screen
    // coordinates: left 100 + 10 = 110, top 200 + 20 = 220, right 110 + 30 = 140, bottom 220 + 40
    // = 260.
    ASSERT_TRUE(MoveWindow(parent, 100, 200, 300, 150, FALSE));
    ASSERT_TRUE(MoveWindow(child, 10, 20, 30, 40, FALSE));
    RECT rect;
    ASSERT_TRUE(GetWindowRect(child, &rect));
    EXPECT_EQ(rect.left, 110);
    EXPECT_EQ(rect.top, 220);
    EXPECT_EQ(rect.right, 140);
    EXPECT_EQ(rect.bottom, 260);
    ASSERT_TRUE(GetClientRect(child, &rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, 30);
    EXPECT_EQ(rect.bottom, 40);
    // Received returns a copy, so it is kept in a variable: begin, end and the iterator found must
    // all belong to the same vector.
    const auto received = childRecorder.Received();
    auto size = std::find_if(received.begin(), received.end(),
                             [](const auto& entry) { return entry.message == WM_SIZE; });
    ASSERT_NE(size, received.end());
    // This is the first WM_SIZE the child got, so it also shows that creation sent none; one from
    // there would carry 100 and 50.
    EXPECT_EQ(LOWORD(size->lParam), 30);
    EXPECT_EQ(HIWORD(size->lParam), 40);
    MoveWindow(child, 10, 20, 30, 40, FALSE);  // unchanged: no notification
    EXPECT_EQ(childRecorder.Count(WM_MOVE), 1);

    // Until the pointer is put back, RecordingProcedure would take 1234 for the address of a
    // Recorder, so no message may reach the child in between. DestroyWindow in particular has to
    // come after the restore.
    EXPECT_EQ(SetWindowLongPtr(child, GWLP_USERDATA, 1234),
              reinterpret_cast<intptr_t>(&childRecorder));
    EXPECT_EQ(GetWindowLongPtr(child, GWLP_USERDATA), 1234);
    SetWindowLongPtr(child, GWLP_USERDATA, reinterpret_cast<intptr_t>(&childRecorder));
    EXPECT_TRUE(DestroyWindow(parent));
}

TEST_F(WindowsTest, PaintComesWhenTheQueueIsEmptyUntilValidated) {
    Recorder recorder;
    HWND window = CreateRecordingWindow(&recorder);
    MSG message;
    // A new window starts with nothing to paint, and its creation messages are sent rather than
    // posted, so the queue is empty.
    EXPECT_FALSE(PeekMessage(&message, PM_REMOVE));
    EXPECT_TRUE(InvalidateRect(window, nullptr, TRUE));
    EXPECT_TRUE(GetQueueStatus(QS_ALLINPUT) & QS_PAINT);
    PostMessage(window, kPosted, 0, 0);

    ASSERT_TRUE(PeekMessage(&message, PM_REMOVE));
    EXPECT_EQ(message.message, kPosted);  // posted first
    ASSERT_TRUE(PeekMessage(&message, PM_REMOVE));
    EXPECT_EQ(message.message, WM_PAINT);
    EXPECT_EQ(message.hwnd, window);
    ASSERT_TRUE(PeekMessage(&message, PM_REMOVE));
    EXPECT_EQ(message.message, WM_PAINT);  // again: nobody validated it
    DispatchMessage(&message);             // DefWindowProc validates
    EXPECT_FALSE(IsWindowInvalid(window));
    EXPECT_FALSE(PeekMessage(&message, PM_REMOVE));

    InvalidateRect(window, nullptr, FALSE);
    ValidateRect(window, nullptr);
    EXPECT_FALSE(PeekMessage(&message, PM_REMOVE));
    // Two WM_PAINT messages were taken from the queue, but only the second was dispatched, and the
    // recorder sees just what reaches the procedure.
    EXPECT_EQ(recorder.Count(WM_PAINT), 1);
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowsTest, APaintWakesAWaitingLoop) {
    Recorder recorder;
    // Declared after the recorder, so that the loop's thread has ended before the recorder it
    // writes to is destroyed.
    LoopThread loop(&recorder);
    InvalidateRect(loop.window(), nullptr, TRUE);
    EXPECT_TRUE(WaitUntil([&] { return recorder.Count(WM_PAINT) == 1; }));
    EXPECT_FALSE(IsWindowInvalid(loop.window()));
}

TEST_F(WindowsTest, TimersTickWhileTheThreadPumpsUntilKilled) {
    Recorder recorder;
    HWND window = CreateRecordingWindow(&recorder);
    EXPECT_EQ(SetTimer(window, 7, 2, nullptr), 7u);
    EXPECT_EQ(ActiveTimerCount(window), 1);
    MSG message;
    int ticks = 0;
    // GetMessage blocks until a tick is due. Each tick counted is dispatched in the same pass, so
    // the recorder has exactly 3 when the loop ends.
    while (ticks < 3 && GetMessage(&message)) {
        if (message.message == WM_TIMER && message.wParam == 7) ++ticks;
        DispatchMessage(&message);
    }
    EXPECT_EQ(recorder.Count(WM_TIMER), 3);
    EXPECT_TRUE(KillTimer(window, 7));
    EXPECT_FALSE(KillTimer(window, 7));
    EXPECT_EQ(ActiveTimerCount(window), 0);
    // False means that 10 ms passed with nothing to handle; a tick left in the queue by KillTimer
    // would end the wait with true.
    EXPECT_FALSE(WaitMessage(10));
    EXPECT_TRUE(DestroyWindow(window));
}

std::atomic<int> timerProcedureCalls{0};
void CountingTimerProcedure(HWND, UINT message, uintptr_t id, DWORD) {
    if (message == WM_TIMER && id == 3) ++timerProcedureCalls;
}

TEST_F(WindowsTest, ATimerProcedureIsCalledInsteadOfTheWindow) {
    Recorder recorder;
    HWND window = CreateRecordingWindow(&recorder);
    // The counter is global, because a timer procedure has no parameter for the test's state, and
    // so it is reset before use.
    timerProcedureCalls = 0;
    SetTimer(window, 3, 1, &CountingTimerProcedure);
    MSG message;
    while (timerProcedureCalls < 2 && GetMessage(&message)) DispatchMessage(&message);
    EXPECT_EQ(recorder.Count(WM_TIMER), 0);
    // A posted WM_TIMER naming some other procedure calls nothing.
    PostMessage(window, WM_TIMER, 3, reinterpret_cast<LPARAM>(&PumpPending));
    KillTimer(window, 3);
    // Read after KillTimer, so that no genuine tick can raise the count while the posted message
    // is pumped.
    const int calls = timerProcedureCalls;
    PumpPending();
    EXPECT_EQ(timerProcedureCalls.load(), calls);
    EXPECT_EQ(recorder.Count(WM_TIMER), 0);
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowsTest, SettingATimerAgainRestartsIt) {
    Recorder recorder;
    HWND window = CreateRecordingWindow(&recorder);
    SetTimer(window, 1, 60000, nullptr);
    SetTimer(window, 1, 2, nullptr);  // the minute is forgotten
    // The same window and id name the same timer, so the second call replaces the first instead of
    // adding one.
    EXPECT_EQ(ActiveTimerCount(window), 1);
    // The tick is due after 2 ms; if the first period still held, this wait would run out after 5
    // seconds.
    EXPECT_TRUE(WaitMessage(5000));
    MSG message;
    ASSERT_TRUE(PeekMessage(&message, PM_REMOVE));
    EXPECT_EQ(message.message, WM_TIMER);

    SetTimer(window, 1, 60000, nullptr);  // and back: nothing comes soon
    // 20 ms is ten of the former 2 ms periods, so a timer still running at that pace would end the
    // wait.
    EXPECT_FALSE(WaitMessage(20));
    EXPECT_TRUE(DestroyWindow(window));
}

// At most one WM_TIMER of a timer waits in the queue, and KillTimer removes it.
TEST_F(WindowsTest, ATimerQueuesOneTickAndKillTimerTakesItBack) {
    Recorder recorder;
    HWND window = CreateRecordingWindow(&recorder);
    SetTimer(window, 1, 1, nullptr);
    Sleep(5);
    MSG message;
    // Looking without removing leaves the tick in the queue, ahead of the message posted below.
    // That is why WM_TIMER is taken first although other messages normally go before timers.
    ASSERT_TRUE(PeekMessage(&message, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_TIMER);
    Sleep(5);
    PostMessage(window, kPosted, 0, 0);
    ASSERT_TRUE(PeekMessage(&message, PM_REMOVE));
    EXPECT_EQ(message.message, WM_TIMER);
    // Stopped before the next look at the queue, since a running 1 ms timer could add a fresh tick
    // and hide whether an old one had piled up.
    KillTimer(window, 1);
    ASSERT_TRUE(PeekMessage(&message, PM_REMOVE));
    EXPECT_EQ(message.message, kPosted);  // no second tick was queued
    EXPECT_FALSE(PeekMessage(&message, PM_REMOVE));

    SetTimer(window, 2, 1, nullptr);
    Sleep(5);
    // Makes sure that a tick is really waiting, so the empty queue afterwards is KillTimer's
    // doing.
    ASSERT_TRUE(PeekMessage(&message, PM_NOREMOVE));
    KillTimer(window, 2);
    EXPECT_FALSE(PeekMessage(&message, PM_REMOVE));
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowsTest, TimersDieWithTheirWindow) {
    Recorder recorder;
    HWND window = CreateRecordingWindow(&recorder);
    SetTimer(window, 1, 1, nullptr);
    SetTimer(window, 2, 1, nullptr);
    EXPECT_EQ(ActiveTimerCount(window), 2);
    // Both timers come due before the window goes, so the last check also covers ticks that were
    // pending at its destruction.
    Sleep(3);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_EQ(ActiveTimerCount(window), 0);
    EXPECT_FALSE(KillTimer(window, 1));
    // A timer cannot be set on a destroyed window; 0 is the failure answer, where success gives
    // the id.
    EXPECT_EQ(SetTimer(window, 1, 1, nullptr), 0u);
    MSG message;
    EXPECT_FALSE(PeekMessage(&message, PM_REMOVE));
}

// A timer set from another thread wakes the owner's waiting loop and ticks there.
TEST_F(WindowsTest, ATimerOfAnotherThreadsWindowTicksOnThatThread) {
    Recorder recorder;
    LoopThread loop(&recorder);
    SetTimer(loop.window(), 4, 2, nullptr);
    // At least 2 rather than exactly 2, because the loop goes on ticking while this thread polls.
    EXPECT_TRUE(WaitUntil([&] { return recorder.Count(WM_TIMER) >= 2; }));
    KillTimer(loop.window(), 4);
    for (const auto& entry : recorder.Received()) {
        if (entry.message == WM_TIMER) {
            // Record notes the thread it runs on, so this is the thread that executed the window
            // procedure, not the one that set the timer.
            EXPECT_EQ(entry.threadId, loop.threadId());
        }
    }
}

}  // namespace
