// A pixel's reach as the row batches give it, for callers that share a frame out and want to
// skip the pixels that cannot deposit into their share.
#include "kernels/splat.h"
#include "kernels/splat_parts.h"

namespace glimmerlens {

int SplatReach(const SplatTarget& target, const SplatParams& params, float z, float focalDepth,
               bool perChannel) {
    float h = 0.0f;
    int n = 0;
    if (perChannel) {
        for (int channel = 0; channel < 4; ++channel) {
            const int c = detail::ClippedReach(
                target, detail::ChannelWidth(target, params, z, channel, focalDepth), h);
            if (c > n) n = c;
        }
        return n;  // a frame too small for any reach clips it below 0
    }
    if (params.disableDefocus && params.useTint) return 0;  // the centre alone
    bool environment;
    n = detail::ClippedReach(target, detail::PixelWidth(target, params, z, focalDepth, environment), h);
    return n < 1 ? 0 : n;
}

}  // namespace glimmerlens
