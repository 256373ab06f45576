// Message queues: one per thread, holding messages sent from other threads, posted messages,
// the quit request and the thread's timers. Sending across threads queues a SentMessage and
// waits on the sender's own queue condition, so that the sender wakes both for its answer and
// for messages other threads send to it meanwhile; that is what keeps two threads that send to
// each other from deadlocking.
#include <pthread.h>

#include <algorithm>

#include "platform/thread.h"
#include "platform/window_internal.h"

namespace platform {

namespace detail {

namespace {

// The thread's queue; its destructor covers threads the layer did not start (std::thread,
// the main thread at exit).
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    // Does nothing more when the thread's exit path has already released the queue, because the
    // pointer is then null.
    ~QueueHolder() { ReleaseThreadMessaging(); }
};
thread_local QueueHolder threadQueue;

// Pops the first message sent to this thread and answers it with the procedure's result, also
// when a forced stop or an exception unwinds through the procedure (then with 0). Entered and
// left with the lock held.
void HandleOneSent(MutexGuard& hold, ThreadQueue& queue) {
    // This reference keeps the message alive after it leaves the queue, even if its sender is
    // stopped and drops its own while the procedure runs.
    std::shared_ptr<SentMessage> sent = queue.sent.front();
    queue.sent.pop_front();
    // The destructor is the one place the answer is given, so the early return below, a normal end
    // and an unwind all wake the sender. It takes the lock first, because CompleteSent changes
    // state that the sender reads under it.
    struct Answer {
        MutexGuard& hold;
        SentMessage& sent;
        LRESULT result = 0;
        ~Answer() {
            if (!hold.Locked()) hold.Lock();
            CompleteSent(sent, result);
        }
    } answer{hold, *sent};
    std::shared_ptr<Window> window = FindWindow(sent->window);
    // The window may have been destroyed between the send and now; the sender then gets the
    // initial result, 0.
    if (!window || window->threadId != queue.threadId) return;
    // The procedure may send, post or create windows, each of which needs the lock, so it must run
    // without it.
    hold.Unlock();
    answer.result = sent->destroyRequest
                        ? DestroyWindow(sent->window)
                        : CallProcedure(sent->window, sent->message, sent->wParam, sent->lParam);
}

// The lock is released during each procedure, so messages that arrive meanwhile are handled in
// this same loop. The result lets WaitMessage tell that something ran.
bool HandleSentMessages(MutexGuard& hold, ThreadQueue& queue) {
    bool handled = false;
    while (!queue.sent.empty()) {
        HandleOneSent(hold, queue);
        handled = true;
    }
    return handled;
}

// The pointer leads into the queue's own timers, so use it only while the lock is held and before
// a timer is added or removed.
Timer* FindTimer(ThreadQueue& queue, HWND window, uintptr_t id) {
    for (Timer& timer : queue.timers) {
        if (timer.window == window && timer.id == id) return &timer;
    }
    return nullptr;
}

// Matches only messages that PostDueTimers queued; a WM_TIMER that someone posted with PostMessage
// has fromTimer false and stays.
void RemoveTimerMessage(ThreadQueue& queue, HWND window, uintptr_t id) {
    auto& posted = queue.posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(),
                                [&](const QueuedMessage& queued) {
                                    return queued.fromTimer && queued.msg.hwnd == window &&
                                           queued.msg.wParam == id;
                                }),
                 posted.end());
}

// Turns each due timer into one queued WM_TIMER. The pending flag holds back a second one until
// NextMessage removes the first, so a slow thread does not pile up ticks.
void PostDueTimers(ThreadQueue& queue, uint64_t now) {
    for (Timer& timer : queue.timers) {
        if (timer.pending || timer.due > now) continue;
        QueuedMessage queued;
        queued.msg = MSG{timer.window, WM_TIMER, static_cast<WPARAM>(timer.id),
                         reinterpret_cast<LPARAM>(timer.procedure)};
        queued.fromTimer = true;
        queue.posted.push_back(queued);
        timer.pending = true;
        // Counted from now and not from the old due time, so missed ticks are dropped: with an
        // interval of 100, a timer due at 1000 but seen at 1350 posts once and is next due at
        // 1450.
        timer.due = now + timer.interval;
    }
}

