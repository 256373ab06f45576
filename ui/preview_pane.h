// The settings dialog's preview pane (control 1067) and ID picker (button 1074).
//
// The pane is not built yet: these are the points where the settings dialog hands over to it,
// each a no-op for now. The preview code goes here when it exists: attaching installs the
// pane's message handling and creates the preview state, updating re-filters the host's preview
// image with the current settings, detaching releases the preview state (after which the render
// writes no dialog preview any more).
#pragma once

#include "host/max_types.h"

namespace glimmerlens {

// At the dialog's initialisation, after its controls and settings were set up.
void AttachPreviewPane(HWND dialog);
// A re-filter of the preview, as a left click on the pane would ask (the auto-update timer).
void UpdatePreview(HWND dialog);
// At the dialog's closing, before it ends.
void DetachPreviewPane(HWND dialog);

}  // namespace glimmerlens
