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
// factor of column c (float)(scale * gauss[c - column]). value[0 ... 3]: the combined splat's
// red, green, blue and alpha; the per-channel splat's value is value[0]. factors (the vector
// loops'): those factors formed once, indexed by frame column, and 0 for the columns within
// factorPad beyond the splat's square, so that a tile that holds only part of the run needs
// no mask. n and m: the splat's reach and factor, for the caller.
struct LineRun {
    const float* factors;
    const double* gauss;
    double scale;
    int column;
    int first, last;
    float value[4];
    int n;
    float m;
};

// Zero factors kept on each side of a splat's factor line: at least a tile less one cell.
constexpr int factorPad = 16;

// One splat's factors on one line, for LineRun::factors: line[b] = (float)(scale * gauss[b])
// for -n <= b <= n (the product in double precision, line and gauss centred, gauss[-b] =
// gauss[b]), 0 for n < |b| <= n + factorPad. gauss is read for 0 ... n + 7. Null when the
// current path's line loops do not read the factors (the scalar ones form each from gauss and
// scale).
using RunFactorFill = void (*)(float* line, const double* gauss, double scale, int n);
RunFactorFill CurrentRunFactorFill();

// The cells of one frame line the line loops add into: planes[0 ... colours - 1] the colour
// planes, planes[colours] the weight plane.
struct LineCells {
    float* planes[5];
};

// Every run of runs[0 ... count - 1] (count <= splatBatchPixels) into one line (mirror null) or
// into two lines at once (line and mirror: the lines a lines above and below the splats' row, whose
// factors are the same), the runs in order, all within columns begin ... end; limit (>= end) is the
// last column the loop may load and store again unchanged, within the caller's window. The same
// sums as each run's cells one after another (cell += value * factor for each colour plane, weight
// += factor), bit for bit, line by line. finite: every run's values are finite numbers, so that a
// factor of 0 adds nothing (false: the lanes outside each run are masked, so that a value that is
// no number stays in its run). The vector form adds all runs into a tile of the line in registers
// before storing it, so that a cell is loaded and stored once for all of them (the runs' deposits
// still go into it in order, onto the value it had); it reads the runs' factors, the scalar form
// forms each factor from gauss and scale and fills the lines one after the other.
using PixelLineRuns = void (*)(const LineCells& line, const LineCells* mirror,
                               const LineRun* runs, int count, int begin, int end, int limit,
                               bool finite);
PixelLineRuns CurrentPixelLineRuns();

using ChannelLineRuns = void (*)(const LineCells& line, const LineCells* mirror,
                                 const LineRun* runs, int count, int begin, int end, int limit,
                                 bool finite);
ChannelLineRuns CurrentChannelLineRuns();

// One line of the Gaussian table: line[i] = (float)(scale * gauss[i]) for i < count, the
// product in double precision.
using FactorLineFill = void (*)(float* line, const double* gauss, double scale, int count);
FactorLineFill CurrentFactorLineFill();

}  // namespace glimmerlens::detail
