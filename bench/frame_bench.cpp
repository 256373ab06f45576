// Whole 1920x1080 frames through RenderFrame: a depth ramp with a few objects at default
// settings, at full quality and at each speed setting, with one worker and with every
// processor. Reports frames per second and, for the regular grids, deposits per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "frame_fixture.h"
#include "platform/thread.h"
#include "plugin/focus_filter.h"

namespace {

using glimmerlens::FocusFilter;

// Slider positions as the dialog sets them: 3 full quality, 2 ... 0 ever faster.
void ApplySpeed(FocusFilter& filter, int position) {
    filter.settings.speedMode = position == 3 ? 0 : 1;
    filter.settings.speedLevel = 4 - position;
}

void BM_Frame1080(benchmark::State& state) {
    const int position = static_cast<int>(state.range(0));
    const int processors = static_cast<int>(state.range(1)) == 0
                               ? platform::GetProcessorCount()
                               : static_cast<int>(state.range(1));
    benchfix::BenchFrame frame(1920, 1080);
    FocusFilter* filter = new FocusFilter();
    ApplySpeed(*filter, position);
    filter->settings.linkId = benchfix::focusId;
    platform::SetProcessorCountOverride(processors);
    for (auto _ : state) {
        frame.Reset();
        filter->SetSource(frame.bitmap);
        benchmark::DoNotOptimize(filter->RenderFrame(nullptr));
    }
    platform::SetProcessorCountOverride(0);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (position == 3) {
        const double deposits = benchfix::FullQualityDeposits(frame, filter->settings);
        state.counters["deposits/s"] =
            benchmark::Counter(deposits * double(state.iterations()), benchmark::Counter::kIsRate);
    }
    state.SetLabel(std::to_string(processors) + " workers");
    filter->DestroyThis(1);
}

BENCHMARK(BM_Frame1080)
    ->ArgNames({"slider", "cpus"})
    ->ArgsProduct({{3, 2, 1, 0}, {1, 0}})
    ->Args({3, 4})
    ->Args({3, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
