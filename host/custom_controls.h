// The host's custom controls (spinners, custom edits, colour swatches) and the dialog helpers
// a module calls on them.
//
// Each control is a window of a class that InitCustomControls registers; a dialog template
// names the class ("SpinnerControl", "CustEdit", "ColorSwatch"). The control keeps its state
// with its window. The interfaces below are small handles on such a window, obtained with
// GetISpinner / GetICustEdit / GetIColorSwatch (or the Setup helpers) and given back with the
// matching Release call; several handles may refer to one window. Every operation goes through
// the control's messages, so it works from any thread; on a window that no longer exists it
// does nothing and getters answer 0.
//
// Notifications go to the control's parent (the dialog) as sent messages:
//   CC_SPINNER_CHANGE (0x65A)  the spinner's value changed, by the user or by SetValue with
//                              notify. wParam: MAKEWPARAM(control id, drag flag); the drag flag
//                              is 1 while the user drags (a CC_SPINNER_BUTTONUP follows), 0 for
//                              a change complete in itself (SetValue, Enter in the linked edit,
//                              a reset, the value restored by a cancelled drag).
//                              lParam: the spinner's window.
//   CC_SPINNER_BUTTONUP (0x65B) the user let go of the spinner (end of a drag, end of a reset
//                              click). wParam: MAKEWPARAM(control id, accepted flag): 1 when the
//                              user kept the new value, 0 when the drag was cancelled and the
//                              old value restored. lParam: the spinner's window.
//   CC_COLOR_CHANGE (0x6AD)    the swatch's colour changed, by the user's pick or by SetColor
//                              with notify. wParam: MAKEWPARAM(control id, 1): the high word is
//                              the button-up flag, always 1 because this swatch's picker hands
//                              over only its final colour. lParam: the swatch's window.
// Setting a value without notify sends nothing.
//
// Mouse: a right click on a spinner resets it to its reset value (CC_SPINNER_CHANGE with drag
// flag 0 at the press, CC_SPINNER_BUTTONUP accepted 1 at the release); a left click on its upper
// half steps the value up by the scale, on its lower half down (CC_SPINNER_CHANGE with drag
// flag 1 at the press, CC_SPINNER_BUTTONUP accepted 1 at the release).
//
// Values. A spinner is an integer or a float spinner, as LinkToEdit's type says (float until
// then). Every value a spinner takes, from the program or the user, is clamped to its limits,
// as the user would see it: a value outside the range that a caller hands over unchanged comes
// back as the nearest limit. An integer spinner keeps whole numbers: a float value is truncated
// toward zero (42.5 and 42.9 read 42, -1.5 reads -1). GetIVal of a float spinner truncates the
// same way. The linked edit shows the value: "%d" for integers; for floats three decimals with
// trailing zeros dropped, one kept ("25.0", "0.1", "1.25").
//
// Colours are 8-bit COLORREF values 0x00BBGGRR (RGB, GetRValue ... below).
#pragma once

#include <string>

#include "host/max_types.h"
#include "platform/controls.h"

using COLORREF = DWORD;
constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}
constexpr unsigned GetRValue(COLORREF c) { return c & 0xFFu; }
constexpr unsigned GetGValue(COLORREF c) { return (c >> 8) & 0xFFu; }
constexpr unsigned GetBValue(COLORREF c) { return (c >> 16) & 0xFFu; }

// Notification message numbers (see above).
constexpr UINT CC_SPINNER_CHANGE = 0x65A;
constexpr UINT CC_SPINNER_BUTTONUP = 0x65B;
constexpr UINT CC_COLOR_CHANGE = 0x6AD;

// The registered class names.
constexpr const char* kSpinnerClassName = "SpinnerControl";
constexpr const char* kCustEditClassName = "CustEdit";
constexpr const char* kColorSwatchClassName = "ColorSwatch";

// LinkToEdit types.
enum EditSpinnerType { EDITTYPE_INT = 1, EDITTYPE_FLOAT = 2 };

// What every control handle answers. Enabling is the window's: a disabled control ignores the
// user (a spinner's linked edit keeps its own state).
class GLM_HOST_API ICustomControl {
public:
    virtual ~ICustomControl() = default;
    virtual void Enable(BOOL enable = TRUE) = 0;
    virtual void Disable() = 0;
    virtual BOOL IsEnabled() = 0;
    virtual HWND GetHwnd() = 0;
};

class GLM_HOST_API ISpinnerControl : public ICustomControl {
public:
    virtual float GetFVal() = 0;
    virtual int GetIVal() = 0;
    virtual void SetValue(float value, BOOL notify) = 0;
    virtual void SetValue(int value, BOOL notify) = 0;
    // limitCurrent: clamp the current value into the new range at once (without notifying);
    // otherwise the value is clamped when it next changes.
    virtual void SetLimits(float minimum, float maximum, BOOL limitCurrent = TRUE) = 0;
    virtual void SetLimits(int minimum, int maximum, BOOL limitCurrent = TRUE) = 0;
    // The step of one arrow click (float spinners; integer spinners step by 1).
    virtual void SetScale(float step) = 0;
    // The value a reset (a right click on the spinner) returns to; clamped when used.
    virtual void SetResetValue(float value) = 0;
    virtual void SetResetValue(int value) = 0;
    // Binds an edit ("CustEdit" window, may be null) that shows the value and takes typed
    // values; the type makes this an integer or a float spinner.
    virtual void LinkToEdit(HWND edit, EditSpinnerType type) = 0;
};

