// The two splat kernels: spread one pixel (SplatPixel) or one channel of it (SplatChannel) as
// a Gaussian over a square of the accumulation planes, each deposit scaled by 1 / z.
//
// Every cell of a splat's pattern receives exactly one deposit with its own table factor; the
// order of the deposits is free except in jittered mode, where the column steps are drawn from
// the shared cursor quadrant by quadrant and line by line, so that mode keeps the quadrant
// order Q1 (down, right), Q2 (down, left), Q3 (up, right), Q4 (up, left). The other patterns
// cover a line's right and left parts in one run under one lock.
#include "kernels/splat_reference.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kernels/deposit_run.h"
#include "kernels/splat_parts.h"

namespace glimmerlens {
namespace {

using namespace detail;

// What the combined splat deposits: four colour planes and weightR. Line(y) gives one line's
// cells, for the sparse patterns' deposits one at a time.
struct PixelDeposit {
    const SplatTarget& target;
    float red, green, blue, alpha;
    detail::PixelRun run = detail::CurrentPixelRun();

    struct LineCells {
        float *r, *g, *b, *a, *w;
        float red, green, blue, alpha;
        void Add(int x, float f) const {
            r[x] += red * f;
            g[x] += green * f;
            b[x] += blue * f;
            a[x] += alpha * f;
            w[x] += f;
        }
    };
    LineCells Line(int y) const {
        return {target.planes->accumR[y],
                target.planes->accumG[y],
                target.planes->accumB[y],
                target.planes->accumA[y],
                target.planes->weightR[y],
                red,
                green,
                blue,
                alpha};
    }
    void Run(int y, int x, const float* factors, int count) const {
        run(target.planes->accumR[y] + x, target.planes->accumG[y] + x, target.planes->accumB[y] + x, target.planes->accumA[y] + x,
            target.planes->weightR[y] + x, factors, count, red, green, blue, alpha);
    }
};

// What the per-channel splat deposits: one colour plane and its weight plane.
struct ChannelDeposit {
    float** colour;
    float** weight;
    float value;
    detail::ChannelRun run = detail::CurrentChannelRun();

