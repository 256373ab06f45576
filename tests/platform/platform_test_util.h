// Small helpers of the platform tests: threads that run a lambda, polling waits, and a window
// class whose procedure records what it receives.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "gtest/gtest.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace platformtest {

using platform::DWORD;
using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

// Polls pred every millisecond for up to timeoutMs; true once it holds.
inline bool WaitUntil(const std::function<bool()>& pred, DWORD timeoutMs = 5000) {
    for (DWORD waited = 0; waited < timeoutMs; ++waited) {
        if (pred()) return true;
        platform::Sleep(1);
    }
    return pred();
}

// Thread records are freed by the last of thread and handle, a moment after the thread has
// been seen to end.
inline bool NoThreadObjectsLeft(int baseline = 0) {
    return WaitUntil([&] { return platform::ThreadObjectCount() <= baseline; });
}

// Every test starts and ends with no thread handle open, no thread record alive and no window.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override { ExpectClean("before the test"); }
    void TearDown() override { ExpectClean("after the test"); }

private:
    static void ExpectClean(const char* when) {
        EXPECT_EQ(platform::OpenThreadHandleCount(), 0) << when;
        EXPECT_TRUE(NoThreadObjectsLeft()) << when << ": " << platform::ThreadObjectCount();
        EXPECT_EQ(platform::LiveWindowCount(), 0) << when;
    }
};

// A platform thread running body; the destructor waits for it (stopping it if it hangs) and
// closes the handle.
class TestThread {
public:
    explicit TestThread(std::function<DWORD()> body) : body_(std::move(body)) {
        handle_ = platform::CreateThread(&TestThread::Entry, this, &id_);
        EXPECT_NE(handle_, nullptr);
    }
    ~TestThread() {
        if (!handle_) return;
        if (platform::WaitForThread(handle_, 10000) != platform::WAIT_OBJECT_0) {
            ADD_FAILURE() << "test thread did not end";
            platform::TerminateThread(handle_, 99);
        }
        platform::CloseHandle(handle_);
    }
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;

    platform::HANDLE handle() const { return handle_; }
    DWORD id() const { return id_; }
    // Waits for the end and answers the exit code.
    DWORD Join() {
        EXPECT_EQ(platform::WaitForThread(handle_, 10000), platform::WAIT_OBJECT_0);
        DWORD code = 0;
        platform::GetExitCodeThread(handle_, &code);
        return code;
    }

private:
    static DWORD Entry(void* arg) { return static_cast<TestThread*>(arg)->body_(); }

    std::function<DWORD()> body_;
    platform::HANDLE handle_ = nullptr;
    DWORD id_ = 0;
};

// The procedure state of a recording window, handed over as the create parameter.
struct Recorder {
    using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

    struct Entry {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        DWORD threadId;
    };

    Handler handler;  // set before the window exists; answers or leaves it to DefWindowProc

    std::vector<Entry> Received() const {
        std::lock_guard<std::mutex> hold(lock);
        return received;
    }
    std::vector<UINT> Messages() const {
        std::vector<UINT> messages;
        for (const Entry& entry : Received()) messages.push_back(entry.message);
        return messages;
    }
    int Count(UINT message) const {
        int count = 0;
        for (const Entry& entry : Received()) count += entry.message == message;
        return count;
    }
    void Record(UINT message, WPARAM wParam, LPARAM lParam) {
        std::lock_guard<std::mutex> hold(lock);
        received.push_back(Entry{message, wParam, lParam, platform::GetCurrentThreadId()});
    }

    mutable std::mutex lock;
    std::vector<Entry> received;
};

constexpr const char* kRecordingClass = "GlmPlatformTestWindow";

inline LRESULT RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == platform::WM_CREATE) {
        auto* create = reinterpret_cast<platform::CREATESTRUCT*>(lParam);
        platform::SetWindowLongPtr(window, platform::GWLP_USERDATA,
                                   reinterpret_cast<intptr_t>(create->createParams));
    }
    auto* recorder = reinterpret_cast<Recorder*>(
        platform::GetWindowLongPtr(window, platform::GWLP_USERDATA));
    if (recorder) {
        recorder->Record(message, wParam, lParam);
        if (recorder->handler) {
            if (std::optional<LRESULT> answer = recorder->handler(window, message, wParam, lParam)) {
                return *answer;
            }
        }
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

inline HWND CreateRecordingWindow(Recorder* recorder, HWND parent = nullptr, intptr_t id = 0,
                                  platform::DWORD style = 0) {
    platform::RegisterWindowClass(kRecordingClass, &RecordingProcedure);
    return platform::CreateWindowEx(kRecordingClass, "", style, 0, 0, 100, 50, parent, id,
                                    nullptr, recorder);
}

// A thread with one recording window and a message loop, ended by WM_QUIT.
class LoopThread {
public:
    explicit LoopThread(Recorder* recorder)
        : thread_([this, recorder]() -> DWORD {
              HWND created = CreateRecordingWindow(recorder);
              window_.store(created);
              if (!created) return 1;
              platform::MSG message;
              while (platform::GetMessage(&message)) platform::DispatchMessage(&message);
              return static_cast<DWORD>(message.wParam);
          }) {
        EXPECT_TRUE(WaitUntil([this] { return window_.load() != nullptr; }));
    }
    ~LoopThread() { Quit(); }

    HWND window() const { return window_.load(); }
    DWORD threadId() const { return thread_.id(); }
    TestThread& thread() { return thread_; }
    void Quit() { platform::PostThreadMessage(thread_.id(), platform::WM_QUIT, 0, 0); }

private:
    std::atomic<HWND> window_{nullptr};
    TestThread thread_;
};

}  // namespace platformtest
