// Running test code on platform threads.
#include "tests/support/test_host.h"

namespace testhost {

// Calls fn on a new platform thread and waits without limit for it to end, which lets fn go by
// address. False means no thread was created.
bool RunOnPlatformThread(const std::function<void()>& fn) {
    platform::HANDLE thread = platform::CreateThread(
        [](void* arg) -> DWORD {
            (*static_cast<const std::function<void()>*>(arg))();
            return 0;
        },
        const_cast<std::function<void()>*>(&fn), nullptr);
    if (!thread) {
        return false;
    }
    platform::WaitForThread(thread, platform::INFINITE);
    platform::CloseHandle(thread);
    return true;
}

}  // namespace testhost
