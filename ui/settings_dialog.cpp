/*
 * Runs a modal dialog whose controls and settings are kept in step. Opening fills the controls
 * from the stored settings, and nearly all later changes go through ApplyDialogControls, which
 * copies them back, restarts the preview timer, greys dependent controls and rewrites the caption.
 * One module-wide state object holds the window, its target and the control handles; handlers
 * compare the window with it first, so messages before opening or after closing are ignored. The
 * handles are filled before the first ApplyDialogControls, and CloseDialog uses the target before
 * it clears the state.
 */
#include "ui/settings_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "host/interface.h"
#include "platform/controls.h"
#include "platform/graphics.h"
#include "resources/module_resources.h"
#include "resources/resource_ids.h"
#include "settings/block_layout.h"
#include "settings/settings_fields.h"
#include "ui/about_box.h"
#include "ui/link_selector.h"
#include "ui/preset_commands.h"
#include "ui/preview_pane.h"


namespace glimmerlens {
namespace {

using namespace platform;

constexpr const char* swatchTitle = "Distance Blurring Colour";
// Limit in characters, tested before a name is added. The comma after a name is not counted, so a
// caption can reach 251.
constexpr size_t captionLimit = 250;

// The eleven spinners, in the order they are created. Kind, range and reset value are the
// field's own, from the stored settings' table.
struct SpinnerSpec {
    int spinnerId;
    int editId;
    int field;  // index into layout::fields
};

// The order here is also the order of DialogState::spinners: entry i of one belongs to entry i of
// the other.
constexpr SpinnerSpec spinnerSpecs[] = {
    {IDC_FORCE_ID0_SPIN, IDC_FORCE_ID0_EDIT, layout::FindField("forceFocusIds[0]")},
    {IDC_FORCE_ID1_SPIN, IDC_FORCE_ID1_EDIT, layout::FindField("forceFocusIds[1]")},
    {IDC_FORCE_ID2_SPIN, IDC_FORCE_ID2_EDIT, layout::FindField("forceFocusIds[2]")},
    {IDC_FORCE_ID3_SPIN, IDC_FORCE_ID3_EDIT, layout::FindField("forceFocusIds[3]")},
    {IDC_TINT_PERCENT_SPIN, IDC_TINT_PERCENT_EDIT, layout::FindField("tintPercent")},
    {IDC_OFFSET_RED_SPIN, IDC_OFFSET_RED_EDIT, layout::FindField("planeOffset[0]")},
    {IDC_OFFSET_GREEN_SPIN, IDC_OFFSET_GREEN_EDIT, layout::FindField("planeOffset[1]")},
    {IDC_OFFSET_BLUE_SPIN, IDC_OFFSET_BLUE_EDIT, layout::FindField("planeOffset[2]")},
    {IDC_APERTURE_SPIN, IDC_APERTURE_EDIT, layout::FindField("apertureSize")},
    {IDC_OBJECT_DEFOCUS_SPIN, IDC_OBJECT_DEFOCUS_EDIT, layout::FindField("maxObjectDefocus")},
    {IDC_ENVIRONMENT_DEFOCUS_SPIN, IDC_ENVIRONMENT_DEFOCUS_EDIT, layout::FindField("maxEnvironmentDefocus")},
};
constexpr int spinnerCount = static_cast<int>(sizeof(spinnerSpecs) / sizeof(spinnerSpecs[0]));

// Each spinner field of the table has exactly one spinner here, and nothing else has one.
constexpr bool SpinnersMatchTable() {
    // Equal counts, together with the loop's proof that each entry names a different spinner
    // field, make the match one to one, so no field of the table can be left over.
    int spinnerFields = 0;
    for (const layout::FieldLayout& f : layout::fields)
        spinnerFields += f.dialog.kind == layout::Control::FloatSpinner ||
                         f.dialog.kind == layout::Control::IntSpinner;
    if (spinnerFields != spinnerCount) return false;
    for (int i = 0; i < spinnerCount; ++i) {
        const int field = spinnerSpecs[i].field;
        // A negative index stands for a name that was not found; it must be rejected before it is
        // used as a subscript below.
        if (field < 0) return false;
        const layout::Control kind = layout::fields[field].dialog.kind;
        if (kind != layout::Control::FloatSpinner && kind != layout::Control::IntSpinner) return false;
        for (int j = 0; j < i; ++j)
            if (spinnerSpecs[j].field == field) return false;
    }
    return true;
}
// Checked while compiling: a misspelt field name, a repeated field or a table spinner without a
// row here stops the build.
static_assert(SpinnersMatchTable());

// An integer spinner's first value. An integer field is handed over as it is (the spinner keeps
// it within its range); a float field is truncated toward zero, after being brought into the
// spinner's range as the spinner would, so that the conversion is defined for any stored value.
int IntSpinnerStart(FilterSettings& settings, int field) {
    // fieldBindings and layout::fields share one index: the first reaches the stored value, the
    // second describes its control.
    const FieldBinding& binding = fieldBindings[field];
    if (!binding.isFloat) return *binding.intAt(settings);
    const layout::DialogControl& range = layout::fields[field].dialog;
    const float value = *binding.floatAt(settings);
    // NaN passes through std::clamp unchanged, since its comparisons are false, and converting it
    // to int is undefined.
    if (std::isnan(value)) return range.resetValue;
    // With a range of 0 to 100, 37.9 gives 37 and 250.0 gives 100.
    return static_cast<int>(std::clamp(value, range.minimum, range.maximum));
}

// Controls enabled by one check box's setting.
const int channelOffsetControls[] = {IDC_OFFSET_RED_SPIN,   IDC_OFFSET_RED_EDIT,
                                     IDC_OFFSET_GREEN_SPIN, IDC_OFFSET_GREEN_EDIT,
                                     IDC_OFFSET_BLUE_SPIN,  IDC_OFFSET_BLUE_EDIT};
const int forceFocusControls[] = {IDC_FORCE_ID0_SPIN, IDC_FORCE_ID0_EDIT, IDC_FORCE_ID1_SPIN,
                                  IDC_FORCE_ID1_EDIT, IDC_FORCE_ID2_SPIN, IDC_FORCE_ID2_EDIT,
                                  IDC_FORCE_ID3_SPIN, IDC_FORCE_ID3_EDIT, IDC_FORCE_FOCUS_AS_MASK};
// "Disable defocus" is in this group, so it can be clicked only while the tint is on. Its check
// mark is still read when it is greyed.
const int tintControls[] = {IDC_TINT_PERCENT_SPIN, IDC_TINT_PERCENT_EDIT, IDC_DEFOCUS_TINT_SWATCH,
                            IDC_FOCUS_TINT_SWATCH, IDC_DISABLE_DEFOCUS};

// The open dialog's state. One dialog at a time, touched only on its thread.
struct DialogState {
    // Null means that no dialog is open; the entry points compare their window with this before
    // they touch the rest.
    HWND dialog = nullptr;
    SettingsDialogTarget* target = nullptr;
    // Parallel to spinnerSpecs. An entry may be null if its spinner could not be set up, so users
    // must test it.
    ISpinnerControl* spinners[spinnerCount] = {};
    IColorSwatch* defocusSwatch = nullptr;
    IColorSwatch* focusSwatch = nullptr;
};
DialogState state;

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void EnableAll(HWND dialog, const int* ids, size_t count, BOOL enable) {
    for (size_t i = 0; i < count; ++i) EnableWindow(GetDlgItem(dialog, ids[i]), enable);
}

// Without a swatch, both stored forms of the tint keep their values.
void ReadSwatch(IColorSwatch* swatch, uint16_t tint16[3], float tint[3]) {
    if (swatch) SwatchColourToTint(swatch->GetColor(), tint16, tint);
}

// Linked nodes take precedence: the ID is shown only when there are no nodes, and an ID of 0
// counts as none.
std::string FocusCaption(const FilterSettings& settings) {
    if (settings.linkedNodeCount == 0) {
        if (settings.linkId == 0) return "No Selected Objects or IDs";
        char text[64];
        std::snprintf(text, sizeof text, "G-Buffer ID Link: %d", static_cast<int>(settings.linkId));
        return text;
    }
    std::string caption;
    for (int i = 0; i < settings.linkedNodeCount; ++i) {
        const char* name = settings.linkedNodeNames[i];
        // Names are never cut: the first that does not fit ends the list, even if a later one
        // would. With 240 characters so far, an 11-character name is dropped and the comma before
        // it stays.
        if (caption.size() + std::strlen(name) > captionLimit) break;
        caption += name;
        if (i + 1 < settings.linkedNodeCount) caption += ",";
    }
    return caption;
}

// Both ways of closing come through here. The handles are released and the timer stopped while the
// state still names them, and EndDialog comes last with the result that DialogBoxParam returns.
void CloseDialog(HWND dialog, INT_PTR result) {
    // Taken by reference so that the null lands in the array, not in a copy.
    for (ISpinnerControl*& spinner : state.spinners) {
        ReleaseISpinner(spinner);
        spinner = nullptr;
    }
    ReleaseIColorSwatch(state.defocusSwatch);
    ReleaseIColorSwatch(state.focusSwatch);
    state.defocusSwatch = state.focusSwatch = nullptr;
    DetachPreviewPane(dialog);
    // The timer id lives with the target, not in the state, so it must be cleared before the
    // target pointer is lost.
    uintptr_t& timer = *state.target->autoUpdateTimer;
    if (timer != 0) {
        KillTimer(dialog, timer);
        timer = 0;
    }
    // Cleared before EndDialog, so that messages still arriving for this window fail
    // SettingsProc's test and reach no released control.
    state = DialogState{};
    EndDialog(dialog, result);
}

// Every control must show its stored value before ApplyDialogControls runs near the end, because
// that call reads the controls back over the settings.
void InitDialog(HWND dialog, SettingsDialogTarget* target) {
    state = DialogState{};
    state.dialog = dialog;
    state.target = target;
    FilterSettings& settings = *target->settings;

    Interface* core = GetCOREInterface();
    CenterWindow(dialog, core ? core->GetMAXHWnd() : nullptr);
    SetCursor(LoadCursor(nullptr, IDC_ARROW));

    CheckDlgButton(dialog, IDC_DISABLE_DEFOCUS, settings.disableDefocus ? BST_CHECKED : BST_UNCHECKED);
    // pickMode belongs to the preview pane; it starts clear when the pane is attached.

    HWND trackBar = GetDlgItem(dialog, IDC_SPEED_TRACKBAR);
    // The position runs against the level: position = 4 - speedLevel, so level 1 sits at 3 and
    // level 4 at 0. OnTrackBarEnd applies the inverse.
    SendMessage(trackBar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 3));
    // A stored level outside 1 ... 4 takes the nearest end, as the render does.
    SendMessage(trackBar, TBM_SETPOS, TRUE, 4 - std::clamp(settings.speedLevel, 1, 4));

