/*
 * Holds one integer that threads can exchange, each access made inside the object's own critical
 * section.
 */
#include "render/lock_records.h"

namespace glimmerlens {

GuardedFlag::GuardedFlag() : lockOn(1), pollInterval(2), value(0) {
    platform::InitializeCriticalSection(&section);
}

GuardedFlag::~GuardedFlag() {
    lockOn = 0;
    platform::DeleteCriticalSection(&section);
}

void GuardedFlag::Set(int32_t newValue) {
    if (lockOn) platform::EnterCriticalSection(&section);
    value = newValue;
    if (lockOn) platform::LeaveCriticalSection(&section);
}

int32_t GuardedFlag::Get() {
    if (lockOn) platform::EnterCriticalSection(&section);
    // Copied while the section is held, so that the return after leaving it does not read value
    // again.
    const int32_t result = value;
    if (lockOn) platform::LeaveCriticalSection(&section);
    return result;
}

}  // namespace glimmerlens
