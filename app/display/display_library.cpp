// The display library's one entry: Qt, the platform's Qt display and the host's controls as
// widgets live in this shared library, which the program loads only for the commands that open
// windows (display_session.cpp).
#include <functional>

#include "app/display/host_control_widgets.h"
#include "platform/qt/qt_display.h"

extern "C" __attribute__((visibility("default"))) int GlimmerlensRunDisplay(const std::function<int()>* uiThread) {
    static char name[] = "glimmerlens";
    char* arguments[] = {name, nullptr};
    return platform::qt::RunDisplay(1, arguments, *uiThread, [](platform::qt::QtDisplay& display) {
        glmapp::RegisterHostControlWidgets(display);
    });
}
