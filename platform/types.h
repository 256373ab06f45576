// Basic types and constants of the platform layer. Values mirror the numbers the module's
// documents use (message numbers, box styles), so that code reads the same as on the original
// platform.
#pragma once

#include <cstdint>

namespace platform {

using BOOL = int32_t;
using UINT = uint32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

struct ModuleObject;
// A module instance handle: the load address of a shared object (what dladdr reports).
using HINSTANCE = const ModuleObject*;

struct WindowObject;
// A window handle. Handles are checked against the live windows before use, so a stale or
// invented handle is answered like a destroyed window (0), never dereferenced.
using HWND = WindowObject*;

inline constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
    return static_cast<WPARAM>(lo) | (static_cast<WPARAM>(hi) << 16);
}
inline constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    return static_cast<LPARAM>(static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16));
}

}  // namespace platform
