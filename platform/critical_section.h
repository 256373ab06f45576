// Critical sections: short-held mutual exclusion for one process.
//
// Not recursive: a thread must not enter a section it already holds. Uncontended entry and
// leave cost one atomic operation each (inline here); a contended enter spins briefly, then
// sleeps in the kernel (a private futex) until the holder leaves. Waiting for a section is not
// a waiting point for a forced stop (TerminateThread).
#pragma once

#include <atomic>

#include "platform/types.h"

namespace platform {

struct CriticalSection {
    std::atomic<int> state{0};  // 0 free, 1 held, 2 held with waiters
};

namespace detail {
// The contended halves, out of line.
void EnterContended(CriticalSection* section);
void WakeWaiter(CriticalSection* section);
}  // namespace detail

void InitializeCriticalSection(CriticalSection* section);
// The section must be free; it may be initialised again afterwards.
void DeleteCriticalSection(CriticalSection* section);

inline void EnterCriticalSection(CriticalSection* section) {
    int expected = 0;
    if (!section->state.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                                std::memory_order_relaxed)) {
        detail::EnterContended(section);
    }
}

// TRUE when the section was free and is now held by the caller; never waits.
inline BOOL TryEnterCriticalSection(CriticalSection* section) {
    int expected = 0;
    return section->state.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                                  std::memory_order_relaxed)
               ? TRUE
               : FALSE;
}

inline void LeaveCriticalSection(CriticalSection* section) {
    if (section->state.exchange(0, std::memory_order_release) != 1) detail::WakeWaiter(section);
}

}  // namespace platform
