/*
 * Shows a still picture in a top-level window that lasts as long as its HostWindow object. The
 * constructor registers the window class, creates the window and hands over the pixels once; the
 * procedure swallows close requests and passes the rest to the default handling.
 */
#include "app/host_window.h"

#include <algorithm>

#include "platform/desktop.h"
#include "platform/dialog.h"
#include "platform/graphics.h"
#include "platform/window.h"

namespace glmapp {

namespace {

using platform::HWND;

platform::LRESULT HostWindowProc(HWND window, platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) {
    switch (message) {
        case platform::WM_CLOSE:  // the command, not the person, ends the window
            return 0;
        default:
            return platform::DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace

HostWindow::HostWindow(const std::string& caption, int width, int height,
                       const std::vector<uint32_t>& picture) {
    platform::RegisterWindowClass(kHostWindowClass, HostWindowProc);
    // Centres the window but never at a negative position, which would push its caption off the
    // screen: on a 1920-wide screen a width of 640 gives x = 640, a width of 2000 gives 0.
    const int x = std::max(0, (platform::GetSystemMetrics(platform::SM_CXSCREEN) - width) / 2);
    const int y = std::max(0, (platform::GetSystemMetrics(platform::SM_CYSCREEN) - height) / 2);
    window_ = platform::CreateWindowEx(
        kHostWindowClass, caption.c_str(),
        platform::WS_POPUP | platform::WS_CAPTION | platform::WS_SYSMENU | platform::WS_VISIBLE, x, y,
        width, height, nullptr, 0, nullptr, nullptr);
    // The object then stays constructed with a null handle, which the destructor tests.
    if (!window_) return;
    // The platform keeps the picture with the window: nothing to redraw on WM_PAINT.
    if (picture.size() == static_cast<size_t>(width) * height)
        platform::SetWindowPixels(window_, 0, 0, width, height, picture.data());
}

HostWindow::~HostWindow() {
    if (window_) platform::DestroyWindow(window_);
}

}  // namespace glmapp
