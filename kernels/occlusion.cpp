/*
 * Turns a splat's sampling pattern into weights that give its expected Gaussian sum, and merges
 * the usual and far fields into final colours. The weights are built in order: the visit chances
 * for a jittered pattern, then the line and column tables, which the per-splat sum reads. The
 * pattern keeps only pointers to these arrays, so the caller's storage must outlive its use. The
 * merge comes after all deposits into the lines concerned, since it overwrites the colour planes
 * with quotients.
 */
#include "kernels/occlusion.h"

#include <cstddef>
#include <vector>

#include "kernels/splat_parts.h"

namespace glimmerlens {

void JitterVisitChances(const int32_t* sampleJitter, int tableSize, double* visits, int count) {
    if (count <= 0) return;
    int longest = 1;
    for (int i = 0; i < tableSize; ++i)
        if (sampleJitter[i] > longest) longest = sampleJitter[i];
    // Starting longest at 1 keeps chance[1] valid even when every draw is below 1.
    std::vector<double> chance(static_cast<size_t>(longest) + 1, 0.0);
    for (int i = 0; i < tableSize; ++i) chance[sampleJitter[i] < 1 ? 1 : sampleJitter[i]] += 1.0 / tableSize;
    visits[0] = 1.0;
    // Each chance builds on the earlier ones, so b must ascend. With steps 1 and 2 equally likely,
    // visits runs 1, 0.5, 0.75 (0.5 * 0.5 + 0.5 * 1), 0.625.
    for (int b = 1; b < count; ++b) {
        double v = 0.0;
        const int kMax = b < longest ? b : longest;
        for (int k = 1; k <= kMax; ++k) v += chance[k] * visits[b - k];
        visits[b] = v;
    }
}

void PrepareOcclusionPattern(OcclusionPattern& pattern, double* lineWeights, double* columnWeights) {
    const int count = pattern.visitCount;
    const int s = pattern.lineStep < 1 ? 1 : pattern.lineStep;
    const int step = pattern.jittered ? 1 : (pattern.gridStep < 1 ? 1 : pattern.gridStep);
    // Grid step 2 on a field-rendered frame advances 4 lines: distances 0, 4, 8 are met going down
    // and 2, 6, 10 going up, each with weight 1. At step 1 on a full frame, distance 0 weighs 1
    // and every other distance 2, so the pixel's own line is not counted twice.
    const int advance = step * s;
    const bool chances = pattern.jittered && pattern.visits && count > 0;
    for (int d = 0; d < count; ++d) {
        // Lines: from the pixel's own down at the advance, and from s above it up at the advance.
        lineWeights[d] = (d % advance == 0 ? 1.0 : 0.0) + (d >= s && (d - s) % advance == 0 ? 1.0 : 0.0);
        // Columns: rightward runs start at the pixel's column, leftward ones a column left of it.
        if (chances)
            columnWeights[d] = pattern.visits[d] + (d >= 1 ? pattern.visits[d - 1] : 0.0);
        else
            columnWeights[d] = (d % step == 0 ? 1.0 : 0.0) + (d >= 1 && (d - 1) % step == 0 ? 1.0 : 0.0);
    }
    pattern.lineWeights = lineWeights;
    pattern.columnWeights = columnWeights;
}

double PatternGaussSum(const double* gauss, int n, const OcclusionPattern& pattern) {
    if (n < 1) return 1.0;
    const int last = pattern.visitCount - 1;
    const int full = n < last ? n : last;
    double lines = 0.0, columns = 0.0;
    for (int d = 0; d <= full; ++d) {
        lines += gauss[d] * pattern.lineWeights[d];
        columns += gauss[d] * pattern.columnWeights[d];
    }
    for (int d = full + 1; d <= n; ++d) {
        lines += gauss[d] * pattern.lineWeights[last];
        columns += gauss[d] * pattern.columnWeights[last];
    }
    // The Gaussian separates into a line and a column factor, so the product of two sums covers
    // the whole square: for n = 1 at step 1, (1 + 2g)^2 with g = gauss[1] covers nine cells.
    return lines * columns;
}

bool CentreOnlySplat(const SplatTarget& target, const SplatParams& params, float z,
                     float focalDepth, int channel) {
    float r;
    if (channel < 0) {
        // This shortcut belongs to the combined splat alone; per-channel splats are always judged
        // by their width.
        if (params.disableDefocus && params.useTint) return true;
        bool environment;
        r = detail::PixelWidth(target, params, z, focalDepth, environment);
    } else {
        r = detail::ChannelWidth(target, params, z, channel, focalDepth);
    }
    float h;
    return detail::ClippedReach(target, r, h) < 1;
}

void NormaliseOcclusionPlanes(const AccumPlanes& planes, const AccumPlanes& far,
                              const uint8_t* sharp, bool channelOffsets) {
    NormaliseOcclusionLines(planes, far, sharp, channelOffsets, 0, planes.height - 1);
}

// Both bounds are inclusive. Weights and far planes are only read, but colours are replaced, so a
// line must be normalised once only: a second pass would divide again.
void NormaliseOcclusionLines(const AccumPlanes& planes, const AccumPlanes& far, const uint8_t* sharp,
                             bool channelOffsets, int first, int last) {
    float** const colour[4] = {planes.accumR, planes.accumG, planes.accumB, planes.accumA};
    float** const farColour[4] = {far.accumR, far.accumG, far.accumB, far.accumA};
    float** const weight[4] = {planes.weightR, channelOffsets ? planes.weightG : planes.weightR,
                               channelOffsets ? planes.weightB : planes.weightR,
                               channelOffsets ? planes.weightA : planes.weightR};
    float** const farWeight[4] = {far.weightR, channelOffsets ? far.weightG : far.weightR,
                                  channelOffsets ? far.weightB : far.weightR,
                                  channelOffsets ? far.weightA : far.weightR};
    const int width = planes.width;
    for (int y = first; y <= last; ++y) {
        // The product is formed in size_t so that a large frame cannot overflow int.
        const uint8_t* sharpRow = sharp + static_cast<size_t>(y) * width;
        if (!channelOffsets) {
            // One weight for the four channels: one reciprocal a cell, as the plain normalisation.
            const float* w = planes.weightR[y];
            const float* farW = far.weightR[y];
            for (int x = 0; x < width; ++x) {
                const bool alone = sharpRow[x] & 1u;
                // With usual colour 2 at weight 1 and far colour 9 at weight 3, a sharp cell gives
                // 2 and any other 11 * 0.25 = 2.75.
                const float s = static_cast<float>(1.0 / (alone ? w[x] : w[x] + farW[x]));
                for (int c = 0; c < 4; ++c)
                    colour[c][y][x] = (alone ? colour[c][y][x] : colour[c][y][x] + farColour[c][y][x]) * s;
            }
            continue;
        }
        for (int c = 0; c < 4; ++c) {
            float* value = colour[c][y];
            const float* w = weight[c][y];
            const float* farValue = farColour[c][y];
            const float* farW = farWeight[c][y];
            const uint8_t bit = static_cast<uint8_t>(1u << c);
            for (int x = 0; x < width; ++x)
                value[x] = (sharpRow[x] & bit) ? value[x] / w[x]
                                               : (value[x] + farValue[x]) / (w[x] + farW[x]);
        }
    }
}

}  // namespace glimmerlens