class GLM_HOST_API ICustEdit : public ICustomControl {
public:
    // Copies at most size - 1 characters and a terminator.
    virtual void GetText(char* buffer, int size) = 0;
    virtual void SetText(const char* text) = 0;
    virtual void SetText(int value) = 0;
    // valid (may be null) tells whether the whole text (blanks around allowed) was a number;
    // GetInt truncates it toward zero, as an integer spinner does.
    virtual int GetInt(BOOL* valid = nullptr) = 0;
    virtual float GetFloat(BOOL* valid = nullptr) = 0;
};

class GLM_HOST_API IColorSwatch : public ICustomControl {
public:
    virtual COLORREF GetColor() = 0;
    // Answers the previous colour.
    virtual COLORREF SetColor(COLORREF colour, BOOL notify = FALSE) = 0;
};

// Registers the custom control classes for a module. Safe to call more than once.
GLM_HOST_API BOOL InitCustomControls(HINSTANCE instance);

// Handles on existing controls; null when the window is not a control of that class.
GLM_HOST_API ISpinnerControl* GetISpinner(HWND spinner);
GLM_HOST_API void ReleaseISpinner(ISpinnerControl* spinner);  // null allowed
GLM_HOST_API ICustEdit* GetICustEdit(HWND edit);
GLM_HOST_API void ReleaseICustEdit(ICustEdit* edit);
// Sets the swatch's colour (without notifying) and the title of its colour picker.
GLM_HOST_API IColorSwatch* GetIColorSwatch(HWND swatch, COLORREF colour, const char* name);
GLM_HOST_API void ReleaseIColorSwatch(IColorSwatch* swatch);

// The spinner spinnerId of the dialog, linked to edit editId, with these limits and value
// (not notified). The float one also takes the step. Null when the dialog has no such spinner.
GLM_HOST_API ISpinnerControl* SetupIntSpinner(HWND dialog, int spinnerId, int editId, int minimum,
                                              int maximum, int value);
GLM_HOST_API ISpinnerControl* SetupFloatSpinner(HWND dialog, int spinnerId, int editId,
                                                float minimum, float maximum, float value,
                                                float scale = 0.1f);

// Centres the window over the parent's window rectangle (over the screen when the parent is
// null), moved back inside the screen where it would stick out; a child window is placed in its
// own parent's coordinates. FALSE when the window does not exist.
GLM_HOST_API BOOL CenterWindow(HWND window, HWND parent);

namespace hostkit {
// Number of InitCustomControls calls so far (tests).
GLM_HOST_API int InitCustomControlsCalls();
// Runs inside every InitCustomControls call before it registers anything (tests use it to
// raise a fault there). Null removes it.
GLM_HOST_API void SetInitCustomControlsHook(void (*hook)());
// Control handles obtained and not released yet (tests check that none is left).
GLM_HOST_API int LiveControlHandles();
// The colour picker title a swatch was given (empty for none).
GLM_HOST_API std::string ColorSwatchTitle(HWND swatch);

// User actions on the controls (performed through the input API, so a disabled control or one
// the user cannot reach ignores them and they answer FALSE).
// A drag of the spinner to the value: CC_SPINNER_CHANGE (drag flag 1) at the new value, then
// CC_SPINNER_BUTTONUP (accepted 1). With accept FALSE the user cancels the drag at its end:
// the old value comes back with a CC_SPINNER_CHANGE (drag flag 0), then CC_SPINNER_BUTTONUP 0.
GLM_HOST_API BOOL UserSetSpinner(HWND spinner, float value, BOOL accept = TRUE);
// Types the text into the custom edit, replacing its text; with enter, presses Enter, on which
// the linked spinner takes the value (clamped, CC_SPINNER_CHANGE with drag flag 0) or, for a
// text that is no number, the edit shows the spinner's value again and nothing is notified.
GLM_HOST_API BOOL UserTypeEdit(HWND edit, const char* text, BOOL enter = TRUE);
// Picks the colour in the swatch's colour picker: the swatch takes it and sends
// CC_COLOR_CHANGE (also when it equals the old colour, as the picker was closed with OK).
GLM_HOST_API BOOL UserPickColour(HWND swatch, COLORREF colour);

// The host's action codes of WM_USERACTION (platform/controls.h).
// wParam: accept; lParam: const float* value.
constexpr UINT ACTION_SPINNER_DRAG = platform::kFirstHostAction + 0;
// wParam: enter; lParam: const char* text.
constexpr UINT ACTION_EDIT_TYPE = platform::kFirstHostAction + 1;
// wParam: the COLORREF.
constexpr UINT ACTION_PICK_COLOUR = platform::kFirstHostAction + 2;
}  // namespace hostkit
