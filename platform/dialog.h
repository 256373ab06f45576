// Dialogs built from templates, their modal loop and the dialog helpers.
//
// A template is data: the dialog's size in dialog units, its font, caption and style, and one
// item per control (class, id, text, rectangle in dialog units, style). The dialog manager
// creates a window of the dialog class ("#32770") and one child per item, on the calling
// thread, and hands the dialog's messages to a dialog procedure (DLGPROC).
//
// Dialog units. A horizontal unit is a quarter of the font's average character width, a
// vertical unit an eighth of its height: pixels x = MulDiv(units, baseX, 4),
// y = MulDiv(units, baseY, 8), rounded to nearest. The base units come from the current
// display (a real display measures the font). The headless display models every font by the
// metrics of Arial at 96 pixels per inch:
//   em     = round(pointSize * 96 / 72)                  (the character height in pixels)
//   extent = round(em * 30339 / 1000)                    (the advance of "A".."Z" "a".."z")
//   baseX  = (extent / 26 + 1) / 2                       (integer divisions)
//   baseY  = round(em * 2288 / 2048)                     (ascent plus descent)
// so 8 points give 6 x 12 and 10 points 8 x 15.
//
// The dialog procedure answers TRUE for a message it handled, FALSE to leave it to the
// dialog's default handling. A handled message's result is the procedure's DWLP_MSGRESULT
// value (set to 0 before every call), except for WM_INITDIALOG, whose result is the
// procedure's answer. The default handling: WM_CLOSE (and so the close box) sends WM_COMMAND
// IDCANCEL (BN_CLICKED, lParam the "Cancel" control or null); the Escape key does the same and
// the Enter key sends WM_COMMAND with the default push button's id (the DM_SETDEFID one, else
// the first BS_DEFPUSHBUTTON item, else IDOK), each unless that control exists and is
// disabled; everything else goes to DefWindowProc. The dialog procedure also sees the messages that come before
// WM_INITDIALOG (WM_CREATE among them).
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/types.h"
#include "platform/window.h"

namespace platform {

using INT_PTR = intptr_t;
using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog styles (with the window styles of window.h).
constexpr DWORD DS_SETFONT = 0x00000040u;
constexpr DWORD DS_MODALFRAME = 0x00000080u;
constexpr DWORD DS_CENTER = 0x00000800u;  // centred on the screen
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_GROUP = 0x00020000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;

// Dialog messages.
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;  // high word of DM_GETDEFID's answer

// Per-dialog values for Get/SetWindowLongPtr.
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = static_cast<int>(sizeof(LRESULT));
constexpr int DWLP_USER = DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC));

// Keys the dialogs know.
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;

constexpr const char* kDialogClass = "#32770";

struct DialogItem {
    int id = 0;
    // "BUTTON", "STATIC", "LISTBOX", "msctls_trackbar32", "msctls_progress32" (controls.h) or a
    // class a host registered. Names are compared exactly.
    std::string className;
    // The control's text; for SS_BITMAP and SS_ICON statics "#n" names image n of the
    // dialog's module.
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    // WS_CHILD and WS_VISIBLE are always added: a control that starts hidden is hidden by the
    // dialog procedure.
    DWORD style = 0;
};

struct DialogTemplate {
    int x = 0, y = 0;           // dialog units from the screen's (or DS_CENTER) corner
    int width = 0, height = 0;  // dialog units; the client area
    std::string fontName = "MS Shell Dlg";
    int pointSize = 8;
    std::string caption;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    std::vector<DialogItem> items;
};

// Runs the dialog modally on the calling thread: creates it and its controls, sends
// WM_INITDIALOG (wParam: the first control, lParam: param), disables the owner if it was
// enabled, shows the dialog and handles the thread's messages (sent ones included; timers and
// WM_PAINT work; Enter and Escape reach the dialog) until EndDialog, then re-enables the owner,
// destroys the dialog and returns EndDialog's result. -1 when the dialog or one of its
// controls cannot be created (an unknown class, a refused WM_CREATE). A WM_QUIT ends the loop
// (result 0) and is posted again for the caller's own loop.
INT_PTR DialogBoxParam(HINSTANCE instance, const DialogTemplate& dialogTemplate, HWND owner,
                       DLGPROC procedure, LPARAM param);
// The same with dialog templateId of the instance's resource table (resources.h); -1 when it
// has none.
INT_PTR DialogBoxParam(HINSTANCE instance, int templateId, HWND owner, DLGPROC procedure,
                       LPARAM param);
// A modeless dialog: created and initialised like a modal one, shown only if the template has
// WS_VISIBLE; the caller's loop runs it and DestroyWindow ends it. Null on failure.
HWND CreateDialogParam(HINSTANCE instance, const DialogTemplate& dialogTemplate, HWND owner,
                       DLGPROC procedure, LPARAM param);

// Ends a dialog's modal loop with the result; from any thread (it posts WM_NULL to wake the
// loop). For a modeless dialog it only hides it. FALSE for a window that is not a dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);

// The dialog class's procedure: calls the window's DLGPROC, then the default handling.
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Handles Enter and Escape for a message meant for the dialog or one of its controls (TRUE),
// else leaves it (FALSE). The modal loop calls it; a modeless dialog's loop should.
BOOL IsDialogMessage(HWND dialog, MSG* message);

BOOL IsDialog(HWND window);
// The owner a dialog was created with (null for none or not a dialog).
HWND GetDialogOwner(HWND dialog);

// Dialog units to pixels.
int MulDiv(int number, int numerator, int denominator);
struct DialogBaseUnits {
    int x = 0, y = 0;
};
// The built-in model above; the current display may answer otherwise.
DialogBaseUnits HeadlessDialogBaseUnits(const std::string& fontName, int pointSize);
DialogBaseUnits GetDialogBaseUnits(const std::string& fontName, int pointSize);
// Converts a rectangle in the dialog's units to pixels.
BOOL MapDialogRect(HWND dialog, RECT* rect);

// Item helpers: each goes through the control's messages (so works from any thread).
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemText(HWND dialog, int id, const char* text);
// Copies at most size - 1 characters and a terminator; returns the number copied.
UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// Reads a decimal integer (surrounding blanks allowed). *translated says whether it was one.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);

}  // namespace platform
