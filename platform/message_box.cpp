// Message boxes and the headless display.
//
// The headless display holds its lock only to record a box and to read its settings; the hook
// and the answer run outside it, so a hook that holds one box open never blocks another
// thread's box.
#include "platform/message_box.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/headless_internal.h"
#include "platform/internal.h"
#include "platform/thread.h"

namespace platform {

namespace detail {

int HeadlessDisplay::ShowMessageBox(HWND owner, const std::string& text,
                                    const std::string& caption, UINT type) {
    headless::ShownBox box;
    box.owner = owner;
    box.text = text;
    box.caption = caption;
    box.type = type;
    box.threadId = GetCurrentThreadId();
    std::function<void(const headless::ShownBox&)> hook;
    bool quiet;
    {
        std::lock_guard<std::mutex> hold(lock);
        boxes.push_back(box);
        hook = boxHook;
        quiet = this->quiet;
    }
    if (!quiet) {
        // One write, so that boxes of several threads do not interleave.
        const std::string line = caption + ": " + text + "\n";
        [[maybe_unused]] ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    }
    if (hook) hook(box);
    std::lock_guard<std::mutex> hold(lock);
    return boxAnswer;
}

// Never destroyed: boxes may still be shown while the process exits.
HeadlessDisplay& Headless() {
    static HeadlessDisplay* display = new HeadlessDisplay;
    return *display;
}

}  // namespace detail

using detail::Headless;

namespace {

std::atomic<Display*> currentDisplay{nullptr};  // null: the headless display

}  // namespace

Display* CurrentDisplay() {
    Display* display = currentDisplay.load(std::memory_order_acquire);
    return display ? display : &Headless();
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    // The owner takes no input while its box is open, whichever display shows the box.
    detail::DisabledOwner disabledOwner(owner);
    return CurrentDisplay()->ShowMessageBox(owner, text ? text : "", caption ? caption : "",
                                            type);
}

namespace detail {

DisabledOwner::DisabledOwner(HWND owner) {
    if (owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        owner_ = owner;
    }
}

void DisabledOwner::Release() {
    if (owner_) EnableWindow(owner_, TRUE);
    owner_ = nullptr;
}

}  // namespace detail

Display* SetDisplay(Display* display) {
    Display* previous = currentDisplay.exchange(display, std::memory_order_acq_rel);
    return previous ? previous : &Headless();
}

namespace headless {

std::vector<ShownBox> ShownBoxes() {
    std::lock_guard<std::mutex> hold(Headless().lock);
    return Headless().boxes;
}

void ClearShownBoxes() {
    std::lock_guard<std::mutex> hold(Headless().lock);
    Headless().boxes.clear();
}

void SetBoxAnswer(int answer) {
    std::lock_guard<std::mutex> hold(Headless().lock);
    Headless().boxAnswer = answer;
}

void SetBoxHook(std::function<void(const ShownBox&)> hook) {
    std::lock_guard<std::mutex> hold(Headless().lock);
    Headless().boxHook = std::move(hook);
}

void SetQuiet(bool quiet) {
    std::lock_guard<std::mutex> hold(Headless().lock);
    Headless().quiet = quiet;
}

}  // namespace headless
}  // namespace platform