    struct LineCells {
        float *c, *w;
        float value;
        void Add(int x, float f) const {
            c[x] += value * f;
            w[x] += f;
        }
    };
    LineCells Line(int y) const { return {colour[y], weight[y], value}; }
    void Run(int y, int x, const float* factors, int count) const {
        run(colour[y] + x, weight[y] + x, factors, count, value);
    }
};

// The square of one splat after clipping: reach n, bounds, line step s.
struct Square {
    int column, row, n;
    int columnStart, columnEnd, rowStart, rowEnd;
    int lineStep;
};

// splatTable[a][b] = m * e^(h(a^2 + b^2)) for 0 <= a <= n, -n <= b <= n, row a a mirrored
// line of 2n + 1 floats centred on b = 0, the lines contiguous.
//
// The exponential is separable, e^(h a^2) * e^(h b^2), so only the n + 1 terms e^(h b^2) are
// evaluated (in double precision, GaussTerms) and laid out mirrored; line a is then
// m * g[n + a] * g[.], one product per entry. The double product before the final rounding to
// float is within about 2e-16 of e^(h(a^2 + b^2)), so the stored floats are those of the direct
// evaluation except where that value lies that close to a rounding boundary. The product is
// commutative, so the table is exactly symmetric, [a][b] = [b][a], as if computed on one side
// of the diagonal and mirrored; [0][0] is m itself.
void FillTable(SplatScratch& scratch, float m, float h, int n) {
    double* gauss = scratch.gaussRow + n;  // centred: gauss[-n ... n]
    detail::GaussTerms(gauss, h, n);
    const double dm = m;
    const int span = 2 * n + 1;
    const detail::FactorLineFill fill = detail::CurrentFactorLineFill();
    for (int a = 0; a <= n; ++a) {
        float* line = scratch.tableCells + static_cast<std::ptrdiff_t>(a) * span;
        fill(line, gauss - n, dm * gauss[a], span);
        scratch.splatTable[a] = line + n;
    }
    scratch.splatTable[0][0] = m;
}

// Full quality: every cell of the square, each line in one contiguous run over its mirrored
// table line. The lines go top down for a pixel in an even column and bottom up for one in an
// odd column, so that the next pixel of a row starts on the lines the last one ended on, which
// are still in the cache (a square's five planes soon outgrow the first-level cache).
template <class Deposit>
void SpreadEveryCell(const SplatTarget& target, const SplatScratch& scratch, const Square& sq,
                     const Deposit& deposit) {
    const int first = sq.columnStart - sq.column;  // table column of the run's first cell
    const int count = sq.columnEnd - sq.columnStart + 1;
    const int top = sq.row - (sq.row - sq.rowStart) / sq.lineStep * sq.lineStep;
    const int bottom = sq.row + (sq.rowEnd - sq.row) / sq.lineStep * sq.lineStep;
    auto line = [&](int y) {
        const float* factors = scratch.splatTable[y < sq.row ? sq.row - y : y - sq.row] + first;
        LineLock lock(target.locking, y);
        deposit.Run(y, sq.columnStart, factors, count);
    };
    if (sq.column % 2 == 0)
        for (int y = top; y <= bottom; y += sq.lineStep) line(y);
    else
        for (int y = bottom; y >= top; y -= sq.lineStep) line(y);
}

// Coarse grid: lines every step * s, columns every step, from the quadrants' first lines and
// columns; a line's right and left parts under one lock.
template <class Deposit>
void SpreadGrid(const SplatTarget& target, const SplatScratch& scratch, const Square& sq, int step,
                const Deposit& deposit) {
    auto gridLine = [&](int y) {
        const float* factors = scratch.splatTable[y > sq.row ? y - sq.row : sq.row - y];
        const auto cells = deposit.Line(y);
        LineLock lock(target.locking, y);
        for (int x = sq.column; x <= sq.columnEnd; x += step) cells.Add(x, factors[x - sq.column]);
        for (int x = sq.column - 1; x >= sq.columnStart; x -= step)
            cells.Add(x, factors[sq.column - x]);
    };
    const int lineAdvance = step * sq.lineStep;
    for (int y = sq.row; y <= sq.rowEnd; y += lineAdvance) gridLine(y);
    for (int y = sq.row - sq.lineStep; y >= sq.rowStart; y -= lineAdvance) gridLine(y);
}

// Jittered: every line at step s; along a line, a step drawn from sampleJitter after every
// deposit. Quadrant by quadrant, as the draws of the shared cursor follow that order.
template <class Deposit>
void SpreadJittered(const SplatTarget& target, SplatScratch& scratch, const Square& sq,
                    const Deposit& deposit) {
    auto nextStep = [&] { return NextJitterStep(target, scratch); };
    auto rightward = [&](int y) {
        const float* factors = scratch.splatTable[y > sq.row ? y - sq.row : sq.row - y];
        const auto cells = deposit.Line(y);
        LineLock lock(target.locking, y);
        for (int x = sq.column;;) {
            cells.Add(x, factors[x - sq.column]);
            const int step = nextStep();
            if (step > sq.columnEnd - x) break;
            x += step;
        }
    };
    auto leftward = [&](int y) {
        const float* factors = scratch.splatTable[y > sq.row ? y - sq.row : sq.row - y];
        const auto cells = deposit.Line(y);
        LineLock lock(target.locking, y);
        for (int x = sq.column - 1;;) {
            cells.Add(x, factors[sq.column - x]);
            const int step = nextStep();
            if (step > x - sq.columnStart) break;
            x -= step;
        }
    };
    const int s = sq.lineStep;
    for (int y = sq.row; y <= sq.rowEnd; y += s) rightward(y);
    if (sq.column > 0)
        for (int y = sq.row; y <= sq.rowEnd; y += s) leftward(y);
    for (int y = sq.row - s; y >= sq.rowStart; y -= s) rightward(y);
    if (sq.column > 0)
        for (int y = sq.row - s; y >= sq.rowStart; y -= s) leftward(y);
}

template <class Deposit>
void DepositCentre(const SplatTarget& target, int column, int row, float m,
                   const Deposit& deposit) {
    const auto cells = deposit.Line(row);
    LineLock lock(target.locking, row);
    cells.Add(column, m);
}

// Reach, clipping, table and pattern, shared by both kernels.
template <class Deposit>
void Spread(const SplatTarget& target, const SplatParams& params, int column, int row, float r,
            float m, const Deposit& deposit, SplatScratch& scratch) {
    float h;
    const int n = ClippedReach(target, r, h);
    if (n < 1) {
        DepositCentre(target, column, row, m, deposit);
        return;
    }
    FillTable(scratch, m, h, n);

    Square sq;
    sq.column = column;
    sq.row = row;
    sq.n = n;
    sq.columnEnd = column + n < target.width - 1 ? column + n : target.width - 1;
    sq.rowEnd = row + n < target.height - 1 ? row + n : target.height - 1;
    sq.columnStart = column - n > 0 ? column - n : 0;
    sq.rowStart = row - n > 0 ? row - n : 0;
    sq.lineStep = target.fieldRendering ? 2 : 1;

    if (params.speedMode) {
        SpreadJittered(target, scratch, sq, deposit);
        return;
    }
    const int step = GridStep(params);
    if (step == 1)
        SpreadEveryCell(target, scratch, sq, deposit);
    else
        SpreadGrid(target, scratch, sq, step, deposit);
}

}  // namespace

void SplatPixel(const SplatTarget& target, const SplatParams& params, int column, int row,
                float red, float green, float blue, float alpha, float z, float focalDepth,
                SplatScratch& scratch) {
    bool environment;
    const float r = PixelWidth(target, params, z, focalDepth, environment);
    const float m = DepositFactor(z);
    if (params.useTint) Tint(target, params, r, environment, red, green, blue);

    const PixelDeposit deposit{target, red, green, blue, alpha};
    if (params.disableDefocus && params.useTint) {
        DepositCentre(target, column, row, m, deposit);
        return;
    }
    Spread(target, params, column, row, r, m, deposit, scratch);
}

void SplatChannel(const SplatTarget& target, const SplatParams& params, int column, int row,
                  float** colourPlane, float** weightPlane, float value, float z, int channel,
                  float focalDepth, SplatScratch& scratch) {
    const float r = ChannelWidth(target, params, z, channel, focalDepth);
    const ChannelDeposit deposit{colourPlane, weightPlane, value};
    Spread(target, params, column, row, r, DepositFactor(z), deposit, scratch);
}

}  // namespace glimmerlens
