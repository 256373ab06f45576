// `glimmerlens filter`: one filter event on frame files, without a scene.
#include <cstdio>
#include <map>
#include <optional>

#include "app/cli/commands.h"
#include "app/cli/farm.h"
#include "app/cli/focus_options.h"
#include "app/cli/frame_stats.h"
#include "app/cli/settings_edit.h"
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
#include "app/scene/scene_interface.h"

namespace glmapp {

namespace {

// Every frame's files, checked before anything is read: the whole list, so that one task of a
// farm refuses what every other would.
std::vector<FarmFrame> PlanFrames(const FilterArgs& args, std::vector<std::string>& masks) {
    // Jobs and masks are filled in step: masks[k] belongs to jobs[k], and an empty string means no
    // mask.
    std::vector<FarmFrame> jobs;
    if (args.frames.empty()) {
        // Without --frames nothing is expanded, so a name such as shot.####.exr would be taken
        // literally. It is refused instead.
        for (const std::string* name : {&args.in, &args.out, &args.mask})
            if (FramePattern::IsPattern(*name))
                throw UsageError(*name + " holds a frame field (#### or %04d): say which frames with --frames");
        // A lone frame gets the number 0, which also puts the host's clock at frame 0.
        jobs.push_back({0, args.in, args.out});
        masks.push_back(args.mask);
    } else {
        const std::vector<int> frames = ParseFrameList(args.frames);
        const FramePattern in(args.in), out(args.out);  // both must be patterns
        for (const int f : frames) {
            // A mask without a frame field serves all the frames; with one, mask.####.png becomes
            // mask.0007.png for frame 7.
            masks.push_back(FramePattern::IsPattern(args.mask) ? FramePattern(args.mask).Expand(f) : args.mask);
            jobs.push_back({f, in.Expand(f), out.Expand(f)});
        }
    }
    for (size_t k = 0; k < jobs.size(); ++k) {
        if (SameFile(jobs[k].input, jobs[k].output))
            throw UsageError(jobs[k].output + ": the output would overwrite its input; write it elsewhere");
        if (!masks[k].empty() && SameFile(masks[k], jobs[k].output))
            throw UsageError(jobs[k].output + ": the output would overwrite the mask; write it elsewhere");
    }
    OutputKindOf(jobs.front().output);
    return jobs;
}

}  // namespace

int RunFilter(const GlobalOptions& global, const FilterArgs& args) {
    // Everything the user typed is checked before the module or any frame is touched.
    std::vector<FieldValue> edits;
    // One text may yield several values. They are appended in the order typed, so of two settings
    // for the same field the later is applied last.
    for (const std::string& text : args.sets) {
        const std::vector<FieldValue> values = ParseSetting(text);
        edits.insert(edits.end(), values.begin(), values.end());
    }
    const FocusPlan focus(args.focus);
    std::optional<PresetBytes> preset;
    if (!args.preset.empty()) preset = ReadPresetFile(args.preset);
    ReadOptions readOptions;
    readOptions.channels = args.channels.ToOptions();
    std::vector<std::string> masks;
    std::vector<FarmFrame> frames = PlanFrames(args, masks);
    // The first output's format decides for the whole run, because the frames share one set of
    // read options.
    readOptions.keepChannels = OutputKindOf(frames.front().output).carriesChannels;
    std::map<std::string, std::string> maskOf;
    // The run may work on only a share of the list, where positions no longer match masks. Looking
    // the mask up by output name still works. This must be done before frames is moved away on the
    // next line.
    for (size_t k = 0; k < frames.size(); ++k) maskOf[frames[k].output] = masks[k];
    FarmRun run(args.farm, std::move(frames));
    run.PrepareFolders();

    ApplyThreads(SchedulerThreads(args.threads));
    InstallInterruptHandlers();
    const std::unique_ptr<FilterModule> module = LoadModule(global.modulePath);

    std::vector<QueueEvent> queue(1);
    queue[0].name = module->Description();
    queue[0].filter = module->NewFilter();
    // Settings are changed by taking the filter's block out, editing the bytes and loading it
    // back, not by calls on the filter.
    std::vector<uint8_t> block = SaveBlock(*queue[0].filter);
    // Checked before any edit, since the steps below write fields into the block and depend on its
    // layout.
    if (const std::string problem = BlockProblem(block); !problem.empty())
        throw Failure(module->Path(), "the filter's configuration block is not as expected: " + problem);
    // The order sets the precedence: preset, then --set, then the focus options. If a preset gives
    // apertureSize 20 and --set gives 40, the filter gets 40.
    if (preset) ApplyPreset(block, *preset);
    ApplyFieldValues(block, edits);
    focus.ApplyTo(block);
    LoadBlock(*queue[0].filter, block, module->Path());

    FramesInterface core(HelpFolder());
    focus.OfferNodes(core);
    AppHost host(core);
    ProgressWindow progress;

    const int status = run.Run(progress, 1, [&](const FarmFrame& job) {
        FrameStats stats;
        Frame frame = ReadFrame(job.input, readOptions);
        stats.EndRead();
        ReportClipping(frame);
        // Frame files carry no scene rate here, so 30 is used. The clock below must use the same
        // rate, or the frame and the host would disagree about the time.
        SetFrameTimes(*frame.info, job.number, 30.0, false);
        core.SetTime(FrameToTicks(job.number, 30.0));
        core.SetWorldToCamera(frame.info->worldToCam);
        // Holds a value only when an ID is to be taken from the frame's pixels, so it can be asked
        // only after the read. The block is shared by all frames, and the filter must be loaded
        // again after the change.
        if (const std::optional<int> id = focus.PickedId(frame)) {
            if (*id == 0)
                std::fprintf(stderr, "Warning: %s: no object under --focus-at %s; the focus stays where the last frame had it\n",
                             job.input.c_str(), args.focus.at.c_str());
            ApplyFieldValues(block, {Int32Field("linkId", *id)});
            LoadBlock(*queue[0].filter, block, module->Path());
        }
        // Set anew for each frame, because the one queue is reused for the whole run.
        queue[0].maskPath = maskOf[job.output];
        FilterAndWrite(queue, frame, job.number, progress, job.output, stats, args.stats);
    });
    // The filters go before the module that made them.
    queue.clear();
    return status;
}

}  // namespace glmapp
