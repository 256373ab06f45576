// The steps the per-pixel splats and the row batches share: the stored constants, the line
// lock, reach, deposit factor, tint and the jitter draws. Private to kernels/. Both kinds of
// kernel take these very functions, so that a pixel's width, reach, factor and colours come out
// bit for bit the same whichever kernel splats it.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "kernels/splat.h"

namespace glimmerlens::detail {

// Stored constants, in the precision the splat was tuned with.
// The width's: the aperture and frame scales are single-precision values, the cap scale a
// double.
constexpr float apertureScale = 0.2f;
constexpr float frameScale = 0.003125f;  // 1/320: widths are stated for a 320-pixel frame
constexpr float channelMean = 0.33333334f;
constexpr float environmentScale = 0.02f;
constexpr float tintReference = 320.0f;
constexpr double capScale = 0.4;
constexpr float percentScale = 0.01f;
constexpr float spreadConstant = -2.302f;  // close to -ln 10: about 0.1 of the centre at r
constexpr double half = 0.5;
constexpr double reachLimit = 1 << 30;  // beyond any frame; the frame clips it further

// Holds one line's lock for one run of deposits; released also while a fault unwinds.
class LineLock {
public:
    LineLock(const RowLocking& locking, int line) : locking(locking), line(line) {
        if (locking.enter) locking.enter(locking.context, line);
    }
    ~LineLock() {
        if (locking.leave) locking.leave(locking.context, line);
    }
    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;

private:
    const RowLocking& locking;
    const int line;
};

// The reach n for width r, or 0 when the quotient gives no finite reach of at least 0 (a width
// that is not a number, a cut-off of 0 or of more than 1). h is the spread, stored as a float.
inline int Reach(float r, float logCutoff, float& h) {
    h = static_cast<float>(static_cast<double>(spreadConstant) /
                           (static_cast<double>(r) * static_cast<double>(r)));
    const double quotient = static_cast<double>(logCutoff) / static_cast<double>(h);
    if (!(quotient >= 0.0) || !std::isfinite(quotient)) return 0;
    const double reach = std::sqrt(quotient) + half;
    return reach < reachLimit ? static_cast<int>(reach) : static_cast<int>(reachLimit);
}

// Reach clipped to the frame: below width / 2, then below height / 2; below 1 means the
// centre-only deposit.
inline int ClippedReach(const SplatTarget& target, float r, float& h) {
    int n = Reach(r, target.logCutoff, h);
    if (n >= target.width / 2) n = target.width / 2 - 1;
    if (n >= target.height / 2) n = target.height / 2 - 1;
    return n;
}

// m = 1 / z, or 1 at z = 0; negative in front of the camera, removed by the final division.
// The Gaussian terms of a splat, gauss[b] = gauss[-b] = e^(h b^2) for b = 0 ... n, around the
// centre pointer gauss. Evaluated in double precision by the recurrence
// e^(h (b+1)^2) = e^(h b^2) * e^(h (2b + 1)): two exponentials and two products per term instead
// of one exponential each (the exponentials were the larger part of a sparse splat's cost). The
// relative error stays below n * 2^-52, far under the final rounding of the factors to float.
inline void GaussTerms(double* gauss, float h, int n) {
    const double q = std::exp(static_cast<double>(h));
    const double q2 = q * q;
    double term = 1.0;
    double ratio = q;  // e^(h (2b + 1)) for the current b
    gauss[0] = 1.0;
    for (int b = 1; b <= n; ++b) {
        term *= ratio;
        ratio *= q2;
        gauss[b] = gauss[-b] = term;
    }
}

// For count pixels at depths z and focal depths focalDepth: width[i], the combined splat's
// PixelWidth (channel < 0) or that channel's ChannelWidth, and reach[i] = ClippedReach of it
// with its spread[i]; bit for bit the scalar functions', several pixels at a time where the
// processor has the vector units for it.
void SplatWidths(const SplatTarget& target, const SplatParams& params, const float* z,
                 const float* focalDepth, int count, int channel, float* width, float* spread,
                 int32_t* reach);

// A Gaussian row set up but not yet evaluated: GaussTerms(centre, h, n).
struct PendingGauss {
    double* centre;
    float h;
    int n;
};
// GaussTerms of each row, bit for bit, several rows at a time where the processor has the
// vector units for it (the terms of one row follow each other; those of four rows do not).
void GaussRows(const PendingGauss* rows, int count);

inline float DepositFactor(float z) { return z == 0.0f ? 1.0f : 1.0f / z; }

// The combined splat's width: BlurWidth, widened for environment pixels.
inline float PixelWidth(const SplatTarget& target, const SplatParams& params, float z,
                        float focalDepth, bool& environment) {
    float r = BlurWidth(z, focalDepth, params, target.width);
    environment = z == target.environmentZ;
    if (environment) r = r * params.maxEnvironmentDefocus * environmentScale;
    return r;
}

// The per-channel splat's width: ChannelBlurWidth, widened for environment pixels.
inline float ChannelWidth(const SplatTarget& target, const SplatParams& params, float z,
                          int channel, float focalDepth) {
    float r = ChannelBlurWidth(z, channel, focalDepth, params, target.width);
    if (z == target.environmentZ) r = r * params.maxEnvironmentDefocus * environmentScale;
    return r;
}

// Tints red, green and blue by the pixel's share t of the maximum de-focus (params.useTint).
inline void Tint(const SplatTarget& target, const SplatParams& params, float r,
                 bool environment, float& red, float& green, float& blue) {
    // t: the share of the maximum de-focus the pixel has reached, 0 (sharp) ... 1.
    double t = environment ? static_cast<double>(params.maxEnvironmentDefocus * environmentScale)
                           : static_cast<double>(r) * tintReference /
                                 (capScale * params.maxObjectDefocus * target.width);
    if (!(t >= 0.0))
        t = 0.0;
    else if (t > 1.0)
        t = 1.0;
    const double p = params.tintPercent * percentScale;
    auto tint = [&](float value, int c) {
        const double mix = (1.0 - t) * params.focusTint[c] + t * params.defocusTint[c];
        return static_cast<float>(value * ((1.0 - p) + p * mix));
    };
    red = tint(red, 0);
    green = tint(green, 1);
    blue = tint(blue, 2);
}

inline int GridStep(const SplatParams& params) { return SpeedStep(params.speedLevel); }

// The next jittered step, from the worker's reserved block of draws (a new block is taken from
// the shared cursor when it runs out).
inline int NextJitterStep(const SplatTarget& target, SplatScratch& scratch) {
    if (scratch.jitterNext == scratch.jitterEnd) {
        scratch.jitterNext = target.jitterCursor->fetch_add(jitterBlock, std::memory_order_relaxed);
        scratch.jitterEnd = scratch.jitterNext + jitterBlock;
    }
    const int32_t step = target.sampleJitter[scratch.jitterNext++ % jitterTableSize];
    return step < 1 ? 1 : step;  // an ill-formed table must not hold a line lock forever
}

}  // namespace glimmerlens::detail

