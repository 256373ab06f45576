// Windows: classes, creation and destruction, the default procedure and the state a window
// keeps. Handles are numbers handed out once and looked up in the system's table, so a stale
// handle finds nothing, even after its memory was reused.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/thread.h"
#include "platform/window_internal.h"

namespace platform {

namespace detail {

// Call with the system lock held, since the table is read without taking it here. The returned
// pointer keeps the record alive even if the window leaves the table later, so after dropping the
// lock a caller has to look the handle up again to know whether the window still exists.
std::shared_ptr<Window> FindWindow(HWND handle) {
    if (!handle) return nullptr;
    auto& windows = System().windows;
    auto found = windows.find(handle);
    return found == windows.end() ? nullptr : found->second;
}

// Removes what the tables and the window's queue hold for this handle. Call with the system lock
// held and with a reference of your own to the window, because the last step drops the table's
// reference.
void ForgetWindow(Window& window) {
    const HWND handle = window.handle;
    WindowSystem& system = System();
    if (std::shared_ptr<Window> parent = FindWindow(window.parent)) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
    }
    // Children that are still alive become top-level windows instead of keeping a parent handle
    // that finds nothing.
    for (HWND child : window.children) {
        if (std::shared_ptr<Window> orphan = FindWindow(child)) orphan->parent = nullptr;
    }
    window.children.clear();

    ThreadQueue& queue = *window.queue;
    auto& own = queue.windows;
    own.erase(std::remove(own.begin(), own.end(), handle), own.end());
    auto& timers = queue.timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const Timer& timer) { return timer.window == handle; }),
                 timers.end());
    auto& posted = queue.posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(),
                                [&](const QueuedMessage& queued) {
                                    return queued.msg.hwnd == handle;
                                }),
                 posted.end());
    auto& sent = queue.sent;
    // Senders are answered with 0 before their entries are dropped; erasing first would lose the
    // records that have to be completed.
    for (auto& waiting : sent) {
        if (waiting->window == handle) CompleteSent(*waiting, 0);
    }
    sent.erase(std::remove_if(sent.begin(), sent.end(),
                              [&](const std::shared_ptr<SentMessage>& waiting) {
                                  return waiting->window == handle;
                              }),
               sent.end());
    system.windows.erase(handle);  // last: `window` may live only in this table
    ViewChanged();
}

std::shared_ptr<ClassState> GetClassData(HWND handle) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    return window ? window->classData : nullptr;
}

// Does nothing when the window is gone. If the window held the last reference to its former state,
// that state is destroyed here with the system lock held.
void SetClassData(HWND handle, std::shared_ptr<ClassState> data) {
    MutexGuard hold(&System().lock);
    if (std::shared_ptr<Window> window = FindWindow(handle)) window->classData = std::move(data);
}

// Copies the procedure pointer under the lock and calls it after the lock is released, so the
// procedure can itself use the functions here that take the lock. A replacement through
// SetWindowLongPtr therefore takes effect from the next call. A missing window or procedure is
// answered with 0.
LRESULT CallProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure = nullptr;
    {
        MutexGuard hold(&System().lock);
        std::shared_ptr<Window> window = FindWindow(handle);
        if (!window) return 0;
        procedure = window->procedure;
    }
    if (!procedure) return 0;
    const LRESULT result = procedure(handle, message, wParam, lParam);
    // The message may have changed what the class state describes, so the look is refreshed after
    // every call. The procedure may also have destroyed the window; the handle is looked up afresh
    // and then finds nothing.
    PublishClassLook(handle);
    return result;
}

// These are atomic because SetWindowChangeListener writes them without taking the system lock.
std::atomic<WindowChangeListener> changeListener{nullptr};
std::atomic<void*> changeContext{nullptr};
std::atomic<bool> changePending{false};

// Merges changes into one wake-up: the first sets the mark and calls the listener, later ones
// return at once until ViewWindows clears the mark. Three moves between two looks thus give one
// call. The callers in this file hold the system lock, so the listener runs under it and should do
// no more than signal.
void ViewChanged() {
    if (changePending.exchange(true)) return;  // the display has not looked since
    if (WindowChangeListener listener = changeListener.load()) listener(changeContext.load());
}

// The shared pointer keeps the class state alive while Describe runs without the system lock, even
// if SetClassData replaces it meanwhile. When Describe returns false the look published before
// stays.
void PublishClassLook(HWND handle) {
    std::shared_ptr<ClassState> state = GetClassData(handle);
    WindowLook look;
    if (state && state->Describe(handle, &look)) PublishWindowLook(handle, look);
}

}  // namespace detail

