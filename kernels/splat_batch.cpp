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
// precision, and the factor of a cell a lines and b columns away is (float)((m * g[a]) * g[b]),
// the very products the per-pixel kernel rounds into its table. At full quality a splat's
// factors for line offset a are formed once into a line of floats, for the two lines a above
// and below its row (filled together) and for its neighbours of the same depth. Within a line
// the splats go in pixel order, so every cell still receives the pixels' deposits in pixel
// order. Which lines come first is free (they are different cells); runs of the batch
// alternate outward and inward (top down and bottom up on the sparse patterns), so that the
// next run starts on the lines the last one ended on, which are still in the cache.
//
// A window cuts every run to the cells inside it, and a pixel whose square misses the window
// is only measured, not set up; nothing else changes, so a frame splatted window by window
// gets in each cell the very sums of the whole-frame splat.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "kernels/deposit_run.h"
#include "kernels/occlusion.h"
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

// Whether two splats' runs have the same factors on every line: the same reach, Gaussian row
// and factor m (bit for bit), as neighbours at one depth have.
inline bool SameFactors(const LineRun& s, const LineRun& t) {
    return s.n == t.n && s.gauss == t.gauss &&
           std::bit_cast<uint32_t>(s.m) == std::bit_cast<uint32_t>(t.m);
}

// The floats a factor line of reach n takes in SplatScratch::batchFactors: its 2n + 1 factors
// and the zeros either side, rounded up to whole vectors of eight.
inline int FactorLineCells(int n) { return (2 * n + 1 + 2 * factorPad + 7) / 8 * 8; }

inline bool Finite(const float* values, int count) {
    for (int v = 0; v < count; ++v)
        if (!std::isfinite(values[v])) return false;
    return true;
}

// The cells of a batch's window, cut to the frame.
struct Window {
    int top, bottom, left, right;
    int parity;  // -1, or the parity of the only lines it holds
    Window(const SplatTarget& target, const SplatBatch& batch)
        : top(batch.windowTop > 0 ? batch.windowTop : 0),
          bottom(batch.windowBottom < target.height - 1 ? batch.windowBottom : target.height - 1),
          left(batch.windowLeft > 0 ? batch.windowLeft : 0),
          right(batch.windowRight < target.width - 1 ? batch.windowRight : target.width - 1),
          parity(batch.windowParity == 0 || batch.windowParity == 1 ? batch.windowParity : -1) {}
    bool Holds(int y) const { return y >= top && y <= bottom && (parity < 0 || (y & 1) == parity); }
    // Whether the square of reach n (0: the centre alone) around (column, row) reaches it.
    bool Reached(int column, int row, int n) const {
        return row + n >= top && row - n <= bottom && column + n >= left && column - n <= right;
    }
};

template <bool perChannel>
struct BatchDeposit {
    const SplatTarget& target;
    int left, right;  // the window's columns, within the frame

    BatchLine<perChannel> Line(int y) const {
        const SplatTarget& t = target;
        if constexpr (perChannel)
            return {{t.planes->accumR[y], t.planes->accumG[y], t.planes->accumB[y], t.planes->accumA[y]},
                    {t.planes->weightR[y], t.planes->weightG[y], t.planes->weightB[y], t.planes->weightA[y]}};
        else  // weightG, weightB and weightA need not exist
            return {{t.planes->accumR[y], t.planes->accumG[y], t.planes->accumB[y], t.planes->accumA[y]},
                    {t.planes->weightR[y], nullptr, nullptr, nullptr}};
    }
};

// Full quality: every cell of the splats' runs, line by line. What a splat's run is on every
// line (its cells cut to the window, its values) is set up once per batch: its run of a line
// then needs only its factors. Combined splats form one group, per-channel splats one group
// a channel (count / 4 splats each, channel by channel).
template <bool perChannel>
struct FullLines {
    static constexpr int groups = perChannel ? 4 : 1;
    const BatchDeposit<perChannel> deposit;
    float* factorCells;  // the runs' factor lines (SplatScratch::batchFactors)
    LineRun* runs;       // a line's runs (SplatScratch::batchRuns)
    PixelLineRuns pixelRuns = CurrentPixelLineRuns();
    ChannelLineRuns channelRuns = CurrentChannelLineRuns();
    RunFactorFill fill = CurrentRunFactorFill();
    // Each group's splats that reach the window, their runs but for scale and factors
    // (SplatScratch::batchRuns after the line's runs), and whether all their values are
    // finite numbers.
    LineRun* plans[groups];
    int planCount[groups];
    bool finite[groups];

