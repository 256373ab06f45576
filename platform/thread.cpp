// Threads on pthreads.
//
// A ThreadObject is shared by the thread and the handle: it starts with two references and is
// freed by whichever lets go last, so closing the handle of a running thread is safe and a
// finished thread whose handle was closed leaves nothing behind. Threads are detached at once;
// waiting is done on the record's own condition, never by joining.
//
// A forced stop is a deferred pthread_cancel: the thread unwinds from its next cancellation
// point (every waiting point of this layer is one), its destructors run, and the exit path marks
// it ended. The exit path runs with cancellation disabled so that a stop arriving late cannot
// cut it short.
#include "platform/thread.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>

#include "platform/internal.h"

namespace platform {

namespace {

enum class ExitKind { running, returned, exited };

std::atomic<int> openHandles{0};
std::atomic<int> liveObjects{0};
std::atomic<DWORD> nextThreadId{1};
std::atomic<int> processorOverride{0};

thread_local DWORD currentThreadId = 0;

}  // namespace

struct ThreadObject {
    std::atomic<int> references{2};
    ThreadStart start = nullptr;
    void* arg = nullptr;
    DWORD id = 0;
    pthread_t thread{};

    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t ended;
    bool finished = false;         // under lock
    bool stopRequested = false;    // under lock
    DWORD stopCode = 0;            // under lock
    DWORD exitCode = STILL_ACTIVE;  // under lock once finished
    // Written only by the thread itself before it leaves its start function.
    ExitKind exitKind = ExitKind::running;
    DWORD ownExitCode = 0;

    ThreadObject() {
        detail::InitMonotonicCondition(&ended);
        liveObjects.fetch_add(1, std::memory_order_relaxed);
    }
    ~ThreadObject() {
        pthread_cond_destroy(&ended);
        pthread_mutex_destroy(&lock);
        liveObjects.fetch_sub(1, std::memory_order_relaxed);
    }

    void Release() {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
};

namespace {

thread_local ThreadObject* currentThread = nullptr;

// Marks the thread ended once it has left its start function by any way (return, ExitThread,
// forced stop).
void FinishThread(ThreadObject* self) {
    int previousState;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previousState);
    detail::ReleaseThreadMessaging();
    {
        detail::MutexGuard hold(&self->lock);
        switch (self->exitKind) {
            case ExitKind::returned:
            case ExitKind::exited:
                self->exitCode = self->ownExitCode;
                break;
            case ExitKind::running:  // unwound by a forced stop
                self->exitCode = self->stopRequested ? self->stopCode : 0;
                break;
        }
        self->finished = true;
        pthread_cond_broadcast(&self->ended);
    }
    currentThread = nullptr;
    self->Release();
}

void* ThreadEntry(void* arg) {
    auto* self = static_cast<ThreadObject*>(arg);
    currentThread = self;
    currentThreadId = self->id;
    struct ExitPath {
        ThreadObject* self;
        ~ExitPath() { FinishThread(self); }
    } exitPath{self};
    const DWORD code = self->start(self->arg);
    self->ownExitCode = code;
    self->exitKind = ExitKind::returned;
    return nullptr;
}

}  // namespace

namespace detail {

uint64_t SteadyMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

timespec MonotonicTimespec(uint64_t steadyMs) {
    timespec at;
    at.tv_sec = static_cast<time_t>(steadyMs / 1000u);
    at.tv_nsec = static_cast<long>((steadyMs % 1000u) * 1000000u);
    return at;
}

void InitMonotonicCondition(pthread_cond_t* condition) {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

}  // namespace detail

HANDLE CreateThread(ThreadStart start, void* arg, DWORD* threadId) {
    if (!start) return nullptr;
    auto* thread = new ThreadObject;
    thread->start = start;
    thread->arg = arg;
    thread->id = nextThreadId.fetch_add(1, std::memory_order_relaxed);
    if (threadId) *threadId = thread->id;
    openHandles.fetch_add(1, std::memory_order_relaxed);
    if (pthread_create(&thread->thread, nullptr, &ThreadEntry, thread) != 0) {
        openHandles.fetch_sub(1, std::memory_order_relaxed);
        delete thread;
        return nullptr;
    }
    pthread_detach(thread->thread);
    return thread;
}

void ExitThread(DWORD exitCode) {
    if (ThreadObject* self = currentThread) {
        self->ownExitCode = exitCode;
        self->exitKind = ExitKind::exited;
    }
    pthread_exit(nullptr);
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode) {
    if (!thread) return FALSE;
    if (thread == currentThread) ExitThread(exitCode);
    detail::MutexGuard hold(&thread->lock);
    if (thread->finished) return FALSE;
    if (!thread->stopRequested) {
        thread->stopRequested = true;
        thread->stopCode = exitCode;
        // The thread cannot pass its exit path while we hold the lock, so it still exists.
        pthread_cancel(thread->thread);
    }
    while (!thread->finished) hold.Wait(&thread->ended);
    return TRUE;
}

DWORD WaitForThread(HANDLE thread, DWORD timeoutMs) {
    if (!thread) return WAIT_FAILED;
    detail::TestCancel();
    const uint64_t deadline = detail::SteadyMs() + timeoutMs;
    detail::MutexGuard hold(&thread->lock);
    while (!thread->finished) {
        if (timeoutMs == INFINITE) {
            hold.Wait(&thread->ended);
        } else {
            if (detail::SteadyMs() >= deadline) return WAIT_TIMEOUT;
            hold.WaitUntil(&thread->ended, deadline);
        }
    }
    return WAIT_OBJECT_0;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    if (!thread || !exitCode) return FALSE;
    detail::MutexGuard hold(&thread->lock);
    *exitCode = thread->finished ? thread->exitCode : STILL_ACTIVE;
    return TRUE;
}

BOOL CloseHandle(HANDLE thread) {
    if (!thread) return FALSE;
    openHandles.fetch_sub(1, std::memory_order_relaxed);
    thread->Release();
    return TRUE;
}

int OpenThreadHandleCount() { return openHandles.load(std::memory_order_relaxed); }

int ThreadObjectCount() { return liveObjects.load(std::memory_order_relaxed); }

void Sleep(DWORD milliseconds) {
    detail::TestCancel();
    if (milliseconds == 0) {
        sched_yield();
        detail::TestCancel();
        return;
    }
    if (milliseconds == INFINITE) {
        detail::PauseForever();
    }
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(milliseconds / 1000u);
    until.tv_nsec += static_cast<long>(milliseconds % 1000u) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (detail::SleepUntil(CLOCK_MONOTONIC, &until) == EINTR) {
    }
}

DWORD GetCurrentThreadId() {
    if (currentThreadId == 0) currentThreadId = nextThreadId.fetch_add(1, std::memory_order_relaxed);
    return currentThreadId;
}

DWORD GetTickCount() { return static_cast<DWORD>(detail::SteadyMs()); }

int GetProcessorCount() {
    const int forced = processorOverride.load(std::memory_order_relaxed);
    if (forced > 0) return forced;
    // The mask may be wider than cpu_set_t on very large machines: grow until it fits.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return count > 0 ? count : 1;
        }
        CPU_FREE(set);
        if (errno != EINVAL) break;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online < INT_MAX ? online : INT_MAX) : 1;
}

void SetProcessorCountOverride(int count) {
    processorOverride.store(count > 0 ? count : 0, std::memory_order_relaxed);
}

}  // namespace platform
