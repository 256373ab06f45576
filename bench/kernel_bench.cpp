// The splat kernels on a 1920 x 1080 target, one call per iteration, walking along a frame
// line as row processing does (so consecutive splats overlap like a real render's).
//
// The row batches (SplatPixels, SplatChannels) walk the same line a batch at a time; the Band
// ones deposit only into a full-width window of 8 lines from 4 below the row on, as a worker
// that owns a band of the frame does for rows outside its band.
//
// BM_JitteredBands is the fastest setting (jittered, level 4) as the render shares a frame
// out: every source row within reach of a band of lines splatted into that band alone, band
// after band, over 64 target lines in the middle of the frame; bands:0 is one window over the
// whole frame (one worker), the same 64 source rows spread whole.
//
// Reported per benchmark: deposits/s (cells written per second on one core) and splats/s
// (pixels/s for the batches).
// Arguments: the blur width r (2, 10 or 40 pixels; reach n = 3, 16, 62), the deposit path
// (vector or scalar) and whether the row locks are taken. The locks are uncontended atomic
// locks of the render's kind: one compare-exchange in, one exchange out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "kernels/splat_reference.h"

namespace {

using namespace glimmerlens;

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;

struct RowLocks {
    std::unique_ptr<std::atomic<int>[]> state = std::make_unique<std::atomic<int>[]>(frameHeight);

    static void Enter(void* self, int row) {
        std::atomic<int>& lock = static_cast<RowLocks*>(self)->state[row];
        int expected = 0;
        while (!lock.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                           std::memory_order_relaxed))
            expected = 0;
    }
    static void Leave(void* self, int row) {
        static_cast<RowLocks*>(self)->state[row].exchange(0, std::memory_order_release);
    }
};

// The planes, locks, jitter and scratch of one render at 1920 x 1080. Planes are allocated as
// the render does, plane by plane and one calloc per line, so the five planes' cells of one
// line do not share their offsets within a page (which would cost 4K-aliasing stalls).
struct Frame {
    std::vector<float*> rows[8];
    RowLocks locks;
    std::vector<int32_t> jitter;
    std::atomic<uint32_t> cursor{0};
    SplatScratch scratch;
    SplatTarget target;

    Frame(bool locked, int jitterLevel) {
        for (int p = 0; p < 8; ++p) {
            rows[p].resize(frameHeight);
            for (int y = 0; y < frameHeight; ++y)
                rows[p][y] = static_cast<float*>(std::calloc(frameWidth, sizeof(float)));
        }
        uint32_t seed = 1;
        jitter.resize(jitterTableSize);
        for (auto& step : jitter) {
            seed = seed * 1103515245u + 12345u;
            step = 1 + static_cast<int32_t>((seed >> 16) % (32u * jitterLevel));
        }
        AllocateSplatScratch(scratch, frameWidth, frameHeight);
        target.width = frameWidth;
        target.height = frameHeight;
        target.logCutoff = std::log(1.0f / 256.0f);
        target.environmentZ = -1.0e6f;
        planes = {frameWidth,     frameHeight,    rows[0].data(), rows[1].data(), rows[2].data(),
                  rows[3].data(), rows[4].data(), rows[5].data(), rows[6].data(), rows[7].data()};
        target.planes = &planes;
        if (locked) target.locking = {&locks, &RowLocks::Enter, &RowLocks::Leave};
        target.sampleJitter = jitter.data();
        target.jitterCursor = &cursor;
    }
    glimmerlens::AccumPlanes planes;
    ~Frame() {
        ReleaseSplatScratch(scratch);
        for (auto& plane : rows)
            for (float* line : plane) std::free(line);
    }
};

// BlurWidth of about r for z = -1 and focal depth 0 on the 1920 frame: k = apertureSize * 0.2.
SplatParams SettingsFor(float r) {
    SplatParams s;
    s.apertureSize = r * 320.0f / frameWidth / 0.2f;
    return s;
}

// Cells visited in lines (or columns) first + k * step, from first to last.
int64_t Visits(int first, int last, int step) {
    return first > last ? 0 : (last - first) / step + 1;
}

