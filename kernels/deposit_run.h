// The deposit runs: the inner loops of the splat kernels, each over one contiguous stretch of
// one frame line, and the fill of a line of the splat's factor table. Private to kernels/.
//
// Every cell i of a run gets, in this order, plane += value * factors[i] for each colour plane
// and weight += factors[i], each product and sum rounded to single precision (no fused
// multiply-add), so the vector and the scalar loops give the same sums bit for bit. The caller
// holds the line's lock; a run takes none and allocates nothing. The planes, the factors and
// each other must not overlap.
#pragma once

namespace glimmerlens::detail {

// The loops of the current deposit path (SetDepositPath), looked up once per splat so that a
// line costs one call.

// The combined splat: four colour planes and one weight plane.
using PixelRun = void (*)(float* accumR, float* accumG, float* accumB, float* accumA, float* weight,
                          const float* factors, int count, float red, float green, float blue,
                          float alpha);
PixelRun CurrentPixelRun();

// The per-channel splat: one colour plane and its weight plane.
using ChannelRun = void (*)(float* colour, float* weight, const float* factors, int count,
                            float value);
ChannelRun CurrentChannelRun();

// One splat's run over one line, for the line-at-once loops below: cells first ... last, the
// factor of column c (float)(scale * gauss[c - column]); gauss may be read (and its values
// ignored) for columns first - 15 ... last + 15. value[0 ... 3]: the combined splat's red, green,
// blue and alpha; the per-channel splat's value is value[0].
struct LineRun {
    const double* gauss;
    double scale;
    int column;
    int first, last;
    float value[4];
};

// Every run of runs[0 ... count - 1] into one line, the runs in order, all within columns
// begin ... end: the same sums as the runs' PixelGaussRun / ChannelGaussRun one after another,
// bit for bit. The vector form adds all runs into a tile of the line in registers before
// storing it, so that a cell is loaded and stored once for all of them (the runs' deposits
// still go into it in order, onto the value it had).
using PixelLineRuns = void (*)(float* accumR, float* accumG, float* accumB, float* accumA,
                               float* weight, const LineRun* runs, int count, int begin, int end);
PixelLineRuns CurrentPixelLineRuns();

using ChannelLineRuns = void (*)(float* colour, float* weight, const LineRun* runs, int count,
                                 int begin, int end);
ChannelLineRuns CurrentChannelLineRuns();

// One line of the Gaussian table: line[i] = (float)(scale * gauss[i]) for i < count, the
// product in double precision.
using FactorLineFill = void (*)(float* line, const double* gauss, double scale, int count);
FactorLineFill CurrentFactorLineFill();

}  // namespace glimmerlens::detail
