// Custom controls. The control classes themselves are registered here once they exist; for now
// the call is counted and its test hook run, so that the module's once-per-load rule and its
// fault guard around this call can be tested.
#include "host/custom_controls.h"

#include <atomic>

namespace {
std::atomic<int> initCalls{0};
std::atomic<void (*)()> initHook{nullptr};
}  // namespace

BOOL InitCustomControls(HINSTANCE) {
    initCalls.fetch_add(1);
    if (void (*hook)() = initHook.load()) {
        hook();
    }
    return TRUE;
}

namespace hostkit {
int InitCustomControlsCalls() { return initCalls.load(); }
void SetInitCustomControlsHook(void (*hook)()) { initHook.store(hook); }
}  // namespace hostkit
