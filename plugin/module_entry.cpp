/*
 * Handles load and unload notices: it keeps the module's handle while attached and initialises the
 * host's custom controls once.
 */
#include "plugin/module_entry.h"

#include "host/custom_controls.h"
#include "render/fault_guard.h"

namespace glimmerlens {

HINSTANCE moduleHandle = nullptr;
BOOL controlsReady = FALSE;

BOOL ModuleEntry(HINSTANCE instance, DWORD reason, void*) {
    return Guarded(
        [&]() -> BOOL {
            if (reason == DLL_PROCESS_DETACH) {
                moduleHandle = nullptr;
            } else if (reason == DLL_PROCESS_ATTACH) {
                if (moduleHandle) return FALSE;
                moduleHandle = instance;
            }
            if (!controlsReady) {
                InitCustomControls(moduleHandle);
                // Set only after the call returns, so if InitCustomControls throws, a later entry
                // tries again.
                controlsReady = TRUE;
            }
            return TRUE;
        },
        FALSE);
}

}  // namespace glimmerlens