    FullLines(const SplatTarget& target, const Window& window, const BatchSplat* splats, int count,
              SplatScratch& scratch)
        : deposit{target, window.left, window.right},
          factorCells(scratch.batchFactors),
          runs(scratch.batchRuns) {
        const int pixels = count / groups;
        LineRun* plan = scratch.batchRuns + splatBatchPixels;
        for (int g = 0; g < groups; ++g) {
            plans[g] = plan;
            finite[g] = true;
            for (int i = g * pixels; i < (g + 1) * pixels; ++i) {
                const BatchSplat& s = splats[i];
                if (s.n < 0) continue;  // its square misses the window
                const int x = s.column;
                LineRun& run = *plan;
                run.first = x - s.n > deposit.left ? x - s.n : deposit.left;
                run.last = x + s.n < deposit.right ? x + s.n : deposit.right;
                if (run.first > run.last) continue;
                run.gauss = s.n < 1 ? unitGauss + (batchGaussMargin - 1) : s.gauss;
                run.column = x;
                run.n = s.n;
                run.m = s.m;
                for (int v = 0; v < 4; ++v) run.value[v] = s.value[v];
                if (!Finite(s.value, perChannel ? 1 : 4)) finite[g] = false;
                ++plan;
            }
            planCount[g] = static_cast<int>(plan - plans[g]);
        }
    }

    // The runs of group g on a line a lines from the row, in splat order, and the columns they
    // span. With the vector loops each run's factor line is formed here, once for the two
    // lines a above and below and once for neighbours that have the same factors.
    int CollectRuns(int g, int a, int& begin, int& end) const {
        int k = 0;
        begin = deposit.right;
        end = deposit.left;
        float* next = factorCells;
        const LineRun* formed = nullptr;  // the last plan whose factor line was formed
        const float* factors = nullptr;   // that line, centred
        const LineRun* plan = plans[g];
        for (int i = 0; i < planCount[g]; ++i) {
            const LineRun& p = plan[i];
            if (a > p.n) continue;
            LineRun& run = runs[k++];
            run = p;
            run.scale = p.n < 1 ? static_cast<double>(p.m) : static_cast<double>(p.m) * p.gauss[a];
            if (fill) {
                if (!formed || !SameFactors(p, *formed)) {
                    float* line = next + factorPad + p.n;
                    fill(line, p.gauss, run.scale, p.n);
                    next += FactorLineCells(p.n);
                    formed = &p;
                    factors = line;
                }
                run.factors = factors - p.column;
            }
            if (p.first < begin) begin = p.first;
            if (p.last > end) end = p.last;
        }
        return k;
    }

    // The runs on line y, a lines from their row, and on line mirror (-1: none), a lines on
    // the other side, in one pass over both when no line locks are taken (with them each line
    // is locked and filled on its own).
    void Lines(int y, int mirror, int a) const {
        const SplatTarget& target = deposit.target;
        if (mirror >= 0 && (target.locking.enter || target.locking.leave)) {
            Lines(y, -1, a);
            Lines(mirror, -1, a);
            return;
        }
        LineLock lock(target.locking, y);
        for (int g = 0; g < groups; ++g) {
            int begin, end;
            const int k = CollectRuns(g, a, begin, end);
            if (!k) continue;
            const LineCells cells = Cells(y, g);
            const LineCells other = mirror >= 0 ? Cells(mirror, g) : LineCells{};
            const LineCells* second = mirror >= 0 ? &other : nullptr;
            if constexpr (perChannel)
                channelRuns(cells, second, runs, k, begin, end, deposit.right, finite[g]);
            else
                pixelRuns(cells, second, runs, k, begin, end, deposit.right, finite[g]);
        }
    }

    // The planes of line y the line loops add into: the combined splat's five, or channel's
    // colour and weight.
    LineCells Cells(int y, int channel) const {
        const BatchLine<perChannel> line = deposit.Line(y);
        if constexpr (perChannel)
            return {{line.accum[channel], line.weight[channel]}};
        else
            return {{line.accum[0], line.accum[1], line.accum[2], line.accum[3], line.weight[0]}};
    }
};


// Fills in a splat's reach, factor and Gaussian row (taken from pool, which it advances, or
// shared with previous, the splat set up before it, when that one has the same spread and
// reach). The row's terms, those of the per-pixel kernel's table term for term, are left to
// GaussRows: the row is added to pending (pendingCount of them). A splat whose square misses
// the window gets n = -1 and no row.
void SetUpSplat(BatchSplat& s, int column, int row, int n, float h, float m, const Window& window,
                const BatchSplat* previous, double*& pool, detail::PendingGauss* pending,
                int& pendingCount) {
    s.column = column;
    s.n = n < 1 ? 0 : n;
    s.m = m;
    s.h = h;
    s.gauss = nullptr;
    if (!window.Reached(column, row, s.n)) {
        s.n = -1;
        return;
    }
    if (n < 1) return;
    if (previous && previous->n == n && previous->gauss &&
        std::bit_cast<uint32_t>(previous->h) == std::bit_cast<uint32_t>(h)) {
        s.gauss = previous->gauss;
        return;
    }
    double* gauss = pool + n;
    pending[pendingCount++] = {gauss, h, n};
    s.gauss = gauss;
    pool += 2 * n + 1;
}

// The occlusion-aware mode's normalised factor: m over the sum of the splat's Gaussian.
void Normalise(const SplatTarget& target, BatchSplat& s) {
    if (target.normalise && s.n >= 1)
        s.m = static_cast<float>(s.m / PatternGaussSum(s.gauss, s.n, *target.normalise));
}

