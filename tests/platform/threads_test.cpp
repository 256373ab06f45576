// Threads: start, wait, exit codes, ExitThread's unwinding, forced stops at waiting points,
// handle ownership and the processor count.
#include <sched.h>

#include <atomic>
#include <chrono>
#include <set>
#include <vector>

#include "gtest/gtest.h"
#include "platform/thread.h"
#include "tests/platform/platform_test_util.h"

namespace {

using namespace platform;
using platformtest::TestThread;
using platformtest::WaitUntil;

// Counts its destructions, to see which frames a thread's end unwound.
struct Unwound {
    // The counter belongs to the test and must outlive the thread, so each test declares it before
    // its TestThread, whose destructor waits for the thread.
    std::atomic<int>* count;
    ~Unwound() { count->fetch_add(1); }
};

class ThreadsTest : public platformtest::PlatformTest {};

TEST_F(ThreadsTest, RunsAtOnceAndReportsItsExitCode) {
    std::atomic<bool> release{false};
    std::atomic<DWORD> seenId{0};
    TestThread thread([&]() -> DWORD {
        seenId = GetCurrentThreadId();
        while (!release) Sleep(1);
        return 42;
    });
    ASSERT_NE(thread.handle(), nullptr);
    EXPECT_NE(thread.id(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return seenId.load() != 0; }));  // started without a call
    EXPECT_EQ(seenId.load(), thread.id());

    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread.handle(), &code));
    // The thread stays in its loop until release is set, so the unfinished code and both timeouts
    // are certain here; a timeout of 5 waits a little, 0 only polls.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForThread(thread.handle(), 5), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForThread(thread.handle(), 0), WAIT_TIMEOUT);

    release = true;
    EXPECT_EQ(thread.Join(), 42u);
    EXPECT_EQ(WaitForThread(thread.handle(), 0), WAIT_OBJECT_0);
}

TEST_F(ThreadsTest, ExitThreadUnwindsAndEndsWithItsCode) {
    std::atomic<int> unwound{0};
    std::atomic<bool> afterExit{false};
    TestThread thread([&]() -> DWORD {
        // outer lives in the thread body's frame and inner in the nested lambda's, so a count of 2
        // shows that the unwinding passed through both, not just through the frame that called
        // ExitThread.
        Unwound outer{&unwound};
        [&] {
            Unwound inner{&unwound};
            ExitThread(7);
        }();
        // Runs only if ExitThread returned or its unwinding stopped at the nested lambda; the 1
        // below differs from 7, so such an end would show in the exit code too.
        afterExit = true;
        return 1;
    });
    EXPECT_EQ(thread.Join(), 7u);
    EXPECT_EQ(unwound.load(), 2);
    EXPECT_FALSE(afterExit.load());
}

