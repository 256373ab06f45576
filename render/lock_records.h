// The lock records of the render: a flag guarded by a lock of its own, and the per-line lock of
// the accumulation planes. Each record is entered and left only while its switch is set; the
// switch is set at construction and cleared before deletion.
#pragma once

#include <cstdint>

#include "platform/critical_section.h"

namespace glimmerlens {

class GuardedFlag {
public:
    GuardedFlag();
    ~GuardedFlag();
    GuardedFlag(const GuardedFlag&) = delete;
    GuardedFlag& operator=(const GuardedFlag&) = delete;

    void Set(int32_t newValue);
    int32_t Get();

    // Milliseconds between two polls of a thread that waits for the value.
    int32_t PollInterval() const { return pollInterval; }
    bool LockOn() const { return lockOn != 0; }

private:
    platform::CriticalSection section;
    int32_t lockOn;
    int32_t pollInterval;
    int32_t value;
};

// One cache line each: the workers lock different lines of the frame all the time, and locks
// sharing a cache line would make them wait for each other's cores.
class alignas(64) RowLock {
public:
    RowLock() : lockOn(1) { platform::InitializeCriticalSection(&section); }
    ~RowLock() {
        lockOn = 0;
        platform::DeleteCriticalSection(&section);
    }
    RowLock(const RowLock&) = delete;
    RowLock& operator=(const RowLock&) = delete;

    void Enter() {
        if (lockOn) platform::EnterCriticalSection(&section);
    }
    void Leave() {
        if (lockOn) platform::LeaveCriticalSection(&section);
    }

private:
    platform::CriticalSection section;
    int32_t lockOn;
};

}  // namespace glimmerlens
