#include "app/display_session.h"

#include <cstdlib>
#include <thread>

namespace glmapp {

std::string WhyNoDisplay() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) return "";
    return "no display: DISPLAY and WAYLAND_DISPLAY are unset (set QT_QPA_PLATFORM=offscreen to "
           "run without a screen)";
}

// Until the real display lands, the windows stay headless and the main thread only waits.
int RunWithDisplay(const std::function<int()>& uiThread) {
    int answer = 0;
    std::thread thread([&] { answer = uiThread(); });
    thread.join();
    return answer;
}

}  // namespace glmapp
