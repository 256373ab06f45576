// `glimmerlens demo`: the bundled demo scene rendered, filtered through its queue, and written
// before and after as PNG.
#include <cstdio>
#include <filesystem>

#include "app/cli/commands.h"
#include "app/common/errors.h"
#include "app/common/interrupt.h"
#include "app/common/parallel.h"
#include "app/frames/frame_reader.h"
#include "app/frames/frame_writer.h"
#include "app/hosting/app_host.h"
#include "app/hosting/filter_queue.h"
#include "app/hosting/module_loader.h"
#include "app/hosting/progress_window.h"
#include "app/hosting/scene_frames.h"
#include "app/scene/scene_interface.h"

namespace glmapp {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDemoScene = "demo.glmscene.json";

// examples/ of an installed program (share/glimmerlens/examples), of a build inside the source
// tree (two folders up from bin/), or of the source tree the program was built from.
std::string FindDemoScene() {
    const fs::path folder = ProgramFolder();
    // Tried in this order and the first hit wins, so an installed copy is preferred to one in a
    // source tree.
    std::vector<fs::path> candidates = {folder / ".." / "share" / "glimmerlens" / "examples",
                                        folder / ".." / "examples", folder / ".." / ".." / "examples"};
#ifdef GLM_EXAMPLES_DIR
    // A path fixed when the program was built, added last so that a scene found near the program
    // goes first.
    candidates.push_back(GLM_EXAMPLES_DIR);
#endif
    // Passing an error code keeps is_regular_file from throwing: a folder that is missing or
    // cannot be read simply counts as no match.
    std::error_code ec;
    for (const fs::path& c : candidates)
        if (fs::is_regular_file(c / kDemoScene, ec)) return (c / kDemoScene).lexically_normal().string();
    throw Failure(std::string("cannot find the demo scene ") + kDemoScene + " (looked in examples/ near " +
                  folder.string() + ")");
}

}  // namespace

int RunDemo(const GlobalOptions& global, const DemoArgs& args) {
    const std::string outDir = args.outDir.empty() ? "glimmerlens-demo" : args.outDir;
    const std::string scenePath = FindDemoScene();
    const Scene scene = LoadScene(scenePath);
    std::error_code ec;
    // The error code is not examined, because the test on the next line settles the matter: it
    // accepts a folder that existed before and refuses a plain file of that name.
    fs::create_directories(outDir, ec);
    if (!fs::is_directory(outDir, ec)) throw UsageError(outDir + ": cannot create this folder");
    const std::string before = (fs::path(outDir) / "demo_before.png").string();
    const std::string after = (fs::path(outDir) / "demo_after.png").string();

    ApplyThreads(args.threads);
    InstallInterruptHandlers();
    // Must be declared before the queue. Locals are destroyed in reverse order, so the filters go
    // while the module that made them is still loaded, also when something below throws.
    const std::unique_ptr<FilterModule> module = LoadModule(global.modulePath);
    std::vector<QueueEvent> queue = QueueFromScene(*module, scene, scenePath);
    SceneInterface core(scene, HelpFolder());
    AppHost host(core);
    ProgressWindow progress;

    const int f = scene.startFrame;
    // The host's clock is set before the frame is made and filtered, so a filter asking for the
    // time gets that of frame f.
    core.SetTime(FrameToTicks(f, scene.fps));
    Frame frame = SceneFrame(scene, scenePath, f, ReadOptions(), &progress);
    // Has to happen before RunQueue, which changes this same frame in place; afterwards the
    // unfiltered picture is gone.
    WriteFrame(frame, before);
    RunQueue(queue, frame, f, &progress);
    WriteFrame(frame, after);
    std::printf("Rendered %s (frame %d, %d x %d) through %zu filter event%s\n", scenePath.c_str(), f,
                scene.width, scene.height, queue.size(), queue.size() == 1 ? "" : "s");
    std::printf("Before: %s\nAfter:  %s\n", before.c_str(), after.c_str());
    return kExitOk;
}

}  // namespace glmapp
