// The dialog manager: dialogs from templates, the modal loop and the dialog helpers.
//
// A dialog's state (its end request and result, base units, owner and default button) is the
// dialog window's class state. EndDialog may come from any thread, so the end request and the
// result are atomics; everything else is touched on the dialog's thread only.
#include "platform/dialog.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/controls.h"
#include "platform/desktop.h"
#include "platform/resources.h"
#include "platform/internal.h"
#include "platform/window_internal.h"

namespace platform {

using detail::ClassDataOf;

namespace {

// Shared ownership lets the modal loop and a running DefDlgProc go on reading the state after the
// window has been destroyed.
struct DialogState : detail::ClassState {
    DLGPROC procedure = nullptr;
    bool modal = false;
    std::atomic<bool> ended{false};
    std::atomic<INT_PTR> result{0};
    DialogBaseUnits units;
    HWND owner = nullptr;
    int defaultId = 0;  // set by DM_SETDEFID; 0: taken from the items
};

// Handed to the dialog window's WM_CREATE.
struct DialogCreation {
    // Lives on the stack of CreateDialogWindow, so it is valid only while CreateWindowEx runs.
    // DefDlgProc copies the shared pointer out of it during WM_CREATE.
    std::shared_ptr<DialogState> state;
};

std::shared_ptr<DialogState> StateOf(HWND dialog) { return ClassDataOf<DialogState>(dialog); }

// Returns a copy made under the system lock, so callers can send messages to the children without
// holding it. An unknown window gives an empty list.
std::vector<HWND> ChildrenOf(HWND window) {
    detail::MutexGuard hold(&detail::System().lock);
    std::shared_ptr<detail::Window> found = detail::FindWindow(window);
    return found ? found->children : std::vector<HWND>();
}

// A window is not its own descendant, so IsDialogMessage compares the dialog itself separately.
bool IsDescendant(HWND ancestor, HWND window) {
    for (HWND at = GetParent(window); at; at = GetParent(at)) {
        if (at == ancestor) return true;
    }
    return false;
}

// An id set by DM_SETDEFID comes first, then the first child button with the default style, then
// IDOK. Setting the id back to 0 brings the search of the children back.
int DefaultButtonId(HWND dialog, const DialogState& state) {
    if (state.defaultId) return state.defaultId;
    for (HWND child : ChildrenOf(dialog)) {
        if (GetClassName(child) == kButtonClass &&
            (GetWindowStyle(child) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            return GetDlgCtrlID(child);
        }
    }
    return IDOK;
}

// Enter and Escape: the command of the default button or of "Cancel", unless that control
// exists and is disabled.
void DialogKey(HWND dialog, WPARAM key) {
    int id = 0;
    if (key == VK_RETURN) {
        // The default is asked for by message, so the dialog procedure can supply its own answer.
        // The id is in the low word, and DefDlgProc's own answer carries DC_HASDEFID in the high
        // word.
        id = LOWORD(static_cast<uintptr_t>(SendMessage(dialog, DM_GETDEFID, 0, 0)));
    } else if (key == VK_ESCAPE) {
        id = IDCANCEL;
    } else {
        return;
    }
    HWND control = GetDlgItem(dialog, id);
    // A missing control does not stop the command: Escape still sends IDCANCEL, with a null
    // control handle, in a dialog that has no Cancel button.
    if (control && !IsWindowEnabled(control)) return;
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                reinterpret_cast<LPARAM>(control));
}

// Reached only for messages the dialog procedure did not handle. The state can be null, for
// example before WM_CREATE has attached it.
LRESULT DialogDefault(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                      DialogState* state) {
    switch (message) {
        case WM_CREATE:
            return 0;
        case WM_CLOSE:
            // Closing is only turned into the cancel command; the dialog stays open unless the
            // handler of that command ends it. Unlike Escape, this does not check whether the
            // Cancel control is disabled.
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
            return 0;
        case WM_KEYDOWN:
            // Serves key messages that reach the dialog window without having gone through
            // IsDialogMessage.
            DialogKey(dialog, wParam);
            return 0;
        case DM_GETDEFID:
            return state ? MAKELPARAM(static_cast<WORD>(DefaultButtonId(dialog, *state)),
                                      DC_HASDEFID)
                         : 0;
        case DM_SETDEFID:
            if (state) state->defaultId = static_cast<int>(wParam);
            return TRUE;
        default:
            return DefWindowProc(dialog, message, wParam, lParam);
    }
}

void RegisterDialogClass() {
    if (!WindowClassProcedure(kDialogClass)) RegisterWindowClass(kDialogClass, &DefDlgProc);
}

// Creates the dialog and its controls and initialises it; null on failure (nothing is left).
HWND CreateDialogWindow(HINSTANCE instance, const DialogTemplate& dialogTemplate, HWND owner,
                        DLGPROC procedure, LPARAM param, bool modal) {
    RegisterControlClasses();
    RegisterDialogClass();
    auto state = std::make_shared<DialogState>();
    state->procedure = procedure;
    state->modal = modal;
    state->owner = owner;
    state->units = GetDialogBaseUnits(dialogTemplate.fontName, dialogTemplate.pointSize);
    // Template sizes are in dialog units: 4 horizontal units make one units.x and 8 vertical units
    // make one units.y. With units.x at 6, a width of 200 becomes 300 pixels.
    const int width = MulDiv(dialogTemplate.width, state->units.x, 4);
    const int height = MulDiv(dialogTemplate.height, state->units.y, 8);
    int x = MulDiv(dialogTemplate.x, state->units.x, 4);
    int y = MulDiv(dialogTemplate.y, state->units.y, 8);
    if (dialogTemplate.style & DS_CENTER) {
        // Centring replaces the template's position. A dialog 300 pixels wide on a 1920-pixel
        // screen starts at 810.
        x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    }
    DialogCreation creation{state};
    // Created hidden whatever the template says, so the controls exist and WM_INITDIALOG has run
    // before anything is shown. The window gets no parent; the owner is kept only in the state,
    // where GetDialogOwner finds it.
    HWND dialog = CreateWindowEx(kDialogClass, dialogTemplate.caption.c_str(),
                                 dialogTemplate.style & ~(WS_VISIBLE | WS_CHILD), x, y, width,
                                 height, nullptr, 0, instance, &creation);
    if (!dialog) return nullptr;
    for (const DialogItem& item : dialogTemplate.items) {
        const int left = MulDiv(item.x, state->units.x, 4);
        const int top = MulDiv(item.y, state->units.y, 8);
        // The edges are converted and then subtracted, so that neighbouring items meet exactly.
        // With units.x at 6, an item at 3 of width 3 spans pixels 5 to 9, and its neighbour at 6
        // starts at 9. Converting the width alone would give 5 and an overlap of one pixel.
        const int right = MulDiv(item.x + item.cx, state->units.x, 4);
        const int bottom = MulDiv(item.y + item.cy, state->units.y, 8);
        HWND control = CreateWindowEx(item.className.c_str(), item.text.c_str(),
                                      item.style | WS_CHILD | WS_VISIBLE, left, top,
                                      right - left, bottom - top, dialog, item.id, instance,
                                      nullptr);
        if (!control) {
            DestroyWindow(dialog);
            return nullptr;
        }
    }
    // Reported once the controls exist but before WM_INITDIALOG, so the display also hears of a
    // dialog that its procedure ends or destroys at once.
    CurrentDisplay()->DialogCreated(dialog, dialogTemplate, owner, modal);
    const std::vector<HWND> children = ChildrenOf(dialog);
    SendMessage(dialog, WM_INITDIALOG,
                reinterpret_cast<WPARAM>(children.empty() ? nullptr : children.front()), param);
    // The procedure may have destroyed the dialog while handling WM_INITDIALOG; callers then get
    // null, as after a failed creation.
    return IsWindow(dialog) ? dialog : nullptr;
}

}  // namespace

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        if (auto* creation = static_cast<DialogCreation*>(create->createParams)) {
            // The state and the procedure are attached before the lookups below, so the dialog
            // procedure already receives WM_CREATE.
            detail::SetClassData(dialog, creation->state);
            SetWindowLongPtr(dialog, DWLP_DLGPROC,
                             reinterpret_cast<intptr_t>(creation->state->procedure));
        }
    }
    // This reference keeps the state alive until the function returns, even if the procedure
    // destroys the dialog.
    std::shared_ptr<DialogState> state = StateOf(dialog);
    // Read afresh for each message, so a procedure stored in DWLP_DLGPROC takes over from the next
    // message on.
    auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtr(dialog, DWLP_DLGPROC));
    if (procedure) {
        // Cleared so that a handled message does not return the result of an earlier one. A
        // message sent to the same dialog from inside the procedure clears it as well, so the
        // procedure must store its result after such calls.
        SetWindowLongPtr(dialog, DWLP_MSGRESULT, 0);
        const INT_PTR answer = procedure(dialog, message, wParam, lParam);
        if (answer) {
            // For WM_INITDIALOG the procedure's answer is itself the result; for other messages a
            // nonzero answer only means handled, and the result comes from DWLP_MSGRESULT.
            return message == WM_INITDIALOG ? answer : GetWindowLongPtr(dialog, DWLP_MSGRESULT);
        }
    }
    return DialogDefault(dialog, message, wParam, lParam, state.get());
}

