// The per-pixel kernels: one pixel (SplatPixel) or one channel of it (SplatChannel) spread as a
// Gaussian over its square, quadrant by quadrant, under one line lock at a time. They are the
// plain statement of a splat: the row batches of splat_batch.cpp, which the render uses, are
// held to them bit for bit by the tests, and the benchmarks set the two side by side.
#pragma once

#include "kernels/splat.h"

namespace glimmerlens {

// Common to both kernels: (column, row) lies in the frame; target's size, planes and logCutoff
// are set; sampleJitter and jitterCursor are needed only with params.speedMode; scratch was
// built by AllocateSplatScratch for at least this frame size. Every deposit into a line is made
// between locking.enter and locking.leave of that line, one line at a time. The kernels
// allocate nothing; planes only grow.

// Scatters one pixel's four channels (tinted first when params.useTint) into accumR/G/B/A
// and weightR.
void SplatPixel(const SplatTarget& target, const SplatParams& params, int column, int row,
                float red, float green, float blue, float alpha, float z, float focalDepth,
                SplatScratch& scratch);

// Scatters one channel's value (channel 0 ... 3, which picks the plane offset of the width)
// into colourPlane and weightPlane. No tint, and disableDefocus is not consulted.
void SplatChannel(const SplatTarget& target, const SplatParams& params, int column, int row,
                  float** colourPlane, float** weightPlane, float value, float z, int channel,
                  float focalDepth, SplatScratch& scratch);

}  // namespace glimmerlens