// The first entry of sampleJitter that a jittered run draws is a linear form of its place:
// 57 entries a line, 227 a source row, 8 a column and 4 more for the leftward run. Those
// constants keep the runs of neighbouring pixels, lines and rows (up to 6 columns and 3 lines
// and rows apart) at least 4 entries apart in the table, as far as a run's few draws reach.
constexpr uint32_t drawsPerLine = 57, drawsPerRow = 227, drawsPerColumn = 8, drawsLeftward = 4;

inline int JitterStep(const int32_t* table, uint32_t draw) {
    const int32_t step = table[draw % jitterTableSize];
    return step < 1 ? 1 : step;  // an ill-formed table must not hold a line lock forever
}

// One jittered run from column c toward columnEnd (Step +1) or columnStart (Step -1), drawing
// from draw on: a drawn step after every cell, cells inside first ... last (in the run's
// direction) deposited, the walk ended at the end of the run or, when it need not count its
// draws, once it has left the window. Returns the draws made.
template <int Step, class AddCell>
inline uint32_t JitterRun(const int32_t* table, uint32_t draw, int c, int end, int first,
                          int last, bool counts, const AddCell& add) {
    const uint32_t start = draw;
    auto beyond = [](int a, int b) { return Step > 0 ? a > b : a < b; };
    auto left = [](int from, int to) { return Step > 0 ? to - from : from - to; };
    const int stop = beyond(end, last) ? last : end;
    while (beyond(first, c)) {  // before the window (never when the run counts)
        const int step = JitterStep(table, draw++);
        if (step > left(c, end) || beyond(c + Step * step, stop)) return 0;
        c += Step * step;
    }
    for (;;) {  // in the window
        add(c);
        const int step = JitterStep(table, draw++);
        if (step > left(c, end)) return counts ? draw - start : 0;
        c += Step * step;
        if (beyond(c, stop)) break;
    }
    if (!counts) return 0;
    for (;;) {  // beyond it, only counting
        const int step = JitterStep(table, draw++);
        if (step > left(c, end)) return draw - start;
        c += Step * step;
    }
}

// What every sampling pattern does first with a splat on line a: one without a width is its
// one centre cell (on line 0, inside the window), one whose square does not reach line a gives
// nothing; for the others the factor of line a, and true: their cells are the pattern's to walk.
template <bool perChannel>
inline bool LineFactor(const BatchSplat& s, int a, int left, int right, const BatchLine<perChannel>& cells,
                       double& scale) {
    if (s.n < 0) return false;
    if (s.n < 1) {
        if (a == 0 && s.column >= left && s.column <= right) cells.Add(s, s.column, s.m);
        return false;
    }
    if (a > s.n) return false;
    scale = static_cast<double>(s.m) * s.gauss[a];
    return true;
}

// Deposits of every splat of the batch into line y, a lines from their row, in splat order.
template <bool perChannel>
void DepositLine(const SplatTarget& target, const SplatParams& params,
                 const BatchSplat* splats, int count, int row, int y, int a,
                 const BatchDeposit<perChannel>& deposit, SplatScratch& scratch) {
    const int lastColumn = target.width - 1;
    const int left = deposit.left, right = deposit.right;
    const BatchLine<perChannel> cells = deposit.Line(y);
    LineLock lock(target.locking, y);
    if (params.speedMode) {
        // Jittered: from the quadrant's first column on, a drawn step after every deposit. A run
        // is walked from its first cell whatever the window, so its cells do not depend on the
        // window; its draws count where its first cell lies.
        const int32_t* table = target.sampleJitter;
        const uint32_t lineDraw =
            target.jitterBase + drawsPerLine * static_cast<uint32_t>(y) + drawsPerRow * static_cast<uint32_t>(row);
        uint32_t draws = 0;
        for (int i = 0; i < count; ++i) {
            const BatchSplat& s = splats[i];
            double scale;
            if (!LineFactor(s, a, left, right, cells, scale)) continue;
            const int x = s.column;
            const double* g = s.gauss - x;  // indexed by frame column
            auto add = [&](int c) { cells.Add(s, c, static_cast<float>(scale * g[c])); };
            const int columnEnd = x + s.n < lastColumn ? x + s.n : lastColumn;
            const int columnStart = x - s.n > 0 ? x - s.n : 0;
            const uint32_t draw = lineDraw + drawsPerColumn * static_cast<uint32_t>(x);
            if (x <= right && columnEnd >= left)
                draws += JitterRun<+1>(table, draw, x, columnEnd, left, right, x >= left, add);
            if (x > 0 && x - 1 >= left && columnStart <= right)
                draws += JitterRun<-1>(table, draw + drawsLeftward, x - 1, columnStart, right, left,
                                       x - 1 <= right, add);
        }
        scratch.jitterDraws += draws;
        return;
    }
    const int step = GridStep(params);
    for (int i = 0; i < count; ++i) {
        const BatchSplat& s = splats[i];
        double scale;
        if (!LineFactor(s, a, left, right, cells, scale)) continue;
        const int x = s.column;
        const int columnEnd = x + s.n < right ? x + s.n : right;
        const int columnStart = x - s.n > left ? x - s.n : left;
        const double* g = s.gauss - x;  // indexed by frame column
        int c = x;
        if (c < columnStart) c += (columnStart - c + step - 1) / step * step;
        for (; c <= columnEnd; c += step) cells.Add(s, c, static_cast<float>(scale * g[c]));
        c = x - 1;
        if (c > columnEnd) c -= (c - columnEnd + step - 1) / step * step;
        for (; c >= columnStart; c -= step) cells.Add(s, c, static_cast<float>(scale * g[c]));
    }
}