BOOL IsDialogMessage(HWND dialog, MSG* message) {
    if (!message || message->message != WM_KEYDOWN) return FALSE;
    if (message->wParam != VK_RETURN && message->wParam != VK_ESCAPE) return FALSE;
    if (message->hwnd != dialog && !IsDescendant(dialog, message->hwnd)) return FALSE;
    // The key counts as consumed even when DialogKey sends nothing because the button is disabled,
    // so it is not dispatched to the control as well.
    DialogKey(dialog, message->wParam);
    return TRUE;
}

INT_PTR DialogBoxParam(HINSTANCE instance, const DialogTemplate& dialogTemplate, HWND owner,
                       DLGPROC procedure, LPARAM param) {
    HWND dialog = CreateDialogWindow(instance, dialogTemplate, owner, procedure, param, true);
    if (!dialog) return -1;
    // This reference is needed after the loop: the window may be gone by then, but the end flag
    // and the result must still be readable.
    std::shared_ptr<DialogState> state = StateOf(dialog);
    if (!state) return -1;

    // The owner takes no input while the dialog runs.
    detail::DisabledOwner disabledOwner(owner);
    // A procedure that called EndDialog during WM_INITDIALOG has already finished the dialog, so
    // it is not shown and the loop below does not run.
    if (!state->ended) ShowWindow(dialog, SW_SHOW);
    bool quit = false;
    int quitCode = 0;
    while (!state->ended && IsWindow(dialog)) {
        MSG message;
        // A false answer means a quit message. It is remembered and posted again after the dialog
        // is gone, so that the outer message loop also sees it, with the same exit code.
        if (!GetMessage(&message)) {
            quit = true;
            quitCode = static_cast<int>(message.wParam);
            break;
        }
        if (!IsDialogMessage(dialog, &message)) DispatchMessage(&message);
    }
    // The result is 0 when the loop stopped without EndDialog, through a quit or because the
    // window was destroyed.
    const INT_PTR result = state->ended ? state->result.load() : 0;
    // The owner is released before the dialog is destroyed, so it can take input again by the time
    // the dialog disappears.
    disabledOwner.Release();
    if (IsWindow(dialog)) DestroyWindow(dialog);
    if (quit) PostQuitMessage(quitCode);
    return result;
}

