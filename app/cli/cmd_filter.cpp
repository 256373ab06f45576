// `glimmerlens filter`: one filter event on frame files, without a scene.
#include <cstdio>

#include "app/cli/commands.h"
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

struct FrameJob {
    int number = 0;
    std::string in;
    std::string out;
    std::string mask;
};

// Every frame's files, checked before anything is read.
std::vector<FrameJob> PlanFrames(const FilterArgs& args) {
    std::vector<FrameJob> jobs;
    if (args.frames.empty()) {
        for (const std::string* name : {&args.in, &args.out, &args.mask})
            if (FramePattern::IsPattern(*name))
                throw UsageError(*name + " holds a frame field (#### or %04d): say which frames with --frames");
        jobs.push_back({0, args.in, args.out, args.mask});
    } else {
        const std::vector<int> frames = ParseFrameList(args.frames);
        const FramePattern in(args.in), out(args.out);  // both must be patterns
        for (const int f : frames) {
            const std::string mask = FramePattern::IsPattern(args.mask) ? FramePattern(args.mask).Expand(f) : args.mask;
            jobs.push_back({f, in.Expand(f), out.Expand(f), mask});
        }
    }
    for (const FrameJob& job : jobs) {
        if (SameFile(job.in, job.out))
            throw UsageError(job.out + ": the output would overwrite its input; write it elsewhere");
        if (!job.mask.empty() && SameFile(job.mask, job.out))
            throw UsageError(job.out + ": the output would overwrite the mask; write it elsewhere");
        CheckOutputFolder(job.out);
    }
    OutputKindOf(jobs.front().out);
    return jobs;
}

}  // namespace

int RunFilter(const GlobalOptions& global, const FilterArgs& args) {
    // Everything the user typed is checked before the module or any frame is touched.
    std::vector<FieldValue> edits;
    for (const std::string& text : args.sets) {
        const std::vector<FieldValue> values = ParseSetting(text);
        edits.insert(edits.end(), values.begin(), values.end());
    }
    if (args.focusId) {
        if (*args.focusId < 0 || *args.focusId > 65535)
            throw UsageError("--focus-id takes an object ID 0 ... 65535");
        edits.push_back(Int32Field("linkId", *args.focusId));
    }
    std::optional<PresetBytes> preset;
    if (!args.preset.empty()) preset = ReadPresetFile(args.preset);
    ReadOptions readOptions;
    readOptions.channels = args.channels.ToOptions();
    const std::vector<FrameJob> jobs = PlanFrames(args);
    readOptions.keepChannels = OutputKindOf(jobs.front().out).carriesChannels;

    ApplyThreads(args.threads);
    InstallInterruptHandlers();
    const std::unique_ptr<FilterModule> module = LoadModule(global.modulePath);

    std::vector<QueueEvent> queue(1);
    queue[0].name = module->Description();
    queue[0].filter = module->NewFilter();
    std::vector<uint8_t> block = SaveBlock(*queue[0].filter);
    if (const std::string problem = BlockProblem(block); !problem.empty())
        throw Failure(module->Path() + ": the filter's configuration block is not as expected: " + problem);
    if (preset) ApplyPreset(block, *preset);
    ApplyFieldValues(block, edits);
    LoadBlock(*queue[0].filter, block, module->Path());

    FramesInterface core(HelpFolder());
    AppHost host(core);
    ProgressWindow progress;

    int failed = 0;
    for (const FrameJob& job : jobs) {
        ThrowIfInterrupted();
        try {
            FrameStats stats;
            Frame frame = ReadFrame(job.in, readOptions);
            stats.EndRead();
            ReportClipping(frame);
            SetFrameTimes(*frame.info, job.number, 30.0, false);
            core.SetTime(FrameToTicks(job.number, 30.0));
            queue[0].maskPath = job.mask;
            RunQueue(queue, frame, job.number, &progress);
            stats.EndFilter();
            WriteFrame(frame, job.out, true);
            stats.EndWrite();
            std::printf("Wrote %s\n", job.out.c_str());
            if (args.stats) stats.Print(job.out, frame);
            std::fflush(stdout);
        } catch (const Failure& failure) {
            progress.Finish();
            std::fprintf(stderr, "glimmerlens: %s\n", failure.what());
            ++failed;
        }
    }
    // The filters go before the module that made them.
    queue.clear();
    if (failed > 0 && jobs.size() > 1)
        std::fprintf(stderr, "glimmerlens: %d of %zu frames were not written\n", failed, jobs.size());
    return failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace glmapp
