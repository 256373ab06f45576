// File dialogs, desktop opens and the screen, and the headless display's answers to them.
#include "platform/desktop.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/headless_internal.h"
#include "platform/internal.h"
#include "platform/thread.h"

namespace platform {

using detail::Headless;

// ---- Display defaults ----

bool Display::ChooseFile(const FileDialogRequest&, std::string*) { return false; }

// A display that does not override this answers 2, which callers read as failure because only
// answers above 32 mean success.
intptr_t Display::OpenWithDesktop(const DesktopOpenRequest&) { return 2; }

void Display::DialogCreated(HWND, const DialogTemplate&, HWND, bool) {}

// Answering false makes GetDialogBaseUnits fall back to the computed HeadlessDialogBaseUnits.
bool Display::MeasureDialogFont(const std::string&, int, int*, int*) { return false; }

namespace {

// stat follows symbolic links, so a link to a regular file counts. Folders, devices and paths that
// cannot be examined do not.
bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Index of the first character after the last slash, or 0 when there is none. A path ending in a
// slash gives path.size(), which FinishFileName uses to recognise a folder.
size_t NameStart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Kept per thread, so a dialog on one thread does not disturb what another thread reads from
// CommDlgExtendedError.
thread_local DWORD lastFileDialogError = 0;

// Guards both folder strings below. It is held only while they are read or written, not while a
// dialog is open.
std::mutex folderLock;
std::string startFolder;   // the host's
std::string chosenFolder;  // of the file last chosen

std::mutex screenLock;
ScreenMetrics screen;

}  // namespace

// The extension is added before the checks, so with the default extension "glm" a typed "model" is
// looked up as "model.glm". Any dot in the name part stops the addition, while dots in folder
// names do not count. The checks go by the flags alone, whether the request is for opening or
// saving.
std::optional<std::string> FinishFileName(const FileDialogRequest& request,
                                          const std::string& typed) {
    if (typed.empty()) return std::nullopt;
    std::string path = typed;
    const size_t name = NameStart(path);
    if (name == path.size()) return std::nullopt;  // a folder, not a file
    if (!request.defaultExtension.empty() && path.find('.', name) == std::string::npos) {
        path += "." + request.defaultExtension;
    }
    if ((request.flags & OFN_FILEMUSTEXIST) && !IsFile(path)) return std::nullopt;
    // A bare name has no folder part to check. The part tested keeps its trailing slash, so a file
    // directly under the root is checked against "/" and not against an empty path.
    if ((request.flags & OFN_PATHMUSTEXIST) && name > 0 && !IsFolder(path.substr(0, name))) {
        return std::nullopt;
    }
    return path;
}

namespace {

BOOL RunFileDialog(OPENFILENAME* dialog, bool save) {
    // Cleared first, so that a cancelled dialog leaves 0 and not the error of an earlier one.
    lastFileDialogError = 0;
    if (!dialog || !dialog->file || dialog->maxFile == 0) {
        lastFileDialogError = CDERR_INITIALIZATION;
        return FALSE;
    }
    FileDialogRequest request;
    request.save = save;
    request.owner = dialog->owner;
    request.title = dialog->title ? dialog->title : (save ? "Save As" : "Open");
    // Each turn consumes two texts with their terminators: for "Models\0*.glm\0\0" the first pair
    // is stored and entry then stands on the empty text, which ends the loop. A filter that lacks
    // the final empty text would make the walk run past its end.
    for (const char* entry = dialog->filter; entry && *entry;) {
        std::string text = entry;
        entry += text.size() + 1;
        std::string pattern = entry;
        entry += pattern.size() + 1;
        request.filters.emplace_back(std::move(text), std::move(pattern));
    }
    request.filterIndex = dialog->filterIndex;
    // The length is bounded by maxFile, so a buffer without a terminator is not read beyond its
    // stated size.
    request.initialFile = std::string(dialog->file, strnlen(dialog->file, dialog->maxFile));
    request.initialDir = dialog->initialDir ? dialog->initialDir : "";
    // The caller's folder wins, then the folder of the last chosen file, then the start folder. If
    // all are empty, the request carries an empty folder.
    if (request.initialDir.empty()) {
        std::lock_guard<std::mutex> hold(folderLock);
        request.initialDir = chosenFolder.empty() ? startFolder : chosenFolder;
    }
    request.defaultExtension = dialog->defaultExtension ? dialog->defaultExtension : "";
    request.flags = dialog->flags;
    request.maxFile = dialog->maxFile;

    // Modal to its owner, as the original's dialog is.
    detail::DisabledOwner disabledOwner(dialog->owner);
    std::string path;
    const bool chosen = CurrentDisplay()->ChooseFile(request, &path);
    // Released as soon as the display has answered, ahead of the cancel and buffer checks, so each
    // way out leaves the owner released.
    disabledOwner.Release();
    if (!chosen) return FALSE;
    // The folder is remembered even if the path then turns out too long for the caller's buffer.
    // The trailing slash is dropped except for the root: "/docs/a.glm" gives "/docs", and "/a.glm"
    // gives "/".
    if (const size_t name = NameStart(path); name > 0) {
        std::lock_guard<std::mutex> hold(folderLock);
        chosenFolder = path.substr(0, name > 1 ? name - 1 : name);
    }

    // The terminator counts: a path of 9 characters needs maxFile to be at least 10. On this error
    // the caller's buffer is left as it was.
    if (path.size() + 1 > dialog->maxFile) {
        lastFileDialogError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::memcpy(dialog->file, path.c_str(), path.size() + 1);
    const size_t name = NameStart(path);
    const size_t dot = path.find_last_of('.');
    dialog->fileOffset = static_cast<WORD>(name);
    // A dot before the name belongs to a folder and gives 0. For "/docs/model.glm" the name starts
    // at 6, the dot is at 11 and the extension offset is 12.
    dialog->fileExtension =
        dot != std::string::npos && dot >= name ? static_cast<WORD>(dot + 1) : 0;
    if (dialog->fileTitle && dialog->maxFileTitle > 0) {
        const std::string title = path.substr(name);
        // A title that does not fit is cut without an error: "model.glm" with maxFileTitle 6
        // becomes "model" and its terminator.
        const size_t copied = std::min<size_t>(title.size(), dialog->maxFileTitle - 1);
        std::memcpy(dialog->fileTitle, title.data(), copied);
        dialog->fileTitle[copied] = '\0';
    }
    // Only an unset index is changed; a caller's own choice of filter comes back as it was given.
    if (dialog->filterIndex == 0 && !request.filters.empty()) dialog->filterIndex = 1;
    return TRUE;
}

}  // namespace

BOOL GetOpenFileName(OPENFILENAME* dialog) { return RunFileDialog(dialog, false); }

BOOL GetSaveFileName(OPENFILENAME* dialog) { return RunFileDialog(dialog, true); }

DWORD CommDlgExtendedError() { return lastFileDialogError; }

void SetFileDialogFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(folderLock);
    startFolder = folder;
    chosenFolder.clear();
}

// Null texts become empty strings here, so a display does not have to deal with null pointers.
intptr_t OpenWithDesktop(HWND owner, const char* verb, const char* path, const char* parameters,
                         const char* directory, int show) {
    DesktopOpenRequest request;
    request.owner = owner;
    request.verb = verb ? verb : "";
    request.path = path ? path : "";
    request.parameters = parameters ? parameters : "";
    request.directory = directory ? directory : "";
    request.show = show;
    return CurrentDisplay()->OpenWithDesktop(request);
}

int GetSystemMetrics(int index) {
    std::lock_guard<std::mutex> hold(screenLock);
    switch (index) {
        case SM_CXSCREEN:
            return screen.width;
        case SM_CYSCREEN:
            return screen.height;
        case SM_CXFULLSCREEN:
            return screen.fullWidth;
        case SM_CYFULLSCREEN:
            return screen.fullHeight;
        default:
            return 0;
    }
}

// The swap happens under one lock, so a reader sees either the old metrics or the new ones, never
// a mixture. Pass the returned value back in to restore the screen.
ScreenMetrics SetScreenMetrics(const ScreenMetrics& metrics) {
    std::lock_guard<std::mutex> hold(screenLock);
    const ScreenMetrics previous = screen;
    screen = metrics;
    return previous;
}

// ---- The headless display ----

namespace detail {

bool HeadlessDisplay::ChooseFile(const FileDialogRequest& request, std::string* path) {
    std::function<void(const FileDialogRequest&)> hook;
    {
        std::lock_guard<std::mutex> hold(lock);
        // The hook is copied under the lock and called without it, because it may itself use
        // headless functions such as PushFileAnswer, which take the same non-recursive mutex.
        // Answers it pushes are there for this dialog.
        hook = fileHook;
    }
    if (hook) hook(request);
    headless::ShownFileDialog shown;
    shown.request = request;
    shown.threadId = GetCurrentThreadId();
    std::lock_guard<std::mutex> hold(lock);
    // Refused names are recorded and the next answer is tried, up to an accepted name, a cancel or
    // the end of the script; running out counts as a cancel. Answers behind the one that ended the
    // dialog stay queued for the next dialog.
    while (!fileAnswers.empty()) {
        std::optional<std::string> typed = fileAnswers.front();
        fileAnswers.pop_front();
        if (!typed) break;  // cancel
        if (std::optional<std::string> finished = FinishFileName(request, *typed)) {
            shown.accepted = true;
            shown.path = *finished;
            break;
        }
        shown.refused.push_back(*typed);
    }
    fileDialogs.push_back(shown);
    if (shown.accepted) *path = shown.path;
    return shown.accepted;
}

intptr_t HeadlessDisplay::OpenWithDesktop(const DesktopOpenRequest& request) {
    headless::DesktopOpen open;
    open.request = request;
    open.threadId = GetCurrentThreadId();
    std::lock_guard<std::mutex> hold(lock);
    // A scripted answer wins whatever the path is. Without one, a folder gets 2 just like a
    // missing file, since IsFile accepts regular files only.
    open.result = desktopAnswer ? *desktopAnswer : (IsFile(request.path) ? 42 : 2);
    opens.push_back(open);
    return open.result;
}

void HeadlessDisplay::DialogCreated(HWND dialog, const DialogTemplate& dialogTemplate,
                                    HWND owner, bool modal) {
    headless::ShownDialog shown;
    shown.window = dialog;
    shown.owner = owner;
    shown.caption = dialogTemplate.caption;
    shown.modal = modal;
    shown.threadId = GetCurrentThreadId();
    std::lock_guard<std::mutex> hold(lock);
    dialogs.push_back(shown);
}

}  // namespace detail

namespace headless {

void PushFileAnswer(const std::string& typed) {
    std::lock_guard<std::mutex> hold(Headless().lock);
    Headless().fileAnswers.emplace_back(typed);
}

void PushFileCancel() {
    std::lock_guard<std::mutex> hold(Headless().lock);
    Headless().fileAnswers.emplace_back(std::nullopt);
}

std::vector<ShownFileDialog> ShownFileDialogs() {
    std::lock_guard<std::mutex> hold(Headless().lock);
    return Headless().fileDialogs;
}

void SetFileDialogHook(std::function<void(const FileDialogRequest&)> hook) {
    std::lock_guard<std::mutex> hold(Headless().lock);
    Headless().fileHook = std::move(hook);
}

std::vector<DesktopOpen> DesktopOpens() {
    std::lock_guard<std::mutex> hold(Headless().lock);
    return Headless().opens;
}

void SetDesktopAnswer(std::optional<intptr_t> answer) {
    std::lock_guard<std::mutex> hold(Headless().lock);
    Headless().desktopAnswer = answer;
}

std::vector<ShownDialog> ShownDialogs() {
    std::lock_guard<std::mutex> hold(Headless().lock);
    return Headless().dialogs;
}

void Reset() {
    detail::HeadlessDisplay& display = Headless();
    // The lock is held throughout and is not recursive, so the fields are cleared directly and not
    // through the functions above. Screen metrics are not touched.
    std::lock_guard<std::mutex> hold(display.lock);
    display.boxes.clear();
    display.boxHook = nullptr;
    display.boxAnswer = IDOK;
    display.fileAnswers.clear();
    display.fileDialogs.clear();
    display.fileHook = nullptr;
    display.opens.clear();
    display.desktopAnswer.reset();
    display.dialogs.clear();
    // This takes folderLock while the display's lock is held. Code that holds folderLock must
    // therefore not take the display's lock, or the two could deadlock; RunFileDialog lets go of
    // folderLock before it calls the display.
    SetFileDialogFolder("");
}

}  // namespace headless
}  // namespace platform
