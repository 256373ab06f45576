// The test progress window: a real window on its own thread recording the render's messages.
#include <chrono>

#include "gtest/gtest.h"
#include "tests/support/test_host.h"

namespace testhost {

namespace {

// Runs a real window on a thread of its own and keeps a record of the messages that reach it, for
// tests that read the record from another thread. The constructor returns only after the new
// thread has reported its window or its failure to create one. From then on Procedure finds the
// object behind the window and Handle appends to messages_ under lock_, the mutex the getters also
// take to copy the record out. Posted messages are handled some time after they are posted, so
// Flush comes before reading them. The destructor closes the window and waits for the thread.
constexpr const char* kClassName = "GlmTestProgressWindow";
// Private messages: a flush marker (wParam: its sequence number) and the request to close.
constexpr UINT kFlushMessage = platform::WM_USER + 0x7F0;
constexpr UINT kCloseMessage = platform::WM_USER + 0x7F1;

}  // namespace

TestProgressWindow::TestProgressWindow(int abortFrom) : abortFrom_(abortFrom) {
    // The class must exist before the new thread creates a window by its name.
    platform::RegisterWindowClass(kClassName, &TestProgressWindow::Procedure);
    thread_ = platform::CreateThread(&TestProgressWindow::ThreadMain, this, &threadId_);
    if (!thread_) {
        ADD_FAILURE() << "test progress window: no thread";
        return;
    }
    std::unique_lock<std::mutex> hold(lock_);
    // Waits for started_ rather than window_, so a failed window creation also ends the wait. The
    // predicate covers a thread that reports before this wait begins.
    changed_.wait(hold, [this] { return started_; });
    if (!window_) {
        ADD_FAILURE() << "test progress window: no window";
    }
}

TestProgressWindow::~TestProgressWindow() {
    if (!thread_) {
        return;
    }
    // The window's own thread destroys it and ends its loop; if the window is gone already,
    // the loop still ends through its thread queue.
    if (!platform::PostMessage(window_, kCloseMessage, 0, 0)) {
        platform::PostThreadMessage(threadId_, platform::WM_QUIT, 0, 0);
    }
    // The thread works on this object's members, so it has to end before they are destroyed. Ten
    // seconds bounds the wait: a stuck thread is reported and terminated instead of hanging the
    // test run.
    if (platform::WaitForThread(thread_, 10000) != platform::WAIT_OBJECT_0) {
        ADD_FAILURE() << "test progress window: its thread did not end";
        platform::TerminateThread(thread_, 1);
    }
    platform::CloseHandle(thread_);
}

DWORD TestProgressWindow::ThreadMain(void* arg) {
    auto* self = static_cast<TestProgressWindow*>(arg);
    // self travels as the creation parameter; Procedure stores it when WM_CREATE arrives, while
    // this call is still running.
    HWND window = platform::CreateWindowEx(kClassName, "Progress", platform::WS_POPUP, 0, 0, 200,
                                           60, nullptr, 0, nullptr, self);
    {
        // window_ and started_ change under one lock, so the constructor can't see started_ set
        // with the window still missing.
        std::lock_guard<std::mutex> hold(self->lock_);
        self->window_ = window;
        self->started_ = true;
    }
    self->changed_.notify_all();
    if (!window) {
        return 1;
    }
    platform::MSG message;
    // Ends on WM_QUIT, which comes from the WM_DESTROY case in Handle or directly from the
    // destructor when posting to the window fails.
    while (platform::GetMessage(&message)) {
        platform::DispatchMessage(&message);
    }
    return 0;
}

LRESULT TestProgressWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == platform::WM_CREATE) {
        auto* create = reinterpret_cast<platform::CREATESTRUCT*>(lParam);
        platform::SetWindowLongPtr(window, platform::GWLP_USERDATA,
                                   reinterpret_cast<intptr_t>(create->createParams));
        return 0;
    }
    auto* self = reinterpret_cast<TestProgressWindow*>(
        platform::GetWindowLongPtr(window, platform::GWLP_USERDATA));
    // A message that arrives before WM_CREATE finds no stored pointer and gets the default
    // handling.
    return self ? self->Handle(window, message, wParam, lParam)
                : platform::DefWindowProc(window, message, wParam, lParam);
}

