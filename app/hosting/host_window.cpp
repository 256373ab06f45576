#include "app/hosting/host_window.h"

#include <algorithm>
#include <set>

#include "platform/desktop.h"
#include "platform/dialog.h"
#include "platform/display_view.h"
#include "platform/graphics.h"
#include "platform/window.h"

namespace glmapp {

namespace {

using platform::HWND;

constexpr uintptr_t kArrangeTimer = 1;
constexpr int kGap = 12;

bool Overlap(const platform::RECT& a, const platform::RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The filter's dialogs centre themselves over this window and would hide the frame it shows:
// the first time one of this thread's windows appears over it, the two are set side by side
// (this window on the left) as a pair centred on the screen, when the screen has room. That
// happens once: later windows (the node dialog of "Set Link") leave this window where it is,
// beside the settings dialog. True once done.
bool ArrangeBeside(HWND host, std::set<HWND>& arranged) {
    platform::RECT hostRect;
    if (!platform::GetWindowRect(host, &hostRect)) return true;
    for (const platform::WindowView& view : platform::ViewWindows()) {
        if (view.parent || view.handle == host || view.threadId != platform::GetWindowThreadId(host) ||
            !(view.style & platform::WS_VISIBLE) || !arranged.insert(view.handle).second) {
            continue;
        }
        const platform::RECT other{view.x, view.y, view.x + view.width, view.y + view.height};
        if (!Overlap(hostRect, other)) continue;
        const int hostWidth = hostRect.right - hostRect.left, hostHeight = hostRect.bottom - hostRect.top;
        const int screenWidth = platform::GetSystemMetrics(platform::SM_CXSCREEN);
        const int screenHeight = platform::GetSystemMetrics(platform::SM_CYSCREEN);
        const int pairWidth = hostWidth + kGap + view.width;
        if (pairWidth > screenWidth) continue;
        const int left = (screenWidth - pairWidth) / 2;
        platform::MoveWindow(host, left, std::max(0, (screenHeight - hostHeight) / 2), hostWidth,
                             hostHeight, platform::TRUE);
        platform::MoveWindow(view.handle, left + hostWidth + kGap,
                             std::max(0, (screenHeight - view.height) / 2), view.width,
                             view.height, platform::TRUE);
        return true;
    }
    return false;
}

platform::LRESULT HostWindowProc(HWND window, platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) {
    switch (message) {
        case platform::WM_CLOSE:  // the command, not the person, ends the window
            return 0;
        case platform::WM_TIMER:
            if (wParam == kArrangeTimer) {
                auto* arranged = reinterpret_cast<std::set<HWND>*>(
                    platform::GetWindowLongPtr(window, platform::GWLP_USERDATA));
                // Once arranged the window needs no timer: an idle dialog wakes nothing.
                if (!arranged || ArrangeBeside(window, *arranged)) platform::KillTimer(window, kArrangeTimer);
                return 0;
            }
            return platform::DefWindowProc(window, message, wParam, lParam);
        default:
            return platform::DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace

HostWindow::HostWindow(const std::string& caption, int width, int height,
                       const std::vector<uint32_t>& picture) {
    platform::RegisterWindowClass(kHostWindowClass, HostWindowProc);
    const int x = std::max(0, (platform::GetSystemMetrics(platform::SM_CXSCREEN) - width) / 2);
    const int y = std::max(0, (platform::GetSystemMetrics(platform::SM_CYSCREEN) - height) / 2);
    window_ = platform::CreateWindowEx(
        kHostWindowClass, caption.c_str(),
        platform::WS_POPUP | platform::WS_CAPTION | platform::WS_SYSMENU | platform::WS_VISIBLE, x, y,
        width, height, nullptr, 0, nullptr, nullptr);
    if (!window_) return;
    platform::SetWindowLongPtr(window_, platform::GWLP_USERDATA, reinterpret_cast<intptr_t>(&arranged_));
    // The dialogs' modal loops run on this thread and dispatch the timer.
    platform::SetTimer(window_, kArrangeTimer, 50, nullptr);
    // The platform keeps the picture with the window: nothing to redraw on WM_PAINT.
    if (picture.size() == static_cast<size_t>(width) * height)
        platform::SetWindowPixels(window_, 0, 0, width, height, picture.data());
}

HostWindow::~HostWindow() {
    if (!window_) return;
    platform::SetWindowLongPtr(window_, platform::GWLP_USERDATA, 0);
    platform::DestroyWindow(window_);
}

}  // namespace glmapp
