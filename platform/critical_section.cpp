// The contended paths of the critical section: a three-state futex lock. A thread that finds
// the section held marks it "held with waiters" (2) before sleeping, so the holder's leave knows
// to wake one sleeper; a woken thread takes the section in state 2, since others may still sleep.
#include "platform/critical_section.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
              "the futex word is the atomic itself");

namespace {

constexpr int kSpins = 100;

int* FutexWord(CriticalSection* section) { return reinterpret_cast<int*>(&section->state); }

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

namespace detail {

void EnterContended(CriticalSection* section) {
    // Short holds are the rule: a brief spin usually beats a trip through the kernel.
    for (int spin = 0; spin < kSpins; ++spin) {
        CpuRelax();
        int state = section->state.load(std::memory_order_relaxed);
        if (state == 0 && section->state.compare_exchange_weak(state, 1, std::memory_order_acquire,
                                                               std::memory_order_relaxed)) {
            return;
        }
        if (state == 2) break;  // others already sleep; join them rather than burn time
    }
    // Raw syscall on purpose: futex waits are not cancellation points, so a forced stop never
    // unwinds out of a lock wait.
    while (section->state.exchange(2, std::memory_order_acquire) != 0) {
        syscall(SYS_futex, FutexWord(section), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
    }
}

void WakeWaiter(CriticalSection* section) {
    syscall(SYS_futex, FutexWord(section), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace detail

void InitializeCriticalSection(CriticalSection* section) {
    section->state.store(0, std::memory_order_relaxed);
    GLM_SECTION_HOOK(__tsan_mutex_create(section, 0));
}

void DeleteCriticalSection(CriticalSection* section) {
    GLM_SECTION_HOOK(__tsan_mutex_destroy(section, 0));
    section->state.store(0, std::memory_order_relaxed);
}

}  // namespace platform
