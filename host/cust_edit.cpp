// The custom edit: a text field (its text is the window's) that hands a typed value to the
// spinner linked to it when the user presses Enter.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "host/custom_controls.h"
#include "host/custom_controls_internal.h"

namespace hostkit::detail {
namespace {

using namespace platform;

// Passes typed text to a linked spinner and lets callers read the field as text or as a number.
// The text stays with the window, and the only state kept here is the spinner's handle, set
// through CCM_SETSPINNER. EditHandle reads and writes the window text directly, so SetText never
// reaches the spinner; only a user action with Enter does.
struct EditState {
    HWND spinner = nullptr;
};

}  // namespace

LRESULT CustEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    EditState* state = nullptr;
    LRESULT answer = 0;
    if (ControlLifecycle(window, message, wParam, lParam, state, answer)) return answer;
    switch (message) {
    case CCM_SETSPINNER:
        if (state) state->spinner = reinterpret_cast<HWND>(wParam);
        return TRUE;
    case WM_USERACTION: {
        const auto* action = reinterpret_cast<const UserAction*>(lParam);
        if (!state || action->code != ACTION_EDIT_TYPE || !action->lParam) return 0;
        const char* text = reinterpret_cast<const char*>(action->lParam);
        SetWindowText(window, text);
        // The text is set first because the spinner may rewrite the edit in answer to
        // CCM_EDITENTER, and that must be what remains. IsWindow covers a spinner destroyed before
        // its edit.
        if (action->wParam && state->spinner && IsWindow(state->spinner)) {
            SendMessage(state->spinner, CCM_EDITENTER, 0, reinterpret_cast<LPARAM>(text));
        }
        return TRUE;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

namespace {

class EditHandle final : public ControlHandle<ICustEdit> {
public:
    using ControlHandle::ControlHandle;

    void GetText(char* buffer, int size) override {
        if (!buffer || size <= 0) return;
        const std::string text = GetWindowText(window_);
        // One byte is reserved for the terminator: with size 4, "12.5" is copied as "12.".
        const size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, text.data(), count);
        buffer[count] = '\0';
    }
    void SetText(const char* text) override { SetWindowText(window_, text ? text : ""); }
    void SetText(int value) override { SetWindowText(window_, std::to_string(value).c_str()); }
    int GetInt(BOOL* valid) override {
        const double value = Number(valid);
        // Clamping comes before the cast because converting an out-of-range double to int is
        // undefined: "3000000000" gives 2147483647, while "-1.9" gives -1.
        return static_cast<int>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
    }
    float GetFloat(BOOL* valid) override { return static_cast<float>(Number(valid)); }

private:
    double Number(BOOL* valid) {
        double value = 0;
        const bool parsed = ParseNumber(GetWindowText(window_), &value);
        if (valid) *valid = parsed ? TRUE : FALSE;
        // Text that is no number reads as 0, so only valid tells it from a typed 0.
        return parsed ? value : 0.0;
    }
};

}  // namespace
}  // namespace hostkit::detail

ICustEdit* GetICustEdit(HWND edit) {
    using namespace hostkit::detail;
    return IsOfClass(edit, kCustEditClassName) ? new EditHandle(edit) : nullptr;
}

void ReleaseICustEdit(ICustEdit* edit) { delete edit; }