INT_PTR DialogBoxParam(HINSTANCE instance, int templateId, HWND owner, DLGPROC procedure,
                       LPARAM param) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(instance, templateId);
    if (!dialogTemplate) return -1;
    return DialogBoxParam(instance, *dialogTemplate, owner, procedure, param);
}

// The owner is not disabled and no loop runs here. The caller's own loop must offer messages to
// IsDialogMessage if Enter and Escape are to work while a control receives the keys.
HWND CreateDialogParam(HINSTANCE instance, const DialogTemplate& dialogTemplate, HWND owner,
                       DLGPROC procedure, LPARAM param) {
    HWND dialog = CreateDialogWindow(instance, dialogTemplate, owner, procedure, param, false);
    if (dialog && (dialogTemplate.style & WS_VISIBLE)) ShowWindow(dialog, SW_SHOW);
    return dialog;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    std::shared_ptr<DialogState> state = StateOf(dialog);
    if (!state) return FALSE;
    // The result must be stored before the flag, because the modal loop may read it from another
    // thread as soon as it sees the flag. The window is only hidden here: the modal loop destroys
    // its dialog, while a modeless one remains until its creator destroys it.
    state->result = result;
    state->ended = true;
    ShowWindow(dialog, SW_HIDE);
    PostMessage(dialog, WM_NULL, 0, 0);  // wakes the modal loop to see the end
    return TRUE;
}

