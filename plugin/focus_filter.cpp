/*
 * Connects the host's filter slots to the dialogs, the renderer and the config block code. All of
 * them work on the one settings member: the dialog gets its address, render is bound to it at
 * construction, and config blocks are saved from it and loaded into it.
 */
#include "plugin/focus_filter.h"

#include <new>

#include "render/fault_guard.h"
#include "settings/config_block.h"
#include "ui/about_box.h"
#include "ui/settings_dialog.h"

namespace glimmerlens {

// settings is declared before render, so it is already constructed when render receives it; *this
// is still under construction at that point.
FocusFilter::FocusFilter() : render(*this, settings) {}

FocusFilter::~FocusFilter() { ClearLinkedNodeNames(settings); }

void FocusFilter::DestroyThis(DWORD flags) {
    // Objects come from a plain allocation (NewInstance), so bit 0 releases it the same way.
    this->~FocusFilter();
    if (flags & 1) ::operator delete(static_cast<void*>(this));
}

const char* FocusFilter::FilterTitle() { return productName; }
const char* FocusFilter::AuthorText() { return authorText; }
const char* FocusFilter::CopyrightText() { return copyrightText; }
UINT FocusFilter::VersionNumber() { return filterVersion; }
DWORD FocusFilter::CapabilityFlags() { return capabilityFlags; }
DWORD FocusFilter::RequiredChannels() { return requiredChannels; }

int FocusFilter::ShowAboutBox(HWND parent) { return RunAboutBox(parent); }

int FocusFilter::ShowSettingsDialog(HWND parent) {
    // The target points into this object, so the filter must outlive the RunSettingsDialog call.
    SettingsDialogTarget target;
    target.filter = this;
    target.settings = &settings;
    target.autoUpdateTimer = &autoUpdateTimer;
    target.suppressAutoUpdate = &suppressAutoUpdate;
    target.linkCallback = &linkCallback;
    return RunSettingsDialog(parent, target);
}

BOOL FocusFilter::RenderFrame(HWND progressWindow) { return render.RenderFrame(progressWindow); }

DWORD FocusFilter::ConfigBlockSize() {
    // Measured through the save slot of the object's own table, as the host would.
    return Guarded([this] { return SaveConfigBlock(nullptr); }, DWORD{0});
}

DWORD FocusFilter::SaveConfigBlock(void* target) {
    // The qualified name reaches the free function; unqualified, the member of the same name would
    // hide it.
    return Guarded([&] { return static_cast<DWORD>(glimmerlens::SaveConfigBlock(settings, target)); },
                   DWORD{0});
}

BOOL FocusFilter::LoadConfigBlock(void* source) {
    return glimmerlens::LoadConfigBlock(settings, source) ? TRUE : FALSE;
}

}  // namespace glimmerlens
