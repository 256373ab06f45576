// Helpers of the dialog tests: a dialog procedure that records what it receives and ends the
// dialog on IDOK / IDCANCEL, a small template with one control of each built-in kind, and a
// thread that runs a modal dialog while the test drives it through the input API.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/controls.h"
#include "platform/desktop.h"
#include "platform/dialog.h"
#include "tests/platform/platform_test_util.h"

namespace platformtest {

using platform::INT_PTR;

struct DialogScript {
    using Handler = std::function<std::optional<INT_PTR>(HWND, UINT, WPARAM, LPARAM)>;
    struct Entry {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    Handler handler;  // answers first; nullopt leaves the message to the defaults below

    void Record(UINT message, WPARAM wParam, LPARAM lParam) {
        std::lock_guard<std::mutex> hold(lock);
        received.push_back(Entry{message, wParam, lParam});
    }
    std::vector<Entry> Received() const {
        std::lock_guard<std::mutex> hold(lock);
        return received;
    }
    std::vector<Entry> Of(UINT message) const {
        std::vector<Entry> found;
        for (const Entry& entry : Received()) {
            if (entry.message == message) found.push_back(entry);
        }
        return found;
    }
    int Count(UINT message) const { return static_cast<int>(Of(message).size()); }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock);
        received.clear();
    }

    mutable std::mutex lock;
    std::vector<Entry> received;
};

// Ends the dialog with the id of IDOK and IDCANCEL commands; handles WM_INITDIALOG.
inline INT_PTR ScriptedDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == platform::WM_INITDIALOG) {
        platform::SetWindowLongPtr(dialog, platform::DWLP_USER, lParam);
    }
    auto* script =
        reinterpret_cast<DialogScript*>(platform::GetWindowLongPtr(dialog, platform::DWLP_USER));
    if (!script) return platform::FALSE;
    script->Record(message, wParam, lParam);
    if (script->handler) {
        if (std::optional<INT_PTR> answer = script->handler(dialog, message, wParam, lParam)) {
            return *answer;
        }
    }
    if (message == platform::WM_COMMAND) {
        const int id = platform::LOWORD(wParam);
        if (id == platform::IDOK || id == platform::IDCANCEL) {
            platform::EndDialog(dialog, id);
            return platform::TRUE;
        }
    }
    return message == platform::WM_INITDIALOG ? platform::TRUE : platform::FALSE;
}

enum SampleId { kCheck = 100, kPushLike = 101, kGroup = 102, kText = 103, kTrack = 104,
                kProgress = 105, kList = 106, kMore = 107 };

inline platform::DialogTemplate SampleTemplate(const std::string& caption) {
    using namespace platform;
    DialogTemplate dialog;
    dialog.width = 200;
    dialog.height = 120;
    dialog.fontName = "Arial";
    dialog.pointSize = 8;
    dialog.caption = caption;
    dialog.items = {
        {IDOK, kButtonClass, "OK", 140, 100, 55, 14, BS_DEFPUSHBUTTON},
        {IDCANCEL, kButtonClass, "Cancel", 80, 100, 55, 14, BS_PUSHBUTTON},
        {kCheck, kButtonClass, "Use", 10, 10, 40, 8, BS_AUTOCHECKBOX},
        {kPushLike, kButtonClass, "Set Link", 60, 10, 35, 15, BS_AUTOCHECKBOX | BS_PUSHLIKE},
        {kGroup, kButtonClass, "Group", 5, 30, 190, 60, BS_GROUPBOX},
        {kText, kStaticClass, "Centred", 10, 40, 80, 8, SS_CENTER},
        {kTrack, kTrackBarClass, "", 10, 55, 160, 14, TBS_NOTICKS},
        {kProgress, kProgressBarClass, "", 10, 72, 160, 8, 0},
        {kList, kListBoxClass, "", 100, 10, 90, 20, LBS_MULTIPLESEL | LBS_NOTIFY},
        {kMore, kButtonClass, "More", 10, 100, 55, 14, BS_PUSHBUTTON},
    };
    return dialog;
}

// The shown dialog with this caption that was created last (waits for it). A modal dialog is
// shown once its owner is disabled, just before its loop starts.
inline HWND WaitForDialog(const std::string& caption) {
    HWND found = nullptr;
    WaitUntil([&] {
        for (const auto& shown : platform::headless::ShownDialogs()) {
            if (shown.caption == caption && platform::IsWindowVisible(shown.window)) {
                found = shown.window;
            }
        }
        return found != nullptr;
    });
    return found;
}

// Runs a modal dialog on its own thread, optionally with an owner window made on that thread.
class DialogThread {
public:
    DialogThread(platform::DialogTemplate dialogTemplate, DialogScript* script, bool withOwner)
        : thread_([this, dialogTemplate, script, withOwner]() -> DWORD {
              HWND owner = withOwner ? CreateRecordingWindow(&ownerRecorder) : nullptr;
              owner_ = owner;
              const INT_PTR result =
                  platform::DialogBoxParam(nullptr, dialogTemplate, owner,
                                           &ScriptedDialogProc, reinterpret_cast<LPARAM>(script));
              ownerEnabledAfter_ = owner ? platform::IsWindowEnabled(owner) : -1;
              if (owner) platform::DestroyWindow(owner);
              return static_cast<DWORD>(result);
          }) {}

    HWND owner() const { return owner_.load(); }
    int ownerEnabledAfter() const { return ownerEnabledAfter_.load(); }
    DWORD threadId() const { return thread_.id(); }
    INT_PTR Join() { return static_cast<int32_t>(thread_.Join()); }

    Recorder ownerRecorder;

private:
    std::atomic<HWND> owner_{nullptr};
    std::atomic<int> ownerEnabledAfter_{-2};
    TestThread thread_;
};

// The dialog tests start and end with a fresh headless display.
class DialogTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        platform::headless::Reset();
        platform::headless::SetQuiet(true);
    }
    void TearDown() override {
        platform::headless::Reset();
        PlatformTest::TearDown();
    }
};

}  // namespace platformtest
