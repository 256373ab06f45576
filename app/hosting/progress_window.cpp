/*
 * Runs a window on its own thread and turns the messages sent to it into headings and progress
 * text on a stream. The constructor starts the thread and blocks until it has tried to create the
 * window. From then on the public methods only send messages, so the label, bar and share state
 * are touched by the window's thread alone and need no lock. In a share, SetShare comes first,
 * then each render sends a heading and its progress, and ShareDone follows each frame. The
 * destructor's kClose leads through WM_DESTROY to the end of the message loop.
 */
#include "app/hosting/progress_window.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unistd.h>

#include "app/common/errors.h"
#include "app/common/interrupt.h"
#include "platform/window.h"

namespace glmapp {

namespace {

constexpr const char* kClassName = "GlimmerlensHostProgress";
// The host's own messages to its window; outside the filter's range.
constexpr UINT kSetLabel = 0x8001;  // lParam: const std::string*
constexpr UINT kFinish = 0x8002;
constexpr UINT kClose = 0x8003;
constexpr UINT kShare = 0x8004;      // wParam frames, lParam renders per frame
constexpr UINT kShareDone = 0x8005;  // wParam frames done

// WM_CREATE carries the ProgressWindow given to CreateWindowEx. It is kept in the window's user
// data, where every later message finds it.
LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == platform::WM_CREATE) {
        const auto* create = reinterpret_cast<const platform::CREATESTRUCT*>(lParam);
        platform::SetWindowLongPtr(window, platform::GWLP_USERDATA,
                                   reinterpret_cast<intptr_t>(create->createParams));
        return 0;
    }
    // Null for a message that comes before WM_CREATE has stored the pointer; such a message gets
    // the default handling below.
    auto* self = reinterpret_cast<ProgressWindow*>(
        platform::GetWindowLongPtr(window, platform::GWLP_USERDATA));
    // A window has to be destroyed on the thread that made it, so the destructor asks for it with
    // this message instead of calling DestroyWindow itself.
    if (message == kClose) {
        platform::DestroyWindow(window);
        return 0;
    }
    // Makes GetMessage return false, which ends the loop in ThreadMain and lets the destructor's
    // wait finish.
    if (message == platform::WM_DESTROY) {
        platform::PostQuitMessage(0);
        return 0;
    }
    if (self) return self->OnMessage(window, message, wParam, lParam);
    return platform::DefWindowProc(window, message, wParam, lParam);
}

// Lives on the constructor's stack, so the new thread may use it only until it has set done and
// released the mutex.
struct Startup {
    ProgressWindow* self;
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    HWND window = nullptr;
};

}  // namespace

ProgressWindow::ProgressWindow(std::FILE* out) : ProgressWindow(out, ::isatty(::fileno(out)) == 1) {}

