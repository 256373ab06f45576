/*
 * Collects the dialogs, cursor, icons and picture into one table on first request and registers
 * its address with the platform under an instance handle. That handle is stored only after
 * registration succeeds. Lookups then return it until unregistering resets it to null.
 */
#include "resources/module_resources.h"

#include <atomic>

namespace glimmerlens {

const platform::ModuleResources& ModuleResourceTable() {
    static const platform::ModuleResources table = [] {
        platform::ModuleResources built;
        built.dialogs[IDD_ABOUT] = AboutDialogTemplate();
        built.dialogs[IDD_SETTINGS] = SettingsDialogTemplate();
        built.dialogs[IDD_PROGRESS] = ProgressDialogTemplate();
        built.cursors[IDC_PICK_CURSOR] = PickCursor();
        built.icons[IDI_QUALITY] = QualityIcon();
        built.icons[IDI_SPEED] = SpeedIcon();
        built.bitmaps[IDB_ABOUT_PICTURE] = AboutPicture();
        return built;
    }();
    return table;
}

namespace {
std::atomic<platform::HINSTANCE> registeredInstance{nullptr};
}

platform::BOOL RegisterModuleResourceTable(platform::HINSTANCE instance) {
    if (!instance) return platform::FALSE;
    if (!platform::RegisterModuleResources(instance, &ModuleResourceTable())) return platform::FALSE;
    registeredInstance.store(instance);
    return platform::TRUE;
}

void UnregisterModuleResourceTable() {
    // The exchange takes the handle and clears it in one step, so repeated or concurrent calls
    // unregister a given registration once.
    if (platform::HINSTANCE instance = registeredInstance.exchange(nullptr)) {
        platform::UnregisterModuleResources(instance);
    }
}

platform::HINSTANCE ModuleResourceInstance() { return registeredInstance.load(); }

}  // namespace glimmerlens
