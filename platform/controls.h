// The built-in control classes: buttons (push buttons, check boxes, group boxes), statics
// (texts and pictures), track bars, progress bars and list boxes.
//
// Each control keeps its state with its window and answers the usual get/set messages on its
// own thread (SendMessage from any thread). Setting state by message never notifies the
// parent; a user's action (the input API, or the mouse messages a real action sends) does, with
// the notifications a real control sends: WM_COMMAND (id in the low word, the code in the high
// word, the control in lParam) or WM_HSCROLL / WM_VSCROLL. A disabled control ignores user
// actions.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

namespace platform {

constexpr const char* kButtonClass = "BUTTON";
constexpr const char* kStaticClass = "STATIC";
constexpr const char* kListBoxClass = "LISTBOX";
constexpr const char* kTrackBarClass = "msctls_trackbar32";
constexpr const char* kProgressBarClass = "msctls_progress32";

// Registers the built-in classes that are not registered yet. The dialog manager calls it;
// code that creates controls with CreateWindowEx itself calls it first.
void RegisterControlClasses();

// Buttons.
constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_CHECKBOX = 0x0002;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_RADIOBUTTON = 0x0004;
constexpr DWORD BS_3STATE = 0x0005;
constexpr DWORD BS_AUTO3STATE = 0x0006;
constexpr DWORD BS_GROUPBOX = 0x0007;
constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
constexpr DWORD BS_TYPEMASK = 0x000F;
constexpr DWORD BS_PUSHLIKE = 0x1000;  // a check box drawn as a button that stays pressed

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_SETSTATE = 0x00F3;
constexpr UINT BM_SETSTYLE = 0x00F4;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT BM_GETIMAGE = 0x00F6;
constexpr UINT BM_SETIMAGE = 0x00F7;

constexpr UINT BST_UNCHECKED = 0x0000;
constexpr UINT BST_CHECKED = 0x0001;
constexpr UINT BST_INDETERMINATE = 0x0002;
constexpr UINT BST_PUSHED = 0x0004;

constexpr WORD BN_CLICKED = 0;

// Statics.
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;
constexpr DWORD SS_ICON = 0x0003;
constexpr DWORD SS_BITMAP = 0x000E;
constexpr DWORD SS_TYPEMASK = 0x001F;
constexpr DWORD SS_NOTIFY = 0x0100;  // clicks notify STN_CLICKED
constexpr DWORD SS_CENTERIMAGE = 0x0200;

constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;
constexpr UINT STM_SETIMAGE = 0x0172;  // wParam IMAGE_BITMAP / IMAGE_ICON; answers the previous
constexpr UINT STM_GETIMAGE = 0x0173;
constexpr WPARAM IMAGE_BITMAP = 0;
constexpr WPARAM IMAGE_ICON = 1;
constexpr WORD STN_CLICKED = 0;

// Track bars. Positions are clamped to the range; a range arrives as two signed 16-bit halves.
constexpr DWORD TBS_HORZ = 0x0000;
constexpr DWORD TBS_AUTOTICKS = 0x0001;
constexpr DWORD TBS_VERT = 0x0002;
constexpr DWORD TBS_BOTH = 0x0008;
constexpr DWORD TBS_NOTICKS = 0x0010;

constexpr UINT TBM_GETPOS = WM_USER + 0;
constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
constexpr UINT TBM_SETPOS = WM_USER + 5;        // wParam redraw, lParam position
constexpr UINT TBM_SETRANGE = WM_USER + 6;      // wParam redraw, lParam MAKELPARAM(min, max)
constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
// 0 for TBS_NOTICKS; else the two ends plus, with TBS_AUTOTICKS, one tick every
// TBM_SETTICFREQ positions between them.
constexpr UINT TBM_GETNUMTICS = WM_USER + 16;
constexpr UINT TBM_SETTICFREQ = WM_USER + 20;
constexpr UINT TBM_SETPAGESIZE = WM_USER + 21;  // answers the previous page size
constexpr UINT TBM_GETPAGESIZE = WM_USER + 22;
constexpr UINT TBM_SETLINESIZE = WM_USER + 23;
constexpr UINT TBM_GETLINESIZE = WM_USER + 24;

// WM_HSCROLL (WM_VSCROLL for TBS_VERT) codes in the low word of wParam; the high word holds
// the position for TB_THUMBTRACK and TB_THUMBPOSITION.
constexpr WORD TB_LINEUP = 0;
constexpr WORD TB_LINEDOWN = 1;
constexpr WORD TB_PAGEUP = 2;
constexpr WORD TB_PAGEDOWN = 3;
constexpr WORD TB_THUMBPOSITION = 4;
constexpr WORD TB_THUMBTRACK = 5;
constexpr WORD TB_TOP = 6;
constexpr WORD TB_BOTTOM = 7;
constexpr WORD TB_ENDTRACK = 8;

// Progress bars (range 0 ... 100 and position 0 at the start; positions are clamped).
constexpr UINT PBM_SETRANGE = WM_USER + 1;    // lParam MAKELPARAM(low, high), unsigned 16-bit
constexpr UINT PBM_SETPOS = WM_USER + 2;      // answers the previous position
constexpr UINT PBM_DELTAPOS = WM_USER + 3;
constexpr UINT PBM_SETSTEP = WM_USER + 4;
constexpr UINT PBM_STEPIT = WM_USER + 5;
constexpr UINT PBM_SETRANGE32 = WM_USER + 6;  // wParam low, lParam high
constexpr UINT PBM_GETRANGE = WM_USER + 7;    // wParam TRUE: answers low, FALSE: high
constexpr UINT PBM_GETPOS = WM_USER + 8;
struct PBRANGE {  // PBM_GETRANGE fills one when lParam is its address
    int low = 0;
    int high = 0;
};

// List boxes.
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_MULTIPLESEL = 0x0008;
constexpr DWORD LBS_EXTENDEDSEL = 0x0800;

constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETSEL = 0x0185;  // multiple selection: wParam select, lParam index (-1: all)
constexpr UINT LB_SETCURSEL = 0x0186;  // single selection
constexpr UINT LB_GETSEL = 0x0187;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_GETSELCOUNT = 0x0190;
constexpr UINT LB_GETSELITEMS = 0x0191;  // wParam capacity, lParam int[]; answers the count
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr LRESULT LB_ERR = -1;

constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;

// A user's action on a control, performed on its thread (input.h sends it). wParam is the
// action code, lParam the address of a UserAction. Built-in classes answer the codes below;
// a host's class may define its own codes from kFirstHostAction on.
constexpr UINT WM_USERACTION = 0x03E0;

struct UserAction {
    UINT code = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

constexpr UINT ACTION_CLICK = 1;        // buttons: a click (BM_CLICK)
constexpr UINT ACTION_DRAG = 2;         // track bars: drag the thumb to position wParam
constexpr UINT ACTION_SELECT = 3;       // list boxes: lParam const std::vector<int>* of indices
constexpr UINT ACTION_DOUBLECLICK = 4;  // list boxes: double click on item wParam
constexpr UINT kFirstHostAction = 0x100;

}  // namespace platform
