// Messages between threads: sends answered by the window's own thread, nested and crossing
// sends that must not deadlock, sent before posted, senders released when their target goes
// away, and forced stops of threads that wait for messages.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/window.h"
#include "tests/platform/platform_test_util.h"

namespace {

using namespace platform;
using platformtest::CreateRecordingWindow;
using platformtest::LoopThread;
using platformtest::Recorder;
using platformtest::TestThread;
using platformtest::WaitUntil;

// Exercises windows and message queues across threads, where a window's messages are handled by
// the thread that created it. Recorders log what reaches a window and may supply the answer;
// LoopThread gives a window with a running loop, while TestThread bodies handle messages by hand.
// Threads hand each other window handles and progress through atomics, and WaitUntil on those
// fixes the order of events before a send, a stop or a check. Results come back as thread exit
// codes, read by Join, so a nonzero code often names the step that failed.
constexpr UINT kAsk = WM_USER + 1;
// Distinct numbers from WM_USER up stay clear of system messages such as WM_CREATE, so a recorder
// can count them apart.
constexpr UINT kAskBack = WM_USER + 2;
constexpr UINT kPosted = WM_USER + 3;

class MessagingTest : public platformtest::PlatformTest {};

// Waits (without handling anything) until a message sent by another thread waits in the
// calling thread's queue.
bool SentMessageArrives() {
    // Only looks at the queue status. Fetching with GetMessage or PeekMessage would answer the
    // send, and the callers need it still pending.
    return WaitUntil([] { return (GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE) != 0; });
}

TEST_F(MessagingTest, SameThreadSendIsADirectCall) {
    Recorder recorder;
    recorder.handler = [](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == kAsk) return static_cast<LRESULT>(wParam + 1);
        return std::nullopt;
    };
    HWND window = CreateRecordingWindow(&recorder);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendMessage(window, kAsk, 41, 0), 42);  // no message loop runs here
    EXPECT_EQ(recorder.Received().back().threadId, GetCurrentThreadId());
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(MessagingTest, AWorkerGetsTheAnswerOfTheWindowsThread) {
    Recorder recorder;
    recorder.handler = [](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
        // The pointer leads to a local on the worker's stack, which stays valid because the worker
        // is blocked in SendMessage until this handler returns.
        if (message != kAsk) return std::nullopt;
        *reinterpret_cast<int*>(lParam) = 5;  // the sender's memory, while it waits
        return static_cast<LRESULT>(wParam * 2);
    };
    // Declared after the recorder and so destroyed before it, which keeps the pointer it holds
    // valid.
    LoopThread loop(&recorder);
    TestThread worker([&]() -> DWORD {
        int written = 0;
        const LRESULT answer = SendMessage(loop.window(), kAsk, 21, reinterpret_cast<LPARAM>(&written));
        return answer == 42 && written == 5 ? 0 : 1;
    });
    EXPECT_EQ(worker.Join(), 0u);
    const auto received = recorder.Received();
    ASSERT_EQ(received.back().message, kAsk);
    EXPECT_EQ(received.back().threadId, loop.threadId());
}

// The window's thread sends back to the worker's window while the worker waits for it.
TEST_F(MessagingTest, TheWindowsThreadCanSendBackToAWaitingSender) {
    Recorder workerRecorder;
    workerRecorder.handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == kAskBack) return 7;
        return std::nullopt;
    };
    std::atomic<HWND> workerWindow{nullptr};
    Recorder loopRecorder;
    loopRecorder.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != kAsk) return std::nullopt;
        // Runs while the worker is still inside its own SendMessage. The worker has no loop, so
        // its wait must answer this nested send; that gives 7, and 100 + 7 = 107 travels back as
        // the outer answer.
        return 100 + SendMessage(workerWindow.load(), kAskBack, 0, 0);
    };
    LoopThread loop(&loopRecorder);
    TestThread worker([&]() -> DWORD {
        HWND own = CreateRecordingWindow(&workerRecorder);
        // Must be stored before the send below, because the handler on the loop's thread loads it
        // to know where to send back.
        workerWindow = own;
        const LRESULT answer = SendMessage(loop.window(), kAsk, 0, 0);
        DestroyWindow(own);
        return static_cast<DWORD>(answer);
    });
    EXPECT_EQ(worker.Join(), 107u);
    EXPECT_EQ(workerRecorder.Count(kAskBack), 1);
    EXPECT_EQ(workerRecorder.Received().back().threadId, worker.id());
}

