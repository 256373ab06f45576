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
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_USER = 0x0400;

// Indices for Get/SetWindowLongPtr.
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_ID = -12;
constexpr int GWLP_USERDATA = -21;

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
// WM_CREATE with the address of a CREATESTRUCT in lParam; answering -1 refuses the window.
// Returns null for an unknown class or a refused window.
HWND CreateWindowEx(const char* className, const char* text, DWORD style, int x, int y,
                    int width, int height, HWND parent, intptr_t id, HINSTANCE instance,
                    void* createParam);
// Destroys the window and its children (WM_DESTROY, then WM_NCDESTROY). Only the owning
// thread may destroy a window; from another thread the request is sent to the owner.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
DWORD GetWindowThreadId(HWND window);  // 0 for no window

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Waits for the next message of the calling thread's queue (answering sent messages meanwhile).
// Returns FALSE for WM_QUIT, TRUE otherwise.
BOOL GetMessage(MSG* message);
// Like GetMessage without waiting: FALSE when nothing is queued.
BOOL PeekMessage(MSG* message, UINT removeFlag);
// Hands a message to its window's procedure (timers with a TIMERPROC call it instead).
LRESULT DispatchMessage(const MSG* message);
// Waits up to timeoutMs for something to handle on the calling thread; TRUE when there is.
BOOL WaitMessage(DWORD timeoutMs);

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                       LPARAM lParam);
intptr_t GetWindowLongPtr(HWND window, int index);
// Replaces a value; GWLP_WNDPROC subclasses the window. Returns the previous value.
intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value);

BOOL SetWindowText(HWND window, const char* text);
std::string GetWindowText(HWND window);
HWND GetParent(HWND window);
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);  // returns TRUE if it was disabled before
BOOL IsWindowEnabled(HWND window);
BOOL ShowWindow(HWND window, int show);        // show 0 hides; returns TRUE if it was visible
BOOL IsWindowVisible(HWND window);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
DWORD GetWindowStyle(HWND window);

// Marks the window for a WM_PAINT once its thread's queue is empty.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Called from WM_PAINT: clears the invalidation.
BOOL ValidateRect(HWND window, const RECT* rect);

// Timers post WM_TIMER (or call procedure) to the window's thread every intervalMs.
// Setting an id again restarts it. Destroying the window kills its timers.
uintptr_t SetTimer(HWND window, uintptr_t timerId, UINT intervalMs, TIMERPROC procedure);
BOOL KillTimer(HWND window, uintptr_t timerId);
// Number of live timers of a window (tests).
int ActiveTimerCount(HWND window);

// Number of live windows (tests check that nothing is left over).
int LiveWindowCount();

}  // namespace platform