// The next time a timer falls due, or 0 when no timer waits to be posted.
uint64_t NextTimerDue(const ThreadQueue& queue) {
    uint64_t next = 0;
    for (const Timer& timer : queue.timers) {
        // Pending timers are left out because they cannot post again until their message is taken;
        // counting one that is overdue would make the wait return at once, over and over.
        if (!timer.pending && (next == 0 || timer.due < next)) next = timer.due;
    }
    return next;
}

// Goes through the thread's windows in list order, so the first invalid one is reported until it
// is no longer invalid; later ones wait their turn.
HWND FirstInvalidWindow(const ThreadQueue& queue) {
    for (HWND handle : queue.windows) {
        std::shared_ptr<Window> window = FindWindow(handle);
        if (window && window->invalid && !window->destroying) return handle;
    }
    return nullptr;
}

// Runs the display's action at the front of the posted messages, if there is one, with the
// lock released meanwhile: that is how this thread takes that input. *message becomes a
// thread WM_NULL, which DispatchMessage ignores, so that a modal loop checks its end before
// the next input runs.
bool TakeInput(MutexGuard& hold, ThreadQueue& queue, MSG* message) {
    // Only the front is looked at, so input keeps its place behind messages posted earlier.
    if (queue.posted.empty() || !queue.posted.front().input) return false;
    std::shared_ptr<std::function<void()>> input = std::move(queue.posted.front().input);
    // Removed before it runs: an action that starts its own modal loop would otherwise find itself
    // at the front again.
    queue.posted.pop_front();
    *message = MSG{nullptr, WM_NULL, 0, 0};
    // Takes the lock back even when the action throws, since the callers go on using the queue and
    // expect it to be held.
    struct Relock {
        MutexGuard& hold;
        ~Relock() {
            if (!hold.Locked()) hold.Lock();
        }
    } relock{hold};
    hold.Unlock();
    (*input)();
    return true;
}

// Everything but sent messages, in the order GetMessage returns them.
bool NextMessage(ThreadQueue& queue, MSG* message, bool remove) {
    // Due timers join the end of the posted messages first, so they come after what is already
    // posted but before quit and paint.
    PostDueTimers(queue, SteadyMs());
    if (!queue.posted.empty()) {
        // A copy, because pop_front destroys the original while its window and timer id are still
        // needed below.
        const QueuedMessage queued = queue.posted.front();
        *message = queued.msg;
        if (remove) {
            queue.posted.pop_front();
            if (queued.fromTimer) {
                if (Timer* timer = FindTimer(queue, queued.msg.hwnd, queued.msg.wParam)) {
                    // Lets the timer post again. A look without removal leaves the flag set, as
                    // the message is still queued.
                    timer->pending = false;
                }
            }
        }
        return true;
    }
    // Quit is reported only once the posted messages are used up, so work posted before or after
    // PostQuitMessage is still delivered. Removing it clears the request, so it ends one loop, not
    // the next one too.
    if (queue.quit) {
        *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0};
        if (remove) queue.quit = false;
        return true;
    }
    // WM_PAINT is made up on the spot and never queued, so remove has no effect here: it comes
    // back on each call until the window stops being invalid.
    if (HWND window = FirstInvalidWindow(queue)) {
        *message = MSG{window, WM_PAINT, 0, 0};
        return true;
    }
    return false;
}

// Sleeps until the queue is woken, the deadline passes or the next timer falls due; a deadline of
// 0 means no limit. With a deadline of 5000 and a timer due at 4200 it wakes by 4200. Callers loop
// and check again, since waking does not prove that there is a message.
void WaitForChange(MutexGuard& hold, ThreadQueue& queue, uint64_t deadline) {
    const uint64_t timerDue = NextTimerDue(queue);
    if (timerDue != 0 && (deadline == 0 || timerDue < deadline)) deadline = timerDue;
    if (deadline == 0) {
        hold.Wait(&queue.wake);
    } else {
        hold.WaitUntil(&queue.wake, deadline);
    }
}

