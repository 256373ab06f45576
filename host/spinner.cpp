// The spinner control: a value with limits, a step and a reset value, shown in a linked edit.
// Values are kept as doubles so that every int32 and every float is held exactly.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/custom_controls.h"
#include "host/custom_controls_internal.h"
#include "platform/display_view.h"
#include "platform/graphics.h"

namespace hostkit::detail {
namespace {

using namespace platform;

// Runs the spinner window and the handle through which programs drive it. The state belongs to the
// window; SpinnerHandle keeps no value and turns its calls into CCM_ messages that pass doubles by
// address. New values, from calls, typed text, clicks or drags, go through Take, which clamps,
// writes the linked edit and publishes the look; only then does the message handler notify the
// parent. New limits need not touch the value: without limitCurrent it may stay outside them until
// the next Take.
struct SpinnerState {
    double value = 0;
    double minimum = 0, maximum = 100;
    double scale = 0.1;
    double reset = 0;
    bool integer = false;
    HWND edit = nullptr;
    bool leftDown = false, rightDown = false;
};

// What the spinner makes of a value: clamped to the limits, whole for an integer spinner.
double Admit(const SpinnerState& state, double value) {
    // std::clamp would hand NaN through, as its comparisons are false; NaN becomes the minimum
    // instead.
    if (std::isnan(value)) value = state.minimum;
    // std::clamp needs low <= high. With limits given the wrong way round, such as 10 and 5, both
    // bounds become 5 and so does the value.
    value = std::clamp(value, std::min(state.minimum, state.maximum), state.maximum);
    return state.integer ? std::trunc(value) + 0.0 : value;  // + 0.0: no "-0"
}

std::string Format(const SpinnerState& state) {
    char text[64];
    if (state.integer) {
        std::snprintf(text, sizeof text, "%.0f", state.value);
        return text;
    }
    std::snprintf(text, sizeof text, "%.3f", state.value);
    std::string shown = text;
    // Drops trailing zeros but keeps one digit after the point: 1.500 becomes 1.5, 2.000 becomes
    // 2.0. Only the text is rounded; 0.12345 shows as 0.123 and the value stays.
    while (shown.size() > 1 && shown.back() == '0' && shown[shown.size() - 2] != '.') {
        shown.pop_back();
    }
    return shown;
}

void ShowInEdit(const SpinnerState& state) {
    if (state.edit && IsWindow(state.edit)) SetWindowText(state.edit, Format(state).c_str());
}

// What a display shows of the spinner; published before the parent hears of a change, which
// it may take long over.
void Publish(HWND window, const SpinnerState& state) {
    WindowLook look;
    look.value = state.value;
    look.minimum = state.minimum;
    look.maximum = state.maximum;
    look.step = state.integer ? 1.0 : state.scale;
    look.integer = state.integer;
    PublishWindowLook(window, look);
}

void Take(HWND window, SpinnerState& state, double value) {
    state.value = Admit(state, value);
    ShowInEdit(state);
    Publish(window, state);
}

// A drag delivers its end value at once through lParam; wParam tells whether it is kept. From 5
// dragged to 8 and not kept, the parent hears a change at 8, then one at 5, then a button-up with
// 0.
LRESULT OnUserAction(HWND window, SpinnerState& state, const UserAction& action) {
    if (action.code != ACTION_SPINNER_DRAG || !action.lParam) return 0;
    const double before = state.value;
    Take(window, state, *reinterpret_cast<const float*>(action.lParam));
    NotifyParent(window, CC_SPINNER_CHANGE, 1);
    if (action.wParam) {
        NotifyParent(window, CC_SPINNER_BUTTONUP, 1);
    } else {
        Take(window, state, before);
        NotifyParent(window, CC_SPINNER_CHANGE, 0);
        NotifyParent(window, CC_SPINNER_BUTTONUP, 0);
    }
    return TRUE;
}

}  // namespace

LRESULT SpinnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SpinnerState* state = nullptr;
    LRESULT answer = 0;
    if (ControlLifecycle(window, message, wParam, lParam, state, answer)) return answer;
    if (!state) return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case CCM_GETVALUE:
        *reinterpret_cast<double*>(lParam) = state->value;
        return TRUE;
    case CCM_SETVALUE:
        Take(window, *state, *reinterpret_cast<const double*>(lParam));
        if (wParam) NotifyParent(window, CC_SPINNER_CHANGE, 0);
        return TRUE;
    case CCM_SETLIMITS: {
        const double* limits = reinterpret_cast<const double*>(lParam);
        state->minimum = limits[0];
        state->maximum = limits[1];
        if (wParam) Take(window, *state, state->value);
        // Needed even when Take is skipped, so that displays learn the new limits.
        Publish(window, *state);
        return TRUE;
    }
    case CCM_SETSCALE:
        state->scale = *reinterpret_cast<const double*>(lParam);
        Publish(window, *state);
        return TRUE;
    case CCM_SETRESET:
        state->reset = *reinterpret_cast<const double*>(lParam);
        return TRUE;
    case CCM_LINKEDIT: {
        HWND edit = reinterpret_cast<HWND>(wParam);
        if (state->edit && state->edit != edit && IsWindow(state->edit)) {
            SendMessage(state->edit, CCM_SETSPINNER, 0, 0);
        }
        state->edit = IsOfClass(edit, kCustEditClassName) ? edit : nullptr;
        state->integer = lParam == EDITTYPE_INT;
        if (state->edit) SendMessage(state->edit, CCM_SETSPINNER, reinterpret_cast<WPARAM>(window), 0);
        // Admits the value again because the type may have changed: 2.7 turns into 2 in an integer
        // spinner. This also fills the new edit.
        Take(window, *state, state->value);
        return TRUE;
    }
    case CCM_EDITENTER: {
        double typed = 0;
        // A disabled spinner, or text that isn't a number, puts the current value back into the
        // edit, and FALSE tells the sender it was refused.
        if (!IsWindowEnabled(window) ||
            !ParseNumber(reinterpret_cast<const char*>(lParam), &typed)) {
            ShowInEdit(*state);
            return FALSE;
        }
        Take(window, *state, typed);
        NotifyParent(window, CC_SPINNER_CHANGE, 0);
        return TRUE;
    }
    case WM_USERACTION:
        return OnUserAction(window, *state, *reinterpret_cast<const UserAction*>(lParam));
    case WM_LBUTTONDOWN: {
        RECT client;
        GetClientRect(window, &client);
        // Signed, since under capture the mouse can be above the window: 0xFFFB is -5, not 65531,
        // and so lies in the upper half.
        const int y = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
        const double step = state->integer ? 1.0 : state->scale;
        // In a client area 20 high, y = 9 steps up and y = 10 steps down.
        Take(window, *state, state->value + (y < client.bottom / 2 ? step : -step));
        state->leftDown = true;
        SetCapture(window);
        NotifyParent(window, CC_SPINNER_CHANGE, 1);
        return 0;
    }
    case WM_RBUTTONDOWN:
        // The reset value was stored as given and meets the limits only here: 200 with a maximum
        // of 100 gives 100.
        Take(window, *state, state->reset);
        state->rightDown = true;
        SetCapture(window);
        NotifyParent(window, CC_SPINNER_CHANGE, 0);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        bool& down = message == WM_LBUTTONUP ? state->leftDown : state->rightDown;
        if (!down) return 0;
        down = false;
        // With both buttons held, the first release keeps the capture so that the second still
        // arrives.
        if (!state->leftDown && !state->rightDown) ReleaseCapture();
        NotifyParent(window, CC_SPINNER_BUTTONUP, 1);
        return 0;
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

namespace {

class SpinnerHandle final : public ControlHandle<ISpinnerControl> {
public:
    using ControlHandle::ControlHandle;

