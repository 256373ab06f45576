// Critical sections: short-held mutual exclusion for one process.
//
// Not recursive: a thread must not enter a section it already holds. Uncontended entry and
// leave cost one atomic operation each; a contended enter spins briefly, then sleeps in the
// kernel until the holder leaves.
#pragma once

#include <atomic>

#include "platform/types.h"

namespace platform {

struct CriticalSection {
    std::atomic<int> state{0};  // 0 free, 1 held, 2 held with waiters
};

void InitializeCriticalSection(CriticalSection* section);
void EnterCriticalSection(CriticalSection* section);
BOOL TryEnterCriticalSection(CriticalSection* section);
void LeaveCriticalSection(CriticalSection* section);
void DeleteCriticalSection(CriticalSection* section);

}  // namespace platform
