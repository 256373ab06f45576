#include "ui/preset_commands.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "host/custom_controls.h"
#include "platform/controls.h"
#include "platform/desktop.h"
#include "platform/dialog.h"
#include "resources/resource_ids.h"
#include "settings/block_layout.h"
#include "settings/preset_file.h"
#include "settings/settings_fields.h"
#include "settings/stored_check.h"
#include "ui/settings_dialog.h"

namespace glimmerlens {
namespace {

using namespace platform;

constexpr const char fileFilter[] = "Glimmerlens File *.glm\0*.glm\0";  // the literal adds the last NUL
constexpr DWORD fileBufferSize = 500;
constexpr DWORD titleBufferSize = 99;
constexpr const char* loadErrorCaption = "File Load Error";
constexpr const char* notAPresetText =
    "This file is not a Glimmerlens settings file! (Or could be from an incompatiable GLM "
    "release)";
constexpr const char* saveCaption = "File Save";

// The chosen file's name, or empty when the user cancelled.
std::string AskFileName(HWND dialog, bool save) {
    char file[fileBufferSize] = "";
    char title[titleBufferSize] = "";
    OPENFILENAME request;
    request.owner = dialog;
    request.filter = fileFilter;
    request.filterIndex = 1;
    request.file = file;
    request.maxFile = fileBufferSize;
    request.fileTitle = title;
    request.maxFileTitle = titleBufferSize;
    request.title = save ? "Save Glimmerlens File.." : "Load Glimmerlens File..";
    request.defaultExtension = "GLM";
    request.flags = save ? 0 : OFN_FILEMUSTEXIST;
    const BOOL chosen = save ? GetSaveFileName(&request) : GetOpenFileName(&request);
    return chosen ? std::string(file) : std::string();
}

void SetSwatch(int swatchId, const float tint[3], uint16_t tint16[3]) {
    const COLORREF colour = TintToSwatchColour(tint, tint16);
    if (IColorSwatch* swatch = DialogSwatch(swatchId)) swatch->SetColor(colour, TRUE);
}
void SetBox(HWND dialog, int id, int32_t on) {
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

void Warn(const std::string& text, const char* caption) {
    MessageBox(nullptr, text.c_str(), caption, MB_OK | MB_ICONWARNING);
}

// Reads at most a preset's length; false when the file cannot be opened or read.
bool ReadPresetBytes(const std::string& path, uint8_t (&bytes)[layout::presetMaxSize], size_t& length) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    length = std::fread(bytes, 1, sizeof bytes, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

// The check boxes of the preset's fields.
struct BoxOfField {
    int field;
    int boxId;
};
constexpr BoxOfField boxes[] = {
    {layout::FindField("useTint"), IDC_USE_TINT},
    {layout::FindField("disableDefocus"), IDC_DISABLE_DEFOCUS},
    {layout::FindField("useChannelOffsets"), IDC_USE_CHANNEL_OFFSETS},
    {layout::FindField("useForceFocus"), IDC_USE_FORCE_FOCUS},
    {layout::FindField("forceFocusAsMask"), IDC_FORCE_FOCUS_AS_MASK},
    {layout::FindField("occlusionAware"), IDC_OCCLUSION_AWARE},
};

// Each check box field of the preset has its box here.
constexpr bool BoxesMatchTable() {
    int listed = 0;
    for (int field : presetFields) {
        if (layout::fields[field].dialog.kind != layout::Control::CheckBox) continue;
        ++listed;
        bool found = false;
        for (const BoxOfField& box : boxes) found = found || box.field == field;
        if (!found) return false;
    }
    return listed == static_cast<int>(std::size(boxes));
}
static_assert(BoxesMatchTable());

// A colour's swatch is given its colour once its last component has been read.
void UpdateSwatchOf(FilterSettings& s, int field) {
    if (field == layout::FindField("defocusTint[2]"))
        SetSwatch(IDC_DEFOCUS_TINT_SWATCH, s.defocusTint, s.defocusTint16);
    else if (field == layout::FindField("focusTint[2]"))
        SetSwatch(IDC_FOCUS_TINT_SWATCH, s.focusTint, s.focusTint16);
}

// Brings the control of one preset field up to date, right after the field was applied, and
// has it notify the dialog. Fields without a control of their own (linkId) do nothing.
void UpdateControlOf(HWND dialog, FilterSettings& s, int field) {
    const FieldBinding& binding = fieldBindings[field];
    switch (layout::fields[field].dialog.kind) {
        case layout::Control::FloatSpinner:
        case layout::Control::IntSpinner:
            // A float is handed over as it is, to an integer spinner too.
            if (ISpinnerControl* spinner = DialogSpinnerOf(field)) {
                if (binding.isFloat)
                    spinner->SetValue(*binding.floatAt(s), TRUE);
                else
                    spinner->SetValue(static_cast<int>(*binding.intAt(s)), TRUE);
            }
            break;
        case layout::Control::CheckBox:
            for (const BoxOfField& box : boxes)
                if (box.field == field) SetBox(dialog, box.boxId, *binding.intAt(s));
            break;
        case layout::Control::Swatch:
            UpdateSwatchOf(s, field);
            break;
        default:
            break;
    }
}

}  // namespace

void LoadPresetCommand(HWND dialog) {
    SettingsDialogTarget* target = SettingsDialogTargetOf(dialog);
    if (!target) return;
    const std::string path = AskFileName(dialog, false);
    if (path.empty()) return;

    // The whole preset is read and checked before anything changes: a damaged file must not
    // leave the settings half loaded.
    uint8_t bytes[layout::presetMaxSize] = {};
    size_t length = 0;
    if (!ReadPresetBytes(path, bytes, length)) {
        Warn("The file " + path + " could not be read.", loadErrorCaption);
        return;
    }
    const layout::StoredCheck check = layout::CheckPresetBytes(bytes, length);
    if (check.fault == layout::Fault::BadValue) {
        Warn("The Glimmerlens settings file " + path + " holds " + layout::ValueFaultText(check) +
                 "; nothing was loaded.",
             loadErrorCaption);
        return;
    }
    if (!check.Ok()) {
        Warn(notAPresetText, loadErrorCaption);
        return;
    }
    FilterSettings& settings = *target->settings;
    for (int field : presetFields) {
        ApplyPresetField(settings, bytes, check.version, field);
        UpdateControlOf(dialog, settings, field);
    }
    ApplyDialogControls(dialog);
}

void SavePresetCommand(HWND dialog) {
    SettingsDialogTarget* target = SettingsDialogTargetOf(dialog);
    if (!target) return;
    const std::string path = AskFileName(dialog, true);
    if (path.empty()) return;
    // The settings already hold what the dialog shows; the controls are not read again.
    std::string error;
    if (!WritePresetFile(path.c_str(), *target->settings, &error)) {
        Warn("The Glimmerlens settings could not be written to the file " + path + ".",
             saveCaption);
        return;
    }
    MessageBox(nullptr, "Glimmerlens settings saved!", saveCaption, MB_OK | MB_ICONINFORMATION);
}

}  // namespace glimmerlens
