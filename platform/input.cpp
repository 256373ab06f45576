// The input API. Reachability (enabled windows, the capture) is read at the moment of each
// message, as a real user's next message would find it.
#include "platform/input.h"

#include "platform/dialog.h"
#include "platform/graphics.h"

namespace platform {

namespace {

// Walks up from the window to the last parent, so one disabled ancestor is enough to make every
// control below it unreachable.
bool Reachable(HWND window) {
    if (!IsWindow(window)) return false;
    for (HWND at = window; at; at = GetParent(at)) {
        if (!IsWindowEnabled(at)) return false;
    }
    return true;
}

HWND TopLevel(HWND window) {
    for (HWND parent = GetParent(window); parent; parent = GetParent(parent)) window = parent;
    return window;
}

// The casts keep negative coordinates, which occur when a captured mouse is outside the holder: x
// = -5 becomes 0xFFFB, which reads as -5 again when taken as a signed 16-bit half.
LPARAM Point(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(x)),
                      static_cast<WORD>(static_cast<int16_t>(y)));
}

// Where a mouse message at (x, y) of `window` goes: the capture holder of its thread in the
// holder's coordinates, else the window itself (null when the user cannot reach it).
HWND MouseTarget(HWND window, int x, int y, int* targetX, int* targetY, bool* captured) {
    HWND capture = GetThreadCapture(GetWindowThreadId(window));
    *captured = capture != nullptr;
    if (!capture) {
        *targetX = x;
        *targetY = y;
        return Reachable(window) ? window : nullptr;
    }
    // Both origins are in the same coordinate space, so their difference shifts the point: with x
    // = 5, the window's left at 100 and the holder's at 40, the holder gets 5 + 100 - 40 = 65.
    RECT from, to;
    GetWindowRect(window, &from);
    GetWindowRect(capture, &to);
    *targetX = x + from.left - to.left;
    *targetY = y + from.top - to.top;
    return capture;
}

}  // namespace

LRESULT PerformAction(HWND window, UINT actionCode, WPARAM wParam, LPARAM lParam) {
    if (!Reachable(window)) return 0;
    // The action lives on this stack frame; the handler may read it only while SendMessage runs.
    UserAction action{actionCode, wParam, lParam};
    return SendMessage(window, WM_USERACTION, actionCode, reinterpret_cast<LPARAM>(&action));
}

BOOL ClickControl(HWND control) {
    if (!Reachable(control)) return FALSE;
    SendMessage(control, BM_CLICK, 0, 0);
    return TRUE;
}

BOOL ClickAt(HWND window, int x, int y, MouseButton button) {
    const bool left = button == MouseButton::Left;
    const UINT down = left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
    const UINT up = left ? WM_LBUTTONUP : WM_RBUTTONUP;
    int tx = 0, ty = 0;
    bool captured = false;
    HWND target = MouseTarget(window, x, y, &tx, &ty, &captured);
    if (!target) return FALSE;
    if (!captured) {
        SendMessage(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                    MAKELPARAM(HTCLIENT, static_cast<WORD>(down)));
    }
    SendMessage(target, WM_MOUSEMOVE, 0, Point(tx, ty));
    SendMessage(target, down, left ? MK_LBUTTON : MK_RBUTTON, Point(tx, ty));
    // The target is worked out again because handling the down message may have taken or released
    // the capture, or disabled the window. In the last case no up message is sent, yet the click
    // still counts as made.
    if (HWND release = MouseTarget(window, x, y, &tx, &ty, &captured)) {
        SendMessage(release, up, 0, Point(tx, ty));
    }
    return TRUE;
}

BOOL PressKey(HWND window, WPARAM virtualKey) {
    HWND dialog = TopLevel(window);
    // Only the dialog's chain is checked, so a disabled control inside an enabled dialog does not
    // stop the key.
    if (!Reachable(dialog)) return FALSE;
    SendMessage(dialog, WM_KEYDOWN, virtualKey, 1);
    SendMessage(dialog, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
    return TRUE;
}

BOOL DragTrackBar(HWND trackBar, int position) {
    return PerformAction(trackBar, ACTION_DRAG, static_cast<WPARAM>(position)) ? TRUE : FALSE;
}

BOOL SelectListItems(HWND listBox, const std::vector<int>& indices) {
    return PerformAction(listBox, ACTION_SELECT, 0, reinterpret_cast<LPARAM>(&indices)) ? TRUE
                                                                                         : FALSE;
}

BOOL DoubleClickListItem(HWND listBox, int index) {
    return PerformAction(listBox, ACTION_DOUBLECLICK, static_cast<WPARAM>(index)) ? TRUE : FALSE;
}

BOOL CloseWindow(HWND window) {
    if (!Reachable(window)) return FALSE;
    // TRUE means the request was delivered; the window's own handling decides whether it closes.
    SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;
}

}  // namespace platform