using detail::FindWindow;
using detail::MutexGuard;
using detail::System;
using detail::Window;

namespace {

// Tells the procedure of a state change: directly on its own thread, posted from others.
void Notify(HWND handle, DWORD owner, UINT message, WPARAM wParam, LPARAM lParam) {
    // Callers must have released the system lock, since the direct path takes it again and runs
    // the window's procedure. On the owner's thread the message is handled before this returns;
    // from another thread it is only queued.
    if (owner == GetCurrentThreadId()) {
        detail::CallProcedure(handle, message, wParam, lParam);
    } else {
        PostMessage(handle, message, wParam, lParam);
    }
}

}  // namespace

// Registering a name again replaces its procedure for windows created later. Existing windows keep
// the pointer they copied at creation.
BOOL RegisterWindowClass(const char* className, WNDPROC procedure) {
    if (!className || !*className || !procedure) return FALSE;
    MutexGuard hold(&System().lock);
    System().classes[className] = procedure;
    return TRUE;
}

// Does not look for windows of the class: those already created go on working with their own copy
// of the procedure, while new ones can no longer be made.
BOOL UnregisterWindowClass(const char* className) {
    if (!className) return FALSE;
    MutexGuard hold(&System().lock);
    return System().classes.erase(className) > 0 ? TRUE : FALSE;
}

WNDPROC WindowClassProcedure(const char* className) {
    if (!className) return nullptr;
    MutexGuard hold(&System().lock);
    auto found = System().classes.find(className);
    return found == System().classes.end() ? nullptr : found->second;
}

// Enters the window in the tables first and sends WM_CREATE afterwards, so the procedure can
// already use its handle. The calling thread becomes the owner, through its queue. Returns null
// for an unknown class, a parent that is no longer alive, or a creation that WM_CREATE refused.
HWND CreateWindowEx(const char* className, const char* text, DWORD style, int x, int y,
                    int width, int height, HWND parent, intptr_t id, HINSTANCE instance,
                    void* createParam) {
    if (!className) return nullptr;
    HWND handle = nullptr;
    {
        MutexGuard hold(&System().lock);
        auto found = System().classes.find(className);
        if (found == System().classes.end()) return nullptr;
        std::shared_ptr<Window> parentWindow;
        if (parent) {
            parentWindow = FindWindow(parent);
            if (!parentWindow) return nullptr;
        }
        auto window = std::make_shared<Window>();
        handle = reinterpret_cast<HWND>(System().nextHandle);
        // Handles only move forward and are not given back on destruction, which is what makes a
        // stale one find nothing. ViewWindows also relies on the rising order.
        System().nextHandle += 0x10;
        window->handle = handle;
        window->queue = detail::CurrentQueue();
        window->threadId = window->queue->threadId;
        window->className = className;
        window->procedure = found->second;
        window->instance = instance;
        window->text = text ? text : "";
        window->style = style;
        window->id = id;
        window->x = x;
        window->y = y;
        window->width = width;
        window->height = height;
        window->parent = parent;
        System().windows[handle] = window;
        window->queue->windows.push_back(handle);
        if (parentWindow) parentWindow->children.push_back(handle);
        detail::ViewChanged();
    }
    // Carries the caller's own pointers, which are only good during WM_CREATE. A null text stays
    // null here, although the window itself stores an empty string.
    CREATESTRUCT create{.createParams = createParam, .parent = parent, .id = id, .style = style,
                        .x = x, .y = y, .width = width, .height = height,
                        .className = className, .text = text};
    // An answer of -1 rejects the creation. The window is already in the tables, so it goes
    // through the full DestroyWindow and its procedure also sees WM_DESTROY and WM_NCDESTROY.
    if (detail::CallProcedure(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    // The procedure may have destroyed the window during WM_CREATE without answering -1; the
    // caller then gets null rather than a dead handle.
    return IsWindow(handle) ? handle : nullptr;
}

// Teardown runs on the owning thread in a fixed order: WM_DESTROY to the window, then its
// children, then WM_NCDESTROY, and last the removal from the tables. The handle stays valid
// throughout the messages, so the procedure can still query its window.
BOOL DestroyWindow(HWND handle) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    if (!window) return FALSE;
    // Other threads do not tear the window down themselves; they pass the request on through Send,
    // without holding the lock, and report whether its result was nonzero.
    if (window->threadId != GetCurrentThreadId()) {
        hold.Unlock();
        return detail::Send(handle, WM_NULL, 0, 0, true) ? TRUE : FALSE;
    }
    // A procedure that calls DestroyWindow again while handling WM_DESTROY ends here, which
    // prevents endless recursion. From this mark on ViewWindows leaves the window out.
    if (window->destroying) return TRUE;
    window->destroying = true;
    detail::ViewChanged();
    hold.Unlock();

    detail::CallProcedure(handle, WM_DESTROY, 0, 0);
    hold.Lock();
    // Works on a copy because each destroyed child removes itself from the parent's list, which
    // would upset a loop over the list itself. It is taken after WM_DESTROY, so children added or
    // removed by that handler are accounted for.
    const std::vector<HWND> children = window->children;
    hold.Unlock();
    for (HWND child : children) DestroyWindow(child);
    detail::CallProcedure(handle, WM_NCDESTROY, 0, 0);

    hold.Lock();
    // The lock was free during the messages, so the handle is checked again before removal. The
    // local shared pointer keeps the record alive while ForgetWindow erases the table entry.
    if (FindWindow(handle)) detail::ForgetWindow(*window);
    return TRUE;
}

BOOL PublishWindowLook(HWND handle, const WindowLook& look) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    if (!window) return FALSE;
    // Only a real difference wakes the display. CallProcedure publishes after each message, so
    // without this test every message would count as a change.
    if (!(window->look == look)) {
        window->look = look;
        detail::ViewChanged();
    }
    return TRUE;
}

