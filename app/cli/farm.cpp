/*
 * Cuts one task's share out of a list of frames, runs a work function over it and turns the
 * outcomes into an exit status. The constructor sizes results_ to match frames_, so index k means
 * the same frame in both. Run stores each outcome in results_[k] and then calls Report, which
 * prints the result line and rewrites the manifest from all results. Whether share_ is set decides
 * the mode: with it, failures may be marked for a retry; without it, they are final and a long row
 * of missing inputs ends the run. Run does not call PrepareFolders, so the caller does that first.
 */
#include "app/cli/farm.h"
#include "app/frames/frame_list.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <set>

#include <nlohmann/json.hpp>

#include "app/common/errors.h"
#include "app/common/interrupt.h"
#include "app/frames/frame_reader.h"
#include "app/frames/output_file.h"
#include "app/hosting/progress_window.h"

namespace glmapp {

namespace fs = std::filesystem;

namespace {

// A whole decimal number and nothing else.
std::optional<long long> WholeNumber(const std::string& text) {
    // At most 12 characters keep the value far inside long long, so the loop below cannot
    // overflow; longer text counts as no number.
    if (text.empty() || text.size() > 12) return std::nullopt;
    size_t at = 0;
    if (text[0] == '-') at = 1;
    // A minus sign alone would pass the loop untouched and come out as 0.
    if (at == text.size()) return std::nullopt;
    long long value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return std::nullopt;
        value = value * 10 + (text[at] - '0');
    }
    return text[0] == '-' ? -value : value;
}

// A variable that is unset and one that holds no whole number look the same to the caller: both
// give nullopt.
std::optional<long long> EnvNumber(const char* name) {
    const char* value = std::getenv(name);
    return value ? WholeNumber(value) : std::nullopt;
}

TaskShare SlurmShare() {
    const auto id = EnvNumber("SLURM_ARRAY_TASK_ID");
    const auto count = EnvNumber("SLURM_ARRAY_TASK_COUNT");
    if (!id || !count)
        throw UsageError("--task slurm: SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT are not set "
                         "(run it as a task of a job array, sbatch --array)");
    const long long min = EnvNumber("SLURM_ARRAY_TASK_MIN").value_or(0);
    const long long step = EnvNumber("SLURM_ARRAY_TASK_STEP").value_or(1);
    // Tasks 10, 13 and 16 have MIN 10, STEP 3 and COUNT 3, so task 16 becomes index (16 - 10) / 3
    // = 2, the last share. A step of 0 or less gives -1, which avoids the division and is refused
    // below.
    const long long index = step > 0 ? (*id - min) / step : -1;
    // The remainder test catches an ID between two steps, which the division rounds to another
    // task's index: with MIN 10 and STEP 3, ID 14 gives 1, the index of task 13.
    if (*count < 1 || index < 0 || index >= *count || (step > 0 && (*id - min) % step != 0))
        throw UsageError("--task slurm: array task " + std::to_string(*id) + " is not one of " +
                         std::to_string(*count) + " tasks from " + std::to_string(min) + " in steps of " +
                         std::to_string(step) + "; say the share with --task I/N");
    return {static_cast<int>(index), static_cast<int>(*count)};
}

// Indexed by FarmRun::Status cast to int, so the order here must follow that enum. The words go
// into the result lines and the manifest, where scripts read them.
const char* StatusName(int status) {
    static const char* const names[] = {"pending", "done", "skipped", "failed", "retry"};
    return names[status];
}

// A failure that a later try may not meet: the input is not there (yet).
bool MayPassLater(const FarmFrame& frame) {
    // The error_code overload keeps a failed lookup from throwing out of the handler in Run that
    // asks. A rendered frame has no input and so never counts as waiting for one.
    std::error_code ec;
    return !frame.input.empty() && !fs::exists(frame.input, ec);
}

}  // namespace

TaskShare ParseTask(const std::string& text) {
    if (text == "slurm") return SlurmShare();
    const size_t slash = text.find('/');
    // Without a slash both halves stay empty, so one message covers all malformed forms: "3",
    // "/4", and also "1/2/3", whose second half "2/3" is no whole number.
    const auto index = slash == std::string::npos ? std::nullopt : WholeNumber(text.substr(0, slash));
    const auto count = slash == std::string::npos ? std::nullopt : WholeNumber(text.substr(slash + 1));
    if (!index || !count)
        throw UsageError("--task " + text + ": write I/N (share I of N, counted from 0) or slurm");
    // The upper limit on N also bounds I, so both fit an int in the casts below. With N = 4 the
    // shares are 0/4 to 3/4.
    if (*count < 1 || *count > 1000000 || *index < 0 || *index >= *count)
        throw UsageError("--task " + text + ": I runs from 0 to N - 1");
    return {static_cast<int>(*index), static_cast<int>(*count)};
}

