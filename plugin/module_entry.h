// The module entry: called by the loader on process attach (the module was loaded) and process
// detach (it is being unloaded), and, where the loader reports them, on thread attach/detach.
#pragma once

#include "host/max_types.h"

namespace glimmerlens {

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

// Every dialog, cursor and file dialog of the module is created from this handle.
extern HINSTANCE moduleHandle;
// Set once the host's custom controls were initialised; never cleared.
extern BOOL controlsReady;

BOOL ModuleEntry(HINSTANCE instance, DWORD reason, void* reserved);

}  // namespace glimmerlens