    // A float holds whole numbers exactly only up to 2^24: 16777217 reads as 16777216 here, while
    // GetIVal is exact.
    float GetFVal() override { return static_cast<float>(Value()); }
    int GetIVal() override {
        const double value = std::trunc(Value());
        // Converting a double outside int's range is undefined, so it is clamped first; 2.9 gives
        // 2, -2.9 gives -2.
        return static_cast<int>(std::clamp(value, -2147483648.0, 2147483647.0));
    }
    void SetValue(float value, BOOL notify) override { Set(value, notify); }
    void SetValue(int value, BOOL notify) override { Set(value, notify); }
    void SetLimits(float minimum, float maximum, BOOL limitCurrent) override {
        Limits(minimum, maximum, limitCurrent);
    }
    void SetLimits(int minimum, int maximum, BOOL limitCurrent) override {
        Limits(minimum, maximum, limitCurrent);
    }
    void SetScale(float step) override { Send(CCM_SETSCALE, 0, step); }
    void SetResetValue(float value) override { Send(CCM_SETRESET, 0, value); }
    void SetResetValue(int value) override { Send(CCM_SETRESET, 0, value); }
    void LinkToEdit(HWND edit, EditSpinnerType type) override {
        SendMessage(window_, CCM_LINKEDIT, reinterpret_cast<WPARAM>(edit), type);
    }

private:
    double Value() {
        // Stays 0 if the window is gone, as SendMessage then writes nothing.
        double value = 0;
        SendMessage(window_, CCM_GETVALUE, 0, reinterpret_cast<LPARAM>(&value));
        return value;
    }
    void Set(double value, BOOL notify) { Send(CCM_SETVALUE, notify ? 1 : 0, value); }
    void Limits(double minimum, double maximum, BOOL limitCurrent) {
        const double limits[2] = {minimum, maximum};
        SendMessage(window_, CCM_SETLIMITS, limitCurrent ? 1 : 0,
                    reinterpret_cast<LPARAM>(limits));
    }
    void Send(UINT message, WPARAM wParam, double value) {
        // The address of a parameter is valid here because SendMessage returns only after the
        // message is handled; a posted message would outlive it.
        SendMessage(window_, message, wParam, reinterpret_cast<LPARAM>(&value));
    }
};

}  // namespace
}  // namespace hostkit::detail

