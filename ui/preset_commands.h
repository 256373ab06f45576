// The settings dialog's "Load" (3) and "Save" (4) commands: preset files through the common
// file dialogs. Both run to completion on the dialog's thread.
#pragma once

#include "host/max_types.h"

namespace glimmerlens {

// Reads a whole preset, and only when it is complete and of this release applies it field by
// field, updating each control (with notification) right after its field, then reads the
// dialog back with ApplyDialogControls. A foreign, truncated or unreadable file gets a warning
// box and changes nothing.
void LoadPresetCommand(HWND dialog);

// Writes the dialog's settings as a preset; the "saved" box only once the file is complete,
// else a warning box naming the file (and no partial file is left).
void SavePresetCommand(HWND dialog);

}  // namespace glimmerlens
