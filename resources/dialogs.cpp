// Dialog templates 101 (About box), 106 (settings) and 382 (progress window). Positions and
// sizes are dialog units of "Arial" at 8 points.
#include "platform/controls.h"
#include "resources/module_resources.h"

namespace glimmerlens {

using namespace platform;

namespace {

// Brings the dialog to the foreground when it is created (kept for the display).
constexpr DWORD DS_SETFOREGROUND = 0x0200u;

// DS_SETFONT says that the template names its own font, so this style only goes with a template
// whose fontName and pointSize are set, as ArialDialog does. WS_VISIBLE is left out here; the
// progress window adds it for itself.
constexpr DWORD kModalDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

// WS_TABSTOP is what lets Tab stop at a control. The button and host styles carry it; the group
// and text styles below don't, so Tab passes over frames and labels.
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kDefPush = BS_DEFPUSHBUTTON | WS_TABSTOP;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
// BS_PUSHLIKE draws the check box as a button that stays down while checked, so its state is still
// read and set as a check state.
constexpr DWORD kPushLikeCheck = BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP;
constexpr DWORD kGroup = BS_GROUPBOX;
constexpr DWORD kLeft = SS_LEFT;
constexpr DWORD kCentre = SS_CENTER;
constexpr DWORD kRight = SS_RIGHT;
constexpr DWORD kHostControl = WS_TABSTOP;

// The values fill DialogItem by position, so this order has to follow the order of its members.
// Swapping two of the ints would still compile and merely misplace the control.
DialogItem Item(int id, const char* className, const char* text, int x, int y, int cx, int cy,
                DWORD style) {
    return DialogItem{id, className, text, x, y, cx, cy, style};
}

// Every template of the module: a dialog in "Arial" at 8 points.
DialogTemplate ArialDialog(int width, int height, const char* caption, DWORD style) {
    // The item list starts empty; the caller fills it after this returns.
    DialogTemplate dialog;
    dialog.width = width;
    dialog.height = height;
    dialog.fontName = "Arial";
    dialog.pointSize = 8;
    dialog.caption = caption;
    dialog.style = style;
    return dialog;
}

// A labelled edit with its spinner: the label at the group's left, the edit at (x, y) and the
// spinner right beside it, as in every spinner row of the dialog.
void AddSpinnerRow(std::vector<DialogItem>& items, const char* label, int labelX, int labelWidth,
                   int editId, int spinId, int x, int y) {
    // The label is 8 units high and the edit 10, so y + 1 centres one on the other: for y = 50 the
    // label covers 51 to 59 and the edit 50 to 60. IDC_STATIC is shared by many items, so a label
    // can't be looked up by its id.
    items.push_back(Item(IDC_STATIC, kStaticClass, label, labelX, y + 1, labelWidth, 8, kLeft));
    items.push_back(Item(editId, kCustEditClass, "", x, y, 28, 10, kHostControl));
    // The edit is 28 wide, so x + 30 leaves a gap of 2: with x = 302 the edit ends at 330 and the
    // spinner covers 332 to 339.
    items.push_back(Item(spinId, kSpinnerClass, "", x + 30, y, 7, 10, kHostControl));
}

}  // namespace

DialogTemplate AboutDialogTemplate() {
    DialogTemplate dialog = ArialDialog(291, 275, "About Glimmerlens V1.21", kModalDialog);
    // With SS_BITMAP the text "#145" is the number of a bitmap resource, not a caption, so it has
    // to match the module's resources.
    dialog.items = {
        Item(IDC_STATIC, kStaticClass, "#145", 5, 7, 95, 114, SS_BITMAP),
        Item(IDC_STATIC, kStaticClass, "Glimmerlens V1.21", 110, 10, 175, 8, kLeft),
        Item(IDC_STATIC, kStaticClass, "Lens de-focus image filter", 110, 22, 175, 8, kLeft),
        Item(IDC_HTML_HELP, kButtonClass, "HTML Help", 5, 255, 55, 14, kPush),
        Item(IDC_OK, kButtonClass, "Ok", 230, 255, 55, 14, kDefPush),
    };
    return dialog;
}

// Groups form two columns, x from 5 to 175 and from 180 to 350, above a full-width group and the
// button row. Tab follows the order of the items, so moving a push_back changes the keyboard order
// even when the positions stay the same.
DialogTemplate SettingsDialogTemplate() {
    DialogTemplate dialog = ArialDialog(356, 309, "Glimmerlens V1.21 Lens De-focus", kModalDialog);
    // This must stay a reference: filling a copy would return a dialog without controls.
    std::vector<DialogItem>& items = dialog.items;

    // Preview VP Queue.
    items.push_back(Item(IDC_STATIC, kButtonClass, "Preview VP Queue", 5, 5, 170, 106, kGroup));
    items.push_back(Item(IDC_PREVIEW_PANE, kStaticClass, "", 12, 15, 156, 91, kLeft));
    // Sits on the top edge of the group frame, right of its title, and ends at y = 13, just above
    // the pane that starts at 15.
    items.push_back(Item(IDC_AUTO_UPDATE, kButtonClass, "Auto Update", 117, 5, 52, 8, kCheck));

    // Focus Lock.
    items.push_back(Item(IDC_STATIC, kButtonClass, "Focus Lock", 180, 5, 170, 30, kGroup));
    items.push_back(Item(IDC_SET_LINK, kButtonClass, "Set Link", 185, 15, 35, 15, kPushLikeCheck));
    // Starts empty but has an id of its own, so its text can be set at run time. It fills the
    // space between the two buttons exactly, from 220 to 330.
    items.push_back(Item(IDC_FOCUS_CAPTION, kStaticClass, "", 220, 15, 110, 15, kCentre));
    items.push_back(Item(IDC_PICK_ID, kButtonClass, "ID", 330, 15, 15, 15, kPushLikeCheck));

    // Lens Properties.
    items.push_back(Item(IDC_STATIC, kButtonClass, "Lens Properties", 180, 38, 170, 27, kGroup));
    AddSpinnerRow(items, "Aperture Size", 187, 110, IDC_APERTURE_EDIT, IDC_APERTURE_SPIN, 302, 50);

    // Focus Properties.
    items.push_back(Item(IDC_STATIC, kButtonClass, "Focus Properties", 180, 68, 170, 43, kGroup));
    AddSpinnerRow(items, "Maximum Object De-focus", 187, 110, IDC_OBJECT_DEFOCUS_EDIT,
                  IDC_OBJECT_DEFOCUS_SPIN, 302, 79);
    AddSpinnerRow(items, "Maximum Environment De-focus", 187, 110, IDC_ENVIRONMENT_DEFOCUS_EDIT,
                  IDC_ENVIRONMENT_DEFOCUS_SPIN, 302, 94);

    // Optimization: the quality row above the track bar, the speed row below it.
    items.push_back(Item(IDC_STATIC, kButtonClass, "Optimization", 5, 114, 170, 59, kGroup));
    items.push_back(Item(IDC_STATIC, kStaticClass, "#149", 10, 123, 10, 10, SS_ICON));
    items.push_back(Item(IDC_STATIC, kStaticClass, "Low", 24, 126, 25, 8, kLeft));
    items.push_back(Item(IDC_STATIC, kStaticClass, "Quality", 65, 126, 50, 8, kCentre));
    items.push_back(Item(IDC_STATIC, kStaticClass, "High", 140, 126, 30, 8, kRight));
    // One bar serves both rows of captions: its left end reads Low and Fast, its right end High
    // and Slow. Reversing its direction would make all four captions wrong. The template holds no
    // range or position; those are set on the live control.
    items.push_back(Item(IDC_SPEED_TRACKBAR, kTrackBarClass, "", 10, 138, 161, 14,
                         TBS_HORZ | TBS_NOTICKS | WS_TABSTOP));
    items.push_back(Item(IDC_STATIC, kStaticClass, "#150", 10, 155, 10, 10, SS_ICON));
    items.push_back(Item(IDC_STATIC, kStaticClass, "Fast", 24, 158, 25, 8, kLeft));
    items.push_back(Item(IDC_STATIC, kStaticClass, "Speed", 65, 158, 50, 8, kCentre));
    items.push_back(Item(IDC_STATIC, kStaticClass, "Slow", 140, 158, 30, 8, kRight));

    // Force Focus G-Buffer Object Channel(s).
    items.push_back(Item(IDC_STATIC, kButtonClass, "Force Focus G-Buffer Object Channel(s)", 180,
                         114, 170, 59, kGroup));
    items.push_back(Item(IDC_USE_FORCE_FOCUS, kButtonClass, "Use", 187, 126, 30, 8, kCheck));
    items.push_back(Item(IDC_FORCE_FOCUS_AS_MASK, kButtonClass, "Use Object Channels as Mask",
                         232, 126, 110, 8, kCheck));
    // The channels run down the columns: 0 and 1 on the left, 2 and 3 on the right, shifted by 86
    // units (187 to 273, 220 to 306).
    AddSpinnerRow(items, "Channel", 187, 30, IDC_FORCE_ID0_EDIT, IDC_FORCE_ID0_SPIN, 220, 140);
    AddSpinnerRow(items, "Channel", 187, 30, IDC_FORCE_ID1_EDIT, IDC_FORCE_ID1_SPIN, 220, 156);
    AddSpinnerRow(items, "Channel", 273, 30, IDC_FORCE_ID2_EDIT, IDC_FORCE_ID2_SPIN, 306, 140);
    AddSpinnerRow(items, "Channel", 273, 30, IDC_FORCE_ID3_EDIT, IDC_FORCE_ID3_SPIN, 306, 156);

    // Optical Controls: Tint Image and Non Linear Optics, and under them the occlusion-aware
    // de-focus.
    items.push_back(Item(IDC_STATIC, kButtonClass, "Optical Controls", 5, 177, 344, 104, kGroup));
    items.push_back(Item(IDC_STATIC, kButtonClass, "Tint Image", 13, 187, 162, 74, kGroup));
    items.push_back(Item(IDC_USE_TINT, kButtonClass, "Use", 21, 199, 30, 8, kCheck));
    items.push_back(Item(IDC_DISABLE_DEFOCUS, kButtonClass, "Disable De-focusing Effect", 70, 200,
                         100, 8, kCheck));
    AddSpinnerRow(items, "% of Tint", 21, 100, IDC_TINT_PERCENT_EDIT, IDC_TINT_PERCENT_SPIN, 128,
                  214);
    items.push_back(Item(IDC_STATIC, kStaticClass, "Tint Focused Color", 21, 229, 100, 8, kLeft));
    // At 38 units the swatch is about as wide as an edit with its spinner (28 + 2 + 7 = 37), which
    // keeps the column even.
    items.push_back(Item(IDC_FOCUS_TINT_SWATCH, kColorSwatchClass, "", 128, 229, 38, 9,
                         kHostControl));
    items.push_back(Item(IDC_STATIC, kStaticClass, "Tint De-focused Color", 21, 244, 100, 8, kLeft));
    items.push_back(Item(IDC_DEFOCUS_TINT_SWATCH, kColorSwatchClass, "", 128, 244, 38, 9,
                         kHostControl));
    items.push_back(Item(IDC_STATIC, kButtonClass, "Non Linear Optics", 180, 187, 161, 74, kGroup));
    items.push_back(Item(IDC_USE_CHANNEL_OFFSETS, kButtonClass, "Use", 187, 199, 30, 8, kCheck));
    // The rows at 214, 229 and 244 match those of the tint group, so both groups line up.
    AddSpinnerRow(items, "Offset Red Image Plane", 187, 100, IDC_OFFSET_RED_EDIT,
                  IDC_OFFSET_RED_SPIN, 293, 214);
    AddSpinnerRow(items, "Offset Green Image Plane", 187, 100, IDC_OFFSET_GREEN_EDIT,
                  IDC_OFFSET_GREEN_SPIN, 293, 229);
    AddSpinnerRow(items, "Offset Blue Image Plane", 187, 100, IDC_OFFSET_BLUE_EDIT,
                  IDC_OFFSET_BLUE_SPIN, 293, 244);
    // Lies below both inner groups, which end at y = 261, and inside the outer one, which ends at
    // 281.
    items.push_back(Item(IDC_OCCLUSION_AWARE, kButtonClass,
                         "Occlusion-Aware De-focus (Keep Focused Objects Sharp)", 21, 266, 220, 8,
                         kCheck));

    // Bottom row.
    items.push_back(Item(IDC_LOAD, kButtonClass, "Load", 5, 288, 55, 14, kPush));
    items.push_back(Item(IDC_SAVE, kButtonClass, "Save", 61, 288, 55, 14, kPush));
    items.push_back(Item(IDC_HTML_HELP, kButtonClass, "HTML Help", 150, 288, 55, 14, kPush));
    items.push_back(Item(IDC_CANCEL, kButtonClass, "Cancel", 239, 288, 55, 14, kPush));
    // The dialog's one default button, which Enter presses.
    items.push_back(Item(IDC_OK, kButtonClass, "OK", 295, 288, 55, 14, kDefPush));
    return dialog;
}

// The text, percentage and bar have ids of their own so that they can be updated while work runs.
// The number is right-aligned and ends at 232, before the fixed "%" at 234, so it grows to the
// left; "100" is its widest value. Only Cancel takes a tab stop.
DialogTemplate ProgressDialogTemplate() {
    DialogTemplate dialog =
        ArialDialog(255, 71, "Please Wait ...", kModalDialog | WS_VISIBLE | DS_SETFOREGROUND);
    // No default push button: Enter must not reach "Cancel".
    dialog.items = {
        Item(IDC_PROGRESS_GROUP, kButtonClass, "Progress", 5, 5, 244, 38, kGroup),
        Item(IDC_PROGRESS_TEXT, kStaticClass, "Glimmerlens V1.21", 14, 16, 187, 8, kLeft),
        Item(IDC_PROGRESS_PERCENT, kStaticClass, "100", 219, 16, 13, 8, kRight),
        Item(IDC_STATIC, kStaticClass, "%", 234, 16, 8, 8, kLeft),
        Item(IDC_PROGRESS_BAR, kProgressBarClass, "", 13, 26, 228, 8, 0),
        Item(IDC_CANCEL, kButtonClass, "Cancel", 196, 50, 52, 14, kPush),
    };
    return dialog;
}

}  // namespace glimmerlens
