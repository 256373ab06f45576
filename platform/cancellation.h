// The cancellation points of the layer's waiting points, where a forced stop (TerminateThread)
// starts unwinding the thread.
//
// AddressSanitizer follows C++ throws but not the unwinding of a cancellation: the frames it
// leaves keep their stack redzones, and later frames on the same stack then read as overflowing.
// In such a build each call below is made from a frame without redzones of its own and, when a
// stop unwinds out of it, tells the sanitizer that the stack is being unwound, as a throw does.
// Elsewhere they are the plain calls.
#pragma once

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define GLM_ASAN_CANCELLATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLM_ASAN_CANCELLATION 1
#endif
#endif

namespace platform::detail {

#ifdef GLM_ASAN_CANCELLATION
void TestCancel();
int CondWait(pthread_cond_t* condition, pthread_mutex_t* mutex);
int CondTimedWait(pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* deadline);
int SleepUntil(clockid_t clock, const timespec* until);
void PauseForever [[noreturn]] ();
#else
inline void TestCancel() { pthread_testcancel(); }
inline int CondWait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
    return pthread_cond_wait(condition, mutex);
}
inline int CondTimedWait(pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* deadline) {
    return pthread_cond_timedwait(condition, mutex, deadline);
}
inline int SleepUntil(clockid_t clock, const timespec* until) {
    return clock_nanosleep(clock, TIMER_ABSTIME, until, nullptr);
}
[[noreturn]] inline void PauseForever() {
    for (;;) pause();
}
#endif

}  // namespace platform::detail
