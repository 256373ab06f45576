// What the tests of `glimmerlens setup` and `about` share: a small animated scene, the command
// run in-process on its own thread (as the program's main would, so that the test thread can
// be the person in front of the dialogs), and waiting for a dialog to be shown.
#pragma once

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/scene/scene.h"
#include "platform/desktop.h"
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

// Runs the program's command line on a thread of its own, standard output captured.
class InProcessRun {
public:
    explicit InProcessRun(std::vector<std::string> args) : args_(std::move(args)) {
        args_.insert(args_.begin(), "glimmerlens");
        testing::internal::CaptureStdout();
        thread_ = std::thread([this] {
            std::vector<char*> argv;
            for (std::string& a : args_) argv.push_back(a.data());
            status_ = glmapp::RunCommandLine(static_cast<int>(argv.size()), argv.data());
        });
    }
    ~InProcessRun() {
        if (thread_.joinable()) Join();
    }
    // Waits for the command's end: its exit status.
    int Join() {
        thread_.join();
        out_ = testing::internal::GetCapturedStdout();
        return status_;
    }
    const std::string& Out() const { return out_; }

private:
    std::vector<std::string> args_;
    std::thread thread_;
    int status_ = -1;
    std::string out_;
};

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