    CheckDlgButton(dialog, IDC_USE_TINT, settings.useTint ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_USE_CHANNEL_OFFSETS,
                   settings.useChannelOffsets ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_USE_FORCE_FOCUS, settings.useForceFocus ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_FORCE_FOCUS_AS_MASK,
                   settings.forceFocusAsMask ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_OCCLUSION_AWARE, settings.occlusionAware ? BST_CHECKED : BST_UNCHECKED);

    for (int i = 0; i < spinnerCount; ++i) {
        const SpinnerSpec& spec = spinnerSpecs[i];
        const layout::DialogControl& range = layout::fields[spec.field].dialog;
        ISpinnerControl* spinner;
        if (range.kind == layout::Control::IntSpinner) {
            spinner = SetupIntSpinner(dialog, spec.spinnerId, spec.editId,
                                      static_cast<int>(range.minimum),
                                      static_cast<int>(range.maximum),
                                      IntSpinnerStart(settings, spec.field));
        } else {
            spinner = SetupFloatSpinner(dialog, spec.spinnerId, spec.editId, range.minimum,
                                        range.maximum, *fieldBindings[spec.field].floatAt(settings),
                                        0.1f);
        }
        if (spinner) spinner->SetResetValue(range.resetValue);
        state.spinners[i] = spinner;
    }

