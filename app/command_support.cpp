/*
 * Turns command-line values into checked options, sets thread counts and render times, and reports
 * clipping, timing and memory. Bad input is thrown as UsageError, while clipped colour only gives
 * a warning on stderr. Step times come from one mark that moves with every lap, so the steps must
 * be ended in the order they run.
 */
#include "app/command_support.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>

#include "app/errors.h"
#include "app/parallel.h"
#include "app/scene/scene_interface.h"
#include "platform/thread.h"

namespace glmapp {

ChannelOptions ChannelArgs::ToOptions() const {
    ChannelOptions options;
    options.depthChannel = depthChannel;
    options.idChannel = idChannel;
    if (!depthConvention.empty()) options.depthConvention = ParseDepthConvention(depthConvention);
    if (backgroundDepth) {
        // Negating the test also refuses NaN, which compares false with everything; isfinite then
        // refuses infinity.
        if (!(*backgroundDepth > 0) || !std::isfinite(*backgroundDepth))
            throw UsageError("--background-depth takes a distance above 0");
        options.backgroundDepth = backgroundDepth;
    }
    // NaN would slip through the range test alone. Exactly 64 and -64 are accepted.
    if (!std::isfinite(exposureEv) || std::fabs(exposureEv) > 64)
        throw UsageError("--exposure takes stops between -64 and 64");
    options.exposureEv = exposureEv;
    return options;
}

void ApplyThreads(int threads) {
    // The override must come first, so that the count read back for the image pool is the one the
    // module sees.
    platform::SetProcessorCountOverride(threads);
    SetImageThreads(platform::GetProcessorCount());
}

std::unique_ptr<FilterModule> LoadModule(const GlobalOptions& global) {
    return std::make_unique<FilterModule>(global.modulePath.empty() ? DefaultModulePath()
                                                                    : global.modulePath);
}

void SetFrameTimes(RenderInfo& info, int frame, double fps, bool fieldRendering) {
    info.fieldRender = fieldRendering ? TRUE : FALSE;
    info.renderTime[0] = FrameToTicks(frame, fps);
    info.renderTime[1] = fieldRendering ? FrameToTicks(frame + 0.5, fps) : info.renderTime[0];
}

void ReportClipping(const Frame& frame) {
    if (frame.clip.clippedPixels == 0) return;
    // The file's own largest value, and the stops that bring it down to 1.0.
    const double largest = static_cast<double>(frame.clip.largest) / frame.exposure;
    // Rounds up to whole stops: for a largest value of 5, log2 is about 2.32, so --exposure -3 is
    // suggested and brings it to 0.625.
    const int stops = -static_cast<int>(std::ceil(std::log2(largest)));
    std::fprintf(stderr,
                 "Warning: %s: %zu pixels have colour above 1.0 (up to %g), which 16-bit pixels "
                 "clip; --exposure %d keeps them\n",
                 frame.source.c_str(), frame.clip.clippedPixels, largest, stops);
}

void CheckOutputFolder(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // A bare file name has an empty parent and passes. With the error_code, a folder that cannot
    // be examined is reported here instead of raising a filesystem exception.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
        throw UsageError(path + ": the folder " + folder.string() + " does not exist");
}

namespace {
size_t startupMemory = 0;
}  // namespace

// Stores the peak so far, so a call after frames are loaded would count their memory as start-up
// memory.
void NoteStartupMemory() { startupMemory = PeakMemoryBytes(); }

size_t PeakMemoryBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<size_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

double FrameStats::Lap() {
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - mark_).count();
    // Restarting from the same reading of the clock leaves no gap between one step and the next.
    mark_ = now;
    return seconds;
}

void FrameStats::Print(const std::string& name, const Frame& frame) const {
    // The frame's own data: the host's pixels and planes and the file's channels as floats.
    const double pixels = static_cast<double>(frame.width) * frame.height;
    const double frameBytes = pixels * (sizeof(BMM_Color_64) + sizeof(float) + sizeof(WORD) +
                                        sizeof(float) * frame.spec.nchannels);
    std::printf("%s: read %.3f s, filter %.3f s, write %.3f s, peak memory %.1f MB (%.1f MB at start-up, "
                "frame data %.1f MB)\n",
                name.c_str(), read_, filter_, write_, PeakMemoryBytes() / 1048576.0,
                startupMemory / 1048576.0, frameBytes / 1048576.0);
    std::fflush(stdout);
}

}  // namespace glmapp