bool PostTo(ThreadQueue& queue, const MSG& message) {
    // A window or a caller may still hold a queue whose thread has ended; nothing would ever take
    // a message from it.
    if (queue.ended) return false;
    queue.posted.push_back(QueuedMessage{message, false});
    queue.Wake();
    return true;
}

}  // namespace

// Never destroyed, because thread_local destructors may still release their queues through it
// while the process exits.
WindowSystem& System() {
    static WindowSystem* system = new WindowSystem;
    return *system;
}

// Call with the system lock held, as it adds to the shared table of queues. A thread gets its
// queue on first use, and a new one if it uses messaging again after its queue was released.
std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (threadQueue.queue && !threadQueue.queue->ended) return threadQueue.queue;
    auto queue = std::make_shared<ThreadQueue>();
    queue->threadId = GetCurrentThreadId();
    System().queues[queue->threadId] = queue;
    threadQueue.queue = queue;
    return queue;
}

void CompleteSent(SentMessage& sent, LRESULT result) {
    // The first answer stands: a message already completed keeps its result.
    if (sent.done) return;
    sent.result = result;
    sent.done = true;
    // The sender is null once a stopped sender has withdrawn; the result is then stored and nobody
    // is woken.
    if (sent.sender) sent.sender->Wake();
}

void ReleaseThreadMessaging() {
    // Moving the pointer out makes a second call return at once.
    std::shared_ptr<ThreadQueue> queue = std::move(threadQueue.queue);
    if (!queue) return;
    MutexGuard hold(&System().lock);
    // Set under the lock before anything is cleared, so that from here on Send, PostTo and
    // PostInput refuse this queue and nothing can be added that would never be answered.
    queue->ended = true;
    System().queues.erase(queue->threadId);
    // Walks a copy, so that the loop stays valid if the list changes while windows are forgotten.
    for (HWND handle : std::vector<HWND>(queue->windows)) {
        if (std::shared_ptr<Window> window = FindWindow(handle)) ForgetWindow(*window);
    }
    queue->windows.clear();
    // Their senders are blocked in Send and would wait forever without an answer.
    for (auto& sent : queue->sent) CompleteSent(*sent, 0);
    queue->sent.clear();
    queue->posted.clear();
    queue->timers.clear();
}

LRESULT Send(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, bool destroyRequest) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    if (!window) return 0;
    // On the window's own thread the procedure is called directly, ahead of everything queued.
    // Waiting on its own queue instead would have the thread wait for itself.
    if (window->threadId == GetCurrentThreadId()) {
        hold.Unlock();
        return destroyRequest ? DestroyWindow(handle)
                              : CallProcedure(handle, message, wParam, lParam);
    }
    std::shared_ptr<ThreadQueue> target = window->queue;
    // Checked under the same lock that ReleaseThreadMessaging holds, so a message is either
    // refused here or queued in time to be answered there.
    if (target->ended) return 0;
    std::shared_ptr<ThreadQueue> own = CurrentQueue();
    auto sent = std::make_shared<SentMessage>(SentMessage{.window = handle,
                                                          .message = message,
                                                          .wParam = wParam,
                                                          .lParam = lParam,
                                                          .destroyRequest = destroyRequest,
                                                          .sender = own});
    target->sent.push_back(sent);
    target->Wake();

    // A sender stopped while it waits withdraws its message, or leaves it to be answered into
    // the void when the target is already handling it.
    struct Withdraw {
        MutexGuard& hold;
        ThreadQueue& target;
        std::shared_ptr<SentMessage>& sent;
        ~Withdraw() {
            if (!hold.Locked()) hold.Lock();
            if (sent->done) return;
            auto& waiting = target.sent;
            // Finds nothing when the target has already popped the message; dropping the sender
            // below then covers that case.
            waiting.erase(std::remove(waiting.begin(), waiting.end(), sent), waiting.end());
            sent->sender.reset();
        }
    } withdraw{hold, *target, sent};

    // Comes after the withdraw guard is set up, so a stop taken here also removes the message just
    // queued.
    detail::TestCancel();
    while (!sent->done) {
        // Handles one message at a time and then looks at done again, so the sender returns as
        // soon as its answer is in, leaving further messages for its next wait or message call.
        if (!own->sent.empty()) {
            HandleOneSent(hold, *own);
        } else {
            hold.Wait(&own->wake);
        }
    }
    return sent->result;
}

}  // namespace detail

