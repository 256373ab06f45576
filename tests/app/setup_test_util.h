// What the tests of `glimmerlens setup` and `about` share: a small animated scene, the command
// run in-process while another thread acts as the person in front of its dialogs, and waiting
// for a dialog to be shown.
#pragma once

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/cli/commands.h"
#include "app/scene/scene.h"
#include "platform/desktop.h"
#include "platform/input.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "tests/platform/platform_test_util.h"

namespace glmtest {

// 160 x 90, frames 1 ... 9: a ground (ID 1), a sphere in the middle of the picture (ID 2) and
// a box (ID 3) moving from left to right behind it. Two filter events, "First" and "Second",
// both with a new filter's settings (no stored block).
inline glmapp::Scene SmallScene() {
    using glmapp::SceneObject;
    glmapp::Scene scene;
    scene.width = 160;
    scene.height = 90;
    scene.startFrame = 1;
    scene.endFrame = 9;
    scene.background[2] = 0.6f;
    SceneObject ground;
    ground.name = "Ground";
    ground.shape = SceneObject::Shape::Plane;
    ground.objectId = 1;
    ground.keys = {{1, {0, 0, -1}}};
    SceneObject sphere;
    sphere.name = "Sphere";
    sphere.objectId = 2;
    sphere.colour[1] = 0.2f;
    sphere.keys = {{1, {0, 0, 0}}};
    SceneObject box;
    box.name = "Box";
    box.shape = SceneObject::Shape::Box;
    box.objectId = 3;
    box.colour[0] = 0.1f;
    box.keys = {{1, {-4, 6, 0.5f}}, {9, {4, 6, 0.5f}}};
    scene.objects = {ground, sphere, box};
    scene.queue = {{"First", {}, ""}, {"Second", {}, ""}};
    return scene;
}

struct RunOutcome {
    int status = -1;
    std::string out;  // standard output
};

// Runs the program's command line on the calling thread (the process's main thread, which the
// display session serves the display on) while person acts on another thread. Dialogs still
// open when person has returned are closed as with their close box, innermost first, so that
// a step that failed ends the command instead of leaving it waiting for nobody.
inline RunOutcome RunAsPerson(std::vector<std::string> args, const std::function<void()>& person) {
    args.insert(args.begin(), "glimmerlens");
    std::atomic<bool> done{false};
    std::thread personThread([&] {
        person();
        for (int tries = 0; !done && tries < 1000; ++tries) {
            const auto shown = platform::headless::ShownDialogs();
            for (auto it = shown.rbegin(); it != shown.rend(); ++it)
                if (platform::IsWindow(it->window) && platform::IsWindowEnabled(it->window))
                    platform::CloseWindow(it->window);
            platform::Sleep(10);
        }
    });
    testing::internal::CaptureStdout();
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    RunOutcome outcome;
    outcome.status = glmapp::RunCommandLine(static_cast<int>(argv.size()), argv.data());
    outcome.out = testing::internal::GetCapturedStdout();
    done = true;
    personThread.join();
    return outcome;
}

// The last shown dialog whose caption starts with prefix (waits up to 30 s for it).
inline platform::headless::ShownDialog WaitForShown(const std::string& prefix) {
    platform::headless::ShownDialog found;
    platformtest::WaitUntil(
        [&] {
            for (const auto& shown : platform::headless::ShownDialogs())
                if (shown.caption.rfind(prefix, 0) == 0 && platform::IsWindowVisible(shown.window))
                    found = shown;
            return found.window != nullptr;
        },
        30000);
    return found;
}

// Sets a variable of the process's environment for the object's life.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

}  // namespace glmtest
