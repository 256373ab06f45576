// Critical sections: mutual exclusion under heavy contention, try-enter, and that a waiter that
// went to sleep in the kernel is woken when the holder leaves.
#include <atomic>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "platform/critical_section.h"
#include "tests/platform/platform_test_util.h"

namespace {

using namespace platform;
using platformtest::TestThread;
using platformtest::WaitUntil;

class LocksTest : public platformtest::PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        InitializeCriticalSection(&section_);
    }
    void TearDown() override {
        DeleteCriticalSection(&section_);
        PlatformTest::TearDown();
    }
    CriticalSection section_;
};

// A plain counter stays exact, and no two threads are ever inside at once, whether the holds
// are empty or long enough for waiters to spin out and sleep.
TEST_F(LocksTest, ExcludesUnderHeavyContention) {
    struct Case {
        const char* name;
        int threads;
        int rounds;
        bool yieldInside;
    };
    const Case cases[] = {
        {"short holds", 8, 100000, false},
        {"holds that yield", 6, 3000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long counter = 0;
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        std::atomic<bool> go{false};
        std::vector<std::unique_ptr<TestThread>> threads;
        for (int t = 0; t < c.threads; ++t) {
            threads.push_back(std::make_unique<TestThread>([&]() -> DWORD {
                while (!go) Sleep(0);
                for (int i = 0; i < c.rounds; ++i) {
                    EnterCriticalSection(&section_);
                    if (inside.fetch_add(1, std::memory_order_relaxed) != 0) ++overlaps;
                    ++counter;
                    if (c.yieldInside) Sleep(0);
                    inside.fetch_sub(1, std::memory_order_relaxed);
                    LeaveCriticalSection(&section_);
                }
                return 0;
            }));
        }
        go = true;
        for (auto& thread : threads) EXPECT_EQ(thread->Join(), 0u);
        EXPECT_EQ(counter, static_cast<long>(c.threads) * c.rounds);
        EXPECT_EQ(overlaps.load(), 0);
        EXPECT_EQ(section_.state.load(), 0);  // free again, no waiter marker left
    }
}

TEST_F(LocksTest, TryEnterTakesOnlyAFreeSection) {
    EXPECT_TRUE(TryEnterCriticalSection(&section_));
    TestThread other([&]() -> DWORD { return TryEnterCriticalSection(&section_) ? 1 : 0; });
    EXPECT_EQ(other.Join(), 0u);
    LeaveCriticalSection(&section_);
    TestThread again([&]() -> DWORD {
        if (!TryEnterCriticalSection(&section_)) return 1;
        LeaveCriticalSection(&section_);
        return 0;
    });
    EXPECT_EQ(again.Join(), 0u);
}

// The waiter marks the section before it sleeps; the holder's leave must wake it.
TEST_F(LocksTest, ASleepingWaiterIsWokenByLeave) {
    for (int round = 0; round < 20; ++round) {
        EnterCriticalSection(&section_);
        std::atomic<bool> entered{false};
        TestThread waiter([&]() -> DWORD {
            EnterCriticalSection(&section_);
            entered = true;
            LeaveCriticalSection(&section_);
            return 0;
        });
        ASSERT_TRUE(WaitUntil([&] { return section_.state.load() == 2; }));
        EXPECT_FALSE(entered.load());
        LeaveCriticalSection(&section_);
        EXPECT_EQ(waiter.Join(), 0u);
        EXPECT_TRUE(entered.load());
    }
}

}  // namespace