using detail::MutexGuard;
using detail::System;

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return detail::Send(window, message, wParam, lParam, false);
}

BOOL PostMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    MutexGuard hold(&System().lock);
    // Without a window the message goes to the caller's own queue, which is created if needed, and
    // DispatchMessage later ignores it.
    if (!handle) return detail::PostTo(*detail::CurrentQueue(), MSG{nullptr, message, wParam, lParam});
    std::shared_ptr<detail::Window> window = detail::FindWindow(handle);
    if (!window) return FALSE;
    return detail::PostTo(*window->queue, MSG{handle, message, wParam, lParam});
}

// Queues an action to run on the window's thread, in turn with its posted messages. TakeInput runs
// it from GetMessage or a removing PeekMessage; FALSE means it was not queued and will not run.
BOOL PostInput(HWND handle, std::function<void()> action) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<detail::Window> window = detail::FindWindow(handle);
    if (!window || !action || window->queue->ended) return FALSE;
    detail::QueuedMessage queued;
    // What a look without removal sees: a WM_NULL for the window, with the action left in place.
    queued.msg = MSG{handle, WM_NULL, 0, 0};
    queued.input = std::make_shared<std::function<void()>>(std::move(action));
    window->queue->posted.push_back(std::move(queued));
    window->queue->Wake();
    return TRUE;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    MutexGuard hold(&System().lock);
    auto found = System().queues.find(threadId);
    // A thread has an entry only from its first use of a queue until it is released.
    if (found == System().queues.end()) return FALSE;
    return detail::PostTo(*found->second, MSG{nullptr, message, wParam, lParam});
}

void PostQuitMessage(int exitCode) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<detail::ThreadQueue> queue = detail::CurrentQueue();
    // No wake is needed: the queue is the caller's own, so its thread is running and not waiting.
    queue->quit = true;
    queue->quitCode = exitCode;
}

BOOL GetMessage(MSG* message) {
    detail::TestCancel();
    MSG ignored;
    if (!message) message = &ignored;
    MutexGuard hold(&System().lock);
    std::shared_ptr<detail::ThreadQueue> queue = detail::CurrentQueue();
    // Each round starts again with sent messages, so they go ahead of input, posted messages, quit
    // and paint. TakeInput must come before NextMessage, which would hand out a queued action as a
    // plain WM_NULL and lose it.
    for (;;) {
        detail::HandleSentMessages(hold, *queue);
        if (detail::TakeInput(hold, *queue, message)) return TRUE;
        // For WM_QUIT the message is still filled in, with the exit code in wParam, although the
        // answer is FALSE.
        if (detail::NextMessage(*queue, message, true)) return message->message != WM_QUIT;
        detail::WaitForChange(hold, *queue, 0);
    }
}

