// Ids of the module's resources and of the controls in its dialogs. The host and the dialogs'
// users rely on these numbers; they must not change.
#pragma once

namespace glimmerlens {

// Resources.
constexpr int IDD_ABOUT = 101;
constexpr int IDD_SETTINGS = 106;
constexpr int IDD_PROGRESS = 382;
constexpr int IDC_PICK_CURSOR = 104;
constexpr int IDI_QUALITY = 149;
constexpr int IDI_SPEED = 150;
constexpr int IDB_ABOUT_PICTURE = 145;

// Controls without an id of their own (labels, icons, group boxes nobody talks to).
constexpr int IDC_STATIC = -1;

// Buttons shared by the dialogs.
constexpr int IDC_OK = 1;
constexpr int IDC_CANCEL = 2;
constexpr int IDC_LOAD = 3;
constexpr int IDC_SAVE = 4;
constexpr int IDC_HTML_HELP = 5;

// Settings dialog (106).
constexpr int IDC_DISABLE_DEFOCUS = 1007;
constexpr int IDC_APERTURE_EDIT = 1032;
constexpr int IDC_OBJECT_DEFOCUS_EDIT = 1033;
constexpr int IDC_ENVIRONMENT_DEFOCUS_EDIT = 1034;
constexpr int IDC_DEFOCUS_TINT_SWATCH = 1035;
constexpr int IDC_TINT_PERCENT_EDIT = 1036;
constexpr int IDC_OFFSET_RED_EDIT = 1037;
constexpr int IDC_OFFSET_GREEN_EDIT = 1038;
constexpr int IDC_OFFSET_BLUE_EDIT = 1039;
constexpr int IDC_FOCUS_TINT_SWATCH = 1040;
constexpr int IDC_FORCE_ID0_EDIT = 1041;
constexpr int IDC_FORCE_ID1_EDIT = 1042;
constexpr int IDC_FORCE_ID2_EDIT = 1043;
constexpr int IDC_FORCE_ID3_EDIT = 1044;
constexpr int IDC_USE_CHANNEL_OFFSETS = 1046;
constexpr int IDC_FOCUS_CAPTION = 1047;
constexpr int IDC_USE_FORCE_FOCUS = 1048;
constexpr int IDC_OFFSET_RED_SPIN = 1049;
constexpr int IDC_APERTURE_SPIN = 1052;
constexpr int IDC_OBJECT_DEFOCUS_SPIN = 1053;
constexpr int IDC_ENVIRONMENT_DEFOCUS_SPIN = 1054;
constexpr int IDC_TINT_PERCENT_SPIN = 1055;
constexpr int IDC_OFFSET_GREEN_SPIN = 1056;
constexpr int IDC_OFFSET_BLUE_SPIN = 1057;
constexpr int IDC_FORCE_FOCUS_AS_MASK = 1058;
constexpr int IDC_FORCE_ID0_SPIN = 1059;
constexpr int IDC_SET_LINK = 1060;
constexpr int IDC_FORCE_ID1_SPIN = 1061;
constexpr int IDC_FORCE_ID2_SPIN = 1062;
constexpr int IDC_USE_TINT = 1063;
constexpr int IDC_FORCE_ID3_SPIN = 1064;
constexpr int IDC_PREVIEW_PANE = 1067;
constexpr int IDC_SPEED_TRACKBAR = 1071;
constexpr int IDC_AUTO_UPDATE = 1072;
constexpr int IDC_PICK_ID = 1074;
constexpr int IDC_OCCLUSION_AWARE = 1080;  // the occlusion-aware de-focus, under Optical Controls

// Progress window (382).
constexpr int IDC_PROGRESS_BAR = 1212;
constexpr int IDC_PROGRESS_TEXT = 1213;
constexpr int IDC_PROGRESS_PERCENT = 1214;
constexpr int IDC_PROGRESS_GROUP = 1215;

// The host's custom control classes that dialog 106 uses.
constexpr const char* kSpinnerClass = "SpinnerControl";
constexpr const char* kCustEditClass = "CustEdit";
constexpr const char* kColorSwatchClass = "ColorSwatch";

}  // namespace glimmerlens
