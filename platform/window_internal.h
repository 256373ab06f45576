// The state of the window system, shared by window.cpp (windows and their state) and
// message_queue.cpp (queues, sending, timers). Not for users of the layer.
//
// One mutex guards all of it: windows, classes, queues and timers are small and touched
// rarely compared with the render, and a single lock rules out ordering mistakes between
// threads that send to each other. Window procedures are always called with the lock released.
#pragma once

#include <pthread.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/display_view.h"
#include "platform/internal.h"
#include "platform/window.h"

namespace platform::detail {

struct ThreadQueue;

// Base of the state a built-in class keeps with its windows.
struct ClassState {
    virtual ~ClassState() = default;
    // What the window shows of this state (display_view.h); false for nothing. Called on the
    // window's thread.
    virtual bool Describe(HWND /*window*/, WindowLook*) const { return false; }
};

struct Window {
    HWND handle = nullptr;
    DWORD threadId = 0;
    std::shared_ptr<ThreadQueue> queue;  // the owner thread's
    std::string className;
    WNDPROC procedure = nullptr;
    HINSTANCE instance = nullptr;
    std::string text;
    DWORD style = 0;
    intptr_t id = 0;
    intptr_t userData = 0;
    int x = 0, y = 0, width = 0, height = 0;
    HWND parent = nullptr;
    std::vector<HWND> children;  // in creation order
    bool invalid = false;
    bool destroying = false;
    // Values at non-negative Get/SetWindowLongPtr indices (a dialog's DWLP_ slots).
    std::map<int, intptr_t> extraLongs;
    // State a built-in class keeps with its windows (dialogs, controls); read and changed only
    // on the window's thread, released with the window.
    std::shared_ptr<ClassState> classData;
    // The picture the window draws of itself (SetWindowPixels), top-down BGRA rows.
    std::vector<uint32_t> pixels;
    int pixelWidth = 0, pixelHeight = 0;
    uint64_t pixelVersion = 0;  // grows with every drawing
    WindowLook look;  // what a display shows beyond text and style
};

// A message sent from another thread, waiting in the target's queue or being handled there.
struct SentMessage {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool destroyRequest = false;  // DestroyWindow forwarded to the owner thread
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;  // woken when done; null once the sender gave up
};

struct Timer {
    HWND window = nullptr;
    uintptr_t id = 0;
    UINT interval = 1;
    TIMERPROC procedure = nullptr;
    uint64_t due = 0;  // SteadyMs
    bool pending = false;  // its WM_TIMER waits in the queue
};

struct QueuedMessage {
    MSG msg;
    bool fromTimer = false;
    // A person's action from a display (PostInput): run instead of returned.
    std::shared_ptr<std::function<void()>> input;
};

struct ThreadQueue {
    DWORD threadId = 0;
    pthread_cond_t wake;  // anything the owner thread may wait for changed
    std::deque<QueuedMessage> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    std::vector<HWND> windows;  // in creation order
    bool quit = false;
    int quitCode = 0;
    bool ended = false;
    HWND capture = nullptr;          // the mouse capture of the thread; may be stale
    const void* cursor = nullptr;    // the thread's cursor (an HCURSOR)

    ThreadQueue() { InitMonotonicCondition(&wake); }
    ~ThreadQueue() { pthread_cond_destroy(&wake); }
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;
    void Wake() { pthread_cond_broadcast(&wake); }
};

struct WindowSystem {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    std::map<std::string, WNDPROC> classes;
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    uintptr_t nextHandle = 0x10000;
};

// Never destroyed: threads may still end (and release their windows) during static
// destruction.
WindowSystem& System();

// Something ViewWindows shows (or a thread's cursor) changed: wakes the display's listener.
// Any thread, with or without the system lock.
void ViewChanged();

// The rest requires the system lock held by `hold`.
std::shared_ptr<Window> FindWindow(HWND handle);
// The calling thread's queue, created on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
// Answers a sent message and wakes its sender.
void CompleteSent(SentMessage& sent, LRESULT result);
// Takes the window out of the system: timers, queued messages and children links; sent
// messages still waiting for it are answered with 0.
void ForgetWindow(Window& window);

// The class state of a window (null for none or no window). Takes the lock itself.
std::shared_ptr<ClassState> GetClassData(HWND window);
void SetClassData(HWND window, std::shared_ptr<ClassState> data);
// The window's class state if it is a T (a window of another class answers null).
template <typename T>
std::shared_ptr<T> ClassDataOf(HWND window) {
    return std::dynamic_pointer_cast<T>(GetClassData(window));
}

// Publishes the look the window's class state describes (on the window's thread, the lock
// not held).
void PublishClassLook(HWND window);

// Calls the window's current procedure; the lock must NOT be held.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// SendMessage with the option to forward a destroy request.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool destroyRequest);

}  // namespace platform::detail
