// Whole 1920x1080 frames through RenderFrame: a depth ramp with a few objects at default
// settings, at full quality and at each speed setting, with one worker and with every
// processor, and at full quality and the fastest setting with 4 and 8. Reports frames per
// second, the efficiency against one worker (its time over n times the time with n), and at
// full quality the deposits per second and per cycle and core against the bound. And the
// machine's own ceiling for those efficiencies: the same arithmetic on every worker at once,
// with no memory and no sharing, against one worker alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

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
// Eight additions a turn of the loop, so that the loop's own instructions (and where the code
// happens to lie) cannot make a turn take longer than its chain: with one a turn, some builds
// measured half the clock.
double CyclesPerSecond() {
    static const double rate = [] {
        double best = 0;
        for (int attempt = 0; attempt < 20; ++attempt) {
            uint64_t value = 1;
            constexpr uint64_t turns = 4000000, chain = 8;
            const auto start = std::chrono::steady_clock::now();
            for (uint64_t i = 0; i < turns; ++i)
                asm volatile(
                    "add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\t"
                    "add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0"
                    : "+r"(value)
                    : "r"(i));
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize(value);
            best = std::max(best, double(turns * chain) / seconds);
        }
        return best;
    }();
    return rate;
}

// What the vector units allow per cycle and core (this machine's cores have two multiply (and
// multiply-add) pipes and two add pipes of eight lanes, AVX2): a deposit is four products and
// five sums into single-precision planes (four colour cells and the weight), so the add pipes
// bind at 8 * 2 / 5 = 3.2 deposits a cycle when the factors are loaded. The kernels form each
// splat's factors of a line once, from half its double-precision Gaussian row mirrored: eight
// factors for sixteen cells cost two four-lane double products (multiply pipes) and two
// conversions to single precision (add pipes). On one line that is 16 deposits for 10 + 2
// add-pipe operations, 2.67 a cycle; on the two lines a above and below the row together
// (each product then serves both lines) 32 deposits for 20 + 2, 2.91 a cycle, the bound of a
// whole frame splatted by one worker, where nearly every line has its mirror.
constexpr double depositBound = 3.2;
constexpr double depositBoundFormedFactors = 32.0 / 11.0;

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

// Vector arithmetic in registers only (eight independent chains of single-precision products
// and sums, no loads or stores), on n threads at once: each thread's time against one thread's
// alone is what this machine gives n workers that share nothing. Below 1 where the cores slow
// each other (a lower clock with every core busy, or virtual processors that share cores).
// Built for the vector units the kernels pick on this machine.
__attribute__((target("avx2"))) double RegisterLoopSeconds() {
    using Floats8 = float __attribute__((vector_size(32)));
    Floats8 chain[8];
    for (int k = 0; k < 8; ++k) chain[k] = Floats8{} + 1.0f + 1e-7f * k;
    const Floats8 scale = Floats8{} + 0.9999999f, offset = Floats8{} + 1e-7f;
    const auto start = std::chrono::steady_clock::now();
    for (long turn = 0; turn < 50000000; ++turn)
        for (Floats8& value : chain) {
            value = value * scale + offset;
            asm volatile("" : "+x"(value));
        }
    benchmark::DoNotOptimize(chain);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double oneThreadLoop = 0;

void BM_MachineCeiling(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0)) == 0 ? platform::GetProcessorCount()
                                                               : static_cast<int>(state.range(0));
    // The best of the runs of the slowest thread: a run the system interrupted does not count.
    double slowest = 1e30;
    for (auto _ : state) {
        std::vector<double> seconds(threads);
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) running.emplace_back([&seconds, t] { seconds[t] = RegisterLoopSeconds(); });
        for (std::thread& thread : running) thread.join();
        slowest = std::min(slowest, *std::max_element(seconds.begin(), seconds.end()));
    }
    if (threads == 1) oneThreadLoop = slowest;
    if (oneThreadLoop > 0) state.counters["efficiency"] = oneThreadLoop / slowest;
    state.SetLabel(std::to_string(threads) + " threads");
}

BENCHMARK(BM_MachineCeiling)
    ->ArgNames({"threads"})
    ->Args({1})
    ->Args({4})
    ->Args({8})
    ->Args({0})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
