#include "ui/progress_window.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/controls.h"
#include "platform/desktop.h"
#include "platform/dialog.h"
#include "platform/thread.h"
#include "resources/module_resources.h"

namespace glimmerlens {

namespace {

using namespace progresswindow;

// Module-wide state of the one progress window. The window is written by the opener's thread
// and by the window's thread (when it publishes and when a cancelled abort query ends it), so
// it is atomic; owner and text are written before the window's thread starts and only read on
// it; the cancel flag is only touched on the window's thread after opening.
std::atomic<HWND> progressWindow{nullptr};
std::atomic<bool> cancelPressed{false};
HWND progressOwner = nullptr;
const char* progressText = nullptr;

void InitialiseWindow(HWND dialog) {
    progressWindow.store(dialog);
    platform::SetDlgItemText(dialog, IDC_PROGRESS_GROUP, progressText ? progressText : "");
    // Centred on the full-screen client area, each half rounded toward zero.
    platform::RECT client;
    platform::GetClientRect(dialog, &client);
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;
    const int screenW = platform::GetSystemMetrics(platform::SM_CXFULLSCREEN);
    const int screenH = platform::GetSystemMetrics(platform::SM_CYFULLSCREEN);
    platform::MoveWindow(dialog, screenW / 2 - w / 2, screenH / 2 - h / 2, w, h, TRUE);
    platform::ShowWindow(dialog, platform::SW_SHOW);
}

void ShowProgress(HWND dialog, WPARAM wParam, LPARAM lParam) {
    const uint32_t done = static_cast<uint32_t>(wParam);
    const int32_t total = static_cast<int32_t>(lParam);
    platform::SendDlgItemMessage(dialog, IDC_PROGRESS_BAR, platform::PBM_SETRANGE, 0,
                                 platform::MAKELPARAM(0, platform::LOWORD(total)));
    platform::SendDlgItemMessage(dialog, IDC_PROGRESS_BAR, platform::PBM_SETPOS, done, 0);
    const int percent =
        total == 0 ? 100 : static_cast<int>(double(done) * 100.0 / double(total) + 0.5);
    char text[16];
    std::snprintf(text, sizeof text, "%d", percent);
    platform::SetDlgItemText(dialog, IDC_PROGRESS_PERCENT, text);
}

void AnswerAbortQuery(HWND dialog, LPARAM lParam) {
    auto* flag = reinterpret_cast<int32_t*>(lParam);
    if (cancelPressed.load()) {
        platform::EndDialog(dialog, 1);
        if (flag) *flag = 1;
        progressWindow.store(nullptr);
    } else if (flag) {
        *flag = 0;
    }
}

platform::INT_PTR ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case platform::WM_INITDIALOG:
            InitialiseWindow(dialog);
            return TRUE;
        case MSG_PROGRESS:
        case MSG_HOST_PROGRESS:
            ShowProgress(dialog, wParam, lParam);
            return FALSE;
        case MSG_ABORT_QUERY:
        case MSG_HOST_ABORT_QUERY:
            AnswerAbortQuery(dialog, lParam);
            return TRUE;
        case MSG_TEXT:
        case MSG_TITLE_TEXT: {
            const char* text = reinterpret_cast<const char*>(lParam);
            platform::SetDlgItemText(dialog, IDC_PROGRESS_TEXT, text ? text : "");
            return TRUE;
        }
        case platform::WM_COMMAND:
            if (platform::LOWORD(wParam) != IDC_CANCEL) return FALSE;
            cancelPressed.store(true);
            return TRUE;
        default:
            return FALSE;
    }
}

DWORD ProgressThread(void*) {
    platform::DialogBoxParam(ModuleResourceInstance(), IDD_PROGRESS, progressOwner,
                             &ProgressDialogProc, 0);
    return 0;
}

}  // namespace

HWND OpenProgressWindow(HWND owner, const char* text) {
    progressWindow.store(nullptr);
    cancelPressed.store(false);
    progressOwner = owner;
    progressText = text;

    platform::HANDLE thread = platform::CreateThread(&ProgressThread, nullptr, nullptr);
    if (!thread) return nullptr;
    HWND window = nullptr;
    for (DWORD waited = 0; !(window = progressWindow.load()); waited += kProgressPollMs) {
        // A thread that ended without publishing could not create the window.
        if (waited >= kProgressOpenTimeoutMs ||
            platform::WaitForThread(thread, 0) == platform::WAIT_OBJECT_0) {
            break;
        }
        platform::Sleep(kProgressPollMs);
    }
    // The thread cleans up after itself when its dialog ends.
    platform::CloseHandle(thread);
    return window;
}

void CloseProgressWindow() {
    if (HWND window = progressWindow.exchange(nullptr)) platform::EndDialog(window, 0);
}

HWND ProgressWindow() { return progressWindow.load(); }

}  // namespace glimmerlens
