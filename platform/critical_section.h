// Critical sections: short-held mutual exclusion for one process.
//
// Not recursive: a thread must not enter a section it already holds. Uncontended entry and
// leave cost one atomic operation each (inline here); a contended enter spins briefly, then
// sleeps in the kernel (a private futex) until the holder leaves. Waiting for a section is not
// a waiting point for a forced stop (TerminateThread).
#pragma once

#include <atomic>

#include "platform/types.h"

// Under ThreadSanitizer the section tells the tool that it is a mutex, so that reports name it
// and lock-order inversions between sections are found; elsewhere the hooks are nothing.
#if defined(__SANITIZE_THREAD__)
#define GLM_TSAN_SECTIONS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GLM_TSAN_SECTIONS 1
#endif
#endif
#ifdef GLM_TSAN_SECTIONS
#include <sanitizer/tsan_interface.h>
#define GLM_SECTION_HOOK(call) call
#else
#define GLM_SECTION_HOOK(call) ((void)0)
#endif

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
    GLM_SECTION_HOOK(__tsan_mutex_pre_lock(section, 0));
    int expected = 0;
    if (!section->state.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                                std::memory_order_relaxed)) {
        detail::EnterContended(section);
    }
    GLM_SECTION_HOOK(__tsan_mutex_post_lock(section, 0, 0));
}

// TRUE when the section was free and is now held by the caller; never waits.
inline BOOL TryEnterCriticalSection(CriticalSection* section) {
    GLM_SECTION_HOOK(__tsan_mutex_pre_lock(section, __tsan_mutex_try_lock));
    int expected = 0;
    const bool taken = section->state.compare_exchange_strong(
        expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    GLM_SECTION_HOOK(__tsan_mutex_post_lock(
        section, __tsan_mutex_try_lock | (taken ? 0 : __tsan_mutex_try_lock_failed), 0));
    return taken ? TRUE : FALSE;
}

inline void LeaveCriticalSection(CriticalSection* section) {
    GLM_SECTION_HOOK(__tsan_mutex_pre_unlock(section, 0));
    if (section->state.exchange(0, std::memory_order_release) != 1) detail::WakeWaiter(section);
    GLM_SECTION_HOOK(__tsan_mutex_post_unlock(section, 0));
}

}  // namespace platform
