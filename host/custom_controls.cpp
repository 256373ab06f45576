// Registration of the custom control classes, the dialog helpers and the user actions on the
// controls. The call count and the test hook of InitCustomControls let the module's
// once-per-load rule and its fault guard around this call be tested.
#include "host/custom_controls.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "host/custom_controls_internal.h"
#include "platform/desktop.h"
#include "platform/input.h"

namespace {
std::atomic<int> initCalls{0};
std::atomic<void (*)()> initHook{nullptr};
std::atomic<int> liveHandles{0};
}  // namespace

BOOL InitCustomControls(HINSTANCE) {
    initCalls.fetch_add(1);
    if (void (*hook)() = initHook.load()) {
        hook();
    }
    using namespace hostkit::detail;
    // Registering a name again keeps the same procedure, so repeated calls change nothing.
    const bool registered =
        platform::RegisterWindowClass(kSpinnerClassName, &SpinnerProc) &&
        platform::RegisterWindowClass(kCustEditClassName, &CustEditProc) &&
        platform::RegisterWindowClass(kColorSwatchClassName, &ColorSwatchProc);
    return registered ? TRUE : FALSE;
}

BOOL CenterWindow(HWND window, HWND parent) {
    platform::RECT own;
    if (!platform::GetWindowRect(window, &own)) return FALSE;
    const int screenWidth = platform::GetSystemMetrics(platform::SM_CXSCREEN);
    const int screenHeight = platform::GetSystemMetrics(platform::SM_CYSCREEN);
    platform::RECT over{0, 0, screenWidth, screenHeight};
    if (parent && !platform::GetWindowRect(parent, &over)) {
        over = platform::RECT{0, 0, screenWidth, screenHeight};
    }
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    int x = over.left + (over.right - over.left - width) / 2;
    int y = over.top + (over.bottom - over.top - height) / 2;
    // Keep it on the screen: the right and bottom edges first, so that a window larger than
    // the screen shows its top left corner.
    x = std::max(0, std::min(x, screenWidth - width));
    y = std::max(0, std::min(y, screenHeight - height));
    if (HWND holder = platform::GetParent(window);
        holder && (platform::GetWindowStyle(window) & platform::WS_CHILD)) {
        platform::RECT origin;
        platform::GetWindowRect(holder, &origin);
        x -= origin.left;
        y -= origin.top;
    }
    return platform::MoveWindow(window, x, y, width, height, TRUE);
}

namespace hostkit {

int InitCustomControlsCalls() { return initCalls.load(); }
void SetInitCustomControlsHook(void (*hook)()) { initHook.store(hook); }
int LiveControlHandles() { return liveHandles.load(); }

std::string ColorSwatchTitle(HWND swatch) {
    std::string title;
    if (detail::IsOfClass(swatch, kColorSwatchClassName)) {
        platform::SendMessage(swatch, detail::CCM_GETTITLE, 0, reinterpret_cast<LPARAM>(&title));
    }
    return title;
}

BOOL UserSetSpinner(HWND spinner, float value, BOOL accept) {
    return platform::PerformAction(spinner, ACTION_SPINNER_DRAG, accept ? 1 : 0,
                                   reinterpret_cast<LPARAM>(&value)) != 0;
}

BOOL UserTypeEdit(HWND edit, const char* text, BOOL enter) {
    return platform::PerformAction(edit, ACTION_EDIT_TYPE, enter ? 1 : 0,
                                   reinterpret_cast<LPARAM>(text ? text : "")) != 0;
}

BOOL UserPickColour(HWND swatch, COLORREF colour) {
    return platform::PerformAction(swatch, ACTION_PICK_COLOUR, colour, 0) != 0;
}

namespace detail {

bool IsOfClass(HWND window, const char* className) {
    return platform::IsWindow(window) && platform::GetClassName(window) == className;
}

void HandleMade() { liveHandles.fetch_add(1); }
void HandleReleased() { liveHandles.fetch_sub(1); }

bool ParseNumber(const std::string& text, double* value) {
    const char* start = text.c_str();
    char* end = nullptr;
    const double parsed = std::strtod(start, &end);
    if (end == start || !std::isfinite(parsed)) return false;
    while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end) return false;
    *value = parsed;
    return true;
}

void NotifyParent(HWND window, UINT message, WORD high) {
    HWND parent = platform::GetParent(window);
    if (!parent) return;
    const WORD id = static_cast<WORD>(platform::GetDlgCtrlID(window));
    platform::SendMessage(parent, message, platform::MAKEWPARAM(id, high),
                          reinterpret_cast<LPARAM>(window));
}

}  // namespace detail
}  // namespace hostkit
