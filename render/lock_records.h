// The lock record of the render: a flag guarded by a lock of its own. It is entered and left
// only while its switch is set; the switch is set at construction and cleared before deletion.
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

}  // namespace glimmerlens
