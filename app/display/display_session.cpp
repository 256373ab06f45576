/*
 * Runs the caller's function on another thread, either a plain std::thread that the caller waits
 * for or through a display library opened at run time. The flag behind SetHeadlessSession is read
 * on each RunWithDisplay call, so it must be set before the call it is meant for, and a headless
 * call never opens the library.
 */
#include "app/display/display_session.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <thread>

#include "app/common/errors.h"
#include "app/hosting/module_loader.h"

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

using RunDisplayEntry = int (*)(const std::function<int()>*);

// The display library beside the program, loaded once and kept for the process's life (Qt's
// own threads and exit handlers may still need its code).
RunDisplayEntry DisplayEntry() {
    const std::string path = (std::filesystem::path(ProgramFolder()) / GLM_DISPLAY_LIBRARY).string();
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) library = ::dlopen(GLM_DISPLAY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        throw Failure(path, std::string("the display library cannot be loaded") + (why ? " (" + std::string(why) + ")" : ""));
    }
    auto entry = reinterpret_cast<RunDisplayEntry>(::dlsym(library, "GlimmerlensRunDisplay"));
    if (!entry) throw Failure(path, "the display library has no entry GlimmerlensRunDisplay");
    return entry;
}

}  // namespace

void SetHeadlessSession(bool headless) { headlessSession.store(headless); }

int RunWithDisplay(const std::function<int()>& uiThread) {
    if (headlessSession.load()) {
        int answer = 0;
        // Capturing by reference holds because join comes before answer goes out of scope.
        // uiThread must not throw: an exception leaving a thread's function ends the process.
        std::thread thread([&] { answer = uiThread(); });
        thread.join();
        return answer;
    }
    // Looked up once and then reused; if DisplayEntry throws, the static stays unset and the next
    // call tries again.
    static const RunDisplayEntry entry = DisplayEntry();
    return entry(&uiThread);
}

}  // namespace glmapp
