// Whole 1920x1080 frames through RenderFrame: a depth ramp with a few objects at default
// settings, at full quality and at each speed setting, with one worker and with every
// processor, and at full quality and the fastest setting with 4 and 8. Reports frames per
// second, the efficiency against one worker (its time over n times the time with n), and at
// full quality the deposits per second and per cycle and core against the bound.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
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

// Seconds per frame with one worker, by slider position, for the efficiency of the others
// (the one-worker run of a position comes first).
std::map<int, double> oneWorkerSeconds;

// The core's clock, measured: a chain of dependent additions takes one cycle each. The
// fastest of several short chains, so that a chain the system interrupted does not count.
double CyclesPerSecond() {
    static const double rate = [] {
        double best = 0;
        for (int attempt = 0; attempt < 20; ++attempt) {
            uint64_t value = 1;
            constexpr uint64_t steps = 20000000;
            const auto start = std::chrono::steady_clock::now();
            for (uint64_t i = 0; i < steps; ++i) {
                value += i;
                asm volatile("" : "+r"(value));
            }
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize(value);
            best = std::max(best, double(steps) / seconds);
        }
        return best;
    }();
    return rate;
}

// What the vector units allow per cycle and core: a deposit is four products and five sums
// into single-precision planes (four colour cells and the weight). With two multiply and two
// add pipes of eight lanes (AVX2) that is 8 * 2 / 5 = 3.2 deposits a cycle when the factors
// are loaded; forming each factor from double-precision terms, as the kernels do so that every
// factor is the table's, adds one double product per cell (two four-lane products per eight
// cells on the multiply pipes): 8 * 2 / 6 = 2.67.
constexpr double depositBound = 3.2;
constexpr double depositBoundFormedFactors = 8.0 * 2.0 / 6.0;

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
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        frame.Reset();
        filter->SetSource(frame.bitmap);
        benchmark::DoNotOptimize(filter->RenderFrame(nullptr));
    }
    platform::SetProcessorCountOverride(0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                           double(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (processors == 1) oneWorkerSeconds[position] = seconds;
    const auto one = oneWorkerSeconds.find(position);
    if (one != oneWorkerSeconds.end())
        state.counters["efficiency"] = one->second / (processors * seconds);
    if (position == 3) {
        const double deposits = benchfix::FullQualityDeposits(frame, filter->settings);
        state.counters["deposits/s"] =
            benchmark::Counter(deposits * double(state.iterations()), benchmark::Counter::kIsRate);
        const double perCycle = deposits / seconds / processors / CyclesPerSecond();
        state.counters["deposits/cycle/core"] = perCycle;
        state.counters["of bound"] = perCycle / depositBound;
        state.counters["of formed bound"] = perCycle / depositBoundFormedFactors;
    }
    state.counters["GHz"] = CyclesPerSecond() / 1e9;
    state.SetLabel(std::to_string(processors) + " workers");
    filter->DestroyThis(1);
}

BENCHMARK(BM_Frame1080)
    ->ArgNames({"slider", "cpus"})
    ->ArgsProduct({{3, 2, 1, 0}, {1, 0}})
    ->Args({3, 4})
    ->Args({3, 8})
    ->Args({0, 4})
    ->Args({0, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
