// The settings dialog (dialog 106): edits one filter's settings live, every change copied into
// the settings at once by ApplyDialogControls.
//
// There is one settings dialog at a time; its state (the filter it edits, the spinner and
// swatch handles) is module-wide and lives from its initialisation to its closing. Everything
// here runs on the dialog's thread.
#pragma once

#include <cstdint>

#include "host/custom_controls.h"
#include "host/image_filter.h"
#include "platform/dialog.h"
#include "settings/filter_settings.h"

namespace glimmerlens {

class NodeLinkCallback;

constexpr uintptr_t AUTO_UPDATE_TIMER_ID = 2451;
constexpr UINT autoUpdateIntervalMs = 1000;

// What the dialog edits: the filter (the host's side of it) and the filter's members that
// belong to the dialog. All must outlive the dialog.
struct SettingsDialogTarget {
    ImageFilter* filter = nullptr;
    FilterSettings* settings = nullptr;
    uintptr_t* autoUpdateTimer = nullptr;  // 0 = no pending auto-update
    BOOL* suppressAutoUpdate = nullptr;    // set while the dialog reads itself for its own use
    NodeLinkCallback** linkCallback = nullptr;  // the node dialog's callback while "Set Link" runs
};

// Runs dialog 106 of the module's resources modally, owned by parent: 1 after "OK", 0 after
// "Cancel" or the close box (or when the dialog cannot be created). "Cancel" keeps what the
// dialog has already copied into the settings.
int RunSettingsDialog(HWND parent, SettingsDialogTarget& target);

// Reads every control into the settings (tints through their 16-bit forms), restarts the
// auto-update timer unless suppressed, enables the controls to match and sets the focus
// caption. Does nothing for a window that is not the open settings dialog.
void ApplyDialogControls(HWND dialog);

// The open dialog's target, the spinner of a field (an index into layout::fields) and its swatch
// by control id; null when no dialog is open or the field has no spinner / the id is not one of
// its swatches.
SettingsDialogTarget* SettingsDialogTargetOf(HWND dialog);
ISpinnerControl* DialogSpinnerOf(int field);
IColorSwatch* DialogSwatch(int swatchId);

}  // namespace glimmerlens
