// Windows and their messages.
//
// Every window belongs to the thread that created it. SendMessage from that thread calls the
// window procedure directly; from another thread it queues the message and waits for the answer,
// and while it waits the sending thread answers messages sent to its own windows. PostMessage
// queues and returns. A thread handles its queue in a message loop (GetMessage/DispatchMessage)
// or a modal loop. WM_PAINT is produced for an invalidated window when its thread's queue is
// empty; WM_TIMER when one of its timers is due.
//
// Messages to a window that no longer exists are dropped (SendMessage answers 0).
//
// Order in which a thread's queue is handled (GetMessage, PeekMessage, WaitMessage, and the wait
// of a cross-thread SendMessage, which handles sent messages only): messages sent by other
// threads first (their procedures are called inside the call; they are never returned), then
// posted messages in order (a timer's WM_TIMER is posted when it is due and the thread looks at
// its queue), then WM_QUIT once PostQuitMessage was called and nothing is posted, then WM_PAINT
// for an invalidated window.
//
// If a window or its thread goes away while another thread waits in SendMessage to it, the
// waiting thread gets 0 and goes on. When a thread ends, its remaining windows are forgotten
// (no messages are sent to them) and its timers stop.
//
// A modal loop is a GetMessage/DispatchMessage loop that also checks its own end condition.
// When that condition is changed by a procedure called for a sent message (which GetMessage
// handles inside the call), post a message to the loop's thread (WM_NULL does) so that its
// GetMessage returns and the loop sees the change.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND window, UINT message, uintptr_t timerId, DWORD time);

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_USER = 0x0400;

// WM_SYSCOMMAND: the close box. DefWindowProc turns it into WM_CLOSE.
constexpr WPARAM SC_CLOSE = 0xF060;

// Indices for Get/SetWindowLongPtr. Non-negative indices are extra values kept with the
// window (0 until set); dialogs use them for their DWLP_ slots.
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWLP_USERDATA = -21;

// ShowWindow commands: SW_HIDE hides, any other value shows.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// GetQueueStatus flags.
constexpr UINT QS_POSTMESSAGE = 0x0008;
constexpr UINT QS_TIMER = 0x0010;
constexpr UINT QS_PAINT = 0x0020;
constexpr UINT QS_SENDMESSAGE = 0x0040;
constexpr UINT QS_ALLINPUT = 0x04FF;

// Window styles the layer keeps (others are stored and returned unchanged).
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_POPUP = 0x80000000u;

constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct RECT {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct CREATESTRUCT {
    void* createParams = nullptr;
    HWND parent = nullptr;
    intptr_t id = 0;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    const char* className = nullptr;
    const char* text = nullptr;
};

// Window classes: a name and the procedure new windows of the class start with.
// Registering a name again replaces the procedure for windows created afterwards.
BOOL RegisterWindowClass(const char* className, WNDPROC procedure);
BOOL UnregisterWindowClass(const char* className);
WNDPROC WindowClassProcedure(const char* className);  // null when unknown

// Creates a window of a registered class on the calling thread. The procedure receives
// WM_CREATE with the address of a CREATESTRUCT in lParam (the handle is already valid then);
// answering -1 refuses the window, which is then destroyed (WM_DESTROY, WM_NCDESTROY).
// Returns null for an unknown class, a parent that does not exist or a refused window.
HWND CreateWindowEx(const char* className, const char* text, DWORD style, int x, int y,
                    int width, int height, HWND parent, intptr_t id, HINSTANCE instance,
                    void* createParam);
// Destroys the window and its children: WM_DESTROY to the window, then each child is
// destroyed the same way, then WM_NCDESTROY to the window, after which the handle is invalid
// and the window's timers and queued messages are gone. Only the owning thread destroys a
// window; from another thread the request is sent to the owner (like SendMessage: it waits).
// A window that is being destroyed answers messages until its WM_NCDESTROY; a second
// DestroyWindow meanwhile returns TRUE and does nothing.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
DWORD GetWindowThreadId(HWND window);  // 0 for no window

// From the window's thread: calls its procedure. From another thread: queues the message and
// waits for the answer, answering messages sent to the calling thread's windows meanwhile (not
// posted ones); a waiting point for a forced stop.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Null window: posts to the calling thread's queue (a thread message). FALSE for no window.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// FALSE when the thread has no message queue yet: a thread gets one with its first window or
// its first GetMessage, PeekMessage, WaitMessage or cross-thread SendMessage.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Waits for the next message of the calling thread's queue (answering sent messages meanwhile).
// Returns FALSE for WM_QUIT (wParam: the exit code), TRUE otherwise. A waiting point.
BOOL GetMessage(MSG* message);
// Like GetMessage without waiting: FALSE when nothing is queued. TRUE also for WM_QUIT.
// PM_NOREMOVE leaves the message in place.
BOOL PeekMessage(MSG* message, UINT removeFlag);
// Hands a message to its window's procedure (timers with a TIMERPROC call it instead). Does
// nothing (0) for thread messages and for windows of other threads.
LRESULT DispatchMessage(const MSG* message);
// Waits up to timeoutMs (INFINITE: no limit) for something to handle on the calling thread,
// answering sent messages meanwhile. TRUE when a message is ready for GetMessage or when it
// answered at least one sent message; FALSE on timeout. A waiting point.
BOOL WaitMessage(DWORD timeoutMs);
// What the calling thread's queue holds now (QS_ flags, masked by flags); handles nothing.
DWORD GetQueueStatus(UINT flags);

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                       LPARAM lParam);
intptr_t GetWindowLongPtr(HWND window, int index);
// Replaces a value; GWLP_WNDPROC subclasses the window. Returns the previous value.
intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value);

// Text goes through WM_SETTEXT / WM_GETTEXT (sent, so a procedure may keep text its own way);
// DefWindowProc keeps it with the window.
BOOL SetWindowText(HWND window, const char* text);
std::string GetWindowText(HWND window);
// The text DefWindowProc keeps, read without a message (any thread, never blocks).
std::string InternalGetWindowText(HWND window);
std::string GetClassName(HWND window);
HWND GetParent(HWND window);
// The first direct child with that id.
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND window);

// State changes take effect at once from any thread. The window's procedure is told
// (WM_ENABLE, WM_SHOWWINDOW, WM_MOVE, WM_SIZE, only when something changed): by a direct call on
// the window's own thread, by a posted message from any other thread, so that disabling or
// moving another thread's window never waits for that thread.
BOOL EnableWindow(HWND window, BOOL enable);  // returns TRUE if it was disabled before
BOOL IsWindowEnabled(HWND window);
BOOL ShowWindow(HWND window, int show);        // show 0 hides; returns TRUE if it was visible
// TRUE when the window and all its ancestors are shown.
BOOL IsWindowVisible(HWND window);
// Position relative to the parent (the screen for top-level windows). Windows have no frame:
// the client area is the whole window.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// In screen coordinates.
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
DWORD GetWindowStyle(HWND window);

// Marks the window for a WM_PAINT once its thread's queue is empty (the whole window: rect and
// erase are not kept).
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Called from WM_PAINT: clears the invalidation.
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL IsWindowInvalid(HWND window);

// Timers post WM_TIMER (wParam: the id, lParam: the procedure) to the window's thread every
// intervalMs (at least 1) while that thread looks at its queue; at most one WM_TIMER of a timer
// waits in the queue, missed ticks are not made up. DispatchMessage calls the procedure instead
// of the window's when one was given. Setting an id again restarts it (the next tick comes
// intervalMs later). KillTimer also removes its waiting WM_TIMER. Destroying the window kills
// its timers. Any thread may set or kill a window's timers. SetTimer returns the id (1 for id 0),
// 0 for no window.
uintptr_t SetTimer(HWND window, uintptr_t timerId, UINT intervalMs, TIMERPROC procedure);
BOOL KillTimer(HWND window, uintptr_t timerId);
// Number of live timers of a window (tests).
int ActiveTimerCount(HWND window);

// Number of live windows (tests check that nothing is left over).
int LiveWindowCount();

}  // namespace platform