std::vector<int> SharePositions(int frames, TaskShare share, bool chunk) {
    std::vector<int> positions;
    if (chunk) {
        // The first (frames mod N) runs are one longer.
        const long long base = frames / share.count, extra = frames % share.count;
        // 10 frames over 4 shares give base 2 and extra 2, so the runs are 0-2, 3-5, 6-7 and 8-9.
        // Share 2 begins at 2 * 2 + min(2, 2) = 6 and ends before 8. With more shares than frames
        // base is 0 and the later shares are empty.
        const long long begin = share.index * base + std::min<long long>(share.index, extra);
        const long long end = begin + base + (share.index < extra ? 1 : 0);
        for (long long p = begin; p < end; ++p) positions.push_back(static_cast<int>(p));
    } else {
        // 10 frames over 4 shares give share 1 the positions 1, 5 and 9. An index past the list's
        // end gives an empty share. The long long counter cannot overflow when a large count is
        // added.
        for (long long p = share.index; p < frames; p += share.count) positions.push_back(static_cast<int>(p));
    }
    return positions;
}

int SchedulerThreads(int threads) {
    if (threads > 0) return threads;
    const auto cpus = EnvNumber("SLURM_CPUS_PER_TASK");
    // A count outside 1 to 1024 is treated like an unset variable.
    return cpus && *cpus >= 1 && *cpus <= 1024 ? static_cast<int>(*cpus) : 0;
}

bool OutputComplete(const std::string& path) {
    std::error_code ec;
    // A folder or device of that name is no finished frame, and a failed lookup counts as not
    // complete, so the frame is worked on again instead of ending the run.
    if (!fs::is_regular_file(path, ec)) return false;
    return FileComplete(path);
}

// listSize_ takes the length of the whole list before the body moves or cuts it; the manifest
// gives it beside the share.
FarmRun::FarmRun(const FarmArgs& args, std::vector<FarmFrame> frames) : args_(args), listSize_(frames.size()) {
    if (args_.split != "interleave" && args_.split != "chunk")
        throw UsageError("--split takes interleave or chunk, not '" + args_.split + "'");
    if (args_.task.empty()) {
        frames_ = std::move(frames);
    } else {
        share_ = ParseTask(args_.task);
        for (const int p : SharePositions(static_cast<int>(frames.size()), *share_, args_.split == "chunk"))
            frames_.push_back(frames[static_cast<size_t>(p)]);
    }
    // Each frame starts as Pending, so the manifest can list the ones not reached yet.
    results_.resize(frames_.size());
}

void FarmRun::PrepareFolders() const {
    std::set<std::string> folders;
    std::vector<std::string> files;
    for (const FarmFrame& frame : frames_) files.push_back(frame.output);
    if (!args_.manifest.empty()) files.push_back(args_.manifest);
    for (const std::string& file : files) {
        const fs::path folder = fs::path(file).parent_path();
        // Many outputs may share one folder; the set has each folder handled once.
        if (!folders.insert(folder.string()).second) continue;
        // A bare file name has an empty parent path, the current folder, which needs no making.
        if (args_.createFolders && !folder.empty()) {
            std::error_code ec;
            fs::create_directories(folder, ec);
            // What counts is that the folder is there now, not that this call made it: another
            // task may have created it in the meantime. ec only adds the reason to the message.
            if (!fs::is_directory(folder))
                throw UsageError(file, "cannot create the folder " + folder.string() +
                                           (ec ? " (" + ec.message() + ")" : ""));
        }
        CheckOutputFolder(file);
        // A task killed outright (SIGKILL, a lost node) left its temporary file here.
        RemoveStaleTemporaries(folder.string());
    }
}

