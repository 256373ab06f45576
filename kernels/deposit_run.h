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

// One line of the Gaussian table: line[i] = (float)(scale * gauss[i]) for i < count, the
// product in double precision.
using FactorLineFill = void (*)(float* line, const double* gauss, double scale, int count);
FactorLineFill CurrentFactorLineFill();

}  // namespace glimmerlens::detail
