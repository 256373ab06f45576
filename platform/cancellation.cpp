#include "platform/cancellation.h"

#ifdef GLM_ASAN_CANCELLATION

#include <sanitizer/asan_interface.h>

namespace platform::detail {

// Without instrumentation these frames have no redzones, and the handler runs while nothing
// instrumented lies below them: unpoisoning the stack from here is what a throw does first.
// Every unwind is caught, not only abi::__forced_unwind: that one has no object to bind a
// reference to, and for any other the extra unpoisoning is harmless.
#define GLM_CANCELLATION_POINT(call)      \
    try {                                 \
        call;                             \
    } catch (...) {                       \
        __asan_handle_no_return();        \
        throw;                            \
    }
#define GLM_UNINSTRUMENTED __attribute__((no_sanitize("address"), noinline))

GLM_UNINSTRUMENTED void TestCancel() { GLM_CANCELLATION_POINT(pthread_testcancel()); }

GLM_UNINSTRUMENTED int CondWait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
    GLM_CANCELLATION_POINT(return pthread_cond_wait(condition, mutex));
}

GLM_UNINSTRUMENTED int CondTimedWait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                                     const timespec* deadline) {
    GLM_CANCELLATION_POINT(return pthread_cond_timedwait(condition, mutex, deadline));
}

GLM_UNINSTRUMENTED int SleepUntil(clockid_t clock, const timespec* until) {
    GLM_CANCELLATION_POINT(return clock_nanosleep(clock, TIMER_ABSTIME, until, nullptr));
}

GLM_UNINSTRUMENTED void PauseForever() { GLM_CANCELLATION_POINT(for (;;) pause()); }

}  // namespace platform::detail

#endif
