// Message boxes and the display they go to. The owner of a box is disabled while it is open.
//
// Each box goes to the current display. The headless display (the default) writes
// "caption: text" on standard error, records the box for tests and answers with its scripted
// answer (IDOK unless told otherwise). Several threads may show boxes at the same time; each
// call blocks only the thread that makes it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/window.h"

namespace platform {

constexpr UINT MB_OK = 0x00000000u;
constexpr UINT MB_OKCANCEL = 0x00000001u;
constexpr UINT MB_YESNO = 0x00000004u;
constexpr UINT MB_ICONERROR = 0x00000010u;
constexpr UINT MB_ICONQUESTION = 0x00000020u;
constexpr UINT MB_ICONWARNING = 0x00000030u;
constexpr UINT MB_ICONINFORMATION = 0x00000040u;
constexpr UINT MB_TASKMODAL = 0x00002000u;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

int MessageBox(HWND owner, const char* text, const char* caption, UINT type);

struct DialogTemplate;
struct FileDialogRequest;
struct DesktopOpenRequest;

// What the desktop calls go to. Implementations must be callable from any thread, by several
// threads at once, and block only the calling thread. One that waits for the user should keep
// answering messages sent to the calling thread meanwhile (as a modal loop does).
// Only message boxes must be provided; the other calls have defaults (desktop.h).
class Display {
public:
    virtual ~Display() = default;
    virtual int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption,
                               UINT type) = 0;
    // An open or save file dialog (desktop.h). TRUE with the chosen name in *path, already
    // finished by FinishFileName; FALSE when the user cancels. Default: cancel.
    virtual bool ChooseFile(const FileDialogRequest& request, std::string* path);
    // Opens a path with the desktop (desktop.h): above 32 on success, else an error code.
    // Default: 2, file not found.
    virtual intptr_t OpenWithDesktop(const DesktopOpenRequest& request);
    // A dialog and its controls were created, before WM_INITDIALOG. Default: nothing.
    virtual void DialogCreated(HWND dialog, const DialogTemplate& dialogTemplate, HWND owner,
                               bool modal);
    // Measures a font for dialog units (dialog.h); FALSE leaves it to the built-in model.
    // Default: FALSE.
    virtual bool MeasureDialogFont(const std::string& fontName, int pointSize, int* baseX,
                                   int* baseY);
};

// The display desktop calls go to now (the headless one unless SetDisplay chose another).
Display* CurrentDisplay();

// Replaces the current display; null restores the headless one. Returns the previous display
// (the headless one's address when that was current). The display must outlive its use.
Display* SetDisplay(Display* display);

namespace headless {

struct ShownBox {
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    UINT type = 0;
    DWORD threadId = 0;
};

// Every box the headless display showed since the last ClearShownBoxes.
std::vector<ShownBox> ShownBoxes();
void ClearShownBoxes();
// Answer given to boxes from now on (IDOK by default).
void SetBoxAnswer(int answer);
// Called (on the showing thread) for every box before it is answered; tests use it to hold a
// box open or to count concurrent boxes. Null removes it.
void SetBoxHook(std::function<void(const ShownBox&)> hook);
// Stops writing boxes to standard error (tests that show many boxes on purpose).
void SetQuiet(bool quiet);

}  // namespace headless
}  // namespace platform