// Two threads that each send to the other's window at the same moment both get answers.
TEST_F(MessagingTest, CrossingSendsDoNotDeadlock) {
    constexpr int kRounds = 50;
    std::atomic<HWND> windows[2] = {nullptr, nullptr};
    std::atomic<int> arrived{0};
    Recorder recorders[2];
    for (int side = 0; side < 2; ++side) {
        recorders[side].handler = [side](HWND, UINT message, WPARAM wParam,
                                         LPARAM) -> std::optional<LRESULT> {
            if (message != kAsk) return std::nullopt;
            // The answer names both the round and the side that replied: side 1 answering round 3
            // gives 3 * 10 + 1 = 31, so a mixed-up or stale reply is noticed.
            return static_cast<LRESULT>(wParam * 10 + side);
        };
    }
    auto body = [&](int side) -> DWORD {
        HWND own = CreateRecordingWindow(&recorders[side]);
        windows[side] = own;
        // A send to a null handle returns 0 at once, so neither side may start before the other's
        // window exists.
        WaitUntil([&] { return windows[1 - side].load() != nullptr; });
        DWORD wrong = 0;
        // The shared count works as a barrier: round 0 starts at 2 arrivals and round 1 at 4, so
        // neither side can run a round ahead of the other.
        for (int round = 0; round < kRounds; ++round) {
            // Both sides start their send together; waiting answers the other side's sends.
            arrived.fetch_add(1);
            while (arrived.load() < 2 * (round + 1)) WaitMessage(1);
            const LRESULT answer = SendMessage(windows[1 - side].load(), kAsk, round, 0);
            // The count of wrong answers becomes the exit code, so joining with 0 means all 50
            // were right.
            wrong += answer != round * 10 + (1 - side);
        }
        // Stay until the other side is done sending to this window.
        arrived.fetch_add(1);
        while (arrived.load() < 2 * kRounds + 2) WaitMessage(1);
        // Reached at 2 * 50 + 2 = 102 arrivals. Destroying the window earlier could release the
        // other side's last send with 0 instead of its answer.
        DestroyWindow(own);
        return wrong;
    };
    TestThread a([&] { return body(0); });
    TestThread b([&] { return body(1); });
    EXPECT_EQ(a.Join(), 0u);
    EXPECT_EQ(b.Join(), 0u);
    EXPECT_EQ(recorders[0].Count(kAsk), kRounds);
    EXPECT_EQ(recorders[1].Count(kAsk), kRounds);
}

// A message sent while another was posted earlier is handled first; a sender's wait answers
// only sent messages, not posted ones.
TEST_F(MessagingTest, SentMessagesAreHandledBeforePostedOnes) {
    Recorder recorder;
    std::atomic<HWND> window{nullptr};
    TestThread target([&]() -> DWORD {
        HWND own = CreateRecordingWindow(&recorder);
        PostMessage(own, kPosted, 0, 0);
        // Published only after the post, so the test thread's send is sure to come later than the
        // posted message it has to overtake.
        window = own;
        // Without this wait GetMessage could return the posted message before the send had
        // arrived, and the order would prove nothing.
        if (!SentMessageArrives()) return 1;
        MSG message;
        if (!GetMessage(&message)) return 2;  // answers the sent message, returns the posted
        if (message.message != kPosted || message.hwnd != own) return 3;
        DispatchMessage(&message);
        DestroyWindow(own);
        return 0;
    });
    ASSERT_TRUE(WaitUntil([&] { return window.load() != nullptr; }));
    SendMessage(window.load(), kAsk, 0, 0);
    EXPECT_EQ(target.Join(), 0u);
    const auto messages = recorder.Messages();
    // Guards the indexing below; destroying the window may add further messages after these three.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0], WM_CREATE);
    EXPECT_EQ(messages[1], kAsk);
    EXPECT_EQ(messages[2], kPosted);
}

