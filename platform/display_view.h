// What a display needs to put the windows in front of a person: a view of every window's
// state, the look of each control beyond its text and style, and a way to hand the person's
// actions to the thread that owns a window.
//
// A display runs on a thread of its own and never waits for the threads whose windows it
// shows: ViewWindows copies the state under the window system's lock, and PostInput queues
// an action and returns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/window.h"

namespace platform {

// What a control shows beyond its window's text and style. Each class fills what it has.
struct WindowLook {
    UINT check = 0;       // buttons: BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE
    bool pushed = false;  // buttons held down
    // Track bars and progress bars.
    int rangeLow = 0, rangeHigh = 0, position = 0;
    // List boxes.
    std::vector<std::string> items;
    std::vector<int> selection;
    // Statics and buttons: the picture (an HBITMAP or HICON), null for none.
    const void* image = nullptr;
    // Colour swatches: the colour as 0x00BBGGRR.
    bool hasColour = false;
    uint32_t colour = 0;
    // Spinners.
    double value = 0, minimum = 0, maximum = 0, step = 0;
    bool integer = false;

    bool operator==(const WindowLook&) const = default;
};

// Sets what a window shows beyond its text and style. Classes that keep their state outside
// the layer call it whenever that state changes (the built-in classes do it themselves).
BOOL PublishWindowLook(HWND window, const WindowLook& look);

struct WindowView {
    HWND handle = nullptr;
    HWND parent = nullptr;
    DWORD threadId = 0;
    std::string className;
    std::string text;
    DWORD style = 0;
    int id = 0;
    int x = 0, y = 0, width = 0, height = 0;  // relative to the parent (the screen: top level)
    uint64_t pixelVersion = 0;                // GetWindowPixels' version; 0: never drew
    WindowLook look;
};

// Wakes a display when something ViewWindows shows, or a thread's cursor, may have changed,
// so that it needs no timer. Called on the thread that changed it, possibly with the window
// system's lock held: it must only wake its display. Once per batch: after a call the next
// comes only when something changes after ViewWindows has run. Null removes it.
using WindowChangeListener = void (*)(void* context);
void SetWindowChangeListener(WindowChangeListener listener, void* context);

// Every live window, parents before their children, in creation order otherwise. Windows
// being destroyed are left out. Any thread; never waits for a window's thread.
std::vector<WindowView> ViewWindows();

// Queues a person's action for the window's thread, which runs it when it next looks at its
// posted messages (GetMessage, PeekMessage, a modal loop), in order with them, as real input
// arrives. The action runs on that thread, so input API calls inside it reach the window
// directly; one that opens a modal dialog runs that dialog's loop, which keeps taking the
// actions queued after it. GetMessage and PeekMessage (PM_REMOVE) answer a thread WM_NULL
// for each action they ran. Dropped with the window. FALSE when there is no such window.
BOOL PostInput(HWND window, std::function<void()> action);

}  // namespace platform