    // Both colours are worked out from the stored tints here, before the first read of the
    // swatches writes those tints again.
    const COLORREF defocus = TintToSwatchColour(settings.defocusTint, settings.defocusTint16);
    const COLORREF focus = TintToSwatchColour(settings.focusTint, settings.focusTint16);
    state.defocusSwatch =
        GetIColorSwatch(GetDlgItem(dialog, IDC_DEFOCUS_TINT_SWATCH), defocus, swatchTitle);
    state.focusSwatch = GetIColorSwatch(GetDlgItem(dialog, IDC_FOCUS_TINT_SWATCH), focus, swatchTitle);

    *target->suppressAutoUpdate = TRUE;
    // Run once to set the enabled states and the caption. The flag around it keeps this first pass
    // from starting a preview timer, as nothing has been changed by the user yet.
    ApplyDialogControls(dialog);
    *target->suppressAutoUpdate = FALSE;

    AttachPreviewPane(dialog);
    target->filter->MakeDlgInteractive(dialog);
}

// The only place where the track bar reaches the settings; ApplyDialogControls does not read it,
// so a stored level outside the range stays until the user moves the bar.
void OnTrackBarEnd(HWND dialog) {
    const LRESULT position = SendDlgItemMessage(dialog, IDC_SPEED_TRACKBAR, TBM_GETPOS, 0, 0);
    if (position < 0 || position > 3) return;
    FilterSettings& settings = *state.target->settings;
    settings.speedLevel = static_cast<int32_t>(4 - position);
    // Position 3 gives level 1 and mode 0; positions 0, 1 and 2 give levels 4, 3 and 2, all with
    // mode 1.
    settings.speedMode = position == 3 ? 0 : 1;
    ApplyDialogControls(dialog);
}

void OnCommand(HWND dialog, int id) {
    switch (id) {
        case IDC_OK:
            // Picks up the final state of the controls. The timer this may start is stopped again
            // by CloseDialog.
            ApplyDialogControls(dialog);
            CloseDialog(dialog, 1);
            break;
        case IDC_CANCEL:
            CloseDialog(dialog, 0);
            break;
        case IDC_LOAD:
            LoadPresetCommand(dialog);
            break;
        case IDC_SAVE:
            SavePresetCommand(dialog);
            break;
        case IDC_HTML_HELP:
            OpenHelpFile();
            break;
        case IDC_DISABLE_DEFOCUS:
        case IDC_USE_TINT:
            // Tint Image and Non Linear Optics exclude each other, on the user's clicks only.
            CheckDlgButton(dialog, IDC_USE_CHANNEL_OFFSETS, BST_UNCHECKED);
            ApplyDialogControls(dialog);
            break;
        case IDC_USE_CHANNEL_OFFSETS:
            // CheckDlgButton sends no click notification, so clearing the other box does not come
            // back into OnCommand.
            CheckDlgButton(dialog, IDC_USE_TINT, BST_UNCHECKED);
            ApplyDialogControls(dialog);
            break;
        case IDC_USE_FORCE_FOCUS:
        case IDC_FORCE_FOCUS_AS_MASK:
        case IDC_OCCLUSION_AWARE:
            ApplyDialogControls(dialog);
            break;
        case IDC_SET_LINK:
            // Held pressed while the host's node dialog runs; after it the focus is never
            // locked on an ID, whatever the user chose there.
            CheckDlgButton(dialog, IDC_SET_LINK, BST_CHECKED);
            RunLinkSelector(dialog, *state.target->settings, state.target->linkCallback);
            CheckDlgButton(dialog, IDC_SET_LINK, BST_UNCHECKED);
            // Must precede ApplyDialogControls, which builds the caption: it then shows the node
            // names or "No Selected Objects or IDs", not an ID.
            state.target->settings->linkId = 0;
            ApplyDialogControls(dialog);
            break;
        case IDC_PICK_ID:
            EnterPickMode(dialog);
            break;
        default:  // "Auto Update" is read at the next change
            break;
    }
}

INT_PTR SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        InitDialog(dialog, reinterpret_cast<SettingsDialogTarget*>(lParam));
        return TRUE;
    }
    if (state.dialog != dialog) return FALSE;  // before WM_INITDIALOG, or after closing
    switch (message) {
        case WM_COMMAND:
            // Only the control's id is passed on; the notification code in the high word is not
            // looked at.
            OnCommand(dialog, LOWORD(wParam));
            break;
        case WM_HSCROLL:
            // Positions passed during a drag are ignored; the level changes once, when the
            // movement ends.
            if (LOWORD(wParam) == TB_ENDTRACK) OnTrackBarEnd(dialog);
            break;
        case CC_SPINNER_CHANGE:
        case CC_COLOR_CHANGE:
            ApplyDialogControls(dialog);
            break;
        case CC_SPINNER_BUTTONUP:
            // The high word is 1 when the user let go normally and 0 when the drag was cancelled.
            if (HIWORD(wParam) == 1) ApplyDialogControls(dialog);
            break;
        // The timer works as a one-shot: it is stopped after its preview, and the next change
        // starts another.
        case WM_TIMER: {
            UpdatePreview(dialog);
            if (state.dialog != dialog) break;  // closed while the preview ran
            uintptr_t& timer = *state.target->autoUpdateTimer;
            KillTimer(dialog, timer);
            timer = 0;
            break;
        }
        default:
            break;
    }
    // FALSE leaves the message to the dialog manager's default handling.
    return FALSE;
}

}  // namespace

