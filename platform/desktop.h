// The desktop: the open and save file dialogs, opening a file with the desktop, and the
// screen's size. Each call goes to the current display (message_box.h).
//
// The headless display answers file dialogs from a script (tests push answers: a name the user
// types, or cancel; with nothing scripted the user cancels) and records every dialog and every
// desktop open. It answers a desktop open with 42 when the path names an existing file and 2
// (file not found) otherwise, unless a test scripted another answer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/message_box.h"
#include "platform/types.h"
#include "platform/window.h"

namespace platform {

// OPENFILENAME flags the dialogs honour (others are kept and recorded).
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002u;  // headless: the user confirms
constexpr DWORD OFN_HIDEREADONLY = 0x00000004u;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008u;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800u;    // the name's folder must exist
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000u;    // the file must exist (open dialogs)

// Errors CommDlgExtendedError reports after a FALSE answer (0 when the user cancelled).
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;

struct OPENFILENAME {
    HWND owner = nullptr;
    HINSTANCE instance = nullptr;
    // Pairs of NUL-terminated texts, display text then pattern ("*.glm", several joined by
    // ';'), ended by an empty text.
    const char* filter = nullptr;
    char* customFilter = nullptr;  // not used
    DWORD maxCustomFilter = 0;
    DWORD filterIndex = 0;  // 1-based; in: the selected entry, out: the entry used
    // In: the initial name (empty text for none); out: the chosen path with its terminator.
    char* file = nullptr;
    DWORD maxFile = 0;
    char* fileTitle = nullptr;  // out: the name without its folder, if given
    DWORD maxFileTitle = 0;
    const char* initialDir = nullptr;
    const char* title = nullptr;
    DWORD flags = 0;
    WORD fileOffset = 0;     // out: where the name starts in file
    WORD fileExtension = 0;  // out: where the extension starts (after the dot), 0 for none
    const char* defaultExtension = nullptr;  // without the dot; appended to a bare name
};

// Runs the dialog modally on the calling thread (the owner is disabled while it is open).
// TRUE with the chosen path; FALSE when the user cancels or the buffers are too small.
// Without an initial folder the dialog starts in the folder of the file last chosen in a file
// dialog of the process, or before any was chosen in the start folder (SetFileDialogFolder),
// or else in the current directory.
BOOL GetOpenFileName(OPENFILENAME* dialog);
BOOL GetSaveFileName(OPENFILENAME* dialog);
// Why the calling thread's last file dialog answered FALSE.
DWORD CommDlgExtendedError();
// The folder file dialogs without an initial folder start in before any file was chosen (the
// host sets its document's folder when it opens one). Forgets the folder of the last chosen
// file.
void SetFileDialogFolder(const std::string& folder);

// What a display is asked to show.
struct FileDialogRequest {
    bool save = false;
    HWND owner = nullptr;
    std::string title;
    std::vector<std::pair<std::string, std::string>> filters;  // display text, pattern
    DWORD filterIndex = 0;
    std::string initialFile;
    std::string initialDir;
    std::string defaultExtension;
    DWORD flags = 0;
    DWORD maxFile = 0;
};
// What the user typed, finished as a real file dialog does: the default extension is appended
// (with a dot) when the name has none; then the name is checked against OFN_FILEMUSTEXIST and
// OFN_PATHMUSTEXIST. Null when the dialog refuses the name (it then waits for another).
std::optional<std::string> FinishFileName(const FileDialogRequest& request,
                                          const std::string& typed);

constexpr int SW_SHOWDEFAULT = 10;

struct DesktopOpenRequest {
    HWND owner = nullptr;
    std::string verb;  // "open" (empty means the same)
    std::string path;
    std::string parameters;
    std::string directory;
    int show = SW_SHOWNORMAL;
};
// Opens the path with the program the desktop associates with it. Above 32 on success, as the
// original platform's shell answers; else an error code (2: file not found).
intptr_t OpenWithDesktop(HWND owner, const char* verb, const char* path, const char* parameters,
                         const char* directory, int show);

// Screen metrics. The headless screen is 1920 x 1080; its full-screen client area (a
// maximised window's, without a 40-pixel task bar and a 23-pixel caption) 1920 x 1017.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
int GetSystemMetrics(int index);  // 0 for an unknown index
struct ScreenMetrics {
    int width = 1920, height = 1080;
    int fullWidth = 1920, fullHeight = 1017;
};
// Tests and the real display set the screen; returns the previous metrics.
ScreenMetrics SetScreenMetrics(const ScreenMetrics& metrics);

namespace headless {

struct ShownFileDialog {
    FileDialogRequest request;
    DWORD threadId = 0;
    std::vector<std::string> refused;  // names the dialog did not accept, in order
    bool accepted = false;
    std::string path;  // the accepted path
};
struct DesktopOpen {
    DesktopOpenRequest request;
    intptr_t result = 0;
    DWORD threadId = 0;
};
struct ShownDialog {
    HWND window = nullptr;
    HWND owner = nullptr;
    std::string caption;
    bool modal = false;
    DWORD threadId = 0;
};

// The next file dialog's user types this name (PushFileAnswer) or cancels (PushFileCancel).
// A refused name makes the dialog take the next answer.
void PushFileAnswer(const std::string& typed);
void PushFileCancel();
std::vector<ShownFileDialog> ShownFileDialogs();
// Called (on the dialog's thread) for every file dialog before it is answered; tests use it to
// look at the owner meanwhile. Null removes it.
void SetFileDialogHook(std::function<void(const FileDialogRequest&)> hook);

std::vector<DesktopOpen> DesktopOpens();
// The answer to desktop opens from now on; nullopt: by whether the file exists.
void SetDesktopAnswer(std::optional<intptr_t> answer);

// Every dialog created since the last reset, in creation order.
std::vector<ShownDialog> ShownDialogs();

// Forgets every record and script of the headless display (boxes included) and restores the
// defaults: box answer IDOK, no hooks, no file answers, desktop answers by existence. The
// quiet setting of boxes stays.
void Reset();

}  // namespace headless
}  // namespace platform
