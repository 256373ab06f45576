// Running a list of frames as one task of a render farm: the task's share of the list, frames
// already written left alone, one result line per frame and a manifest a script can read,
// progress over the whole share, and an exit status that tells a scheduler whether a retry may
// help. Used by `filter` and `render` alike; without --task and its companions every frame is
// run and reported as before.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace glmapp {

class ProgressWindow;

struct FarmArgs {
    std::string task;                   // "I/N" or "slurm"; empty: the whole list, no farm reporting
    std::string split = "interleave";   // or "chunk"
    bool skipExisting = false;
    std::string manifest;               // empty: none
    bool createFolders = false;
};

// Share I of N (I counted from 0).
struct TaskShare {
    int index = 0;
    int count = 1;
};

// "I/N", or "slurm" for the job array's task (SLURM_ARRAY_TASK_ID counted from
// SLURM_ARRAY_TASK_MIN in steps of SLURM_ARRAY_TASK_STEP, of SLURM_ARRAY_TASK_COUNT). Throws
// UsageError for anything else, or for "slurm" outside a job array.
TaskShare ParseTask(const std::string& text);

// The positions in a list of `frames` that share takes, in list order: every N-th from I
// (interleave: slow and fast stretches of a shot spread over all tasks), or the I-th of N
// contiguous runs whose lengths differ by one at most (chunk).
std::vector<int> SharePositions(int frames, TaskShare share, bool chunk);

// The processor count to run with: threads when given (> 0), else the scheduler's
// SLURM_CPUS_PER_TASK when set to a count, else 0 (every processor the process may use).
int SchedulerThreads(int threads);

// True when path is an image file that reads to its end: what a finished frame is.
bool OutputComplete(const std::string& path);

// One frame of the list: its number, the file it reads ("" when rendered) and the one it writes.
struct FarmFrame {
    int number = 0;
    std::string input;
    std::string output;
};

class FarmRun {
public:
    // Takes the args' share of frames (all of them without --task). Throws UsageError for a
    // bad --task or --split.
    FarmRun(const FarmArgs& args, std::vector<FarmFrame> frames);

    // The frames this run works on, in order.
    const std::vector<FarmFrame>& Frames() const { return frames_; }
    // With --create-folders, makes the folders of every output and of the manifest (throws
    // UsageError naming the folder when it cannot); else checks that they exist (UsageError).
    // Then removes the temporary files that killed runs of this host left in them, also where
    // every frame is skipped and nothing is written.
    void PrepareFolders() const;

    // Runs work(frame) on every frame in order and returns the exit status. work reads,
    // filters and writes one frame, throwing Failure when it cannot; the run reports the
    // failure and goes on with the next frame. Interrupted stops the run.
    int Run(ProgressWindow& progress, int rendersPerFrame, const std::function<void(const FarmFrame&)>& work);

private:
    enum class Status { Pending, Done, Skipped, Failed, Retry };
    struct Result {
        Status status = Status::Pending;
        double seconds = 0;
    };
    void Report(size_t k) const;
    void WriteManifest() const;

    FarmArgs args_;
    std::optional<TaskShare> share_;
    std::vector<FarmFrame> frames_;
    std::vector<Result> results_;
    size_t listSize_ = 0;
};

}  // namespace glmapp
