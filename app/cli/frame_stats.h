// What --stats reports: each frame's read, filter and write times and the memory of the process.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "app/frames/frame.h"
#include "app/hosting/filter_queue.h"

namespace glmapp {

class ProgressWindow;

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

// The rest of a read frame's way: the queue run over it, the frame written to target,
// "Wrote TARGET" and, with printStats, its times. Throws as RunQueue and WriteFrame do.
void FilterAndWrite(std::span<QueueEvent> queue, Frame& frame, int number, ProgressWindow& progress,
                    const std::string& target, FrameStats& stats, bool printStats);

}  // namespace glmapp
