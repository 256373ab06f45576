#include "app/display/display_session.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/display/host_control_widgets.h"
#include "platform/qt/qt_display.h"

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

namespace {
std::atomic<bool> headlessSession{false};
}

void SetHeadlessSession(bool headless) { headlessSession.store(headless); }

int RunWithDisplay(const std::function<int()>& uiThread) {
    if (headlessSession.load()) {
        int answer = 0;
        std::thread thread([&] { answer = uiThread(); });
        thread.join();
        return answer;
    }
    static char name[] = "glimmerlens";
    char* arguments[] = {name, nullptr};
    return platform::qt::RunDisplay(1, arguments, uiThread, [](platform::qt::QtDisplay& display) {
        RegisterHostControlWidgets(display);
    });
}

}  // namespace glmapp
