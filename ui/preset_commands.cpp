#include "ui/preset_commands.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/custom_controls.h"
#include "platform/controls.h"
#include "platform/desktop.h"
#include "platform/dialog.h"
#include "resources/resource_ids.h"
#include "settings/block_layout.h"
#include "settings/preset_file.h"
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

void Warn(const std::string& text, const char* caption) {
    MessageBox(nullptr, text.c_str(), caption, MB_OK | MB_ICONWARNING);
}

// Reads at most a preset's length; false when the file cannot be opened or read.
bool ReadPresetBytes(const std::string& path, uint8_t (&bytes)[layout::presetSize], size_t& length) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    length = std::fread(bytes, 1, sizeof bytes, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

void SetSpinner(int spinnerId, float value) {
    if (ISpinnerControl* spinner = DialogSpinner(spinnerId)) spinner->SetValue(value, TRUE);
}
void SetSpinner(int spinnerId, int value) {
    if (ISpinnerControl* spinner = DialogSpinner(spinnerId)) spinner->SetValue(value, TRUE);
}
void SetSwatch(int swatchId, const float tint[3], uint16_t tint16[3]) {
    const COLORREF colour = TintToSwatch(tint, tint16);
    if (IColorSwatch* swatch = DialogSwatch(swatchId)) swatch->SetColor(colour, TRUE);
}
void SetBox(HWND dialog, int id, int32_t on) {
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

// Brings the control of one preset field up to date, right after the field was applied.
// Fields without a control of their own (linkId, the first two tint components) do nothing.
void UpdateControlOf(HWND dialog, FilterSettings& s, int field) {
    static const int aperture = layout::FindField("apertureSize");
    static const int object = layout::FindField("maxObjectDefocus");
    static const int environment = layout::FindField("maxEnvironmentDefocus");
    static const int useTint = layout::FindField("useTint");
    static const int disable = layout::FindField("disableDefocus");
    static const int tintPercent = layout::FindField("tintPercent");
    static const int defocusLast = layout::FindField("defocusTint[2]");
    static const int focusLast = layout::FindField("focusTint[2]");
    static const int useOffsets = layout::FindField("useChannelOffsets");
    static const int offset0 = layout::FindField("planeOffset[0]");
    static const int useForce = layout::FindField("useForceFocus");
    static const int asMask = layout::FindField("forceFocusAsMask");
    static const int force0 = layout::FindField("forceFocusIds[0]");
    static const int offsetSpinners[3] = {IDC_OFFSET_RED_SPIN, IDC_OFFSET_GREEN_SPIN,
                                          IDC_OFFSET_BLUE_SPIN};
    static const int forceSpinners[4] = {IDC_FORCE_ID0_SPIN, IDC_FORCE_ID1_SPIN,
                                         IDC_FORCE_ID2_SPIN, IDC_FORCE_ID3_SPIN};

    if (field == aperture) SetSpinner(IDC_APERTURE_SPIN, s.apertureSize);
    else if (field == object) SetSpinner(IDC_OBJECT_DEFOCUS_SPIN, s.maxObjectDefocus);
    else if (field == environment) SetSpinner(IDC_ENVIRONMENT_DEFOCUS_SPIN, s.maxEnvironmentDefocus);
    else if (field == useTint) SetBox(dialog, IDC_USE_TINT, s.useTint);
    else if (field == disable) SetBox(dialog, IDC_DISABLE_DEFOCUS, s.disableDefocus);
    else if (field == tintPercent) SetSpinner(IDC_TINT_PERCENT_SPIN, s.tintPercent);
    else if (field == defocusLast) SetSwatch(IDC_DEFOCUS_TINT_SWATCH, s.defocusTint, s.defocusTint16);
    else if (field == focusLast) SetSwatch(IDC_FOCUS_TINT_SWATCH, s.focusTint, s.focusTint16);
    else if (field == useOffsets) SetBox(dialog, IDC_USE_CHANNEL_OFFSETS, s.useChannelOffsets);
    else if (field >= offset0 && field < offset0 + 3)
        SetSpinner(offsetSpinners[field - offset0], s.planeOffset[field - offset0]);
    else if (field == useForce) SetBox(dialog, IDC_USE_FORCE_FOCUS, s.useForceFocus);
    else if (field == asMask) SetBox(dialog, IDC_FORCE_FOCUS_AS_MASK, s.forceFocusAsMask);
    else if (field >= force0 && field < force0 + 4)
        SetSpinner(forceSpinners[field - force0], static_cast<int>(s.forceFocusIds[field - force0]));
}

}  // namespace

void LoadPresetCommand(HWND dialog) {
    SettingsDialogTarget* target = SettingsDialogTargetOf(dialog);
    if (!target) return;
    const std::string path = AskFileName(dialog, false);
    if (path.empty()) return;

    // The whole preset is read and checked before anything changes: a damaged file must not
    // leave the settings half loaded.
    uint8_t bytes[layout::presetSize] = {};
    size_t length = 0;
    if (!ReadPresetBytes(path, bytes, length)) {
        Warn("The file " + path + " could not be read.", loadErrorCaption);
        return;
    }
    if (CheckPreset(bytes, length) != PresetStatus::Ok) {
        Warn(notAPresetText, loadErrorCaption);
        return;
    }
    FilterSettings& settings = *target->settings;
    for (int field : layout::presetOrder) {
        ApplyPresetField(settings, bytes, field);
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
