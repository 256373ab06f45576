// What runs when the module is loaded and unloaded. The objects below are constructed in this
// order when the loader maps the module and destroyed in the reverse order when it unmaps it:
// the descriptor, the fault translation, then the module entry (process attach on load,
// process detach on unload).
#include <dlfcn.h>

#include "plugin/class_desc.h"
#include "plugin/module_entry.h"
#include "render/fault_guard.h"
#include "resources/module_resources.h"

namespace glimmerlens {

FocusFilterClassDesc focusFilterClassDesc;

namespace {

struct FaultTranslationInForce {
    FaultTranslationInForce() { InstallFaultTranslation(); }
    ~FaultTranslationInForce() { RemoveFaultTranslation(); }
} faultTranslationInForce;

HINSTANCE OwnHandle() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnHandle), &info) == 0) return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

// The resources are registered under moduleHandle once the entry holds it, and removed while
// it still does.
struct LoaderHooks {
    LoaderHooks() {
        ModuleEntry(OwnHandle(), DLL_PROCESS_ATTACH, nullptr);
        if (moduleHandle) RegisterModuleResourceTable(moduleHandle);
    }
    ~LoaderHooks() {
        UnregisterModuleResourceTable();
        ModuleEntry(OwnHandle(), DLL_PROCESS_DETACH, nullptr);
    }
} loaderHooks;

}  // namespace
}  // namespace glimmerlens