TEST_F(ThreadsTest, ClosingTheHandleOfARunningThreadIsSafe) {
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    struct Shared {
        std::atomic<bool>* release;
        std::atomic<bool>* finished;
    } shared{&release, &finished};
    // A bare CreateThread, since TestThread would keep the handle open until the thread's end. The
    // lambda has to convert to a plain function pointer, so its state comes in through arg.
    HANDLE thread = CreateThread(
        [](void* arg) -> DWORD {
            auto* shared = static_cast<Shared*>(arg);
            while (!*shared->release) Sleep(1);
            *shared->finished = true;
            return 0;
        },
        &shared, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(OpenThreadHandleCount(), 1);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(OpenThreadHandleCount(), 0);
    EXPECT_EQ(ThreadObjectCount(), 1);  // the running thread keeps its record
    release = true;
    // The flags and shared live in this stack frame; storing finished is the thread's last access
    // to them, so the test may return once it is seen. TearDown then polls until the record is
    // gone.
    EXPECT_TRUE(WaitUntil([&] { return finished.load(); }));
}

TEST_F(ThreadsTest, ManyShortThreadsLeaveNothingBehind) {
    std::atomic<int> ran{0};
    for (int i = 0; i < 200; ++i) {
        HANDLE thread = CreateThread(
            [](void* arg) -> DWORD {
                static_cast<std::atomic<int>*>(arg)->fetch_add(1);
                return 0;
            },
            &ran, nullptr);
        ASSERT_NE(thread, nullptr);
        if (i % 2 == 0) WaitForThread(thread, INFINITE);  // half closed before they end
        CloseHandle(thread);
    }
    // Nobody waited for the 100 threads of odd i, and ran must not go out of scope while one of
    // them may still add to it.
    EXPECT_TRUE(WaitUntil([&] { return ran.load() == 200; }));
}

// A forced stop acts at each kind of waiting point and unwinds the thread's frames.
TEST_F(ThreadsTest, TerminateStopsAThreadAtItsWaitingPoint) {
    // Keeps other alive through all three cases, so that waiting for it cannot end by itself.
    std::atomic<bool> blocker{false};
    TestThread other([&]() -> DWORD {
        while (!blocker) Sleep(1);
        return 0;
    });
    struct Case {
        const char* name;
        std::function<void()> wait;
    };
    const Case cases[] = {
        {"Sleep(INFINITE)", [] { Sleep(INFINITE); }},
        {"Sleep loop", [] { for (;;) Sleep(1); }},
        {"WaitForThread", [&] { WaitForThread(other.handle(), INFINITE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> unwound{0};
        std::atomic<bool> waiting{false};
        std::atomic<bool> returned{false};
        TestThread thread([&]() -> DWORD {
            Unwound guard{&unwound};
            waiting = true;
            c.wait();
            returned = true;
            return 0;
        });
        ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
        Sleep(2);  // let it reach the wait
        EXPECT_TRUE(TerminateThread(thread.handle(), 255));
        // TerminateThread returns only once the thread has ended.
        EXPECT_EQ(WaitForThread(thread.handle(), 0), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread.handle(), &code));
        EXPECT_EQ(code, 255u);
        EXPECT_EQ(unwound.load(), 1);
        // A stop that merely cut the wait short would let the body run on, set returned and end
        // with 0 instead of 255.
        EXPECT_FALSE(returned.load());
        EXPECT_FALSE(TerminateThread(thread.handle(), 1));  // already ended
    }
    blocker = true;
    EXPECT_FALSE(TerminateThread(nullptr, 1));
    EXPECT_EQ(WaitForThread(nullptr, 0), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(nullptr));
}

TEST_F(ThreadsTest, TerminateOnItsOwnHandleEndsTheCaller) {
    // The thread may be running before its handle is known here, so it waits until the test hands
    // the handle over.
    std::atomic<HANDLE> self{nullptr};
    std::atomic<int> unwound{0};
    TestThread thread([&]() -> DWORD {
        Unwound guard{&unwound};
        while (!self.load()) Sleep(1);
        TerminateThread(self.load(), 9);
        return 1;
    });
    self = thread.handle();
    EXPECT_EQ(thread.Join(), 9u);
    EXPECT_EQ(unwound.load(), 1);
}

TEST_F(ThreadsTest, ThreadIdsAreSmallUniqueAndNeverZero) {
    constexpr int kThreads = 16;
    std::vector<std::unique_ptr<TestThread>> threads;
    // Sized once, because atomics cannot be moved when a vector grows; each thread writes only the
    // element of its own index.
    std::vector<std::atomic<DWORD>> seen(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.push_back(std::make_unique<TestThread>([&seen, i]() -> DWORD {
            seen[i] = GetCurrentThreadId();
            return GetCurrentThreadId() == seen[i] ? 0 : 1;  // stable within the thread
        }));
    }
    // Starting with the test's own id, 16 threads make 17 different ids; a single duplicate would
    // leave 16.
    std::set<DWORD> ids{GetCurrentThreadId()};
    for (int i = 0; i < kThreads; ++i) {
        // Every thread is joined here because seen, declared after threads, is destroyed before
        // them.
        EXPECT_EQ(threads[i]->Join(), 0u);
        EXPECT_EQ(seen[i].load(), threads[i]->id());
        ids.insert(seen[i].load());
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads + 1));
    EXPECT_EQ(ids.count(0), 0u);
    EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
}

TEST(ProcessorCountTest, FollowsTheAffinityMaskUnlessOverridden) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    const int affinity = CPU_COUNT(&set);
    EXPECT_EQ(GetProcessorCount(), affinity);
    EXPECT_GE(GetProcessorCount(), 1);

    for (int count : {1, 2, 4, 32, 64}) {
        SetProcessorCountOverride(count);
        EXPECT_EQ(GetProcessorCount(), count);
    }
    SetProcessorCountOverride(0);
    EXPECT_EQ(GetProcessorCount(), affinity);
    // The 3 gives the negative value something to remove; otherwise the affinity count would come
    // out even if -1 were ignored. The setting outlasts the test, so it must end cleared.
    SetProcessorCountOverride(3);
    SetProcessorCountOverride(-1);
    EXPECT_EQ(GetProcessorCount(), affinity);
}

TEST(SleepTest, SleepsAtLeastTheTimeAskedAndZeroYields) {
    const auto start = std::chrono::steady_clock::now();
    Sleep(5);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
    Sleep(0);
    // Tick counts are unsigned, so the difference below stays right even if the counter wraps
    // during the sleep.
    const DWORD before = GetTickCount();
    Sleep(3);
    EXPECT_GE(GetTickCount() - before, 3u);
}

}  // namespace