// The reach of the benchmarks' splats, from the same bounds the kernel uses.
int SplatReach(const Frame& f, const SplatParams& s) {
    const float r = BlurWidth(-1.0f, 0.0f, s, frameWidth);
    const float h = static_cast<float>(-2.302 / (double(r) * r));
    const int n = static_cast<int>(std::sqrt(double(f.target.logCutoff) / h) + 0.5);
    return std::min({n, frameWidth / 2 - 1, frameHeight / 2 - 1});
}

// The band of the batch benchmarks with band set: lines row + bandOffset ... + bandLines - 1.
constexpr int bandOffset = 4, bandLines = 8;

// Deposits of one whole splat at full quality into that band.
int64_t BandDeposits(const Frame& f, const SplatParams& s) {
    const int n = SplatReach(f, s);
    return int64_t(2 * n + 1) * std::clamp(n - bandOffset + 1, 0, bandLines);
}

// Deposits of one splat on the regular grid at (x, y), from the same bounds the kernel uses.
int64_t GridDeposits(const Frame& f, const SplatParams& s, int x, int y) {
    const int n = SplatReach(f, s);
    const int level = std::clamp(s.speedLevel, 1, 4);
    const int columnEnd = std::min(x + n, frameWidth - 1), columnStart = std::max(x - n, 0);
    const int rowEnd = std::min(y + n, frameHeight - 1), rowStart = std::max(y - n, 0);
    const int64_t columns = Visits(x, columnEnd, level) + Visits(columnStart, x - 1, level);
    const int64_t lines = Visits(y, rowEnd, level) + Visits(rowStart, y - 1, level);
    return columns * lines;
}

enum Pattern { everyCell, grid2, jittered };

void RunSplats(benchmark::State& state, Pattern pattern, bool perChannel) {
    const float r = static_cast<float>(state.range(0));
    const DepositPath path = state.range(1) == 0 ? DepositPath::Vector : DepositPath::Scalar;
    const bool locked = state.range(2) != 0;
    Frame frame(locked, 2);
    SplatParams s = SettingsFor(r);
    if (pattern == grid2) s.speedLevel = 2;
    if (pattern == jittered) {
        s.speedMode = 1;
        s.speedLevel = 2;
    }
    SetDepositPath(path);

    // Walk the middle line from column 100 to 1819: every splat is whole (n <= 62).
    const int row = frameHeight / 2, firstColumn = 100, columns = frameWidth - 200;
    const int64_t depositsPerSplat = GridDeposits(frame, s, firstColumn, row);
    int column = firstColumn;
    int64_t splats = 0;
    const uint32_t cursorBefore = frame.cursor.load();
    for (auto _ : state) {
        if (perChannel) {
            SplatChannel(frame.target, s, column, row, frame.target.planes->accumG, frame.target.planes->weightG,
                         30000.0f, -1.0f, 1, 0.0f, frame.scratch);
        } else {
            SplatPixel(frame.target, s, column, row, 30000.0f, 20000.0f, 10000.0f, 65535.0f, -1.0f,
                       0.0f, frame.scratch);
        }
        if (++column == firstColumn + columns) column = firstColumn;
        ++splats;
    }
    benchmark::DoNotOptimize(frame.rows[4][row]);
    SetDepositPath(DepositPath::Vector);

    const double deposits = pattern == jittered ? double(frame.cursor.load() - cursorBefore)
                                                : double(depositsPerSplat) * double(splats);
    state.counters["deposits/s"] = benchmark::Counter(deposits, benchmark::Counter::kIsRate);
    state.counters["splats/s"] = benchmark::Counter(double(splats), benchmark::Counter::kIsRate);
    state.counters["deposits/splat"] = deposits / double(splats ? splats : 1);
}

