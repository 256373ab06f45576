// The row batches: the splats of up to splatBatchPixels consecutive pixels of one line, made
// together target line by target line.
//
// A pixel's square at full quality spans up to (2n + 1)^2 cells of five planes, well beyond
// the second-level cache for the widest reaches, so splatting pixel after pixel streams every
// square in from the shared cache again. Taking a run of pixels line by line keeps the stretch
// of the target line the run reaches (its pixels' squares overlap nearly whole) in the
// first-level cache while every pixel deposits into it, and takes each line's lock once for
// all of them.
//
// There is no 2-D table: each splat keeps its 1-D Gaussian row g[b] = e^(h b^2) in double
// precision, and the factor of a cell a lines and b columns away is formed on the way as
// (float)((m * g[a]) * g[b]), the very products the per-pixel kernel rounds into its table.
// Within a line the splats go in pixel order, so every cell still receives the pixels'
// deposits in pixel order. Which lines come first is free (they are different cells); runs of
// the batch alternate top down and bottom up, so that the next run starts on the lines the
// last one ended on, which are still in the cache.
#include <cstdint>

#include "kernels/deposit_run.h"
#include "kernels/splat.h"
#include "kernels/splat_parts.h"

namespace glimmerlens {
namespace {

using namespace detail;

// The cells of one frame line that a batch deposits into: the combined splat into four colour
// planes and weightR, the per-channel splat into its channel's colour and weight planes.
template <bool perChannel>
struct BatchLine {
    float* accum[4];
    float* weight[4];

    void Add(const BatchSplat& s, int x, float f) const {
        if constexpr (perChannel) {
            accum[s.channel][x] += s.value[0] * f;
            weight[s.channel][x] += f;
        } else {
            accum[0][x] += s.value[0] * f;
            accum[1][x] += s.value[1] * f;
            accum[2][x] += s.value[2] * f;
            accum[3][x] += s.value[3] * f;
            weight[0][x] += f;
        }
    }
};

// A Gaussian row for the centre-only deposit: factor m at the pixel's own column, readable
// batchGaussMargin - 1 columns either side as the line loops need.
constexpr double unitGauss[2 * batchGaussMargin - 1] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0, 0, 0, 0, 0};

template <bool perChannel>
struct BatchDeposit {
    const SplatTarget& target;
    PixelLineRuns pixelRuns = CurrentPixelLineRuns();
    ChannelLineRuns channelRuns = CurrentChannelLineRuns();

    BatchLine<perChannel> Line(int y) const {
        const SplatTarget& t = target;
        if constexpr (perChannel)
            return {{t.planes->accumR[y], t.planes->accumG[y], t.planes->accumB[y], t.planes->accumA[y]},
                    {t.planes->weightR[y], t.planes->weightG[y], t.planes->weightB[y], t.planes->weightA[y]}};
        else  // weightG, weightB and weightA need not exist
            return {{t.planes->accumR[y], t.planes->accumG[y], t.planes->accumB[y], t.planes->accumA[y]},
                    {t.planes->weightR[y], nullptr, nullptr, nullptr}};
    }

    // Every cell the splats reach on a line a lines from their row, into runs (count of them
    // at most): the runs of splats[0 ... count - 1] in order, and the columns they span.
    int CollectRuns(const BatchSplat* splats, int count, int a, LineRun* runs, int& begin,
                    int& end) const {
        const int lastColumn = target.width - 1;
        int k = 0;
        begin = lastColumn;
        end = 0;
        for (int i = 0; i < count; ++i) {
            const BatchSplat& s = splats[i];
            LineRun& run = runs[k];
            const int x = s.column;
            if (s.n < 1) {
                if (a != 0) continue;
                run.gauss = unitGauss + (batchGaussMargin - 1);
                run.scale = s.m;
                run.first = run.last = x;
            } else {
                if (a > s.n) continue;
                run.gauss = s.gauss;
                run.scale = static_cast<double>(s.m) * s.gauss[a];
                run.first = x - s.n > 0 ? x - s.n : 0;
                run.last = x + s.n < lastColumn ? x + s.n : lastColumn;
            }
            run.column = x;
            for (int v = 0; v < 4; ++v) run.value[v] = s.value[v];
            if (run.first < begin) begin = run.first;
            if (run.last > end) end = run.last;
            ++k;
        }
        return k;
    }

