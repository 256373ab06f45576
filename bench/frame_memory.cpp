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
// A "Vm...:" figure of this process, in KiB.
long StatusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1;
}
}  // namespace

int main(int argc, char** argv) {
    const int processors = argc > 1 ? std::atoi(argv[1]) : platform::GetProcessorCount();
    platform::SetProcessorCountOverride(processors);
    const int w = 1920, h = 1080;
    auto* filter = new glimmerlens::FocusFilter();
    filter->settings.linkId = benchfix::focusId;
    const long base = StatusKilobytes("VmRSS:");
    {
        benchfix::BenchFrame frame(w, h);  // the host's frame, and the benchmark's copy of it
        filter->SetSource(frame.bitmap);
        filter->RenderFrame(nullptr);
        const long peak = StatusKilobytes("VmHWM:");
        const int workers = processors < 2 ? 1 : (processors < 32 ? processors : 32);
        const double pixels = double(w) * h;
        const double frameKb = pixels * (8 + 4 + 2) / 1024.0;  // RGBA16, Z, ID
        const double planesKb = 5.0 * pixels * 4 / 1024.0;    // accumR/G/B/A, weightR
        glimmerlens::SplatScratch probe;
        glimmerlens::AllocateSplatScratch(probe, w, h);
        const double scratchBytes = double(probe.storageBytes) + w * 8.0;  // and the pixel row
        glimmerlens::ReleaseSplatScratch(probe);
        const double scratchKb = workers * scratchBytes / 1024.0;
        const double needed = 2 * frameKb + planesKb + scratchKb;
        std::printf("%d workers: frame %.0f KiB (and the benchmark's copy), planes %.0f KiB, "
                    "scratch %.0f KiB: %.0f KiB\n",
                    workers, frameKb, planesKb, scratchKb, needed);
        std::printf("peak above the process before the frame: %ld KiB, %.1f%% of that\n",
                    peak - base, 100.0 * double(peak - base) / needed);
    }
    filter->DestroyThis(1);
    return 0;
}