int RunSettingsDialog(HWND parent, SettingsDialogTarget& target) {
    const INT_PTR result = DialogBoxParam(ModuleResourceInstance(), IDD_SETTINGS, parent,
                                          &SettingsProc, reinterpret_cast<LPARAM>(&target));
    // A failed creation returns 0 or -1, which both become 0, the same as "Cancel".
    return result == 1 ? 1 : 0;
}

void ApplyDialogControls(HWND dialog) {
    if (!dialog || state.dialog != dialog) return;
    SettingsDialogTarget& target = *state.target;
    FilterSettings& settings = *target.settings;

    settings.autoUpdate = Checked(dialog, IDC_AUTO_UPDATE) ? 1 : 0;
    uintptr_t& timer = *target.autoUpdateTimer;
    // A pending timer is dropped on every change, so a burst gives one preview: changes at 0 and
    // 600 ms lead to a single one at about 1600 ms. With "Auto Update" off, the pending preview is
    // simply cancelled.
    if (timer != 0) {
        KillTimer(dialog, timer);
        timer = 0;
    }
    if (!*target.suppressAutoUpdate && settings.autoUpdate) {
        // SetTimer returns 0 on failure, which reads as "no timer pending".
        timer = SetTimer(dialog, AUTO_UPDATE_TIMER_ID, autoUpdateIntervalMs, nullptr);
    }

    settings.disableDefocus = Checked(dialog, IDC_DISABLE_DEFOCUS) ? 1 : 0;
    settings.useTint = Checked(dialog, IDC_USE_TINT) ? 1 : 0;
    settings.useChannelOffsets = Checked(dialog, IDC_USE_CHANNEL_OFFSETS) ? 1 : 0;
    settings.useForceFocus = Checked(dialog, IDC_USE_FORCE_FOCUS) ? 1 : 0;
    settings.forceFocusAsMask = Checked(dialog, IDC_FORCE_FOCUS_AS_MASK) ? 1 : 0;
    settings.occlusionAware = Checked(dialog, IDC_OCCLUSION_AWARE) ? 1 : 0;

    // Greyed spinners are read too, so switching a group off does not lose its values.
    for (int i = 0; i < spinnerCount; ++i) {
        const FieldBinding& binding = fieldBindings[spinnerSpecs[i].field];
        ISpinnerControl* spinner = state.spinners[i];
        if (!spinner) continue;
        // The kind of spinner and the type of field are separate choices. A float field on an
        // integer spinner loses its fraction as soon as the dialog opens: 37.9 is shown as 37 and
        // stored back as 37.0.
        if (!binding.isFloat) {
            *binding.intAt(settings) = spinner->GetIVal();
        } else if (layout::fields[spinnerSpecs[i].field].dialog.kind == layout::Control::IntSpinner) {
            *binding.floatAt(settings) = static_cast<float>(spinner->GetIVal());
        } else {
            *binding.floatAt(settings) = spinner->GetFVal();
        }
    }

    ReadSwatch(state.defocusSwatch, settings.defocusTint16, settings.defocusTint);
    ReadSwatch(state.focusSwatch, settings.focusTint16, settings.focusTint);

    // The three groups follow the settings just read above, so this must stay after the check
    // boxes have been copied.
    EnableAll(dialog, channelOffsetControls, std::size(channelOffsetControls),
              settings.useChannelOffsets ? TRUE : FALSE);
    EnableAll(dialog, forceFocusControls, std::size(forceFocusControls),
              settings.useForceFocus ? TRUE : FALSE);
    EnableAll(dialog, tintControls, std::size(tintControls), settings.useTint ? TRUE : FALSE);

    SetDlgItemText(dialog, IDC_FOCUS_CAPTION, FocusCaption(settings).c_str());
}

SettingsDialogTarget* SettingsDialogTargetOf(HWND dialog) {
    return dialog && state.dialog == dialog ? state.target : nullptr;
}

// The first match is the only one, since the compile-time check forbids repeated fields. The
// result is also null if that spinner could not be set up.
ISpinnerControl* DialogSpinnerOf(int field) {
    for (int i = 0; i < spinnerCount; ++i)
        if (spinnerSpecs[i].field == field) return state.spinners[i];
    return nullptr;
}

IColorSwatch* DialogSwatch(int swatchId) {
    if (swatchId == IDC_DEFOCUS_TINT_SWATCH) return state.defocusSwatch;
    if (swatchId == IDC_FOCUS_TINT_SWATCH) return state.focusSwatch;
    return nullptr;
}

}  // namespace glimmerlens