    // Full quality: every cell of the splats' runs on the line, line by line in one pass.
    // The per-channel splats come channel by channel, count / 4 of each.
    void Lines(const BatchLine<perChannel>& line, const BatchSplat* splats, int count, int a,
               LineRun* runs) const {
        int begin, end;
        if constexpr (perChannel) {
            const int pixels = count / 4;
            for (int c = 0; c < 4; ++c) {
                const int k = CollectRuns(splats + c * pixels, pixels, a, runs, begin, end);
                if (k) channelRuns(line.accum[c], line.weight[c], runs, k, begin, end);
            }
        } else {
            const int k = CollectRuns(splats, count, a, runs, begin, end);
            if (k)
                pixelRuns(line.accum[0], line.accum[1], line.accum[2], line.accum[3],
                          line.weight[0], runs, k, begin, end);
        }
    }
};

// Fills in a splat's reach, factor and Gaussian row (taken from pool, which it advances).
// The exponentials are those of the per-pixel kernel's table, term for term.
void SetUpSplat(BatchSplat& s, int column, int n, float h, float m, double*& pool) {
    s.column = column;
    s.n = n < 1 ? 0 : n;
    s.m = m;
    s.gauss = nullptr;
    if (n < 1) return;
    double* gauss = pool + n;
    detail::GaussTerms(gauss, h, n);
    s.gauss = gauss;
    pool += 2 * n + 1;
}

// Deposits of every splat of the batch into line y, a lines from their row, in splat order.
template <bool perChannel>
void DepositLine(const SplatTarget& target, const SplatParams& params,
                 const BatchSplat* splats, int count, int y, int a,
                 const BatchDeposit<perChannel>& deposit, SplatScratch& scratch) {
    const int lastColumn = target.width - 1;
    const BatchLine<perChannel> cells = deposit.Line(y);
    LineLock lock(target.locking, y);
    if (params.speedMode) {
        // Jittered: from the quadrant's first column on, a drawn step after every deposit.
        for (int i = 0; i < count; ++i) {
            const BatchSplat& s = splats[i];
            if (s.n < 1) {
                if (a == 0) cells.Add(s, s.column, s.m);
                continue;
            }
            if (a > s.n) continue;
            const double scale = static_cast<double>(s.m) * s.gauss[a];
            const double* g = s.gauss - s.column;  // indexed by frame column
            const int x = s.column;
            const int columnEnd = x + s.n < lastColumn ? x + s.n : lastColumn;
            const int columnStart = x - s.n > 0 ? x - s.n : 0;
            for (int c = x;;) {
                cells.Add(s, c, static_cast<float>(scale * g[c]));
                const int step = NextJitterStep(target, scratch);
                if (step > columnEnd - c) break;
                c += step;
            }
            if (x == 0) continue;
            for (int c = x - 1;;) {
                cells.Add(s, c, static_cast<float>(scale * g[c]));
                const int step = NextJitterStep(target, scratch);
                if (step > c - columnStart) break;
                c -= step;
            }
        }
        return;
    }
    const int step = GridStep(params);
    if (step == 1) {
        deposit.Lines(cells, splats, count, a, scratch.batchRuns);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const BatchSplat& s = splats[i];
        if (s.n < 1) {
            if (a == 0) cells.Add(s, s.column, s.m);
            continue;
        }
        if (a > s.n) continue;
        const double scale = static_cast<double>(s.m) * s.gauss[a];
        const int x = s.column;
        const int columnEnd = x + s.n < lastColumn ? x + s.n : lastColumn;
        const int columnStart = x - s.n > 0 ? x - s.n : 0;
        const double* g = s.gauss - x;  // indexed by frame column
        for (int c = x; c <= columnEnd; c += step)
            cells.Add(s, c, static_cast<float>(scale * g[c]));
        for (int c = x - 1; c >= columnStart; c -= step)
            cells.Add(s, c, static_cast<float>(scale * g[c]));
    }
}

// Visits the lines the batch's splats reach on line row, the widest reaching nMax lines: below
// the row row, row + advance, ...; above row - s, row - s - advance, ... (s the line step,
// advance s times the grid step; jittered mode takes every line of its field).
template <bool perChannel>
void SpreadBatch(const SplatTarget& target, const SplatParams& params, int row,
                 const BatchSplat* splats, int count, int nMax, bool topDown,
                 SplatScratch& scratch) {
    const BatchDeposit<perChannel> deposit{target};
    const int s = target.fieldRendering ? 2 : 1;
    const int advance = (params.speedMode ? 1 : GridStep(params)) * s;
    const int topLimit = row - nMax > 0 ? row - nMax : 0;
    const int bottomLimit = row + nMax < target.height - 1 ? row + nMax : target.height - 1;
    const int firstAbove = row - s;
    const int top = firstAbove >= topLimit
                        ? firstAbove - (firstAbove - topLimit) / advance * advance
                        : row;  // no line above
    const int bottom = row + (bottomLimit - row) / advance * advance;
    auto line = [&](int y) {
        DepositLine(target, params, splats, count, y, y < row ? row - y : y - row, deposit,
                    scratch);
    };
    if (topDown) {
        if (top < row)
            for (int y = top; y <= firstAbove; y += advance) line(y);
        for (int y = row; y <= bottom; y += advance) line(y);
    } else {
        for (int y = bottom; y >= row; y -= advance) line(y);
        if (top < row)
            for (int y = firstAbove; y >= top; y -= advance) line(y);
    }
}

// Whether the run of the batch starting at pixel first goes top down.
bool TopDown(const SplatBatch& batch, int first) {
    return (batch.firstColumn + first) / splatBatchPixels % 2 == 0;
}

}  // namespace

