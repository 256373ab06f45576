// The person in front of the program: whether a display can be opened, and running the host's
// user-interface thread while the process's main thread serves that display.
#pragma once

#include <functional>
#include <string>

namespace glmapp {

// Why no display can be opened ("" when one can): DISPLAY and WAYLAND_DISPLAY are unset and
// QT_QPA_PLATFORM chooses no platform.
std::string WhyNoDisplay();

// Starts uiThread on a new thread, the host's user-interface thread, while the calling thread
// (the process's main thread) serves the display until uiThread has returned and the display
// has closed its windows. Answers what uiThread answered.
int RunWithDisplay(const std::function<int()>& uiThread);

// With true, RunWithDisplay keeps the windows on the headless display and the calling thread
// only waits for uiThread: the commands' own tests drive them through the input API.
void SetHeadlessSession(bool headless);

}  // namespace glmapp