namespace glimmerlens::detail {

// One splat of a row batch, set up: the pixel's column, clipped reach n (below 1: centre
// only), deposit factor m, the values it deposits (combined: tinted red, green, blue, alpha;
// per channel: value[0] into the planes of channel) and its Gaussian row, centred:
// gauss[b] = e^(h * b^2) for -n <= b <= n (splats of the same h and n may share one).
struct BatchSplat {
    int column;
    int n;
    int channel;
    float m;
    float h;
    float value[4];
    const double* gauss;
};

}  // namespace glimmerlens::detail

namespace glimmerlens::detail {

// The jittered pattern's steps for the row batches' walk (SplatScratch::jitterWalk): the
// table as the walk last took it, and its steps held to 1 ... jitterFar (as JitterStep takes
// them, a step beyond any frame being as good as any other) and repeated jitterPad entries
// past its end, so that a run's first few draws are read without wrapping round; and the
// same steps re-ordered so that the draws of consecutive lines are consecutive entries (lanes,
// padded for the eight lines of a group, every other line with fields).
constexpr int jitterPad = 8;
constexpr int jitterLanePad = 16;
constexpr int32_t jitterFar = 1 << 26;

struct JitterWalk {
    int32_t table[jitterTableSize];
    int32_t steps[jitterTableSize + jitterPad];
    int32_t lanes[jitterTableSize + jitterLanePad];
    uint32_t formed = 0;  // 1 once steps holds table's (the scratch block is not cleared)
    uint32_t unused;
};

}  // namespace glimmerlens::detail