void SplatPixels(const SplatTarget& target, const SplatParams& params,
                 const SplatBatch& batch, SplatScratch& scratch) {
    const bool centreOnly = params.disableDefocus && params.useTint;
    for (int first = 0; first < batch.count; first += splatBatchPixels) {
        const int count =
            batch.count - first < splatBatchPixels ? batch.count - first : splatBatchPixels;
        double* pool = scratch.batchGauss + batchGaussMargin;
        int nMax = 0;
        for (int i = 0; i < count; ++i) {
            const int p = first + i;
            const float z = batch.depth[p];
            bool environment;
            const float r = PixelWidth(target, params, z, batch.focalDepth[p], environment);
            float red = batch.red[p], green = batch.green[p], blue = batch.blue[p];
            if (params.useTint) Tint(target, params, r, environment, red, green, blue);
            float h = 0.0f;
            const int n = centreOnly ? 0 : ClippedReach(target, r, h);
            BatchSplat& s = scratch.batchSplats[i];
            SetUpSplat(s, batch.firstColumn + p, n, h, DepositFactor(z), pool);
            s.channel = 0;
            s.value[0] = red;
            s.value[1] = green;
            s.value[2] = blue;
            s.value[3] = batch.alpha[p];
            if (s.n > nMax) nMax = s.n;
        }
        SpreadBatch<false>(target, params, batch.row, scratch.batchSplats, count, nMax,
                           TopDown(batch, first), scratch);
    }
}

void SplatChannels(const SplatTarget& target, const SplatParams& params,
                   const SplatBatch& batch, SplatScratch& scratch) {
    const float* values[4] = {batch.red, batch.green, batch.blue, batch.alpha};
    for (int first = 0; first < batch.count; first += splatBatchPixels) {
        const int count =
            batch.count - first < splatBatchPixels ? batch.count - first : splatBatchPixels;
        double* pool = scratch.batchGauss + batchGaussMargin;
        int nMax = 0;
        // Channel by channel, pixel order within each: every plane still sees pixel order.
        for (int channel = 0; channel < 4; ++channel)
            for (int i = 0; i < count; ++i) {
                const int p = first + i;
                const float z = batch.depth[p];
                const float r = ChannelWidth(target, params, z, channel, batch.focalDepth[p]);
                float h = 0.0f;
                const int n = ClippedReach(target, r, h);
                BatchSplat& s = scratch.batchSplats[channel * count + i];
                SetUpSplat(s, batch.firstColumn + p, n, h, DepositFactor(z), pool);
                s.channel = channel;
                s.value[0] = values[channel][p];
                if (s.n > nMax) nMax = s.n;
            }
        SpreadBatch<true>(target, params, batch.row, scratch.batchSplats, 4 * count, nMax,
                          TopDown(batch, first), scratch);
    }
}

}  // namespace glimmerlens
