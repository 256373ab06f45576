// The deposit runs in two forms: a vector loop cloned for the wider vector units and picked
// for the processor at load time, and a plain scalar loop kept as the reference. Compiled
// without -fnon-call-exceptions and with fused multiply-add contraction off (kernels/
// CMakeLists.txt), so both forms round every product and sum the same way.
#include "kernels/deposit_run.h"

#include <atomic>

#include "kernels/splat.h"

namespace glimmerlens {
namespace {

using detail::factorPad;
using detail::LineCells;
using detail::LineRun;

std::atomic<DepositPath> depositPath{DepositPath::Vector};

// ThreadSanitizer instruments the clones' load-time resolver too, and the resolver runs before
// the sanitizer's runtime is up: under it only the default clone is built.
#if defined(__SANITIZE_THREAD__)
#define GLM_VECTOR_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GLM_VECTOR_CLONES
#endif
#endif
#ifndef GLM_VECTOR_CLONES
#define GLM_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
#define GLM_SCALAR_ONLY __attribute__((noinline, optimize("no-tree-vectorize")))

// The loops of a cell-by-cell run, written once; each is instantiated twice below, as the vector
// clones and as the plain loop the compiler may not vectorise.
#define GLM_BODY inline __attribute__((always_inline))

GLM_BODY void PixelRunBody(float* __restrict accumR, float* __restrict accumG,
                           float* __restrict accumB, float* __restrict accumA,
                           float* __restrict weight, const float* __restrict factors, int count,
                           float red, float green, float blue, float alpha) {
    for (int i = 0; i < count; ++i) {
        const float f = factors[i];
        accumR[i] += red * f;
        accumG[i] += green * f;
        accumB[i] += blue * f;
        accumA[i] += alpha * f;
        weight[i] += f;
    }
}

GLM_BODY void ChannelRunBody(float* __restrict colour, float* __restrict weight,
                             const float* __restrict factors, int count, float value) {
    for (int i = 0; i < count; ++i) {
        const float f = factors[i];
        colour[i] += value * f;
        weight[i] += f;
    }
}

GLM_BODY void FactorLineBody(float* __restrict line, const double* __restrict gauss, double scale,
                             int count) {
    for (int i = 0; i < count; ++i) line[i] = static_cast<float>(scale * gauss[i]);
}

// Each loop in both forms: Name##Vector (cloned for the vector units) and Name##Scalar.
#define GLM_BOTH_FORMS(Name, Body, Params, Args)     \
    GLM_VECTOR_CLONES void Name##Vector Params { Body Args; } \
    GLM_SCALAR_ONLY void Name##Scalar Params { Body Args; }

GLM_BOTH_FORMS(PixelRun, PixelRunBody,
               (float* accumR, float* accumG, float* accumB, float* accumA, float* weight,
                const float* factors, int count, float red, float green, float blue, float alpha),
               (accumR, accumG, accumB, accumA, weight, factors, count, red, green, blue, alpha))
GLM_BOTH_FORMS(ChannelRun, ChannelRunBody,
               (float* colour, float* weight, const float* factors, int count, float value),
               (colour, weight, factors, count, value))
GLM_BOTH_FORMS(FactorLine, FactorLineBody,
               (float* line, const double* gauss, double scale, int count),
               (line, gauss, scale, count))

// ---- Whole lines of a row batch ----------------------------------------------------------
//
// The vector form works on tiles of a line: load the tile's cells of the five (or two) planes,
// add every run that reaches the tile in order, store. A tile holds its planes in registers
// across all runs: ten sums of eight lanes for the combined splat, a tile of sixteen cells on
// one line or of eight cells on each of two mirrored lines (which share each product value *
// factor), so that AVX2's sixteen registers hold the sums, the factors and a product. Each
// run's factors are read from its factor line, zero beyond the splat's square: lanes outside a
// run add value * 0, which leaves a finite sum as it is (the planes never hold -0); a line
// with a value that is no finite number masks them instead. A last, partial tile that would
// reach past the caller's window goes through a copy.

typedef float Floats8 __attribute__((vector_size(32)));
typedef float Floats4 __attribute__((vector_size(16)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef int Ints8 __attribute__((vector_size(32)));

// Helpers pass vectors by reference only: a vector argument or result would tie the default
// clone's calling convention to the vector unit.
#define GLM_LANES inline __attribute__((always_inline))

// Eight factors from eight Gaussian terms.
GLM_LANES void Factors8(Floats8& f, const double* gauss, double scale) {
    Doubles4 low, high;
    __builtin_memcpy(&low, gauss, sizeof low);
    __builtin_memcpy(&high, gauss + 4, sizeof high);
    const Floats4 f0 = __builtin_convertvector(low * scale, Floats4);
    const Floats4 f1 = __builtin_convertvector(high * scale, Floats4);
    f = __builtin_shufflevector(f0, f1, 0, 1, 2, 3, 4, 5, 6, 7);
}

GLM_LANES float Factor(const LineRun& run, int c) {
    return static_cast<float>(run.scale * run.gauss[c - run.column]);
}

// A tile's sums loaded from its cells (Store false) or stored back into them.
template <bool Store, int Lines, int Colours, int Vectors>
GLM_LANES void MoveSums(Floats8 (&sum)[Lines][Colours + 1][Vectors],
                        float* const (&cells)[Lines][Colours + 1]) {
#pragma GCC unroll 16
    for (int l = 0; l < Lines; ++l)
#pragma GCC unroll 16
        for (int p = 0; p <= Colours; ++p)
#pragma GCC unroll 16
            for (int v = 0; v < Vectors; ++v) {
                if constexpr (Store)
                    __builtin_memcpy(cells[l][p] + 8 * v, &sum[l][p][v], sizeof(Floats8));
                else
                    __builtin_memcpy(&sum[l][p][v], cells[l][p] + 8 * v, sizeof(Floats8));
            }
}

// The tile of columns c ... c + 8 * Vectors - 1 of Lines lines, its cells at
// cells[line][plane] (Colours colour planes, then the weight plane).
template <int Lines, int Colours, int Vectors, bool Masked>
GLM_LANES void Tile(float* const (&cells)[Lines][Colours + 1], const LineRun* runs, int count,
                    int c) {
    constexpr int width = 8 * Vectors;
    Floats8 sum[Lines][Colours + 1][Vectors];
    MoveSums<false, Lines, Colours, Vectors>(sum, cells);
    for (int k = 0; k < count; ++k) {
        const LineRun& run = runs[k];
        if (c > run.last || c + (width - 1) < run.first) continue;
        Floats8 f[Vectors];
        Ints8 inside[Vectors];
#pragma GCC unroll 16
        for (int v = 0; v < Vectors; ++v) {
            __builtin_memcpy(&f[v], run.factors + c + 8 * v, sizeof(Floats8));
            if constexpr (Masked) {
                const Ints8 column = Ints8{0, 1, 2, 3, 4, 5, 6, 7} + (c + 8 * v);
                inside[v] = (column >= run.first) & (column <= run.last);
            }
        }
#pragma GCC unroll 16
        for (int p = 0; p < Colours; ++p)
#pragma GCC unroll 16
            for (int v = 0; v < Vectors; ++v) {
                Floats8 product = run.value[p] * f[v];
                if constexpr (Masked) product = inside[v] ? product : Floats8{};
#pragma GCC unroll 16
                for (int l = 0; l < Lines; ++l) sum[l][p][v] += product;
            }
#pragma GCC unroll 16
        for (int v = 0; v < Vectors; ++v)
#pragma GCC unroll 16
            for (int l = 0; l < Lines; ++l) sum[l][Colours][v] += f[v];
    }
    MoveSums<true, Lines, Colours, Vectors>(sum, cells);
}

// Which runs may reach the tiles from column c on, tile after tile: none before first (every
// run up to it ends before c) and none from end on (every run from there starts after the
// tile). Both only grow as c does, so a tile skips the runs wholly behind or ahead of it
// without testing each.
struct RunsAhead {
    int first = 0, end = 0;
    int lastBy[splatBatchPixels];       // lastBy[k]: the largest last of runs 0 ... k
    int firstFrom[splatBatchPixels + 1];  // firstFrom[k]: the smallest first of runs k ...

    RunsAhead(const LineRun* runs, int count) {
        int most = -1 << 30, least = 1 << 30;
        for (int k = 0; k < count; ++k) lastBy[k] = most = runs[k].last > most ? runs[k].last : most;
        firstFrom[count] = least;
        for (int k = count - 1; k >= 0; --k)
            firstFrom[k] = least = runs[k].first < least ? runs[k].first : least;
    }
    void Advance(int c, int width, int count) {
        while (first < count && lastBy[first] < c) ++first;
        if (end < first) end = first;
        while (end < count && firstFrom[end] <= c + width - 1) ++end;
    }
};

// The tiles of columns begin ... end of Lines lines: whole tiles in place while they end
// within limit, a last one that would not through a copy.
template <int Lines, int Colours, int Vectors, bool Masked>
GLM_LANES void LineTiles(const LineCells* const (&lines)[Lines], const LineRun* runs, int count,
                         int begin, int end, int limit) {
    constexpr int width = 8 * Vectors;
    float* at[Lines][Colours + 1];
    RunsAhead ahead(runs, count);
    int c = begin;
    for (; c <= end && c + (width - 1) <= limit; c += width) {
        for (int l = 0; l < Lines; ++l)
            for (int p = 0; p <= Colours; ++p) at[l][p] = lines[l]->planes[p] + c;
        ahead.Advance(c, width, count);
        Tile<Lines, Colours, Vectors, Masked>(at, runs + ahead.first, ahead.end - ahead.first, c);
    }
    if (c > end) return;
    const int rest = end - c + 1;
    float copy[Lines][Colours + 1][width] = {};
    for (int l = 0; l < Lines; ++l)
        for (int p = 0; p <= Colours; ++p) {
            __builtin_memcpy(copy[l][p], lines[l]->planes[p] + c, rest * sizeof(float));
            at[l][p] = copy[l][p];
        }
    ahead.Advance(c, width, count);
    Tile<Lines, Colours, Vectors, Masked>(at, runs + ahead.first, ahead.end - ahead.first, c);
    for (int l = 0; l < Lines; ++l)
        for (int p = 0; p <= Colours; ++p)
            __builtin_memcpy(lines[l]->planes[p] + c, copy[l][p], rest * sizeof(float));
}

// One line in tiles of SingleVectors * 8 cells, or two in tiles of PairVectors * 8.
template <int Colours, int SingleVectors, int PairVectors>
GLM_LANES void LineRunsBody(const LineCells& line, const LineCells* mirror, const LineRun* runs,
                            int count, int begin, int end, int limit, bool finite) {
    if (mirror) {
        const LineCells* const lines[2] = {&line, mirror};
        if (finite)
            LineTiles<2, Colours, PairVectors, false>(lines, runs, count, begin, end, limit);
        else
            LineTiles<2, Colours, PairVectors, true>(lines, runs, count, begin, end, limit);
    } else {
        const LineCells* const lines[1] = {&line};
        if (finite)
            LineTiles<1, Colours, SingleVectors, false>(lines, runs, count, begin, end, limit);
        else
            LineTiles<1, Colours, SingleVectors, true>(lines, runs, count, begin, end, limit);
    }
}

GLM_VECTOR_CLONES
void PixelLineRunsVector(const LineCells& line, const LineCells* mirror, const LineRun* runs,
                         int count, int begin, int end, int limit, bool finite) {
    LineRunsBody<4, 2, 1>(line, mirror, runs, count, begin, end, limit, finite);
}

GLM_VECTOR_CLONES
void ChannelLineRunsVector(const LineCells& line, const LineCells* mirror, const LineRun* runs,
                           int count, int begin, int end, int limit, bool finite) {
    LineRunsBody<1, 2, 2>(line, mirror, runs, count, begin, end, limit, finite);
}

// The factors of 0 ... n eight at a time, each group stored also mirrored at -b - 7 ... -b
// (gauss is symmetric, so these are the factors there, bit for bit); then the zeros on both
// sides over what the last group wrote beyond n.
GLM_VECTOR_CLONES
void RunFactorsVector(float* line, const double* gauss, double scale, int n) {
    for (int b = 0; b <= n; b += 8) {
        Floats8 f;
        Factors8(f, gauss + b, scale);
        const Floats8 mirrored = __builtin_shufflevector(f, f, 7, 6, 5, 4, 3, 2, 1, 0);
        __builtin_memcpy(line + b, &f, sizeof f);
        __builtin_memcpy(line - b - 7, &mirrored, sizeof mirrored);
    }
    const Floats8 zero{};
    for (int i = 0; i < factorPad; i += 8) {
        __builtin_memcpy(line - n - factorPad + i, &zero, sizeof zero);
        __builtin_memcpy(line + n + 1 + i, &zero, sizeof zero);
    }
}

template <int Colours>
GLM_LANES void LineRunsScalarBody(const LineCells& line, const LineRun* runs, int count) {
    for (int k = 0; k < count; ++k) {
        const LineRun& run = runs[k];
        for (int c = run.first; c <= run.last; ++c) {
            const float f = Factor(run, c);
            for (int p = 0; p < Colours; ++p) line.planes[p][c] += run.value[p] * f;
            line.planes[Colours][c] += f;
        }
    }
}

GLM_SCALAR_ONLY
void PixelLineRunsScalar(const LineCells& line, const LineCells* mirror, const LineRun* runs,
                         int count, int, int, int, bool) {
    LineRunsScalarBody<4>(line, runs, count);
    if (mirror) LineRunsScalarBody<4>(*mirror, runs, count);
}

GLM_SCALAR_ONLY
void ChannelLineRunsScalar(const LineCells& line, const LineCells* mirror, const LineRun* runs,
                           int count, int, int, int, bool) {
    LineRunsScalarBody<1>(line, runs, count);
    if (mirror) LineRunsScalarBody<1>(*mirror, runs, count);
}

}  // namespace

void SetDepositPath(DepositPath path) { depositPath.store(path, std::memory_order_relaxed); }

DepositPath CurrentDepositPath() { return depositPath.load(std::memory_order_relaxed); }

namespace detail {

PixelRun CurrentPixelRun() {
    return CurrentDepositPath() == DepositPath::Vector ? &PixelRunVector : &PixelRunScalar;
}

ChannelRun CurrentChannelRun() {
    return CurrentDepositPath() == DepositPath::Vector ? &ChannelRunVector : &ChannelRunScalar;
}

PixelLineRuns CurrentPixelLineRuns() {
    return CurrentDepositPath() == DepositPath::Vector ? &PixelLineRunsVector
                                                       : &PixelLineRunsScalar;
}

ChannelLineRuns CurrentChannelLineRuns() {
    return CurrentDepositPath() == DepositPath::Vector ? &ChannelLineRunsVector
                                                       : &ChannelLineRunsScalar;
}

RunFactorFill CurrentRunFactorFill() {
    return CurrentDepositPath() == DepositPath::Vector ? &RunFactorsVector : nullptr;
}

FactorLineFill CurrentFactorLineFill() {
    return CurrentDepositPath() == DepositPath::Vector ? &FactorLineVector : &FactorLineScalar;
}

}  // namespace detail
}  // namespace glimmerlens