TEST_F(MessagingTest, AWaitingSenderLeavesPostedMessagesAlone) {
    Recorder ownRecorder;
    HWND own = CreateRecordingWindow(&ownRecorder);
    Recorder loopRecorder;
    loopRecorder.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != kAsk) return std::nullopt;
        // Posted ahead of the nested send, so it is already queued when the waiting test thread
        // wakes to answer kAskBack. Handling it there would show up in the recorder's count.
        PostMessage(own, kPosted, 0, 0);
        SendMessage(own, kAskBack, 0, 0);
        return 1;
    };
    LoopThread loop(&loopRecorder);
    EXPECT_EQ(SendMessage(loop.window(), kAsk, 0, 0), 1);
    EXPECT_EQ(ownRecorder.Count(kAskBack), 1);
    EXPECT_EQ(ownRecorder.Count(kPosted), 0);  // still queued
    MSG message;
    // Takes the message off the queue without dispatching it, which shows that the wait neither
    // handled nor dropped it.
    ASSERT_TRUE(PeekMessage(&message, PM_REMOVE));
    EXPECT_EQ(message.message, kPosted);
    EXPECT_TRUE(DestroyWindow(own));
}

TEST_F(MessagingTest, PostedMessagesKeepTheirOrderAndQuitComesLast) {
    Recorder recorder;
    HWND window = CreateRecordingWindow(&recorder);
    EXPECT_TRUE(PostMessage(window, kPosted, 1, 0));
    EXPECT_TRUE(PostThreadMessage(GetCurrentThreadId(), kPosted, 2, 0));
    EXPECT_TRUE(PostMessage(nullptr, kPosted, 3, 0));
    // Quit is requested before the fourth post yet is delivered after it: the queue yields 1, 2,
    // 3, 4 and then WM_QUIT carrying 9.
    PostQuitMessage(9);
    EXPECT_TRUE(PostMessage(window, kPosted, 4, 0));

    // A null window marks messages addressed to the thread. Posting to a null handle does the same
    // as posting to the calling thread, so 2 and 3 share one queue with the window's messages.
    const struct {
        HWND hwnd;
        WPARAM wParam;
    } expected[] = {{window, 1}, {nullptr, 2}, {nullptr, 3}, {window, 4}};
    MSG message;
    for (const auto& e : expected) {
        ASSERT_TRUE(GetMessage(&message));
        EXPECT_EQ(message.message, kPosted);
        EXPECT_EQ(message.hwnd, e.hwnd);
        EXPECT_EQ(message.wParam, e.wParam);
    }
    // GetMessage returns false for quit but still fills in the message. The quit is used up by
    // this, so the peek afterwards finds nothing.
    EXPECT_FALSE(GetMessage(&message));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 9u);
    EXPECT_FALSE(PeekMessage(&message, PM_REMOVE));
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(PostThreadMessage(0xFFFFFFF0u, kPosted, 0, 0));  // no such thread
}

TEST_F(MessagingTest, StaleAndInventedHandlesAreAnsweredLikeNoWindow) {
    Recorder recorder;
    HWND window = CreateRecordingWindow(&recorder);
    ASSERT_TRUE(DestroyWindow(window));
    // Covers a handle that was valid once, a value no window was given, and null.
    for (HWND handle : {window, reinterpret_cast<HWND>(0x1234), static_cast<HWND>(nullptr)}) {
        EXPECT_FALSE(IsWindow(handle));
        EXPECT_EQ(SendMessage(handle, kAsk, 0, 0), 0);
        // Null is left out because posting to it succeeds and queues a message for the calling
        // thread, which would also upset the empty-queue check at the end.
        if (handle) {
            EXPECT_FALSE(PostMessage(handle, kPosted, 0, 0));
        }
        EXPECT_EQ(GetWindowLongPtr(handle, GWLP_USERDATA), 0);
        EXPECT_FALSE(DestroyWindow(handle));
        EXPECT_EQ(GetWindowThreadId(handle), 0u);
    }
    MSG message;
    EXPECT_FALSE(PeekMessage(&message, PM_REMOVE));
}

