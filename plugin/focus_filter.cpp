#include "plugin/focus_filter.h"

#include <new>

#include "render/fault_guard.h"
#include "settings/config_block.h"

namespace glimmerlens {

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

// The dialogs are not part of this build yet: both leave as if cancelled.
int FocusFilter::ShowAboutBox(HWND) { return 0; }
int FocusFilter::ShowSettingsDialog(HWND) { return 0; }

BOOL FocusFilter::RenderFrame(HWND progressWindow) { return render.RenderFrame(progressWindow); }

DWORD FocusFilter::ConfigBlockSize() {
    // Measured through the save slot of the object's own table, as the host would.
    return Guarded([this] { return SaveConfigBlock(nullptr); }, DWORD{0});
}

DWORD FocusFilter::SaveConfigBlock(void* target) {
    return Guarded([&] { return static_cast<DWORD>(glimmerlens::SaveConfigBlock(settings, target)); },
                   DWORD{0});
}

BOOL FocusFilter::LoadConfigBlock(void* source) {
    return glimmerlens::LoadConfigBlock(settings, source) ? TRUE : FALSE;
}

}  // namespace glimmerlens