// Full quality: the lines a = 0, s, 2s ... nMax lines from row (s the line step), the two
// lines a above and below together, a ascending or descending.
template <bool perChannel>
void SpreadLines(const SplatTarget& target, int row, const BatchSplat* splats, int count,
                 int nMax, bool ascending, const Window& window, SplatScratch& scratch) {
    // The offsets a = first, first + s ...: every s-th from 0 with fields, and those whose
    // lines (row - a and row + a alike) have the window's parity.
    const int s = target.fieldRendering || window.parity >= 0 ? 2 : 1;
    const int first = window.parity >= 0 && !target.fieldRendering ? (window.parity - row) & 1 : 0;
    const int top = window.top, bottom = window.bottom;
    // Only the offsets whose lines lie in the window: [lowest, highest] holds them all.
    const int nearest = row < top ? top - row : row > bottom ? row - bottom : 0;
    const int farthest = std::min(nMax, std::max(row - top, bottom - row));
    if (nearest > farthest) return;
    const int lowest = nearest + ((first - nearest) % s + s) % s;
    const int highest = farthest - ((farthest - first) % s + s) % s;
    if (lowest > highest) return;
    const FullLines<perChannel> full(target, window, splats, count, scratch);
    auto lines = [&](int a) {
        const int above = row - a, below = row + a;
        const bool hasAbove = a > 0 && window.Holds(above);
        const bool hasBelow = window.Holds(below);
        if (hasBelow)
            full.Lines(below, hasAbove ? above : -1, a);
        else if (hasAbove)
            full.Lines(above, -1, a);
    };
    if (ascending)
        for (int a = lowest; a <= highest; a += s) lines(a);
    else
        for (int a = highest; a >= lowest; a -= s) lines(a);
}

// The jittered walk over full-width windows without line locks (the render's bands): every
// cell of a run lies inside, and no line need be held, so each splat walks all the lines of a
// group of eight lines before the next splat (every cell still gets its deposits in splat
// order), with its Gaussian row and the cells around its column at hand. What a splat needs
// of each of the group's lines (its factor there, its runs' first two draws, whether those
// reach a second and a third cell) is worked out for all eight lines at once, in vector lanes:
// the draws of consecutive lines lie drawsPerLine entries apart in the table, and in the table
// re-ordered by that stride (JitterWalk::lanes) they are consecutive entries. On each line the
// runs' first cells (the rightward run's at the column, the leftward one's beside it) are
// always deposited, the two side by side; the second cells, where the first drawn step reaches
// them, are deposited once the splat is done with the group (each is a cell of its own, so its
// order among the splat's deposits does not matter); the rare third cell and beyond are walked
// step by step.

// The inverse of an odd number modulo the table's size.
constexpr uint32_t InverseModTable(uint32_t a) {
    for (uint32_t x = 1; x < jitterTableSize; x += 2)
        if (a * x % jitterTableSize == 1) return x;
    return 0;
}
static_assert(drawsPerLine % 2 == 1 && jitterTableSize == 1024);
// Entry d of the table is entry d * lineEntries of the re-ordered one (mod the table's size).
constexpr uint32_t lineEntries = InverseModTable(drawsPerLine);
static_assert(drawsPerLine * lineEntries % jitterTableSize == 1);

// The table's steps as the walk reads them, formed again when sampleJitter holds others.
const JitterWalk& JitterSteps(JitterWalk& walk, const int32_t* table) {
    if (walk.formed && std::memcmp(walk.table, table, sizeof walk.table) == 0) return walk;
    std::memcpy(walk.table, table, sizeof walk.table);
    for (int d = 0; d < jitterTableSize + jitterPad; ++d) {
        const int step = JitterStep(table, static_cast<uint32_t>(d));
        walk.steps[d] = step < jitterFar ? step : jitterFar;
    }
    for (int j = 0; j < jitterTableSize + jitterLanePad; ++j)
        walk.lanes[j] = walk.steps[drawsPerLine * static_cast<uint32_t>(j) % jitterTableSize];
    walk.formed = 1;
    return walk;
}

// Lines each splat walks before the next splat: its cells of a group's lines stay in the
// first-level cache for the splats after it. One lane a line (two vectors of four).
constexpr int jitterGroupLines = 8;

// The lines of a group as the splats' walks take them, line k in entry k of each array: its
// cells (colours planes of colour values, the combined splat's 4 or the per-channel splat's 1,
// and the weight in plane[colours]), its distance a from the row and the draw its place gives
// the rightward run of a splat in column 0.
template <int colours>
struct JitterLines {
    float* plane[colours + 1][jitterGroupLines];
    uint32_t draw[jitterGroupLines];
    int a[jitterGroupLines];
};

