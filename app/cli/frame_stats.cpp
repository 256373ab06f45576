#include "app/cli/frame_stats.h"

#include <cstdio>
#include <sys/resource.h>

#include "app/frames/frame_writer.h"


namespace glmapp {

namespace {
size_t startupMemory = 0;
}  // namespace

void NoteStartupMemory() { startupMemory = PeakMemoryBytes(); }

size_t PeakMemoryBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<size_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

double FrameStats::Lap() {
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - mark_).count();
    mark_ = now;
    return seconds;
}

void FrameStats::Print(const std::string& name, const Frame& frame) const {
    // The frame's own data: the host's pixels and planes and the file's channels as floats.
    const double pixels = static_cast<double>(frame.width) * frame.height;
    const double frameBytes = pixels * (sizeof(BMM_Color_64) + sizeof(float) + sizeof(WORD) +
                                        sizeof(float) * frame.header.nchannels);
    std::printf("%s: read %.3f s, filter %.3f s, write %.3f s, peak memory %.1f MB (%.1f MB at start-up, "
                "frame data %.1f MB)\n",
                name.c_str(), read_, filter_, write_, PeakMemoryBytes() / 1048576.0,
                startupMemory / 1048576.0, frameBytes / 1048576.0);
    std::fflush(stdout);
}

void FilterAndWrite(std::span<QueueEvent> queue, Frame& frame, int number, ProgressWindow& progress,
                    const std::string& target, FrameStats& stats, bool printStats) {
    // With one event its rows are the output's: the first chunks are written as they come.
    WriteAheadPtr ahead = queue.size() == 1 ? StartWrite(frame, target) : nullptr;
    RunQueue(queue, frame, number, &progress);
    stats.EndFilter();
    WriteFrame(frame, target, true, std::move(ahead));
    stats.EndWrite();
    std::printf("Wrote %s\n", target.c_str());
    if (printStats) stats.Print(target, frame);
    std::fflush(stdout);
}

}  // namespace glmapp
