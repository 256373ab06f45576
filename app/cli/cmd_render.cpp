// `glimmerlens render`: every frame of a scene through its queue of filter events.
#include <cstdio>
#include <filesystem>

#include "app/cli/commands.h"
#include "app/cli/frame_stats.h"
#include "app/common/errors.h"
#include "app/common/interrupt.h"
#include "app/common/parallel.h"
#include "app/frames/frame_list.h"
#include "app/frames/frame_reader.h"
#include "app/frames/frame_writer.h"
#include "app/frames/output_file.h"
#include "app/hosting/app_host.h"
#include "app/hosting/filter_queue.h"
#include "app/hosting/module_loader.h"
#include "app/hosting/progress_window.h"
#include "app/hosting/scene_frames.h"
#include "app/scene/scene_interface.h"

namespace glmapp {

namespace {

Scene Load(const std::string& path) {
    try {
        return LoadScene(path);
    } catch (const SceneError& error) {
        throw Failure(error.what());
    }
}

}  // namespace

int RunRender(const GlobalOptions& global, const RenderArgs& args) {
    const Scene scene = Load(args.scene);
    const std::vector<int> frames = args.frames.empty()
                                        ? ParseFrameList(std::to_string(scene.startFrame) + "-" +
                                                         std::to_string(scene.endFrame))
                                        : ParseFrameList(args.frames);
    std::string out = args.out;
    if (out.empty()) {
        std::string ext = ".png";
        if (scene.frames) ext = std::filesystem::path(scene.frames->pattern).extension().string();
        out = SceneStem(args.scene) + ".####" + ext;
    }
    const bool outPattern = FramePattern::IsPattern(out);
    if (!outPattern && frames.size() > 1)
        throw UsageError(out + ": " + std::to_string(frames.size()) +
                         " frames need an output name with a frame field (#### or %04d)");
    auto outputName = [&](int f) { return outPattern ? FramePattern(out).Expand(f) : out; };
    for (const int f : frames) {
        CheckOutputFolder(outputName(f));
        if (scene.frames && SameFile(SceneFramePath(scene, args.scene, f), outputName(f)))
            throw UsageError(outputName(f) + ": the output would overwrite the scene's frame; write it elsewhere");
    }
    const ReadOptions readOptions =
        SceneReadOptions(scene, args.scene, OutputKindOf(outputName(frames.front())).carriesChannels);

    ApplyThreads(args.threads);
    InstallInterruptHandlers();
    const std::unique_ptr<FilterModule> module = LoadModule(global.modulePath);
    std::vector<QueueEvent> queue = QueueFromScene(*module, scene, args.scene);
    if (queue.empty())
        std::fprintf(stderr, "Warning: %s: the queue has no filter events; frames are written as they are\n",
                     args.scene.c_str());

    SceneInterface core(scene, HelpFolder());
    AppHost host(core);
    host.SetPreviewRenderer(ScenePreview(scene, queue));
    ProgressWindow progress;

    int failed = 0;
    for (const int f : frames) {
        ThrowIfInterrupted();
        const std::string target = outputName(f);
        try {
            FrameStats stats;
            core.SetTime(FrameToTicks(f, scene.fps));
            Frame frame = SceneFrame(scene, args.scene, f, readOptions);
            stats.EndRead();
            ReportClipping(frame);
            RunQueue(queue, frame, f, &progress);
            stats.EndFilter();
            WriteFrame(frame, target, true);
            stats.EndWrite();
            std::printf("Wrote %s\n", target.c_str());
            if (args.stats) stats.Print(target, frame);
            std::fflush(stdout);
        } catch (const Failure& failure) {
            progress.Finish();
            std::fprintf(stderr, "glimmerlens: %s\n", failure.what());
            ++failed;
        } catch (const std::invalid_argument& error) {
            std::fprintf(stderr, "glimmerlens: %s, frame %d: %s\n", args.scene.c_str(), f, error.what());
            ++failed;
        }
    }
    if (failed > 0 && frames.size() > 1)
        std::fprintf(stderr, "glimmerlens: %d of %zu frames were not written\n", failed, frames.size());
    return failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace glmapp