// Decided by the attached state and not by the class name.
BOOL IsDialog(HWND window) { return StateOf(window) ? TRUE : FALSE; }

HWND GetDialogOwner(HWND dialog) {
    std::shared_ptr<DialogState> state = StateOf(dialog);
    return state ? state->owner : nullptr;
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    const long long product = static_cast<long long>(number) * numerator;
    // Half the denominator, given the sign of the product, rounds halves away from zero: 7 * 1 / 2
    // gives 4 and -7 * 1 / 2 gives -4. The product is formed in 64 bits, so it cannot overflow
    // before the division.
    const long long half = denominator / 2 * ((product < 0) != (denominator < 0) ? -1 : 1);
    return static_cast<int>((product + half) / denominator);
}

DialogBaseUnits HeadlessDialogBaseUnits(const std::string&, int pointSize) {
    // Integer arithmetic throughout, so the result is the same on every machine; the font name
    // plays no part. For 8 points em is 11, extent is 334, and the units come out as 6 by 12.
    const int em = (pointSize * 96 + 36) / 72;
    const int extent = (em * 30339 + 500) / 1000;
    DialogBaseUnits units;
    units.x = (extent / 26 + 1) / 2;
    units.y = (em * 2288 + 1024) / 2048;
    return units;
}

DialogBaseUnits GetDialogBaseUnits(const std::string& fontName, int pointSize) {
    DialogBaseUnits units;
    // Both measures must be positive, because they multiply every size in the dialog and a zero
    // would collapse it.
    if (CurrentDisplay()->MeasureDialogFont(fontName, pointSize, &units.x, &units.y) &&
        units.x > 0 && units.y > 0) {
        return units;
    }
    return HeadlessDialogBaseUnits(fontName, pointSize);
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
    std::shared_ptr<DialogState> state = StateOf(dialog);
    if (!state || !rect) return FALSE;
    // Uses the same conversion as the creation of the controls, so mapped edges line up with them.
    // With units of 6 by 12, a right edge of 50 becomes 75 and a bottom edge of 14 becomes 21.
    rect->left = MulDiv(rect->left, state->units.x, 4);
    rect->right = MulDiv(rect->right, state->units.x, 4);
    rect->top = MulDiv(rect->top, state->units.y, 8);
    rect->bottom = MulDiv(rect->bottom, state->units.y, 8);
    return TRUE;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    // A missing control also gives 0, which cannot be told apart from a control that answered 0.
    return control ? SendMessage(control, message, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowText(control, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Emptied first, so the caller has a valid empty text even when the control does not exist.
    buffer[0] = '\0';
    return static_cast<UINT>(SendDlgItemMessage(dialog, id, WM_GETTEXT, static_cast<WPARAM>(size),
                                                reinterpret_cast<LPARAM>(buffer)));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The flag decides how the same bits are read: 0xFFFFFFFF is written as "-1" when signed and
    // as "4294967295" when not.
    const std::string text = isSigned ? std::to_string(static_cast<int>(value))
                                      : std::to_string(value);
    return SetDlgItemText(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    // Set to FALSE up front so that each early return reports failure. The returned 0 alone does
    // not tell failure from a real zero.
    if (translated) *translated = FALSE;
    HWND control = GetDlgItem(dialog, id);
    if (!control) return 0;
    const std::string text = GetWindowText(control);
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    // The minus sign is refused here for unsigned reads, since strtoll would accept it.
    if (*begin == '\0' || (!isSigned && *begin == '-')) return 0;
    char* end = nullptr;
    // strtoll does not clear errno on success, so an old ERANGE would otherwise make a good number
    // fail.
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    while (*end == ' ' || *end == '\t') ++end;
    // The whole text must be one number: " 42 " is read as 42, while "12a" and a lone "-" fail.
    if (end == begin || *end != '\0' || errno == ERANGE) return 0;
    if (isSigned ? (value < INT_MIN || value > INT_MAX) : (value > UINT_MAX)) return 0;
    if (translated) *translated = TRUE;
    // A negative number comes back as its unsigned bit pattern, -5 as 4294967291, and the caller
    // casts it to int.
    return static_cast<UINT>(value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return FALSE;
    SendMessage(control, BM_SETCHECK, check, 0);
    // TRUE says only that the control exists; its answer to the message is not looked at.
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

}  // namespace platform