int FarmRun::Run(ProgressWindow& progress, int rendersPerFrame,
                 const std::function<void(const FarmFrame&)>& work) {
    const bool farm = share_.has_value();
    if (farm) progress.SetShare(static_cast<int>(frames_.size()), rendersPerFrame);
    // Written before the first frame, so that a task killed early still leaves a manifest, with
    // its frames pending.
    if (!args_.manifest.empty()) WriteManifest();
    int failed = 0, retry = 0;
    MissingRun missing;
    for (size_t k = 0; k < frames_.size(); ++k) {
        // This stands outside the try below, so an interrupt leaves Run at once and the frame
        // stays Pending instead of being counted as failed.
        ThrowIfInterrupted();
        const FarmFrame& frame = frames_[k];
        Result& result = results_[k];
        const auto start = std::chrono::steady_clock::now();
        // A skipped frame leaves `missing` as it was: it neither ends a row of missing inputs nor
        // adds to it.
        if (args_.skipExisting && OutputComplete(frame.output)) {
            result.status = Status::Skipped;
            if (!farm) std::printf("Skipped %s: it is written already\n", frame.output.c_str());
        } else {
            try {
                work(frame);
                result.status = Status::Done;
                missing.Found();
            } catch (const Failure& failure) {
                progress.Finish();
                const bool absent = !frame.input.empty() && MayPassLater(frame);
                if (!absent) missing.Found();
                // A failure with its input present always prints its message. For an absent input,
                // Missing decides whether this frame gets a line of its own.
                if (!absent || missing.Missing(frame.number, frame.input))
                    std::fprintf(stderr, "glimmerlens: %s\n", failure.what());
                const bool later = MayPassLater(frame) || dynamic_cast<const OutOfMemory*>(&failure);
                // Two failures are worth a retry: an input that is not there and a lack of memory.
                // Without a task nobody schedules that retry, so both are Failed.
                result.status = farm && later ? Status::Retry : Status::Failed;
            } catch (const std::bad_alloc&) {
                // Without a task, running out of memory here ends the whole run; a farm's task
                // marks the frame for a retry and goes on with the next.
                if (!farm) throw;
                progress.Finish();
                std::fprintf(stderr, "glimmerlens: %s: out of memory\n", frame.output.c_str());
                result.status = Status::Retry;
            }
        }
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Retry counts as failed too, so failed == retry after the loop means that every failure
        // may pass later.
        if (result.status == Status::Failed || result.status == Status::Retry) ++failed;
        if (result.status == Status::Retry) ++retry;
        Report(k);
        if (farm) progress.ShareDone(static_cast<int>(k + 1));
        // A farm's task reports every frame of its share; a run by hand stops.
        if (!farm && missing.Long() && k + 1 < frames_.size()) {
            missing.Flush();
            const size_t untried = frames_.size() - k - 1;
            std::fprintf(stderr,
                         "glimmerlens: stopping after %d missing frames in a row; the %zu frames after "
                         "frame %d were not tried\n",
                         MissingRun::kLimit, untried, frame.number);
            // The untried frames count as not written in the total below, while their results stay
            // Pending.
            failed += static_cast<int>(untried);
            break;
        }
    }
    missing.Flush();
    if (failed > 0 && frames_.size() > 1)
        std::fprintf(stderr, "glimmerlens: %d of %zu frames were not written\n", failed, frames_.size());
    // One lasting failure outweighs the others: 3 failed with 2 for retry ends in kExitFailure, 2
    // failed with 2 for retry in kExitRetry.
    if (farm && failed > 0 && failed == retry) {
        std::fprintf(stderr, "glimmerlens: a later try may write the %s (exit status %d)\n",
                     failed == 1 ? "frame that failed" : "frames that failed", kExitRetry);
        return kExitRetry;
    }
    return failed == 0 ? kExitOk : kExitFailure;
}

void FarmRun::Report(size_t k) const {
    if (share_) {
        const FarmFrame& frame = frames_[k];
        std::printf("Result: %d %s %.3f %s\n", frame.number, StatusName(static_cast<int>(results_[k].status)),
                    results_[k].seconds, frame.output.c_str());
    }
    // stdout is buffered when it goes to a pipe or file; without the flush a script would see the
    // results late and a killed task would lose them.
    std::fflush(stdout);
    if (!args_.manifest.empty()) WriteManifest();
}

void FarmRun::WriteManifest() const {
    nlohmann::ordered_json doc;
    // A null task tells a run without --task from share 0 of 1.
    doc["task"] = share_ ? nlohmann::ordered_json{{"index", share_->index}, {"count", share_->count}}
                         : nlohmann::ordered_json(nullptr);
    doc["listFrames"] = listSize_;
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (size_t k = 0; k < frames_.size(); ++k) {
        // Seconds are rounded to milliseconds: 1.23456 becomes 1235 / 1000 = 1.235.
        frames.push_back({{"frame", frames_[k].number},
                          {"input", frames_[k].input},
                          {"output", frames_[k].output},
                          {"status", StatusName(static_cast<int>(results_[k].status))},
                          {"seconds", std::round(results_[k].seconds * 1000.0) / 1000.0}});
    }
    doc["frames"] = std::move(frames);
    const std::string text = doc.dump(2) + "\n";
    PendingOutput pending(args_.manifest);
    pending.Write(text.data(), text.size(), 0);
    pending.Commit();
}

}  // namespace glmapp
