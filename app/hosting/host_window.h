// The host's main window: a top-level window of the program's own class that shows a picture
// (the scene's unfiltered frame) and owns the dialogs the filter opens over it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/types.h"

namespace glmapp {

// The class of the host's main window.
constexpr const char* kHostWindowClass = "GlimmerlensHost";

// Largest picture the window shows; larger frames are scaled down to fit.
constexpr int kHostPictureMaxWidth = 640;
constexpr int kHostPictureMaxHeight = 400;

// Created on the calling thread, visible and centred on the screen, its client area the
// picture's size (width x height, 0x00RRGGBB words, rows top-down). A window of its thread
// that first shows up over it (the filter's dialogs centre themselves on it) is set beside it
// instead, when the screen has room for both. Destroyed with the object,
// which must happen on the same thread. The close box does nothing: the window lives as long
// as the command that opened it, and the dialogs it owns end the command.
class HostWindow {
public:
    HostWindow(const std::string& caption, int width, int height, const std::vector<uint32_t>& picture);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    platform::HWND Handle() const { return window_; }  // null when the window could not be made

private:
    platform::HWND window_ = nullptr;
    std::set<platform::HWND> arranged_;  // windows already set beside this one
};

}  // namespace glmapp