// A sender waiting for a window that goes away before answering gets 0 and goes on.
TEST_F(MessagingTest, ASenderIsReleasedWhenItsTargetGoesAway) {
    // The target ends in three ways with the send still unanswered: it destroys the window,
    // returns while the window exists, or is stopped from outside.
    enum class End { destroyWindow, returnFromThread, forcedStop };
    for (End end : {End::destroyWindow, End::returnFromThread, End::forcedStop}) {
        SCOPED_TRACE(static_cast<int>(end));
        Recorder recorder;
        recorder.handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // Never meant to run here: an answer of 5 would tell a handled message from the 0 a
            // released sender gets.
            if (message == kAsk) return 5;
            return std::nullopt;
        };
        std::atomic<HWND> window{nullptr};
        std::atomic<bool> queued{false};
        TestThread target([&]() -> DWORD {
            HWND own = CreateRecordingWindow(&recorder);
            window = own;
            if (!SentMessageArrives()) return 1;
            // From here the send is known to be pending, and the target calls nothing that fetches
            // messages before it ends.
            queued = true;
            if (end == End::destroyWindow) DestroyWindow(own);
            // Keeps the thread alive and its queue unserved until TerminateThread ends it with
            // code 3.
            if (end == End::forcedStop) Sleep(INFINITE);
            return 0;
        });
        ASSERT_TRUE(WaitUntil([&] { return window.load() != nullptr; }));
        TestThread sender([&]() -> DWORD {
            return static_cast<DWORD>(SendMessage(window.load(), kAsk, 0, 0));
        });
        ASSERT_TRUE(WaitUntil([&] { return queued.load(); }));
        if (end == End::forcedStop) {
            EXPECT_TRUE(TerminateThread(target.handle(), 3));
        }
        EXPECT_EQ(sender.Join(), 0u);
        EXPECT_EQ(recorder.Count(kAsk), 0);
        EXPECT_EQ(target.Join(), end == End::forcedStop ? 3u : 0u);
        EXPECT_FALSE(IsWindow(window.load()));
    }
}

// A forced stop ends a thread blocked in its message loop; its windows are forgotten and its
// queue no longer takes messages.
TEST_F(MessagingTest, ForcedStopOfAThreadInGetMessage) {
    std::atomic<int> unwound{0};
    std::atomic<HWND> window{nullptr};
    Recorder recorder;
    TestThread thread([&]() -> DWORD {
        // Counts the unwinding of the thread's stack. No quit is posted, so the loop has no normal
        // way out, and a count of 1 shows that the forced stop runs destructors.
        struct Guard {
            std::atomic<int>* count;
            ~Guard() { count->fetch_add(1); }
        } guard{&unwound};
        HWND own = CreateRecordingWindow(&recorder);
        CreateRecordingWindow(&recorder, own, 1);  // a child
        // Stored after both windows exist, so the live count of 2 is settled by the time the test
        // thread sees the handle.
        window = own;
        MSG message;
        while (GetMessage(&message)) DispatchMessage(&message);
        return 0;
    });
    ASSERT_TRUE(WaitUntil([&] { return window.load() != nullptr; }));
    EXPECT_EQ(LiveWindowCount(), 2);
    EXPECT_TRUE(PostMessage(window.load(), kPosted, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count(kPosted) == 1; }));  // the loop runs
    EXPECT_TRUE(TerminateThread(thread.handle(), 77));
    EXPECT_EQ(thread.Join(), 77u);
    EXPECT_EQ(unwound.load(), 1);
    EXPECT_EQ(LiveWindowCount(), 0);
    EXPECT_FALSE(PostMessage(window.load(), kPosted, 0, 0));
    EXPECT_FALSE(PostThreadMessage(thread.id(), kPosted, 0, 0));
    EXPECT_EQ(recorder.Count(WM_DESTROY), 0);  // forgotten, not destroyed
}

