// The occlusion-aware de-focus: what it adds to the splat kernels.
//
// Two faults of the plain splat show on every frame with a sharp subject: a splat's weights are
// not normalised, so a pixel of width r carries about 1.36 r^2 times the weight of a sharp one,
// and nothing stops a blurred background pixel from depositing on the cell of a sharp object in
// front of it. The background so eats the subject from its own edges in.
//
// The mode mends both and keeps the rest of the splat:
//   - Normalised splats: every factor of a splat is divided by the sum of its Gaussian over the
//     cells its sampling pattern visits (expected sum, for the jittered pattern), so each pixel
//     deposits its 1 / z factor in total, whatever its width. The 1 / z weighting stays: where
//     splats overlap, near pixels still outweigh far ones, and a blurred foreground still
//     spreads over what lies behind it to the splat's full reach.
//   - Two fields: pixels behind the focus range (and the environment) splat into planes of
//     their own, the far field; all others (in front of the range, in it) into the usual
//     planes. A sharp cell that is not far (its own splat is centre-only) takes the usual planes
//     alone: the far field, which lies behind it, cannot cover it. Every other cell takes both
//     fields together, as the plain splat does.
// So a sharp pixel that no nearer blurred pixel reaches comes out as it went in, a near blurred
// object covers what is behind it partially (its deposits go into the usual planes, which every
// cell takes), and a blurred background shows no halo of the sharp object: the sharp object's
// pixels deposit only on their own cells.
#pragma once

#include <cstdint>

#include "kernels/splat.h"

namespace glimmerlens {

// Where a splat's sampling pattern goes: what the normalisation sums over.
struct OcclusionPattern {
    bool jittered = false;
    int gridStep = 1;  // the regular grid's step (speedMode clear), 1 ... 4
    int lineStep = 1;  // 2 for a field-rendered frame
    // Jittered: visits[b] is the chance that a line run visits the cell b columns past its
    // first one, for b < visitCount (JitterVisitChances); beyond, the last entry is taken.
    const double* visits = nullptr;
    int visitCount = 0;  // the entries of visits, lineWeights and columnWeights
    // Set by PrepareOcclusionPattern: how often, on average, a splat's pattern visits the cells d
    // lines (lineWeights[d]) and d columns (columnWeights[d]) from its pixel, both directions
    // together, for d < visitCount; beyond, the last entry is taken.
    const double* lineWeights = nullptr;
    const double* columnWeights = nullptr;
};

// Fills lineWeights and columnWeights (visitCount entries each) for the pattern and points the
// pattern at them. Once per render, so that each splat's sum is two short dot products.
void PrepareOcclusionPattern(OcclusionPattern& pattern, double* lineWeights, double* columnWeights);

// The chances that a jittered line run, stepping by the table's draws (each below 1 taken as 1,
// as the kernels take it), visits the cell b columns past its first, for b = 0 ... count - 1:
// visits[0] = 1, visits[b] = sum over steps k of P(k) visits[b - k].
void JitterVisitChances(const int32_t* sampleJitter, int tableSize, double* visits, int count);

// The sum, over the cells a splat of reach n >= 1 visits, of e^(h (a^2 + b^2)) (expected sum
// for the jittered pattern), from the splat's Gaussian row gauss[b] = e^(h b^2), b = -n ... n.
// The frame's edges are not taken into account: what falls outside the frame is lost, as the
// plain splat loses it. 1 for n < 1 (the centre-only deposit). The pattern must be prepared.
double PatternGaussSum(const double* gauss, int n, const OcclusionPattern& pattern);

// Whether the splat of a pixel at depth z (environmentZ for a background pixel) held in focus at
// focalDepth is centre-only: channel -1 the combined splat, 0 ... 3 the per-channel one.
bool CentreOnlySplat(const SplatTarget& target, const SplatParams& params, float z,
                     float focalDepth, int channel);

// Bits of a pixel's entry in the sharp mask: bit c set when channel c's splat is centre-only
// and the pixel is not in the far field (with the combined splat only bit 0 is used).
constexpr uint8_t sharpAllChannels = 0x0F;

// The occlusion-aware normalisation, in place in planes' colour planes. planes are the usual
// planes, far the far field's (of the same size and kind); sharp holds each cell's sharp bits,
// row after row. With channelOffsets each channel has its weight plane and channel c is sharp by
// bit c; without, all four share weightR and bit 0. A sharp channel's value is colour / weight;
// any other's (colour + far colour) / (weight + far weight), by one reciprocal a cell without
// channel offsets, as the plain normalisation. A weight of 0 gives what the division gives (not
// a number), as the plain normalisation does.
void NormaliseOcclusionPlanes(const AccumPlanes& planes, const AccumPlanes& far,
                              const uint8_t* sharp, bool channelOffsets);
// The same for lines first ... last alone (each line's cells depend on that line alone).
void NormaliseOcclusionLines(const AccumPlanes& planes, const AccumPlanes& far, const uint8_t* sharp,
                             bool channelOffsets, int first, int last);

}  // namespace glimmerlens
