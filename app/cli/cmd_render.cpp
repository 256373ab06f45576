// `glimmerlens render`: every frame of a scene through its queue of filter events.
#include <cstdio>
#include <filesystem>

#include "app/cli/commands.h"
#include "app/cli/farm.h"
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

int RunRender(const GlobalOptions& global, const RenderArgs& args) {
    const Scene scene = LoadScene(args.scene);
    // The scene's range is written as text, for example "1-48", so that both cases go through the
    // same parser.
    const std::vector<int> numbers = args.frames.empty()
                                         ? ParseFrameList(std::to_string(scene.startFrame) + "-" +
                                                          std::to_string(scene.endFrame))
                                         : ParseFrameList(args.frames);
    std::string out = args.out;
    // The default name follows the format of the scene's own frames: a source pattern ending in
    // .exr gives an .exr output, and a scene drawn by the built-in renderer gives .png.
    if (out.empty()) {
        std::string ext = ".png";
        if (scene.frames) ext = std::filesystem::path(scene.frames->pattern).extension().string();
        out = SceneStem(args.scene) + ".####" + ext;
    }
    const bool outPattern = FramePattern::IsPattern(out);
    // Without a frame field every frame would go to the same file and replace the one before. A
    // single frame may have a plain name.
    if (!outPattern && numbers.size() > 1)
        throw UsageError(out + ": " + std::to_string(numbers.size()) +
                         " frames need an output name with a frame field (#### or %04d)");
    std::vector<FarmFrame> frames;
    for (const int f : numbers) {
        const std::string target = outPattern ? FramePattern(out).Expand(f) : out;
        // May be empty, in which case there is no file that the output could overwrite.
        const std::string input = SceneFramePath(scene, args.scene, f);
        if (!input.empty() && SameFile(input, target))
            throw UsageError(target + ": the output would overwrite the scene's frame; write it elsewhere");
        frames.push_back({f, input, target});
    }
    // Takes the list over, so from here on the frames are read through run.Frames().
    FarmRun run(args.farm, std::move(frames));
    run.PrepareFolders();
    // A task's share can be empty when there are more tasks than frames. front() on an empty list
    // is undefined, so the format is then taken from the output name itself.
    const ReadOptions readOptions =
        SceneReadOptions(scene, args.scene, OutputKindOf(run.Frames().empty() ? out : run.Frames().front().output).carriesChannels);

    ApplyThreads(SchedulerThreads(args.threads));
    InstallInterruptHandlers();
    const std::unique_ptr<FilterModule> module = LoadModule(global.modulePath);
    // Declared after the module, so the filters are destroyed first when the function returns or
    // throws.
    std::vector<QueueEvent> queue = QueueFromScene(*module, scene, args.scene);
    // An empty queue is no error: the loop below still reads and writes every frame.
    if (queue.empty())
        std::fprintf(stderr, "Warning: %s: the queue has no filter events; frames are written as they are\n",
                     args.scene.c_str());

    SceneInterface core(scene, HelpFolder());
    AppHost host(core);
    host.SetPreviewRenderer(ScenePreview(scene, queue));
    ProgressWindow progress;

    // The run calls this once for each frame it works on. The queue length is passed along as the
    // number of filter passes a frame takes.
    return run.Run(progress, static_cast<int>(queue.size()), [&](const FarmFrame& job) {
        FrameStats stats;
        // Comes before SceneFrame, so that the host already shows this frame's time while the
        // frame is made.
        core.SetTime(FrameToTicks(job.number, scene.fps));
        Frame frame = SceneFrame(scene, args.scene, job.number, readOptions, &progress);
        stats.EndRead();
        ReportClipping(frame);
        FilterAndWrite(queue, frame, job.number, progress, job.output, stats, args.stats);
    });
}

}  // namespace glmapp