// The caller owns the handle and gives it back through ReleaseISpinner.
ISpinnerControl* GetISpinner(HWND spinner) {
    using namespace hostkit::detail;
    return IsOfClass(spinner, kSpinnerClassName) ? new SpinnerHandle(spinner) : nullptr;
}

void ReleaseISpinner(ISpinnerControl* spinner) { delete spinner; }

ISpinnerControl* SetupIntSpinner(HWND dialog, int spinnerId, int editId, int minimum, int maximum,
                                 int value) {
    ISpinnerControl* spinner = GetISpinner(platform::GetDlgItem(dialog, spinnerId));
    if (!spinner) return nullptr;
    // Limits come first because linking and SetValue clamp to them: 250 would be cut to 100 by the
    // default maximum. With limits 1 to 10 and value 5, linking raises the initial 0 to 1, then
    // SetValue stores 5, without a CC_SPINNER_CHANGE.
    spinner->SetLimits(minimum, maximum, FALSE);
    spinner->LinkToEdit(platform::GetDlgItem(dialog, editId), EDITTYPE_INT);
    spinner->SetValue(value, FALSE);
    return spinner;
}

ISpinnerControl* SetupFloatSpinner(HWND dialog, int spinnerId, int editId, float minimum,
                                   float maximum, float value, float scale) {
    ISpinnerControl* spinner = GetISpinner(platform::GetDlgItem(dialog, spinnerId));
    if (!spinner) return nullptr;
    spinner->SetLimits(minimum, maximum, FALSE);
    spinner->SetScale(scale);
    spinner->LinkToEdit(platform::GetDlgItem(dialog, editId), EDITTYPE_FLOAT);
    spinner->SetValue(value, FALSE);
    return spinner;
}
