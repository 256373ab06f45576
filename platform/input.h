// The input API: performs a user's action on a window and sends what a real action sends.
//
// Every call may come from any thread; the messages are sent (SendMessage) to the window, so
// they are handled on the window's own thread, and the call returns once they were. A user
// cannot reach a window that is disabled or has a disabled ancestor (a dialog's owner while
// the dialog runs): such actions do nothing and answer FALSE. The mouse goes to the window
// that holds the mouse capture of the target's thread, if any, in that window's coordinates.
//
// An action whose handling runs a modal loop (a click that opens a dialog) returns only when
// that loop has ended, as SendMessage does: drive the inner dialog from another thread
// meanwhile.
#pragma once

#include <vector>

#include "platform/controls.h"
#include "platform/types.h"
#include "platform/window.h"

namespace platform {

enum class MouseButton { Left, Right };

// A click on a button: BM_CLICK (a check box toggles, then the parent gets BN_CLICKED).
BOOL ClickControl(HWND control);
// A click at (x, y) in the window's client coordinates: WM_SETCURSOR (not while the mouse is
// captured), WM_MOUSEMOVE, then the button's down and up messages with the MK_ flags and the
// point (signed 16-bit halves) in lParam. The up message goes to whoever holds the capture
// after the down message, else to the window clicked.
BOOL ClickAt(HWND window, int x, int y, MouseButton button = MouseButton::Left);
// A key pressed in a dialog (or in one of its controls): WM_KEYDOWN then WM_KEYUP to the
// dialog, which answers VK_RETURN and VK_ESCAPE (dialog.h).
BOOL PressKey(HWND window, WPARAM virtualKey);
// Drags a track bar's thumb to the position (clamped to its range): the parent gets
// WM_HSCROLL (WM_VSCROLL for a vertical bar) TB_THUMBTRACK, TB_THUMBPOSITION, TB_ENDTRACK.
BOOL DragTrackBar(HWND trackBar, int position);
// Makes exactly these items a list box's selection (a single-selection list takes the first);
// the parent gets LBN_SELCHANGE when the list has LBS_NOTIFY.
BOOL SelectListItems(HWND listBox, const std::vector<int>& indices);
// A double click on a list item: selects it, then LBN_SELCHANGE and LBN_DBLCLK (LBS_NOTIFY).
BOOL DoubleClickListItem(HWND listBox, int index);
// The window's close box: WM_SYSCOMMAND SC_CLOSE (a dialog turns it into IDCANCEL).
BOOL CloseWindow(HWND window);

// Any action a class defines: sends WM_USERACTION (controls.h) with the code and a UserAction
// holding the three values. Answers the control's answer (0 when it was not reached).
LRESULT PerformAction(HWND window, UINT actionCode, WPARAM wParam = 0, LPARAM lParam = 0);

constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WORD HTCLIENT = 1;

}  // namespace platform
