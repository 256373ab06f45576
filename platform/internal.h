// Pieces shared between the platform layer's own files; not for users of the layer.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

#include "platform/cancellation.h"
#include "platform/types.h"

namespace platform::detail {

// Milliseconds of CLOCK_MONOTONIC.
uint64_t SteadyMs();
// The CLOCK_MONOTONIC time point steadyMs as a timespec (for pthread_cond_timedwait).
timespec MonotonicTimespec(uint64_t steadyMs);
// A condition variable that measures its timeouts with CLOCK_MONOTONIC.
void InitMonotonicCondition(pthread_cond_t* condition);

// Called when a thread ends (from its exit path, and from a thread_local destructor for threads
// the layer did not start): forgets the thread's windows and message queue and answers every
// message still waiting to be sent to it with 0. Safe to call more than once.
void ReleaseThreadMessaging();

// A locked pthread mutex that is unlocked on every way out, also when a forced stop unwinds
// through a condition wait (the wait re-takes the mutex before the unwinding starts).
// Disables an enabled owner while a modal dialog or box runs, and enables it again when
// released or on any way out (a forced stop of the thread unwinds through modal loops).
class DisabledOwner {
public:
    explicit DisabledOwner(HWND owner);
    ~DisabledOwner() { Release(); }
    DisabledOwner(const DisabledOwner&) = delete;
    DisabledOwner& operator=(const DisabledOwner&) = delete;
    void Release();

private:
    HWND owner_ = nullptr;
};

class MutexGuard {
public:
    explicit MutexGuard(pthread_mutex_t* mutex) : mutex_(mutex) { Lock(); }
    ~MutexGuard() {
        if (locked_) pthread_mutex_unlock(mutex_);
    }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

    void Lock() {
        pthread_mutex_lock(mutex_);
        locked_ = true;
    }
    void Unlock() {
        locked_ = false;
        pthread_mutex_unlock(mutex_);
    }
    bool Locked() const { return locked_; }
    // A waiting point: a forced stop of the thread acts here.
    void Wait(pthread_cond_t* condition) { CondWait(condition, mutex_); }
    // Waits until the CLOCK_MONOTONIC time point steadyMs at the latest.
    void WaitUntil(pthread_cond_t* condition, uint64_t steadyMs) {
        const timespec deadline = MonotonicTimespec(steadyMs);
        CondTimedWait(condition, mutex_, &deadline);
    }

private:
    pthread_mutex_t* mutex_;
    bool locked_ = false;
};

}  // namespace platform::detail