ProgressWindow::ProgressWindow(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {
    // The window class is registered once for the process, however many progress windows are made.
    static std::once_flag registered;
    std::call_once(registered, [] { platform::RegisterWindowClass(kClassName, WindowProcedure); });
    Startup startup{this, {}, {}, false, nullptr};
    thread_ = platform::CreateThread(ThreadMain, &startup, &threadId_);
    if (!thread_) throw Failure("cannot start the progress window's thread");
    std::unique_lock<std::mutex> lock(startup.mutex);
    // Testing done covers a thread that signals before this wait begins, as well as spurious
    // wakeups.
    startup.ready.wait(lock, [&] { return startup.done; });
    window_ = startup.window;
    // No destructor runs for an object whose constructor throws, so the thread is joined and its
    // handle closed here. Without a window ThreadMain returns by itself.
    if (!window_) {
        lock.unlock();
        platform::WaitForThread(thread_, platform::INFINITE);
        platform::CloseHandle(thread_);
        throw Failure("cannot create the progress window");
    }
}

ProgressWindow::~ProgressWindow() {
    platform::PostMessage(window_, kClose, 0, 0);
    platform::WaitForThread(thread_, platform::INFINITE);
    platform::CloseHandle(thread_);
}

DWORD ProgressWindow::ThreadMain(void* arg) {
    auto* startup = static_cast<Startup*>(arg);
    HWND window = platform::CreateWindowEx(kClassName, "Glimmerlens", platform::WS_POPUP, 0, 0, 0,
                                           0, nullptr, 0, nullptr, startup->self);
    {
        // The notification is made with the mutex held: the constructor cannot wake, return and
        // destroy the condition variable until this block is left.
        std::lock_guard<std::mutex> lock(startup->mutex);
        startup->window = window;
        startup->done = true;
        startup->ready.notify_one();
    }
    if (!window) return 1;
    platform::MSG message;
    while (platform::GetMessage(&message)) platform::DispatchMessage(&message);
    return 0;
}

void ProgressWindow::SetLabel(const std::string& label) {
    // Sending returns after the window has copied the text, so a pointer to the caller's string is
    // enough. A posted message could arrive after the string is gone.
    platform::SendMessage(window_, kSetLabel, 0, reinterpret_cast<LPARAM>(&label));
}

void ProgressWindow::Finish() { platform::SendMessage(window_, kFinish, 0, 0); }

void ProgressWindow::SetShare(int frames, int rendersPerFrame) {
    platform::SendMessage(window_, kShare, static_cast<WPARAM>(frames), static_cast<LPARAM>(rendersPerFrame));
}

void ProgressWindow::ShareDone(int done) { platform::SendMessage(window_, kShareDone, static_cast<WPARAM>(done), 0); }

// Expects 0 to 100. At 37 percent the bar has 37 * 40 / 100 = 14 marks and 26 blanks. The carriage
// return redraws the same line, and the flush is needed because a bar has no newline to push it
// out.
void ProgressWindow::Print(int percent) {
    if (terminal_) {
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        std::fprintf(out_, "\r  [%.*s%.*s] %3d%%", filled,
                     "########################################", kWidth - filled,
                     "                                        ", percent);
        barOpen_ = true;
    } else {
        std::fprintf(out_, "Progress: %d%%\n", percent);
    }
    std::fflush(out_);
}

LRESULT ProgressWindow::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case MSG_TITLE_TEXT: {
            if (barOpen_) std::fputc('\n', out_);
            barOpen_ = false;
            const char* title = reinterpret_cast<const char*>(lParam);
            std::fprintf(out_, "%s%s%s\n", title ? title : "", label_.empty() ? "" : ": ",
                         label_.c_str());
            std::fflush(out_);
            // In a share the heading moves on to the frame's next render (from -1 to 0 for the
            // first) and the percentage keeps rising. Outside a share each heading lets the
            // percentage start again.
            if (shareFrames_ > 0) ++renderInFrame_;
            else lastPercent_ = -1;
            return 0;
        }
        case MSG_PROGRESS: {
            // Jobs handed out against the last job index: the count can reach total + 1.
            const long long done = static_cast<long long>(wParam);
            const long long last = static_cast<long long>(lParam);
            // With 11 jobs the last index is 10, so a count of 11 gives 110, which is cut to 100
            // below. A last index of 0 would divide by zero, so one job handed out counts as
            // everything.
            int percent = last > 0 ? static_cast<int>(done * 100 / last) : (done > 0 ? 100 : 0);
            percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
            if (shareFrames_ > 0) {
                // With 4 frames of 2 renders, one frame done and the second render at 50, render
                // is 1 * 2 + 1 = 3 and the result is (300 + 50) / 8 = 43. The clamp keeps extra
                // headings inside the current frame's part and counts progress before any heading
                // as the first render.
                const long long render = static_cast<long long>(shareDone_) * shareRenders_ +
                                         std::min(std::max(renderInFrame_, 0), shareRenders_ - 1);
                percent = static_cast<int>((render * 100 + percent) / (static_cast<long long>(shareFrames_) * shareRenders_));
            }
            // Messages from several threads can arrive out of order; a lower or equal percentage
            // is dropped.
            if (percent > lastPercent_) {
                lastPercent_ = percent;
                Print(percent);
            }
            return 0;
        }
        case MSG_ABORT_QUERY:
            if (lParam) *reinterpret_cast<int32_t*>(lParam) = InterruptRequested() ? 1 : 0;
            return 0;
        case kSetLabel:
            label_ = *reinterpret_cast<const std::string*>(lParam);
            return 0;
        case kShare:
            shareFrames_ = static_cast<int>(wParam);
            // At least 1, since the share's percentage is divided by it.
            shareRenders_ = lParam > 0 ? static_cast<int>(lParam) : 1;
            shareDone_ = 0;
            renderInFrame_ = -1;
            lastPercent_ = -1;
            return 0;
        // Moves to the frame's boundary even if the frame sent no progress, as a skipped one does:
        // 3 of 4 frames give 75. The next heading then counts as the first render of a new frame.
        case kShareDone: {
            shareDone_ = static_cast<int>(wParam);
            renderInFrame_ = -1;
            const int percent = shareFrames_ > 0 ? static_cast<int>(shareDone_ * 100LL / shareFrames_) : 100;
            if (percent > lastPercent_) {
                lastPercent_ = percent;
                Print(percent);
            }
            return 0;
        }
        case kFinish:
            if (barOpen_) std::fputc('\n', out_);
            std::fflush(out_);
            barOpen_ = false;
            return 0;
        default:
            return platform::DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace glmapp