void SetWindowChangeListener(WindowChangeListener listener, void* context) {
    detail::changeListener.store(nullptr);
    detail::changeContext.store(context);
    // A mark left from earlier changes would make ViewChanged return before reaching the new
    // listener, so it is cleared before the listener is installed.
    detail::changePending.store(false);
    detail::changeListener.store(listener);
}

// Returns copies, so the display can draw from them without the lock. Windows being destroyed are
// left out, so a child can appear whose parent is not in the list.
std::vector<WindowView> ViewWindows() {
    std::vector<WindowView> views;
    MutexGuard hold(&System().lock);
    // Cleared under the lock and before copying: a change made under the lock is either in this
    // snapshot or raises a new wake-up.
    detail::changePending.store(false);  // what changes from now on wakes the display again
    views.reserve(System().windows.size());
    for (const auto& [handle, window] : System().windows) {
        if (window->destroying) continue;
        WindowView view;
        view.handle = handle;
        view.parent = window->parent;
        view.threadId = window->threadId;
        view.className = window->className;
        view.text = window->text;
        view.style = window->style;
        view.id = static_cast<int>(window->id);
        view.x = window->x;
        view.y = window->y;
        view.width = window->width;
        view.height = window->height;
        view.pixelVersion = window->pixelVersion;
        view.look = window->look;
        views.push_back(std::move(view));
    }
    hold.Unlock();
    // Handles grow with every window made, and a parent exists before its children.
    std::sort(views.begin(), views.end(), [](const WindowView& a, const WindowView& b) {
        return reinterpret_cast<uintptr_t>(a.handle) < reinterpret_cast<uintptr_t>(b.handle);
    });
    return views;
}

BOOL IsWindow(HWND handle) {
    MutexGuard hold(&System().lock);
    return FindWindow(handle) ? TRUE : FALSE;
}

// 0 means no such window; ids from GetCurrentThreadId start at 1.
DWORD GetWindowThreadId(HWND handle) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    return window ? window->threadId : 0;
}

LRESULT DefWindowProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETTEXT: {
            MutexGuard hold(&System().lock);
            std::shared_ptr<Window> window = FindWindow(handle);
            if (!window) return FALSE;
            // The text is copied, so the sender's buffer need not outlive the message. A null
            // pointer sets an empty text.
            window->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
            detail::ViewChanged();
            return TRUE;
        }
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<char*>(lParam);
            if (!buffer || wParam == 0) return 0;
            MutexGuard hold(&System().lock);
            std::shared_ptr<Window> window = FindWindow(handle);
            // wParam is the buffer size including the terminator, and one byte is kept for it: for
            // "hello" and a size of 4, three bytes are copied and "hel" is returned with length 3.
            // A missing window gives an empty string. The size 0 was turned away above, as wParam
            // - 1 would wrap round.
            const size_t copied = window ? std::min<size_t>(window->text.size(), wParam - 1) : 0;
            if (copied) std::memcpy(buffer, window->text.data(), copied);
            buffer[copied] = '\0';
            return static_cast<LRESULT>(copied);
        }
        case WM_GETTEXTLENGTH: {
            MutexGuard hold(&System().lock);
            std::shared_ptr<Window> window = FindWindow(handle);
            return window ? static_cast<LRESULT>(window->text.size()) : 0;
        }
        case WM_CLOSE:
            DestroyWindow(handle);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits are masked off before the comparison, so a command that differs
            // only there still closes. WM_CLOSE is sent rather than DestroyWindow called, which
            // lets the window's own procedure decline.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(handle, WM_CLOSE, 0, 0);
            return 0;
        case WM_PAINT:
            // Clears the invalid mark for windows that do not paint themselves; otherwise it would
            // stay set after the message.
            ValidateRect(handle, nullptr);
            return 0;
        default:
            return 0;
    }
}

LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                       LPARAM lParam) {
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

// 0 can mean a missing window, an unknown index or a stored 0; callers cannot tell them apart.
intptr_t GetWindowLongPtr(HWND handle, int index) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    if (!window) return 0;
    switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<intptr_t>(window->procedure);
        case GWLP_HINSTANCE:
            return reinterpret_cast<intptr_t>(window->instance);
        case GWLP_ID:
            return window->id;
        case GWL_STYLE:
            return static_cast<intptr_t>(window->style);
        case GWLP_USERDATA:
            return window->userData;
        default: {
            if (index < 0) return 0;
            // Looks up without creating an entry, so a slot that was never written reads as 0.
            auto found = window->extraLongs.find(index);
            return found == window->extraLongs.end() ? 0 : found->second;
        }
    }
}

intptr_t SetWindowLongPtr(HWND handle, int index, intptr_t value) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    if (!window) return 0;
    intptr_t previous = 0;
    switch (index) {
        // The former procedure is returned so that a replacement can hand messages on to it
        // through CallWindowProc.
        case GWLP_WNDPROC:
            previous = reinterpret_cast<intptr_t>(window->procedure);
            window->procedure = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_HINSTANCE:
            previous = reinterpret_cast<intptr_t>(window->instance);
            window->instance = reinterpret_cast<HINSTANCE>(value);
            break;
        case GWLP_ID:
            previous = window->id;
            window->id = value;
            // The id and the style are part of what ViewWindows reports, so changing them wakes
            // the display; the procedure, instance and user data are not.
            detail::ViewChanged();
            break;
        case GWL_STYLE:
            previous = static_cast<intptr_t>(window->style);
            window->style = static_cast<DWORD>(value);
            detail::ViewChanged();
            break;
        case GWLP_USERDATA:
            previous = window->userData;
            window->userData = value;
            break;
        default:
            if (index >= 0) {
                // Creates the slot with 0 on first use, so the first write returns 0. Slots are
                // keyed by the exact index and do not overlap: a value stored at 8 cannot be read
                // in part at 12. Negative indexes not handled above are ignored.
                intptr_t& slot = window->extraLongs[index];
                previous = slot;
                slot = value;
            }
            break;
    }
    return previous;
}

// Goes through the window's procedure, so a control can react to or refuse the text; DefWindowProc
// is what stores it.
BOOL SetWindowText(HWND window, const char* text) {
    return SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

std::string GetWindowText(HWND window) {
    const LRESULT length = SendMessage(window, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) return std::string();
    // One extra byte leaves room for the terminator that WM_GETTEXT writes.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    LRESULT copied = SendMessage(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    // The text may change between the two messages, and the procedure may answer with any number.
    // With a first length of 5, a text shortened to 2 gives 2 characters, and one grown to 9 is
    // cut to 5; a negative answer gives an empty string.
    text.resize(static_cast<size_t>(std::clamp<LRESULT>(copied, 0, length)));
    return text;
}

// Reads the stored text without sending a message, so the procedure has no say and the owning
// thread need not respond.
std::string InternalGetWindowText(HWND handle) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    return window ? window->text : std::string();
}

std::string GetClassName(HWND handle) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    return window ? window->className : std::string();
}

HWND GetParent(HWND handle) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    return window && FindWindow(window->parent) ? window->parent : nullptr;
}

// Searches direct children only, in the order they were created; with duplicate ids the first one
// wins.
HWND GetDlgItem(HWND parent, int id) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(parent);
    if (!window) return nullptr;
    for (HWND child : window->children) {
        std::shared_ptr<Window> control = FindWindow(child);
        if (control && control->id == id) return child;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND handle) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    return window ? static_cast<int>(window->id) : 0;
}