// values * factor (its lowest lane) added into column c of line k's planes.
template <int colours>
inline void JitterDeposit(const JitterLines<colours>& lines, int k, const __m128* values, int c,
                          __m128 factor) {
    for (int p = 0; p < colours; ++p) {
        float* cell = lines.plane[p][k] + c;
        _mm_store_ss(cell, _mm_add_ss(_mm_load_ss(cell), _mm_mul_ss(values[p], factor)));
    }
    float* weight = lines.plane[colours][k] + c;
    _mm_store_ss(weight, _mm_add_ss(_mm_load_ss(weight), factor));
}

// A run's cells on line k from the one at offset on, drawing from draw on; returns the draws
// made.
template <int Step, int colours>
uint32_t JitterOnward(const JitterLines<colours>& lines, int k, const __m128* values,
                      const double* gauss, double scale, const int32_t* steps, int start,
                      int length, int offset, uint32_t draw) {
    uint32_t draws = 0;
    for (;;) {
        const int c = start + Step * offset;
        JitterDeposit(lines, k, values, c, _mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(scale * gauss[c])));
        ++draws;
        const int step = steps[draw++ % jitterTableSize];
        if (step > length - offset) return draws;
        offset += step;
    }
}

// The steps of the lines of a group (line step S) from re-ordered entry j on, four lines a
// vector.
template <int S>
inline void LaneSteps(const int32_t* lanes, uint32_t j, __m128i (&steps)[jitterGroupLines / 4]) {
    const int32_t* at = lanes + j % jitterTableSize;
    for (int h = 0; h < jitterGroupLines / 4; ++h) {
        const __m128i* p = reinterpret_cast<const __m128i*>(at + 4 * S * h);
        if constexpr (S == 1)
            steps[h] = _mm_loadu_si128(p);
        else  // every other entry
            steps[h] = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(_mm_loadu_si128(p)),
                                                       _mm_castsi128_ps(_mm_loadu_si128(p + 1)),
                                                       _MM_SHUFFLE(2, 0, 2, 0)));
    }
}

// One bit a line: the lines whose lanes hold all ones.
inline unsigned LaneBits(const __m128i (&mask)[jitterGroupLines / 4]) {
    unsigned bits = 0;
    for (int h = 0; h < jitterGroupLines / 4; ++h)
        bits |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(mask[h]))) << (4 * h);
    return bits;
}

// Cells of a run, after its first, whose offsets the walk works out in lanes (its second and
// third); the rare cells beyond are walked step by step.
constexpr int jitterLaneCells = 2;

