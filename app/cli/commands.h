// The program's commands, as the command line (cli.cpp) hands them their arguments. Each
// returns the exit status, or throws an Error or Interrupted (errors.h, interrupt.h), which
// RunCommandLine reports.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/cli/farm.h"
#include "app/cli/focus_options.h"
#include "app/frames/channel_layout.h"

namespace glmapp {

struct GlobalOptions {
    std::string modulePath;  // empty: the default (DefaultModulePath)
};

struct FilterArgs {
    std::string in;
    std::string out;
    std::string preset;
    std::vector<std::string> sets;
    FocusArgs focus;
    std::string mask;
    std::string frames;
    int threads = 0;
    bool stats = false;
    ChannelArgs channels;
    FarmArgs farm;
};

struct RenderArgs {
    std::string scene;
    std::string out;
    std::string frames;
    int threads = 0;
    bool stats = false;
    FarmArgs farm;
};

struct SceneNewArgs {
    std::string scene;
    std::string from;
    bool force = false;
    ChannelArgs channels;
};

struct SetupArgs {
    std::string scene;
    int event = 1;             // 1-based index into the scene's queue
    std::optional<int> frame;  // the current time; default: the scene's start frame
};

struct DemoArgs {
    std::string outDir;
    int threads = 0;
};

int RunFilter(const GlobalOptions& global, const FilterArgs& args);
int RunRender(const GlobalOptions& global, const RenderArgs& args);
int RunSceneNew(const GlobalOptions& global, const SceneNewArgs& args);
int RunSceneShow(const std::string& scene);
int RunDemo(const GlobalOptions& global, const DemoArgs& args);
// The settings dialog of one filter event over the host's main window; "OK" saves the scene.
int RunSetup(const GlobalOptions& global, const SetupArgs& args);
// The filter's About box.
int RunAbout(const GlobalOptions& global);

// Parses the command line and runs the command: the program's main.
int RunCommandLine(int argc, char** argv);

}  // namespace glmapp
