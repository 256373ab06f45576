// The deposit runs in two forms: a vector loop cloned for the wider vector units and picked
// for the processor at load time, and a plain scalar loop kept as the reference. Compiled
// without -fnon-call-exceptions and with fused multiply-add contraction off (kernels/
// CMakeLists.txt), so both forms round every product and sum the same way.
#include "kernels/deposit_run.h"

#include <atomic>

#include "kernels/splat.h"

namespace glimmerlens {
namespace {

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
// The vector form works on tiles of sixteen cells: load the five (or two) planes' cells, add
// every run that reaches the tile in order (lanes outside a run add nothing), store. A tile
// holds its planes in registers across all runs, and sixteen lanes give each plane two
// independent sums per run on eight-lane units. The last, partial tile of a line goes through
// a copy, so that no cell beyond the line's end is touched.

constexpr int tileCells = 16;
typedef float Floats8 __attribute__((vector_size(32)));
typedef float Floats4 __attribute__((vector_size(16)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef int Ints8 __attribute__((vector_size(32)));

// Sixteen lanes as two halves of eight: the widest vectors every clone handles well.
struct Floats16 {
    Floats8 low, high;
};

// Helpers pass vectors by reference only: a vector argument or result would tie the default
// clone's calling convention to the vector unit.
#define GLM_LANES inline __attribute__((always_inline))

GLM_LANES void Load(Floats16& v, const float* p) {
    __builtin_memcpy(&v.low, p, sizeof v.low);
    __builtin_memcpy(&v.high, p + 8, sizeof v.high);
}

GLM_LANES void Store(float* p, const Floats16& v) {
    __builtin_memcpy(p, &v.low, sizeof v.low);
    __builtin_memcpy(p + 8, &v.high, sizeof v.high);
}

// v += value * f, lane by lane.
GLM_LANES void AddScaled(Floats16& v, float value, const Floats16& f) {
    v.low += value * f.low;
    v.high += value * f.high;
}

GLM_LANES void Add(Floats16& v, const Floats16& f) {
    v.low += f.low;
    v.high += f.high;
}

// Whether the run reaches the tile of columns c ... c + 15.
GLM_LANES bool Reaches(const LineRun& run, int c) {
    return c <= run.last && c + (tileCells - 1) >= run.first;
}

// Eight factors from eight Gaussian terms.
GLM_LANES void Factors8(Floats8& f, const double* gauss, double scale) {
    Doubles4 low, high;
    __builtin_memcpy(&low, gauss, sizeof low);
    __builtin_memcpy(&high, gauss + 4, sizeof high);
    const Floats4 f0 = __builtin_convertvector(low * scale, Floats4);
    const Floats4 f1 = __builtin_convertvector(high * scale, Floats4);
    f = __builtin_shufflevector(f0, f1, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Sixteen lanes' masks: all bits set in the lanes of columns first ... last.
struct Inside16 {
    Ints8 low, high;
};

GLM_LANES void Inside8(Ints8& inside, int c, int first, int last) {
    const Ints8 column = Ints8{0, 1, 2, 3, 4, 5, 6, 7} + c;
    inside = (column >= first) & (column <= last);
}

// The run's factors for columns c ... c + 15; true when the run covers only part of the tile,
// and then inside says which lanes it covers and the other lanes' factors are 0.
GLM_LANES bool Factors(Floats16& f, Inside16& inside, const LineRun& run, int c) {
    const double* gauss = run.gauss + (c - run.column);
    Factors8(f.low, gauss, run.scale);
    Factors8(f.high, gauss + 8, run.scale);
    if (c >= run.first && c + (tileCells - 1) <= run.last) return false;
    Inside8(inside.low, c, run.first, run.last);
    Inside8(inside.high, c + 8, run.first, run.last);
    f.low = inside.low ? f.low : Floats8{};
    f.high = inside.high ? f.high : Floats8{};
    return true;
}

// v += value * f in the lanes inside only: a value that is no finite number must not reach the
// cells beside its run (it would, as value * 0).
GLM_LANES void AddScaledInside(Floats16& v, float value, const Floats16& f, const Inside16& inside) {
    const Floats8 low = value * f.low, high = value * f.high;
    v.low += inside.low ? low : Floats8{};
    v.high += inside.high ? high : Floats8{};
}

GLM_LANES float Factor(const LineRun& run, int c) {
    return static_cast<float>(run.scale * run.gauss[c - run.column]);
}

// The tile of columns c ... c + 15, its cells at r, g, b, a, w.
GLM_LANES void PixelTile(float* r, float* g, float* b, float* a, float* w, const LineRun* runs,
                         int count, int c) {
    Floats16 red, green, blue, alpha, weight, f;
    Inside16 inside;
    Load(red, r);
    Load(green, g);
    Load(blue, b);
    Load(alpha, a);
    Load(weight, w);
    for (int k = 0; k < count; ++k) {
        const LineRun& run = runs[k];
        if (!Reaches(run, c)) continue;
        if (Factors(f, inside, run, c)) {
            AddScaledInside(red, run.value[0], f, inside);
            AddScaledInside(green, run.value[1], f, inside);
            AddScaledInside(blue, run.value[2], f, inside);
            AddScaledInside(alpha, run.value[3], f, inside);
        } else {
            AddScaled(red, run.value[0], f);
            AddScaled(green, run.value[1], f);
            AddScaled(blue, run.value[2], f);
            AddScaled(alpha, run.value[3], f);
        }
        Add(weight, f);
    }
    Store(r, red);
    Store(g, green);
    Store(b, blue);
    Store(a, alpha);
    Store(w, weight);
}

GLM_LANES void ChannelTile(float* v, float* w, const LineRun* runs, int count, int c) {
    Floats16 value, weight, f;
    Inside16 inside;
    Load(value, v);
    Load(weight, w);
    for (int k = 0; k < count; ++k) {
        const LineRun& run = runs[k];
        if (!Reaches(run, c)) continue;
        if (Factors(f, inside, run, c))
            AddScaledInside(value, run.value[0], f, inside);
        else
            AddScaled(value, run.value[0], f);
        Add(weight, f);
    }
    Store(v, value);
    Store(w, weight);
}

GLM_VECTOR_CLONES
void PixelLineRunsVector(float* __restrict accumR, float* __restrict accumG,
                         float* __restrict accumB, float* __restrict accumA,
                         float* __restrict weight, const LineRun* __restrict runs, int count,
                         int begin, int end) {
    int c = begin;
    for (; c + (tileCells - 1) <= end; c += tileCells)
        PixelTile(accumR + c, accumG + c, accumB + c, accumA + c, weight + c, runs, count, c);
    if (c > end) return;
    const int rest = end - c + 1;
    float tile[5][tileCells] = {};
    float* planes[5] = {accumR + c, accumG + c, accumB + c, accumA + c, weight + c};
    for (int p = 0; p < 5; ++p) __builtin_memcpy(tile[p], planes[p], rest * sizeof(float));
    PixelTile(tile[0], tile[1], tile[2], tile[3], tile[4], runs, count, c);
    for (int p = 0; p < 5; ++p) __builtin_memcpy(planes[p], tile[p], rest * sizeof(float));
}

GLM_VECTOR_CLONES
void ChannelLineRunsVector(float* __restrict colour, float* __restrict weight,
                           const LineRun* __restrict runs, int count, int begin, int end) {
    int c = begin;
    for (; c + (tileCells - 1) <= end; c += tileCells)
        ChannelTile(colour + c, weight + c, runs, count, c);
    if (c > end) return;
    const int rest = end - c + 1;
    float tile[2][tileCells] = {};
    __builtin_memcpy(tile[0], colour + c, rest * sizeof(float));
    __builtin_memcpy(tile[1], weight + c, rest * sizeof(float));
    ChannelTile(tile[0], tile[1], runs, count, c);
    __builtin_memcpy(colour + c, tile[0], rest * sizeof(float));
    __builtin_memcpy(weight + c, tile[1], rest * sizeof(float));
}

GLM_SCALAR_ONLY
void PixelLineRunsScalar(float* accumR, float* accumG, float* accumB, float* accumA,
                         float* weight, const LineRun* runs, int count, int, int) {
    for (int k = 0; k < count; ++k) {
        const LineRun& run = runs[k];
        for (int c = run.first; c <= run.last; ++c) {
            const float f = Factor(run, c);
            accumR[c] += run.value[0] * f;
            accumG[c] += run.value[1] * f;
            accumB[c] += run.value[2] * f;
            accumA[c] += run.value[3] * f;
            weight[c] += f;
        }
    }
}

GLM_SCALAR_ONLY
void ChannelLineRunsScalar(float* colour, float* weight, const LineRun* runs, int count, int,
                           int) {
    for (int k = 0; k < count; ++k) {
        const LineRun& run = runs[k];
        for (int c = run.first; c <= run.last; ++c) {
            const float f = Factor(run, c);
            colour[c] += run.value[0] * f;
            weight[c] += f;
        }
    }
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

FactorLineFill CurrentFactorLineFill() {
    return CurrentDepositPath() == DepositPath::Vector ? &FactorLineVector : &FactorLineScalar;
}

}  // namespace detail
}  // namespace glimmerlens
