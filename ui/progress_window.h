// The "Please Wait ..." progress window (dialog 382) that a dialog preview hands to the host's
// CreatePreview and to RenderFrame. It runs modally on a thread of its own, so that it keeps
// answering (and its "Cancel" keeps working) while the opener's thread renders.
//
// Messages it answers, each under two numbers (the render's and the host's):
//   progress     0x420 / 0x520: wParam done (unsigned), lParam total (signed). Bar range
//                0 ... low 16 bits of total, position done, and the percentage
//                done * 100 / total + 0.5 truncated (100 for a total of 0). Answer FALSE.
//   abort query  0x421 / 0x521: lParam the address of a 32-bit flag. After "Cancel" it writes
//                1, ends the window and forgets it (so 1 is answered once); else it writes 0.
//                Answer TRUE.
//   text         0x422 / 0x522: lParam a NUL-terminated text for the text line. Answer TRUE.
//   WM_COMMAND 2 ("Cancel", Escape, the close box): only notes the cancel; the window stays.
// Everything else, Enter among it, is left to the defaults.
//
// There is at most one progress window at a time; its state is module-wide.
#pragma once

#include "host/max_types.h"

namespace glimmerlens {

// The window's message numbers. A namespace of their own: render/ declares the render's three
// under the same names, and the two headers meet in the preview code.
namespace progresswindow {
constexpr UINT MSG_PROGRESS = 0x420;
constexpr UINT MSG_ABORT_QUERY = 0x421;
constexpr UINT MSG_TEXT = 0x422;
constexpr UINT MSG_HOST_PROGRESS = 0x520;
constexpr UINT MSG_HOST_ABORT_QUERY = 0x521;
constexpr UINT MSG_TITLE_TEXT = 0x522;
}  // namespace progresswindow

// How long OpenProgressWindow waits for the window before it gives up, and how often it looks.
constexpr DWORD kProgressOpenTimeoutMs = 10000;
constexpr DWORD kProgressPollMs = 10;

// Starts dialog 382 of the module's resources (ModuleResourceInstance) on a new thread, owned
// by owner (may be null), and returns the window once it has initialised: published, group
// box 1215 captioned with text, centred on the screen and shown. text is the caller's and is
// read once, during that initialisation. Null when the window could not be created (its
// thread ended without one, or none appeared within kProgressOpenTimeoutMs); the caller then
// goes on without a progress window. Call from one thread at a time.
HWND OpenProgressWindow(HWND owner, const char* text);

// Ends the window if it still exists (after a cancelled abort query it is gone already) and
// forgets it. Returns at once; the window's thread ends on its own.
void CloseProgressWindow();

// The current progress window, null while there is none.
HWND ProgressWindow();

}  // namespace glimmerlens