// One splat (column >= 1, reach >= 1) over lines[first ... last] of a group whose line 0 lies
// lineOffset lines from the row (line k at lineOffset + S k) and whose rightward run of a
// splat in column 0 draws re-ordered entry groupEntry first on line 0; returns the draws made.
template <int colours, int S>
uint32_t JitterWalkSplat(const JitterLines<colours>& lines, int first, int last,
                         const BatchSplat& splat, int width, const JitterWalk& walk,
                         int lineOffset, uint32_t groupEntry) {
    constexpr int G = jitterGroupLines, H = G / 4;
    const int x = splat.column;
    const double* centre = splat.gauss;
    const int right = splat.n < width - 1 - x ? splat.n : width - 1 - x;  // from x
    const int left = (splat.n < x ? splat.n : x) - 1;                      // from x - 1
    // The rightward run of line k draws d, d + 1, ... and the leftward one d + drawsLeftward,
    // ...: re-ordered entries j + S k, j + lineEntries + S k, ...
    const uint32_t j = groupEntry + static_cast<uint32_t>(x) * (drawsPerColumn * lineEntries);
    // Each run's cells by their offsets from its first cell, the sums of its first steps:
    // cell c + 2 of line k (rightward; leftward at k + G) at offsets[c][k], there when bit
    // 2 G c + k (+ G) of cells is set. The leftward offsets count from the column (one more),
    // so that either side's cell lies offset columns from it.
    alignas(16) int32_t offsets[jitterLaneCells + 1][2 * G];
    alignas(16) int32_t columns[jitterLaneCells][2 * G];  // their columns
    const __m128i column = _mm_set1_epi32(x);
    uint64_t cells = 0;
    const unsigned inGroup = (2u << last) - (1u << first);
    for (int side = 0; side < 2; ++side) {
        const uint32_t entry = j + (side ? drawsLeftward * lineEntries : 0);
        const __m128i end = _mm_set1_epi32(side ? left + 2 : right + 1);
        __m128i sum[H];
        for (int h = 0; h < H; ++h) sum[h] = _mm_set1_epi32(side);
        for (int c = 0; c <= jitterLaneCells; ++c) {
            __m128i step[H], there[H];
            LaneSteps<S>(walk.lanes, entry + static_cast<uint32_t>(c) * lineEntries, step);
            for (int h = 0; h < H; ++h) {
                sum[h] = _mm_add_epi32(sum[h], step[h]);
                there[h] = _mm_cmplt_epi32(sum[h], end);
                _mm_store_si128(reinterpret_cast<__m128i*>(&offsets[c][side * G + 4 * h]), sum[h]);
                if (c < jitterLaneCells)
                    _mm_store_si128(reinterpret_cast<__m128i*>(&columns[c][side * G + 4 * h]),
                                    side ? _mm_sub_epi32(column, sum[h]) : _mm_add_epi32(column, sum[h]));
            }
            cells |= static_cast<uint64_t>(LaneBits(there) & inGroup) << (2 * G * c + side * G);
        }
    }
    // Each line's scale m g[a] and its first cells' factors, column - 1 and column side by side.
    alignas(16) double scales[G];
    alignas(16) float pairs[2 * G];
    {
        const __m128d m = _mm_set1_pd(splat.m), next = _mm_set1_pd(centre[1]);
        for (int q = 0; q < G / 2; ++q) {
            const double* g = centre + lineOffset + 2 * S * q;
            const __m128d terms =
                S == 1 ? _mm_loadu_pd(g) : _mm_unpacklo_pd(_mm_loadu_pd(g), _mm_loadu_pd(g + 2));
            const __m128d scale = _mm_mul_pd(m, terms);
            _mm_store_pd(scales + 2 * q, scale);
            _mm_store_ps(pairs + 4 * q, _mm_unpacklo_ps(_mm_cvtpd_ps(_mm_mul_pd(scale, next)),
                                                        _mm_cvtpd_ps(scale)));
        }
    }
    __m128 values[colours];
    for (int p = 0; p < colours; ++p) values[p] = _mm_set1_ps(splat.value[p]);
    for (int k = first; k <= last; ++k) {
        // (The 64-bit loads and stores of the vector types may alias the floats.)
        const __m128 pair =
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs + 2 * k)));
        for (int p = 0; p <= colours; ++p) {
            __m128i* at = reinterpret_cast<__m128i*>(lines.plane[p][k] + x - 1);
            const __m128 sum = _mm_add_ps(_mm_castsi128_ps(_mm_loadl_epi64(at)),
                                          p < colours ? _mm_mul_ps(values[p], pair) : pair);
            _mm_storel_epi64(at, _mm_castps_si128(sum));
        }
    }
    uint32_t draws = 2 * static_cast<uint32_t>(last - first + 1);
    // The cells found in lanes, and the runs that go on beyond them.
    constexpr int laneBits = 2 * G * jitterLaneCells;
    const uint64_t beyond = cells >> laneBits;
    for (uint64_t t = cells & ((uint64_t{1} << laneBits) - 1); t; t &= t - 1, ++draws) {
        const int b = std::countr_zero(t);
        const int k = b % G;
        const int offset = (&offsets[0][0])[b];
        const __m128 factor = _mm_cvtsd_ss(
            _mm_setzero_ps(), _mm_mul_sd(_mm_load_sd(scales + k), _mm_load_sd(centre + offset)));
        JitterDeposit(lines, k, values, (&columns[0][0])[b], factor);
    }
    if (beyond) [[unlikely]] {
        const double* gauss = centre - x;  // by frame column
        for (uint64_t t = beyond; t; t &= t - 1) {
            const int b = std::countr_zero(t);
            const int k = b % G;
            const uint32_t d = lines.draw[k] + drawsPerColumn * static_cast<uint32_t>(x) +
                               (b < G ? 0 : drawsLeftward) + jitterLaneCells + 1;
            const int offset = offsets[jitterLaneCells][b];
            if (b < G)
                draws += JitterOnward<+1>(lines, k, values, gauss, scales[k], walk.steps, x, right,
                                          offset, d);
            else
                draws += JitterOnward<-1>(lines, k, values, gauss, scales[k], walk.steps, x - 1,
                                          left, offset - 1, d);
        }
    }
    return draws;
}