LRESULT TestProgressWindow::Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kProgressMessage: {
            std::lock_guard<std::mutex> hold(lock_);
            messages_.push_back(ReceivedMessage{message, wParam, lParam});
            return 0;
        }
        case kTitleTextMessage: {
            ReceivedMessage received{message, wParam, lParam};
            // The text is copied while the message is being handled, because the sender's buffer
            // may be gone afterwards. A null lParam is recorded with the text left as it was
            // constructed.
            if (lParam) {
                received.text = reinterpret_cast<const char*>(lParam);
            }
            std::lock_guard<std::mutex> hold(lock_);
            messages_.push_back(std::move(received));
            return 0;
        }
        case kAbortQueryMessage: {
            ReceivedMessage received{message, wParam, lParam};
            auto* flag = reinterpret_cast<int32_t*>(lParam);
            std::lock_guard<std::mutex> hold(lock_);
            // Counts a query even if it carries no flag to answer through. With abortFrom_ = 3,
            // queries 1 and 2 leave the flag alone and query 3 and later ones set it to 1; zero or
            // a negative value never aborts.
            ++abortQueries_;
            const int from = abortFrom_.load();
            if (flag) {
                // Taken before the flag may be overwritten, so the record shows what the sender
                // had in it.
                received.queryFound = *flag;
                if (from > 0 && abortQueries_ >= from) {
                    *flag = 1;
                    received.answer = 1;
                }
            }
            messages_.push_back(std::move(received));
            return 0;
        }
        case kFlushMessage: {
            {
                std::lock_guard<std::mutex> hold(lock_);
                // Keeps the highest number seen: handling marker 5 and then 4 leaves 5, so a
                // finished flush can't become unfinished.
                if (wParam > flushesHandled_) {
                    flushesHandled_ = wParam;
                }
            }
            changed_.notify_all();
            return 0;
        }
        case kCloseMessage:
            // A window can be destroyed only by the thread that created it, which is why the
            // destructor posts a request. Destroying it brings WM_DESTROY, and that ends the
            // message loop.
            platform::DestroyWindow(window);
            return 0;
        case platform::WM_DESTROY:
            platform::PostQuitMessage(0);
            return 0;
        default:
            return platform::DefWindowProc(window, message, wParam, lParam);
    }
}

// Posts a numbered marker behind the messages already queued and waits until Handle reaches it.
// False means that the marker could not be posted or was not handled in time.
bool TestProgressWindow::Flush(DWORD timeoutMs) {
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> hold(lock_);
        ticket = ++flushesPosted_;
    }
    if (!platform::PostMessage(window_, kFlushMessage, static_cast<WPARAM>(ticket), 0)) {
        return false;
    }
    std::unique_lock<std::mutex> hold(lock_);
    // The wait releases lock_, which Handle needs to record messages and the marker. A later
    // marker also satisfies it, hence >=.
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return flushesHandled_ >= ticket; });
}

std::vector<ReceivedMessage> TestProgressWindow::Messages() const {
    std::lock_guard<std::mutex> hold(lock_);
    return messages_;
}

std::vector<ProgressReport> TestProgressWindow::Progress() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<ProgressReport> reports;
    for (const auto& m : messages_) {
        if (m.message == kProgressMessage) {
            reports.push_back(ProgressReport{m.wParam, m.lParam});
        }
    }
    return reports;
}

std::vector<std::string> TestProgressWindow::Titles() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> titles;
    for (const auto& m : messages_) {
        if (m.message == kTitleTextMessage) {
            titles.push_back(m.text);
        }
    }
    return titles;
}

int TestProgressWindow::AbortQueries() const {
    std::lock_guard<std::mutex> hold(lock_);
    return abortQueries_;
}

// Restarts the abort count too, so abortFrom_ counts from the next query. The flush numbers stay,
// since a waiting Flush compares against them.
void TestProgressWindow::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    messages_.clear();
    abortQueries_ = 0;
}

}  // namespace testhost