// Returns whether the window was disabled before the call, not whether the call succeeded.
BOOL EnableWindow(HWND handle, BOOL enable) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    if (!window) return FALSE;
    const bool wasDisabled = (window->style & WS_DISABLED) != 0;
    if (enable) {
        window->style &= ~WS_DISABLED;
    } else {
        window->style |= WS_DISABLED;
    }
    detail::ViewChanged();
    const DWORD owner = window->threadId;
    hold.Unlock();
    // No WM_ENABLE when nothing changed. Enabling an enabled window compares false with false and
    // returns FALSE; disabling a disabled one compares true with true and returns TRUE.
    if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
    Notify(handle, owner, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND handle) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    return window && !(window->style & WS_DISABLED) ? TRUE : FALSE;
}

// Every value except SW_HIDE just shows the window. The result is the earlier visibility, and
// WM_SHOWWINDOW goes out only when it changed.
BOOL ShowWindow(HWND handle, int show) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    if (!window) return FALSE;
    const bool wasVisible = (window->style & WS_VISIBLE) != 0;
    const bool visible = show != SW_HIDE;
    if (visible) {
        window->style |= WS_VISIBLE;
    } else {
        window->style &= ~WS_VISIBLE;
    }
    detail::ViewChanged();
    const DWORD owner = window->threadId;
    hold.Unlock();
    if (wasVisible != visible) Notify(handle, owner, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND handle) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    if (!window) return FALSE;
    // A window counts as visible only if its whole parent chain is: a child with WS_VISIBLE inside
    // a hidden parent gives FALSE. The walk ends where no live parent is found.
    for (; window; window = FindWindow(window->parent)) {
        if (!(window->style & WS_VISIBLE)) return FALSE;
    }
    return TRUE;
}

// The position is relative to the parent. All four values are stored before any notice goes out,
// so a WM_MOVE handler already sees the new size.
BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    if (!window) return FALSE;
    const bool moved = window->x != x || window->y != y;
    const bool sized = window->width != width || window->height != height;
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    if (moved || sized) detail::ViewChanged();
    // Asks for a repaint even if neither position nor size changed, and wakes the owner's queue so
    // that it notices the mark.
    if (repaint) {
        window->invalid = true;
        window->queue->Wake();
    }
    const DWORD owner = window->threadId;
    hold.Unlock();
    if (moved) {
        // Coordinates are cut to 16 bits each: an x of -5 travels as 0xFFFB, so a receiver must
        // read the word as signed to get -5 back. GetWindowRect gives the full values.
        Notify(handle, owner, WM_MOVE, 0,
               MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    }
    if (sized) {
        Notify(handle, owner, WM_SIZE, 0,
               MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
    }
    return TRUE;
}

namespace {

// A rectangle of the window, measured under the lock; FALSE without a rect or a window.
template <class Measure>
BOOL AnswerRect(HWND handle, RECT* rect, Measure measure) {
    // The measuring function runs with the lock held, so it can follow parents with FindWindow
    // directly.
    if (!rect) return FALSE;
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    if (!window) return FALSE;
    *rect = measure(*window);
    return TRUE;
}

}  // namespace

BOOL GetWindowRect(HWND handle, RECT* rect) {
    return AnswerRect(handle, rect, [](const Window& window) {
        // Adds up the offsets of all parents. A 30 by 40 window at (10, 20) in a top-level parent
        // at (100, 50) gives left 110, top 70, right 140 and bottom 110.
        int left = window.x, top = window.y;
        for (auto at = FindWindow(window.parent); at; at = FindWindow(at->parent)) {
            left += at->x;
            top += at->y;
        }
        return RECT{left, top, left + window.width, top + window.height};
    });
}

BOOL GetClientRect(HWND handle, RECT* rect) {
    return AnswerRect(handle, rect, [](const Window& window) {
        // The client area is the full window size with its origin at 0; no frame or title is
        // subtracted.
        return RECT{0, 0, window.width, window.height};
    });
}

DWORD GetWindowStyle(HWND handle) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    return window ? window->style : 0;
}

// The rectangle and the erase flag are ignored: one mark covers the whole window, so repeated
// calls before a repaint merge into one.
BOOL InvalidateRect(HWND handle, const RECT*, BOOL) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    if (!window) return FALSE;
    window->invalid = true;
    window->queue->Wake();
    return TRUE;
}

// Clears the mark for the whole window, whatever rectangle is given.
BOOL ValidateRect(HWND handle, const RECT*) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    if (!window) return FALSE;
    window->invalid = false;
    return TRUE;
}

BOOL IsWindowInvalid(HWND handle) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<Window> window = FindWindow(handle);
    return window && window->invalid ? TRUE : FALSE;
}

// Counts windows still being destroyed as well, until ForgetWindow removes them, so it can exceed
// the number ViewWindows returns.
int LiveWindowCount() {
    MutexGuard hold(&System().lock);
    return static_cast<int>(System().windows.size());
}

}  // namespace platform
