// What the custom control classes share inside the kit: their window procedures, their private
// messages (sent, so that a handle works from any thread) and the count of live handles.
#pragma once

#include <string>

#include "host/custom_controls.h"
#include "platform/window.h"

namespace hostkit::detail {

LRESULT SpinnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CustEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ColorSwatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

constexpr UINT kBase = platform::WM_USER + 0x300;
// Spinner.
constexpr UINT CCM_GETVALUE = kBase + 0;    // lParam: double* out
constexpr UINT CCM_SETVALUE = kBase + 1;    // wParam: notify; lParam: const double*
constexpr UINT CCM_SETLIMITS = kBase + 2;   // wParam: limitCurrent; lParam: const double[2]
constexpr UINT CCM_SETSCALE = kBase + 3;    // lParam: const double*
constexpr UINT CCM_SETRESET = kBase + 4;    // lParam: const double*
constexpr UINT CCM_LINKEDIT = kBase + 5;    // wParam: the edit's HWND; lParam: EditSpinnerType
constexpr UINT CCM_EDITENTER = kBase + 6;   // lParam: const char* text typed into the edit
// Custom edit.
constexpr UINT CCM_SETSPINNER = kBase + 10;  // wParam: the linked spinner's HWND (or 0)
// Colour swatch.
constexpr UINT CCM_GETCOLOR = kBase + 20;    // answers the COLORREF
constexpr UINT CCM_SETCOLOR = kBase + 21;    // wParam: COLORREF; lParam: notify; answers the old
constexpr UINT CCM_SETTITLE = kBase + 22;    // lParam: const char*
constexpr UINT CCM_GETTITLE = kBase + 23;    // lParam: std::string* out

// The state a control keeps with its window: made on WM_CREATE, released on WM_NCDESTROY.
// Sets state to the window's state (null before WM_CREATE and after WM_NCDESTROY); for those
// two messages it answers them itself and returns true with the procedure's answer in answer.
template <class State>
bool ControlLifecycle(HWND window, UINT message, WPARAM wParam, LPARAM lParam, State*& state,
                      LRESULT& answer) {
    state = reinterpret_cast<State*>(platform::GetWindowLongPtr(window, platform::GWLP_USERDATA));
    if (message == platform::WM_CREATE) {
        platform::SetWindowLongPtr(window, platform::GWLP_USERDATA,
                                   reinterpret_cast<intptr_t>(new State));
        answer = 0;
        return true;
    }
    if (message == platform::WM_NCDESTROY) {
        platform::SetWindowLongPtr(window, platform::GWLP_USERDATA, 0);
        delete state;
        state = nullptr;
        answer = platform::DefWindowProc(window, message, wParam, lParam);
        return true;
    }
    return false;
}

bool IsOfClass(HWND window, const char* className);
void HandleMade();
void HandleReleased();

// What every control's handle does alike: it is counted while it lives, and enabling and the
// window are the window's own.
template <class Interface>
class ControlHandle : public Interface {
public:
    explicit ControlHandle(HWND window) : window_(window) { HandleMade(); }
    ~ControlHandle() override { HandleReleased(); }

    void Enable(BOOL enable) override { platform::EnableWindow(window_, enable ? TRUE : FALSE); }
    void Disable() override { Enable(FALSE); }
    BOOL IsEnabled() override { return platform::IsWindowEnabled(window_); }
    HWND GetHwnd() override { return window_; }

protected:
    HWND window_;
};

// Parses a whole decimal number (blanks around allowed).
bool ParseNumber(const std::string& text, double* value);

// Sends the parent a custom control notification: wParam MAKEWPARAM(id, high), lParam window.
void NotifyParent(HWND window, UINT message, WORD high);

}  // namespace hostkit::detail
