// What the commands share: threads, the module, frame times, per-frame statistics and reports.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/frame.h"
#include "app/module_loader.h"

namespace glmapp {

// Sets the processor count the module sees (0: the process's own) and sizes the image pool to
// the same count.
void ApplyThreads(int threads);

std::unique_ptr<FilterModule> LoadModule(const GlobalOptions& global);

// The frame's render times: frame at fps in ticks; with fields, the second field half a
// frame later.
void SetFrameTimes(RenderInfo& info, int frame, double fps, bool fieldRendering);

// Warns about colour the 16-bit pixels clipped, with the --exposure that keeps it.
void ReportClipping(const Frame& frame);

// Throws UsageError when the folder a file is to be written in does not exist.
void CheckOutputFolder(const std::string& path);

// Peak resident memory of the process so far, in bytes.
size_t PeakMemoryBytes();
// Remembers the resident memory of the program as it starts (its libraries, before any frame),
// which --stats reports beside the peak.
void NoteStartupMemory();

// Times of one frame's steps, printed by --stats.
class FrameStats {
public:
    FrameStats() : mark_(Clock::now()) {}
    void EndRead() { read_ = Lap(); }
    void EndFilter() { filter_ = Lap(); }
    void EndWrite() { write_ = Lap(); }
    // "NAME: read 0.052 s, filter 1.234 s, write 0.081 s, peak memory 250.3 MB (124.0 MB at
    // start-up, frame data 79.0 MB)"
    void Print(const std::string& name, const Frame& frame) const;

private:
    using Clock = std::chrono::steady_clock;
    double Lap();
    Clock::time_point mark_;
    double read_ = 0, filter_ = 0, write_ = 0;
};

}  // namespace glmapp
