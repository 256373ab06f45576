/*
 * Runs the modal About box and opens the user guide on the desktop. RunAboutBox blocks while
 * AboutProc handles the dialog's messages, and the value AboutProc passes to EndDialog comes back
 * as the box's result. The help button calls OpenHelpFile, which needs no dialog and can also be
 * called on its own.
 */
#include "ui/about_box.h"

#include <string>

#include "host/custom_controls.h"
#include "host/interface.h"
#include "platform/desktop.h"
#include "platform/dialog.h"
#include "platform/graphics.h"
#include "resources/module_resources.h"
#include "resources/resource_ids.h"

namespace glimmerlens {
namespace {

using namespace platform;

INT_PTR AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            CenterWindow(dialog, GetDialogOwner(dialog));
            SetCursor(LoadCursor(nullptr, IDC_ARROW));
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_OK:
                    // This value becomes DialogBoxParam's return value in RunAboutBox, so the 1
                    // here and the test there must change together.
                    EndDialog(dialog, 1);
                    break;
                case IDC_CANCEL:
                    EndDialog(dialog, 0);
                    break;
                // No EndDialog here: the About box stays open after the guide is launched.
                case IDC_HTML_HELP:
                    OpenHelpFile();
                    break;
                default:
                    break;
            }
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

int RunAboutBox(HWND parent) {
    const INT_PTR result =
        DialogBoxParam(ModuleResourceInstance(), IDD_ABOUT, parent, &AboutProc, 0);
    // Folds every other result into 0: cancel gives 0, and a failed creation gives -1, which would
    // otherwise read as true.
    return result == 1 ? 1 : 0;
}

void OpenHelpFile() {
    Interface* core = GetCOREInterface();
    HWND mainWindow = core ? core->GetMAXHWnd() : nullptr;
    const char* dirText = core ? core->GetDir(APP_HELP_DIR) : nullptr;
    // A std::string must not be built from a null pointer, so a missing host or directory becomes
    // an empty string.
    const std::string directory = dirText ? dirText : "";
    // This platform's separator is added unless the host's directory already ends in one (a
    // host may hand back a directory with either kind).
    std::string path = directory;
    if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
    path += userGuideName;
    const intptr_t result = OpenWithDesktop(mainWindow, "open", path.c_str(), nullptr,
                                            directory.c_str(), SW_SHOWNORMAL);
    // Follows the ShellExecute convention: values above 32 mean success, so 33 passes and 2 brings
    // up the warning.
    if (result <= 32) {
        MessageBox(nullptr, "There is no Glimmerlens HTML Help files installed!", "HTML Load Error",
                   MB_OK | MB_ICONWARNING);
    }
}

}  // namespace glimmerlens
