// The host's progress window: a window on a thread of its own that the filter sends its
// progress messages to (from its own threads, so they arrive as cross-thread sends).
//
// On a terminal it draws a progress bar; otherwise (a render farm's log) it writes one line
// "Progress: N%" for each percentage reached, each at most once per render (or, for a farm's
// task, once over the task's whole share of frames). MSG_TITLE_TEXT
// starts a render's heading; MSG_ABORT_QUERY is answered 1 once the user asked to stop
// (interrupt.h).
#pragma once

#include <cstdio>
#include <string>

#include "host/max_types.h"
#include "platform/thread.h"

namespace glmapp {

constexpr UINT MSG_PROGRESS = 0x420;     // wParam jobs handed out, lParam the last job index
constexpr UINT MSG_ABORT_QUERY = 0x421;  // lParam: address of an int32 to set non-zero to abort
constexpr UINT MSG_TITLE_TEXT = 0x522;   // lParam: NUL-terminated text

class ProgressWindow {
public:
    // Starts the thread and waits until its window exists. Output goes to out; terminal
    // chooses the bar (else the plain lines). Throws Failure when the thread or window cannot
    // be made.
    explicit ProgressWindow(std::FILE* out = stderr);
    ProgressWindow(std::FILE* out, bool terminal);
    ~ProgressWindow();  // destroys the window and waits for its thread
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    HWND Handle() const { return window_; }

    // Names what the next renders work on ("shot.0012.exr"), shown in their headings.
    void SetLabel(const std::string& label);
    // Ends the line of a bar in progress (call once a frame's renders are done).
    void Finish();
    // From now on the percentage is of a share of `frames` frames of `rendersPerFrame` renders
    // each, rising over the whole share instead of restarting with every render.
    void SetShare(int frames, int rendersPerFrame);
    // `done` frames of the share are finished (written, skipped or failed).
    void ShareDone(int done);

    // Window side, on the window's thread.
    LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    static DWORD ThreadMain(void* self);
    void Print(int percent);

    std::FILE* out_;
    bool terminal_;
    HWND window_ = nullptr;
    platform::HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    // Owned by the window's thread once it runs.
    std::string label_;
    int lastPercent_ = -1;
    bool barOpen_ = false;
    int shareFrames_ = 0;  // 0: no share, each render on its own
    int shareRenders_ = 1;
    int shareDone_ = 0;
    int renderInFrame_ = -1;
};

}  // namespace glmapp