template <bool perChannel, int S>
void SpreadJitteredSplats(const SplatTarget& target, int row, const BatchSplat* splats, int count,
                          int nMax, bool topDown, const Window& window,
                          const BatchDeposit<perChannel>& deposit, SplatScratch& scratch) {
    constexpr int colours = perChannel ? 1 : 4;
    const JitterWalk& walk = JitterSteps(*scratch.jitterWalk, target.sampleJitter);
    // The lines row + S * k within the window and the reach.
    const int top = row - nMax > window.top ? row - nMax : window.top;
    const int bottom = row + nMax < window.bottom ? row + nMax : window.bottom;
    const int first = top <= row ? row - (row - top) / S * S : row + (top - row + S - 1) / S * S;
    const int last = bottom >= row ? row + (bottom - row) / S * S : row - (row - bottom + S - 1) / S * S;
    if (first > last) return;
    const uint32_t rowDraw = target.jitterBase + drawsPerRow * static_cast<uint32_t>(row);
    const AccumPlanes& planes = *target.planes;
    float** const accum[4] = {planes.accumR, planes.accumG, planes.accumB, planes.accumA};
    float** const weight[4] = {planes.weightR, planes.weightG, planes.weightB, planes.weightA};
    constexpr int group = jitterGroupLines;
    // The group's lines, by channel with the per-channel splat.
    JitterLines<colours> lines[perChannel ? 4 : 1];
    const int groups = ((last - first) / S) / group + 1;
    auto groupAt = [&](int g) { return first + (topDown ? g : groups - 1 - g) * group * S; };
    uint32_t draws = 0;
    for (int g = 0; g < groups; ++g) {
        const int groupFirst = groupAt(g);
        const int groupLast = groupFirst + (group - 1) * S < last ? groupFirst + (group - 1) * S : last;
        for (int y = groupFirst, k = 0; y <= groupLast; y += S, ++k)
            for (int c = 0; c < (perChannel ? 4 : 1); ++c) {
                JitterLines<colours>& set = lines[c];
                if constexpr (perChannel) {
                    set.plane[0][k] = accum[c][y];
                    set.plane[1][k] = weight[c][y];
                } else {
                    for (int p = 0; p < 4; ++p) set.plane[p][k] = accum[p][y];
                    set.plane[4][k] = weight[0][y];
                }
                set.draw[k] = rowDraw + drawsPerLine * static_cast<uint32_t>(y);
                set.a[k] = y < row ? row - y : y - row;
            }
        const uint32_t groupEntry = lines[0].draw[0] * lineEntries;
        for (int i = 0; i < count; ++i) {
            const BatchSplat& sp = splats[i];
            if (sp.n < 0) continue;
            const int x = sp.column;
            if (row + sp.n < groupFirst || row - sp.n > groupLast) continue;
            // The group's lines within the splat's reach.
            const int from = groupFirst >= row - sp.n ? 0 : (row - sp.n - groupFirst + S - 1) / S;
            const int to = ((groupLast <= row + sp.n ? groupLast : row + sp.n) - groupFirst) / S;
            if (sp.n == 0 || x == 0) [[unlikely]] {
                // The centre alone, or no leftward run: line by line as any window has them.
                for (int k = from; k <= to; ++k) {
                    const int y = groupFirst + k * S;
                    const BatchLine<perChannel> cells = deposit.Line(y);
                    double scale;
                    if (!LineFactor(sp, lines[0].a[k], window.left, window.right, cells, scale)) continue;
                    const double* g = sp.gauss - x;
                    const int columnEnd = x + sp.n < target.width - 1 ? x + sp.n : target.width - 1;
                    draws += JitterRun<+1>(
                        target.sampleJitter, lines[0].draw[k] + drawsPerColumn * static_cast<uint32_t>(x),
                        x, columnEnd, window.left, window.right, true,
                        [&](int c) { cells.Add(sp, c, static_cast<float>(scale * g[c])); });
                }
                continue;
            }
            draws += JitterWalkSplat<colours, S>(lines[perChannel ? sp.channel : 0], from, to, sp,
                                                 target.width, walk, groupFirst - row, groupEntry);
        }
    }
    scratch.jitterDraws += draws;
}

