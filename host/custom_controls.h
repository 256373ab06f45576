// The host's custom controls (spinners, custom edits, colour swatches).
#pragma once

#include "host/max_types.h"

// Registers the custom control classes for a module. Safe to call more than once.
BOOL InitCustomControls(HINSTANCE instance);

namespace hostkit {
// Number of InitCustomControls calls so far (tests).
int InitCustomControlsCalls();
// Runs inside every InitCustomControls call before it registers anything (tests use it to
// raise a fault there). Null removes it.
void SetInitCustomControlsHook(void (*hook)());
}  // namespace hostkit