BOOL PeekMessage(MSG* message, UINT removeFlag) {
    MSG ignored;
    if (!message) message = &ignored;
    MutexGuard hold(&System().lock);
    std::shared_ptr<detail::ThreadQueue> queue = detail::CurrentQueue();
    detail::HandleSentMessages(hold, *queue);
    // Without PM_REMOVE the action must stay queued, so it is not run.
    if ((removeFlag & PM_REMOVE) && detail::TakeInput(hold, *queue, message)) return TRUE;
    return detail::NextMessage(*queue, message, (removeFlag & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WaitMessage(DWORD timeoutMs) {
    detail::TestCancel();
    // 0 stands for no deadline: a timeout of 250 at time 10000 gives 10250, while INFINITE gives
    // 0. A timeout of 0 gives the present time, so the queue is checked once without sleeping.
    const uint64_t deadline = timeoutMs == INFINITE ? 0 : detail::SteadyMs() + timeoutMs;
    MutexGuard hold(&System().lock);
    std::shared_ptr<detail::ThreadQueue> queue = detail::CurrentQueue();
    for (;;) {
        // TRUE after a sent message does not promise that one is queued; its handling may have
        // changed what the caller waits for, so the caller gets to look.
        if (detail::HandleSentMessages(hold, *queue)) return TRUE;
        MSG next;
        if (detail::NextMessage(*queue, &next, false)) return TRUE;
        if (deadline != 0 && detail::SteadyMs() >= deadline) return FALSE;
        detail::WaitForChange(hold, *queue, deadline);
    }
}

DWORD GetQueueStatus(UINT flags) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<detail::ThreadQueue> queue = detail::CurrentQueue();
    DWORD status = 0;
    if (!queue->sent.empty()) status |= QS_SENDMESSAGE;
    if (!queue->posted.empty() || queue->quit) status |= QS_POSTMESSAGE;
    const uint64_t now = detail::SteadyMs();
    for (const detail::Timer& timer : queue->timers) {
        // Timers that are due but not yet posted count too, since this call only reads and does
        // not post them.
        if (timer.pending || timer.due <= now) status |= QS_TIMER;
    }
    if (detail::FirstInvalidWindow(*queue)) status |= QS_PAINT;
    return status & flags;
}

LRESULT DispatchMessage(const MSG* message) {
    if (!message || !message->hwnd) return 0;
    TIMERPROC timerProcedure = nullptr;
    {
        MutexGuard hold(&System().lock);
        std::shared_ptr<detail::Window> window = detail::FindWindow(message->hwnd);
        // Messages are dispatched only on the window's own thread; one for a window that has gone
        // since is dropped.
        if (!window || window->threadId != GetCurrentThreadId()) return 0;
        if (message->message == WM_TIMER && message->lParam != 0) {
            // Only a live timer's own procedure is called, never an address someone posted.
            detail::Timer* timer =
                detail::FindTimer(*window->queue, message->hwnd, message->wParam);
            if (!timer || reinterpret_cast<LPARAM>(timer->procedure) != message->lParam) return 0;
            timerProcedure = timer->procedure;
        }
    }
    // Called after the block above has released the lock, so the procedure may itself set or kill
    // timers.
    if (timerProcedure) {
        timerProcedure(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
        return 0;
    }
    return detail::CallProcedure(message->hwnd, message->message, message->wParam,
                                 message->lParam);
}

uintptr_t SetTimer(HWND handle, uintptr_t timerId, UINT intervalMs, TIMERPROC procedure) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<detail::Window> window = detail::FindWindow(handle);
    if (!window) return 0;
    detail::ThreadQueue& queue = *window->queue;
    detail::Timer* timer = detail::FindTimer(queue, handle, timerId);
    if (!timer) {
        queue.timers.push_back(detail::Timer{});
        timer = &queue.timers.back();
        timer->window = handle;
        timer->id = timerId;
    } else {
        // A tick of the old setting must not arrive after the timer was set anew; clearing pending
        // below relies on it being gone.
        detail::RemoveTimerMessage(queue, handle, timerId);
    }
    // At least 1 ms, as an interval of 0 would leave the timer due again at the moment it posts.
    timer->interval = intervalMs > 0 ? intervalMs : 1;
    timer->procedure = procedure;
    timer->due = detail::SteadyMs() + timer->interval;
    timer->pending = false;
    // The window's thread may be asleep with a wait worked out before this timer existed; waking
    // it makes it work out the next due time again.
    queue.Wake();
    return timerId != 0 ? timerId : 1;
}

BOOL KillTimer(HWND handle, uintptr_t timerId) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<detail::Window> window = detail::FindWindow(handle);
    if (!window) return FALSE;
    detail::ThreadQueue& queue = *window->queue;
    auto& timers = queue.timers;
    auto found = std::find_if(timers.begin(), timers.end(), [&](const detail::Timer& timer) {
        return timer.window == handle && timer.id == timerId;
    });
    if (found == timers.end()) return FALSE;
    timers.erase(found);
    // Takes back a tick that is queued but not yet retrieved. One already retrieved that names a
    // procedure is dropped by DispatchMessage, which no longer finds the timer.
    detail::RemoveTimerMessage(queue, handle, timerId);
    return TRUE;
}

int ActiveTimerCount(HWND handle) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<detail::Window> window = detail::FindWindow(handle);
    if (!window) return 0;
    return static_cast<int>(std::count_if(
        window->queue->timers.begin(), window->queue->timers.end(),
        [&](const detail::Timer& timer) { return timer.window == handle; }));
}

}  // namespace platform
