// The settings dialog's preview pane (control 1067) and ID picker (button 1074).
//
// A left click on the pane (or the auto-update timer) re-filters the host's preview image with
// the dialog's current settings; a right click first fetches a fresh image from the host. The
// render writes into the pane's pixel buffer while the dialog's preview bitmap exists, so the
// preview state lives module-wide beside the render's (render/module_state.h): the bitmap and
// the pixels exist exactly between AttachPreviewPane and DetachPreviewPane.
//
// After "ID", the next left click that reaches the pane (the mouse is captured, so any click in
// the dialog does) locks the focus on the object ID under it; a click outside the pane, or a
// preview image without an object channel, clears the ID lock. A right click leaves the picker.
//
// Everything here runs on the dialog's thread. The preview itself runs there too, and while it
// waits for the progress window the dialog may be closed: the preview state is then released
// when the preview returns, never under it.
#pragma once

#include "host/max_types.h"

namespace glimmerlens {

constexpr const char* previewProgressText = "Generating MAX Preview ...";

// At the dialog's initialisation, after its controls and settings were set up: takes over the
// pane's messages and creates the preview state (an empty preview bitmap, no pixels yet,
// no preview made, not picking).
void AttachPreviewPane(HWND dialog);
// A re-filter of the preview, as a left click on the pane asks (the auto-update timer). While
// the picker waits this refreshes without picking.
void UpdatePreview(HWND dialog);
// Button 1074 "ID": shows the pick cursor, makes a first preview if none was made, then waits
// for the pick with the mouse captured to the pane.
void EnterPickMode(HWND dialog);
// At the dialog's closing, before it ends: leaves the picker and releases the preview state.
void DetachPreviewPane(HWND dialog);

// For tests: a preview has been made since the dialog opened; the picker waits.
bool PreviewMade();
bool PickMode();

}  // namespace glimmerlens