// Visits the lines the batch's splats reach on line row, the widest reaching nMax lines: below
// the row row, row + advance, ...; above row - s, row - s - advance, ... (s the line step,
// advance s times the grid step; jittered mode takes every line of its field).
template <bool perChannel>
void SpreadBatch(const SplatTarget& target, const SplatParams& params, int row,
                 const BatchSplat* splats, int count, int nMax, bool topDown,
                 const Window& window, SplatScratch& scratch) {
    if (!params.speedMode && GridStep(params) == 1) {
        SpreadLines<perChannel>(target, row, splats, count, nMax, topDown, window, scratch);
        return;
    }
    const BatchDeposit<perChannel> deposit{target, window.left, window.right};
    if (params.speedMode && window.left == 0 && window.right == target.width - 1 &&
        window.parity < 0 && !target.locking.enter && !target.locking.leave) {
        if (target.fieldRendering)
            SpreadJitteredSplats<perChannel, 2>(target, row, splats, count, nMax, topDown, window,
                                                deposit, scratch);
        else
            SpreadJitteredSplats<perChannel, 1>(target, row, splats, count, nMax, topDown, window,
                                                deposit, scratch);
        return;
    }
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
        if (!window.Holds(y)) return;
        DepositLine(target, params, splats, count, row, y, y < row ? row - y : y - row, deposit,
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

int ReachBound(const SplatTarget& target, const SplatParams& params, bool perChannel) {
    const int frameBound = std::min(target.width / 2 - 1, target.height / 2 - 1);
    if (frameBound < 1 || (!perChannel && params.disableDefocus && params.useTint)) return 0;
    // Every width is capped at maxObjectDefocus * 0.4 (times width / 320) before an environment
    // pixel's is widened; the reach grows with the width. A cap or a widening that is no finite
    // number bounds nothing: then only the frame does.
    const double cap = static_cast<double>(params.maxObjectDefocus) * capScale;
    const float widening = std::fabs(params.maxEnvironmentDefocus * environmentScale);
    if (!(cap >= 0.0) || !std::isfinite(cap) || !std::isfinite(widening)) return frameBound;
    SplatParams atTheCap = params;  // a width the cap holds whatever the depths
    atTheCap.apertureSize = INFINITY;
    const float objectWidth = BlurWidth(-1.0f, 2.0f, atTheCap, target.width);
    const float widest = std::max(objectWidth, objectWidth * widening);
    if (!std::isfinite(widest)) return frameBound;
    // One more than the reach of the widest width: the widening's products round in another
    // order than here. A width so wide that its spread rounds to 0 has no reach, while a
    // narrower one may still reach the whole frame: then only the frame bounds it.
    float h;
    const int n = Reach(widest, target.logCutoff, h);
    if (n == 0 && widest > 0.0f) return frameBound;
    return n + 1 < frameBound ? n + 1 : frameBound;
}

// The batch's pixels within reach of the target's window, in chunks of at most splatBatchPixels
// in row order: chunk(window, first, count, pool) sets up and spreads pixels first ... first +
// count - 1, their Gaussian rows taken from pool.
template <typename Chunk>
void ForEachChunk(const SplatTarget& target, const SplatBatch& batch, SplatScratch& scratch,
                  Chunk&& chunk) {
    const Window window(target, batch);
    if (window.top > window.bottom || window.left > window.right) return;
    for (int first = 0; first < batch.count; first += splatBatchPixels) {
        const int count =
            batch.count - first < splatBatchPixels ? batch.count - first : splatBatchPixels;
        chunk(window, first, count, scratch.batchGauss + batchGaussMargin);
    }
}

void SplatPixels(const SplatTarget& target, const SplatParams& params,
                 const SplatBatch& batch, SplatScratch& scratch) {
    const bool centreOnly = params.disableDefocus && params.useTint;
    ForEachChunk(target, batch, scratch, [&](const Window& window, int first, int count, double* pool) {
        float widths[splatBatchPixels], spreads[splatBatchPixels];
        int32_t reaches[splatBatchPixels];
        SplatWidths(target, params, batch.depth + first, batch.focalDepth + first, count, -1,
                    widths, spreads, reaches);
        detail::PendingGauss pending[splatBatchPixels];
        int pendingCount = 0;
        int nMax = 0;
        for (int i = 0; i < count; ++i) {
            const int p = first + i;
            const float z = batch.depth[p];
            const bool environment = z == target.environmentZ;
            const float r = widths[i];
            float red = batch.red[p], green = batch.green[p], blue = batch.blue[p];
            if (params.useTint) Tint(target, params, r, environment, red, green, blue);
            const float h = centreOnly ? 0.0f : spreads[i];
            const int n = centreOnly ? 0 : reaches[i];
            BatchSplat& s = scratch.batchSplats[i];
            SetUpSplat(s, batch.firstColumn + p, batch.row, n, h, DepositFactor(z), window,
                       i > 0 ? &scratch.batchSplats[i - 1] : nullptr, pool, pending, pendingCount);
            s.channel = 0;
            s.value[0] = red;
            s.value[1] = green;
            s.value[2] = blue;
            s.value[3] = batch.alpha[p];
            if (s.n > nMax) nMax = s.n;
        }
        GaussRows(pending, pendingCount);
        if (target.normalise)
            for (int i = 0; i < count; ++i) Normalise(target, scratch.batchSplats[i]);
        SpreadBatch<false>(target, params, batch.row, scratch.batchSplats, count, nMax,
                           TopDown(batch, first), window, scratch);
    });
}

void SplatChannels(const SplatTarget& target, const SplatParams& params,
                   const SplatBatch& batch, SplatScratch& scratch) {
    const float* values[4] = {batch.red, batch.green, batch.blue, batch.alpha};
    ForEachChunk(target, batch, scratch, [&](const Window& window, int first, int count, double* pool) {
        float widths[splatBatchPixels], spreads[splatBatchPixels];
        int32_t reaches[splatBatchPixels];
        detail::PendingGauss pending[4 * splatBatchPixels];
        int pendingCount = 0;
        int nMax = 0;
        // Channel by channel, pixel order within each: every plane still sees pixel order.
        for (int channel = 0; channel < 4; ++channel) {
            SplatWidths(target, params, batch.depth + first, batch.focalDepth + first, count,
                        channel, widths, spreads, reaches);
            for (int i = 0; i < count; ++i) {
                const int p = first + i;
                BatchSplat& s = scratch.batchSplats[channel * count + i];
                SetUpSplat(s, batch.firstColumn + p, batch.row, reaches[i], spreads[i],
                           DepositFactor(batch.depth[p]), window, i > 0 ? &s - 1 : nullptr, pool,
                           pending, pendingCount);
                s.channel = channel;
                s.value[0] = values[channel][p];
                if (s.n > nMax) nMax = s.n;
            }
        }
        GaussRows(pending, pendingCount);
        if (target.normalise)
            for (int i = 0; i < 4 * count; ++i) Normalise(target, scratch.batchSplats[i]);
        SpreadBatch<true>(target, params, batch.row, scratch.batchSplats, 4 * count, nMax,
                          TopDown(batch, first), window, scratch);
    });
}

}  // namespace glimmerlens