// The row batches over the same walk: one batch of splatBatchPixels pixels per iteration, all
// at depth -1 (so every pixel has the same reach as the per-pixel benchmarks').
void RunBatches(benchmark::State& state, Pattern pattern, bool perChannel, bool band = false) {
    const float r = static_cast<float>(state.range(0));
    const DepositPath path = state.range(1) == 0 ? DepositPath::Vector : DepositPath::Scalar;
    const bool locked = state.range(2) != 0;
    Frame frame(locked, 2);
    SplatParams s = SettingsFor(r);
    if (pattern == grid2) s.speedLevel = 2;
    if (pattern == jittered) {
        s.speedMode = 1;
        s.speedLevel = 2;
    }
    SetDepositPath(path);

    const int row = frameHeight / 2, firstColumn = 100;
    const int batches = (frameWidth - 200) / splatBatchPixels;
    const std::vector<float> colour(splatBatchPixels, 30000.0f), depth(splatBatchPixels, -1.0f),
        focal(splatBatchPixels, 0.0f);
    SplatBatch batch;
    batch.row = row;
    batch.count = splatBatchPixels;
    batch.red = batch.green = batch.blue = batch.alpha = colour.data();
    batch.depth = depth.data();
    batch.focalDepth = focal.data();
    int64_t depositsPerSplat = GridDeposits(frame, s, firstColumn, row);
    if (band) {
        // A full-width window of bandLines lines a few lines below the row, as a worker's band
        // of the frame takes it: every line there is one of a pair whose other line lies
        // outside, so each is filled alone.
        batch.windowTop = row + bandOffset;
        batch.windowBottom = row + bandOffset + bandLines - 1;
        depositsPerSplat = BandDeposits(frame, s);
    }
    int index = 0;
    int64_t splats = 0;
    const uint32_t cursorBefore = frame.cursor.load();
    for (auto _ : state) {
        batch.firstColumn = firstColumn + index * splatBatchPixels;
        if (perChannel)
            SplatChannels(frame.target, s, batch, frame.scratch);
        else
            SplatPixels(frame.target, s, batch, frame.scratch);
        if (++index == batches) index = 0;
        splats += splatBatchPixels;
    }
    benchmark::DoNotOptimize(frame.rows[4][row]);
    SetDepositPath(DepositPath::Vector);
    SettleJitter(frame.scratch, frame.cursor);

    const double channels = perChannel ? 4.0 : 1.0;
    const double deposits = pattern == jittered
                                ? double(frame.cursor.load() - cursorBefore)
                                : double(depositsPerSplat) * double(splats) * channels;
    state.counters["deposits/s"] = benchmark::Counter(deposits, benchmark::Counter::kIsRate);
    state.counters["pixels/s"] = benchmark::Counter(double(splats), benchmark::Counter::kIsRate);
    state.counters["deposits/pixel"] = deposits / double(splats ? splats : 1);
}

// Widths as the real frame's are spread: a ramp from 0 to beyond the cap (maxObjectDefocus
// 17.5 at 1080p caps them at 42 px), so about a sixth of the pixels have the capped width, in
// stretches, and the others each their own.
float FocalDepthAt(int x, int y) {
    const float t = std::fmod(float(x) * 0.37f + float(y) * 0.11f, 97.0f) / 97.0f;
    return 1.0f - 1.7f * t;  // z = -1: width |1 - focal| * 30 px, capped at 42
}