// A sender stopped while it waits withdraws its message: the target never sees it.
TEST_F(MessagingTest, ForcedStopOfAWaitingSenderWithdrawsItsMessage) {
    Recorder recorder;
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> queued{false};
    std::atomic<bool> senderStopped{false};
    TestThread target([&]() -> DWORD {
        HWND own = CreateRecordingWindow(&recorder);
        window = own;
        if (!SentMessageArrives()) return 1;
        queued = true;
        WaitUntil([&] { return senderStopped.load(); });
        // Read before the queue is pumped, since pumping would answer a leftover send and hide it.
        const DWORD left = GetQueueStatus(QS_SENDMESSAGE);
        // Pumping gives a message that was not withdrawn the chance to reach the recorder, where
        // the final count of 0 would catch it.
        MSG message;
        while (PeekMessage(&message, PM_REMOVE)) DispatchMessage(&message);
        DestroyWindow(own);
        return left == 0 ? 0 : 2;
    });
    ASSERT_TRUE(WaitUntil([&] { return window.load() != nullptr; }));
    std::atomic<int> unwound{0};
    TestThread sender([&]() -> DWORD {
        struct Guard {
            std::atomic<int>* count;
            ~Guard() { count->fetch_add(1); }
        } guard{&unwound};
        SendMessage(window.load(), kAsk, 0, 0);
        return 0;
    });
    ASSERT_TRUE(WaitUntil([&] { return queued.load(); }));
    EXPECT_TRUE(TerminateThread(sender.handle(), 4));
    // Set before the sender is joined, so the target's check requires the message to be gone as
    // soon as TerminateThread has returned.
    senderStopped = true;
    EXPECT_EQ(sender.Join(), 4u);
    EXPECT_EQ(unwound.load(), 1);
    EXPECT_EQ(target.Join(), 0u);
    EXPECT_EQ(recorder.Count(kAsk), 0);
}

TEST_F(MessagingTest, DestroyWindowFromAnotherThreadIsDoneByTheOwner) {
    Recorder recorder;
    LoopThread loop(&recorder);
    HWND window = loop.window();
    EXPECT_EQ(GetWindowThreadId(window), loop.threadId());
    // The call waits for the owner: the handle is dead and both closing messages are recorded when
    // it returns, so the checks below need no WaitUntil.
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));
    const auto received = recorder.Received();
    ASSERT_GE(received.size(), 3u);
    // WM_DESTROY comes next to last and WM_NCDESTROY last; the size check keeps the index valid.
    EXPECT_EQ(received[received.size() - 2].message, WM_DESTROY);
    EXPECT_EQ(received[received.size() - 2].threadId, loop.threadId());
    EXPECT_EQ(received.back().message, WM_NCDESTROY);
}

// A window of a thread the layer did not start is forgotten when that thread ends.
TEST_F(MessagingTest, WindowsDieWithAnyThread) {
    Recorder recorder;
    HWND window = nullptr;
    // A bare std::thread, so the cleanup must hang on the thread's end and not on the layer's own
    // start routine. The join also makes the plain window variable readable here.
    std::thread plain([&] { window = CreateRecordingWindow(&recorder); });
    plain.join();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(LiveWindowCount(), 0);
}

TEST_F(MessagingTest, StateChangesFromAnotherThreadArePostedToTheOwner) {
    Recorder recorder;
    LoopThread loop(&recorder);
    HWND window = loop.window();
    // EnableWindow returns whether the window was disabled before, hence false for one that was
    // enabled.
    EXPECT_FALSE(EnableWindow(window, FALSE));  // takes effect at once, without waiting
    EXPECT_FALSE(IsWindowEnabled(window));
    // The state has already changed, but WM_ENABLE is only posted and arrives when the owner's
    // loop gets to it, so the count has to be waited for.
    EXPECT_TRUE(WaitUntil([&] { return recorder.Count(WM_ENABLE) == 1; }));
    const auto received = recorder.Received();
    EXPECT_EQ(received.back().wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(received.back().threadId, loop.threadId());
}

}  // namespace
