// The host's custom controls (spinners, custom edits, colour swatches).
#pragma once

#include "host/max_types.h"

// Registers the custom control classes for a module. Safe to call more than once.
GLM_HOST_API BOOL InitCustomControls(HINSTANCE instance);

namespace hostkit {
// Number of InitCustomControls calls so far (tests).
GLM_HOST_API int InitCustomControlsCalls();
// Runs inside every InitCustomControls call before it registers anything (tests use it to
// raise a fault there). Null removes it.
GLM_HOST_API void SetInitCustomControlsHook(void (*hook)());
}  // namespace hostkit
