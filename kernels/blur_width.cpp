// Circle of confusion: the Gaussian width, in pixels of the current frame, of a pixel at depth z
// held in focus at focal distance f.
#include <cmath>

#include "kernels/splat.h"
#include "kernels/splat_parts.h"

namespace glimmerlens {
namespace {

using detail::apertureScale;
using detail::capScale;
using detail::channelMean;
using detail::frameScale;

float WidthAgainst(float z, float f, const SplatParams& params, int width) {
    const double d = -static_cast<double>(z);
    // z = 0 makes f / d infinite (capped below) or, with f = 0, not a number (passed through).
    double k = std::fabs((1.0 - static_cast<double>(f) / d) *
                         static_cast<double>(params.apertureSize * apertureScale));
    const double cap = static_cast<double>(params.maxObjectDefocus) * capScale;
    if (k > cap) k = cap;  // a NaN k fails the comparison and stays NaN
    return static_cast<float>(static_cast<double>(width) * k * static_cast<double>(frameScale));
}

}  // namespace

float BlurWidth(float z, float focalDepth, const SplatParams& params, int width) {
    return WidthAgainst(z, focalDepth, params, width);
}

float ChannelBlurWidth(float z, int channel, float focalDepth, const SplatParams& params,
                       int width) {
    const float* offset = params.planeOffset;
    float f;
    switch (channel) {
        case 0:
            f = focalDepth * offset[0];
            break;
        case 1:
            f = focalDepth * offset[1];
            break;
        case 2:
            f = focalDepth * offset[2];
            break;
        // Single precision on purpose: offsets (1, 1, 1) then give exactly 1 and so alpha gets
        // exactly the combined width.
        default:
            f = focalDepth * ((offset[2] + offset[1] + offset[0]) * channelMean);
            break;
    }
    return WidthAgainst(z, f, params, width);
}

}  // namespace glimmerlens