void RunJitteredBands(benchmark::State& state, bool perChannel) {
    const int bandLines = static_cast<int>(state.range(0));
    Frame frame(false, 4);
    SplatParams s;
    s.maxObjectDefocus = 17.5f;
    s.speedMode = 1;
    s.speedLevel = 4;
    s.planeOffset[2] = 1.2f;
    const int firstLine = 480, lines = 64;
    const int reach = ReachBound(frame.target, s, perChannel);
    // Each source row's batches as the render gathers them.
    std::vector<std::vector<float>> focal(frameHeight);
    const std::vector<float> colour(frameWidth, 30000.0f), depth(frameWidth, -1.0f);
    for (int y = 0; y < frameHeight; ++y) {
        focal[y].resize(frameWidth);
        for (int x = 0; x < frameWidth; ++x) focal[y][x] = FocalDepthAt(x, y);
    }
    auto splatRow = [&](int y, int top, int bottom) {
        SplatBatch batch;
        batch.row = y;
        batch.windowTop = top;
        batch.windowBottom = bottom;
        for (int x = 0; x < frameWidth; x += splatBatchPixels) {
            batch.firstColumn = x;
            batch.count = std::min(splatBatchPixels, frameWidth - x);
            batch.red = batch.green = batch.blue = batch.alpha = colour.data() + x;
            batch.depth = depth.data() + x;
            batch.focalDepth = focal[y].data() + x;
            if (perChannel)
                SplatChannels(frame.target, s, batch, frame.scratch);
            else
                SplatPixels(frame.target, s, batch, frame.scratch);
        }
    };
    const uint32_t cursorBefore = frame.cursor.load();
    for (auto _ : state) {
        if (bandLines == 0) {
            for (int y = firstLine; y < firstLine + lines; ++y) splatRow(y, 0, frameHeight - 1);
        } else {
            for (int top = firstLine; top < firstLine + lines; top += bandLines) {
                const int bottom = top + bandLines - 1;
                for (int y = std::max(top - reach, 0); y <= std::min(bottom + reach, frameHeight - 1); ++y)
                    splatRow(y, top, bottom);
            }
        }
    }
    benchmark::DoNotOptimize(frame.rows[4][firstLine]);
    SettleJitter(frame.scratch, frame.cursor);
    const double deposits = double(frame.cursor.load() - cursorBefore);
    state.counters["deposits/s"] = benchmark::Counter(deposits, benchmark::Counter::kIsRate);
    // The whole frame at this rate: 64 of its 1080 lines per iteration.
    state.counters["frame s"] = benchmark::Counter(double(lines) / frameHeight,
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void PathArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"r", "scalar", "locked"});
    for (int r : {2, 10, 40})
        for (int scalar : {0, 1})
            for (int locked : {0, 1}) b->Args({r, scalar, locked});
}

void PatternArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"r", "scalar", "locked"});
    for (int r : {10, 40}) b->Args({r, 0, 1});
}

void BM_SplatPixel(benchmark::State& state) { RunSplats(state, everyCell, false); }
void BM_SplatChannel(benchmark::State& state) { RunSplats(state, everyCell, true); }
void BM_SplatPixelGrid2(benchmark::State& state) { RunSplats(state, grid2, false); }
void BM_SplatPixelJittered2(benchmark::State& state) { RunSplats(state, jittered, false); }

void BM_SplatPixels(benchmark::State& state) { RunBatches(state, everyCell, false); }
void BM_SplatChannels(benchmark::State& state) { RunBatches(state, everyCell, true); }
void BM_SplatPixelsGrid2(benchmark::State& state) { RunBatches(state, grid2, false); }
void BM_SplatPixelsJittered2(benchmark::State& state) { RunBatches(state, jittered, false); }
void BM_SplatPixelsBand(benchmark::State& state) { RunBatches(state, everyCell, false, true); }
void BM_SplatChannelsBand(benchmark::State& state) { RunBatches(state, everyCell, true, true); }

void BM_JitteredBands(benchmark::State& state) { RunJitteredBands(state, false); }
void BM_JitteredBandsChannels(benchmark::State& state) { RunJitteredBands(state, true); }

BENCHMARK(BM_SplatPixel)->Apply(PathArguments);
BENCHMARK(BM_SplatChannel)->Apply(PathArguments);
BENCHMARK(BM_SplatPixelGrid2)->Apply(PatternArguments);
BENCHMARK(BM_SplatPixelJittered2)->Apply(PatternArguments);
BENCHMARK(BM_SplatPixels)->Apply(PathArguments);
BENCHMARK(BM_SplatChannels)->Apply(PatternArguments);
BENCHMARK(BM_SplatPixelsGrid2)->Apply(PatternArguments);
BENCHMARK(BM_SplatPixelsJittered2)->Apply(PatternArguments);
BENCHMARK(BM_SplatPixelsBand)->Apply(PatternArguments);
BENCHMARK(BM_SplatChannelsBand)->Apply(PatternArguments);
BENCHMARK(BM_JitteredBands)->ArgName("bands")->Arg(0)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JitteredBandsChannels)->ArgName("bands")->Arg(0)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
