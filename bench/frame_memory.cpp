// Peak memory of one 1920x1080 render, against what it must hold: the frame with its planes,
// the accumulation planes and every worker's scratch.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "frame_fixture.h"
#include "platform/thread.h"
#include "plugin/focus_filter.h"

namespace {
long PeakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
long CurrentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
}  // namespace

int main(int argc, char** argv) {
    const int processors = argc > 1 ? std::atoi(argv[1]) : platform::GetProcessorCount();
    platform::SetProcessorCountOverride(processors);
    const int w = 1920, h = 1080;
    auto* filter = new glimmerlens::FocusFilter();
    filter->settings.linkId = benchfix::focusId;
    long before = 0;
    {
        benchfix::BenchFrame frame(w, h);
        // The benchmark's own copies of the source are not part of what a host holds.
        const double sourceCopies = double(w) * h * (8 + 4 + 2) / 1024.0;
        before = CurrentKilobytes();
        filter->SetSource(frame.bitmap);
        filter->RenderFrame(nullptr);
        const long peak = PeakKilobytes();
        const int workers = processors < 2 ? 1 : (processors < 32 ? processors : 32);
        const double frameKb = double(w) * h * (8 + 4 + 2) / 1024.0;
        const double planesKb = 5.0 * w * h * 4 / 1024.0;
        const double scratchKb = workers * ((h / 2.0) * (w / 2.0) * 4 + w * 8.0) / 1024.0;
        const double base = before - frameKb - sourceCopies;
        const double needed = frameKb + planesKb + scratchKb;
        std::printf("workers %d\nframe %.0f KiB, planes %.0f KiB, scratch %.0f KiB: %.0f KiB\n",
                    workers, frameKb, planesKb, scratchKb, needed);
        std::printf("process before the render %ld KiB, peak %ld KiB\n", before, peak);
        std::printf("peak above the process's own base: %.0f KiB (%.1f%% of what it must hold)\n",
                    peak - base - sourceCopies, 100.0 * (peak - base - sourceCopies) / needed);
    }
    filter->DestroyThis(1);
    return 0;
}
