// A pixel's reach as the row batches give it, for callers that share a frame out and want to
// skip the pixels that cannot deposit into their share; and the row batches' set-up of several
// pixels at once in vector lanes (their widths, spreads and reaches, their Gaussian rows).
#include <immintrin.h>

#include <cmath>

#include "kernels/splat.h"
#include "kernels/splat_parts.h"

namespace glimmerlens {

// Computes how many cells a splat extends from its pixel, first for one pixel and then for arrays
// of them. Each array function asks VectorLanes whether the lanes may run, lets a lane helper take
// whole groups of four, and finishes the remaining pixels with the scalar code from the index the
// helper returned. ReachLanes holds the per-frame constants, and its Width feeds its Reach. Scalar
// and lane results must agree bit for bit, so a change to the arithmetic of one side has to be
// made on the other too.
int SplatReach(const SplatTarget& target, const SplatParams& params, float z, float focalDepth,
               bool perChannel) {
    float h = 0.0f;
    // Starting from 0 makes the maximum below a floor as well, so negative clipped reaches never
    // get out.
    int n = 0;
    if (perChannel) {
        for (int channel = 0; channel < 4; ++channel) {
            const int c = detail::ClippedReach(
                target, detail::ChannelWidth(target, params, z, channel, focalDepth), h);
            if (c > n) n = c;
        }
        return n;  // a frame too small for any reach clips it below 0
    }
    // Matches SplatPixel, which deposits one cell under the same two flags. The per-channel branch
    // above has already returned, as SplatChannel ignores disableDefocus.
    if (params.disableDefocus && params.useTint) return 0;  // the centre alone
    bool environment;
    n = detail::ClippedReach(target, detail::PixelWidth(target, params, z, focalDepth, environment), h);
    return n < 1 ? 0 : n;
}

namespace {

// SplatReach of four pixels in vector lanes: the same single- and double-precision operations
// in the same order, each correctly rounded, so every lane is bit for bit the scalar result;
// the divisions and the square root of four pixels then overlap instead of following each
// other.
struct ReachLanes {
    __m256d aperture, cap, frame, spread, logCutoff, half, limit, infinity;
    __m128 environmentZ, environmentWidening, environmentScale;
    __m128 focalScale[4];  // the focal depth's factor of each channel (combined: channel 0)
    __m128i widthClip, heightClip;

    __attribute__((target("avx2"))) ReachLanes(const SplatTarget& target, const SplatParams& params) {
        using namespace detail;
        // The product is formed before widening, while the cap below widens first. Moving either
        // cast can change the last bit and part the lanes from the scalar result.
        aperture = _mm256_set1_pd(static_cast<double>(params.apertureSize * apertureScale));
        cap = _mm256_set1_pd(static_cast<double>(params.maxObjectDefocus) * capScale);
        frame = _mm256_set1_pd(static_cast<double>(target.width));
        spread = _mm256_set1_pd(static_cast<double>(spreadConstant));
        logCutoff = _mm256_set1_pd(static_cast<double>(target.logCutoff));
        // The detail:: qualifier is needed because the plain name would mean the member being
        // assigned; environmentScale below is the same case.
        half = _mm256_set1_pd(detail::half);
        limit = _mm256_set1_pd(reachLimit);
        infinity = _mm256_set1_pd(__builtin_inf());
        environmentZ = _mm_set1_ps(target.environmentZ);
        environmentWidening = _mm_set1_ps(params.maxEnvironmentDefocus);
        environmentScale = _mm_set1_ps(detail::environmentScale);
        const float* offset = params.planeOffset;
        for (int c = 0; c < 3; ++c) focalScale[c] = _mm_set1_ps(offset[c]);
        // Channel 3 takes the scaled sum of the three offsets. Float addition is not associative,
        // so the order of the terms is part of the result.
        focalScale[3] = _mm_set1_ps((offset[2] + offset[1] + offset[0]) * channelMean);
        // A width of 1920 gives 959, so a full line of 2 * 959 + 1 = 1919 cells fits the frame. A
        // width of 1 gives -1, which is how a reach gets below 0.
        widthClip = _mm_set1_epi32(target.width / 2 - 1);
        heightClip = _mm_set1_epi32(target.height / 2 - 1);
    }

    // WidthAgainst of depths z at focal distances f, widened for environment pixels.
    __attribute__((target("avx2"))) __m128 Width(__m128 z, __m128 f) const {
        // Flipping the sign bit negates z. With z = -4 and f = 2, d is 4, q is 0.5 and k is half
        // the aperture; with f = 4, q is 1 and the width is 0.
        const __m256d d = _mm256_xor_pd(_mm256_cvtps_pd(z), _mm256_set1_pd(-0.0));
        const __m256d q = _mm256_div_pd(_mm256_cvtps_pd(f), d);
        __m256d k = _mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), q), aperture);
        k = _mm256_andnot_pd(_mm256_set1_pd(-0.0), k);
        k = _mm256_blendv_pd(k, cap, _mm256_cmp_pd(k, cap, _CMP_GT_OQ));  // NaN stays NaN
        const __m128 r = _mm256_cvtpd_ps(
            _mm256_mul_pd(_mm256_mul_pd(frame, k), _mm256_set1_pd(static_cast<double>(detail::frameScale))));
        const __m128 widened = _mm_mul_ps(_mm_mul_ps(r, environmentWidening), environmentScale);
        return _mm_blendv_ps(r, widened, _mm_cmp_ps(z, environmentZ, _CMP_EQ_OQ));
    }

    // ClippedReach of widths r, and their spreads h.
    __attribute__((target("avx2"))) __m128i Reach(__m128 r, __m128& h) const {
        const __m256d wide = _mm256_cvtps_pd(r);
        // The spread is rounded to float here and widened again for the next division. Keeping the
        // double instead would shift some reaches away from those the stored h implies.
        h = _mm256_cvtpd_ps(_mm256_div_pd(spread, _mm256_mul_pd(wide, wide)));
        const __m256d q = _mm256_div_pd(logCutoff, _mm256_cvtps_pd(h));
        // Ordered comparisons are false for NaN, so a NaN, negative or infinite quotient clears
        // its lane's mask and the reach becomes 0 before clipping.
        const __m256d finite = _mm256_and_pd(_mm256_cmp_pd(q, _mm256_setzero_pd(), _CMP_GE_OQ),
                                             _mm256_cmp_pd(q, infinity, _CMP_LT_OQ));
        // The limit is applied before the integer conversion, which turns a double outside the int
        // range into INT_MIN. For a NaN, min_pd yields its second operand, the limit, and the mask
        // then discards it.
        const __m256d reach = _mm256_min_pd(_mm256_add_pd(_mm256_sqrt_pd(q), half), limit);
        // The lanes' 64-bit masks as 32-bit ones.
        const __m128 halves = _mm_shuffle_ps(_mm_castpd_ps(_mm256_castpd256_pd128(finite)),
                                             _mm_castpd_ps(_mm256_extractf128_pd(finite, 1)),
                                             _MM_SHUFFLE(2, 0, 2, 0));
        __m128i n = _mm_and_si128(_mm256_cvttpd_epi32(reach), _mm_castps_si128(halves));
        n = _mm_min_epi32(n, widthClip);
        return _mm_min_epi32(n, heightClip);
    }
};

__attribute__((target("avx2"))) int ReachesInLanes(const SplatTarget& target,
                                                   const SplatParams& params, const float* z,
                                                   const float* focalDepth, int count,
                                                   bool perChannel, int32_t* reach) {
    const ReachLanes lanes(target, params);
    // The same shortcut as in SplatReach; the reaches then stay at the zero that n starts from.
    const bool centreOnly = !perChannel && params.disableDefocus && params.useTint;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 depth = _mm_loadu_ps(z + i), focal = _mm_loadu_ps(focalDepth + i);
        __m128i n = _mm_setzero_si128();
        __m128 h;
        if (perChannel)
            for (int c = 0; c < 4; ++c)
                n = _mm_max_epi32(n, lanes.Reach(lanes.Width(depth, _mm_mul_ps(focal, lanes.focalScale[c])), h));
        else if (!centreOnly)
            n = _mm_max_epi32(n, lanes.Reach(lanes.Width(depth, focal), h));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(reach + i), n);
    }
    // The number of pixels done, a multiple of four: for a count of 10 it is 8, and the caller
    // does the last two.
    return i;
}

__attribute__((target("avx2"))) int WidthsInLanes(const SplatTarget& target,
                                                  const SplatParams& params, const float* z,
                                                  const float* focalDepth, int count, int channel,
                                                  float* width, float* spread, int32_t* reach) {
    const ReachLanes lanes(target, params);
    // A negative channel means the combined splat, whose focal depth is used unscaled; the test
    // also keeps a negative index out of focalScale.
    const __m128 focalScale = channel < 0 ? _mm_set1_ps(1.0f) : lanes.focalScale[channel];
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128 focal = _mm_loadu_ps(focalDepth + i);
        if (channel >= 0) focal = _mm_mul_ps(focal, focalScale);
        const __m128 r = lanes.Width(_mm_loadu_ps(z + i), focal);
        __m128 h;
        // Stored as clipped, without the floor at 0 that ReachesInLanes applies, so a tiny frame
        // can give a negative reach here.
        const __m128i n = lanes.Reach(r, h);
        _mm_storeu_ps(width + i, r);
        _mm_storeu_ps(spread + i, h);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(reach + i), n);
    }
    return i;
}

// GaussTerms of four rows at once: the same products in each lane.
__attribute__((target("avx2"))) int GaussRowsInLanes(const detail::PendingGauss* rows, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const detail::PendingGauss* four = rows + i;
        alignas(32) double q[4];
        // The four rows may differ in length, so the loop runs to the longest and each shorter row
        // ignores the surplus terms.
        int most = 0;
        for (int k = 0; k < 4; ++k) {
            q[k] = std::exp(static_cast<double>(four[k].h));
            four[k].centre[0] = 1.0;
            if (four[k].n > most) most = four[k].n;
        }
        __m256d ratio = _mm256_load_pd(q);
        const __m256d q2 = _mm256_mul_pd(ratio, ratio);
        __m256d term = _mm256_set1_pd(1.0);
        // Builds e^(h b^2) without further exp calls, as b^2 is the sum of the first b odd
        // numbers. The ratio runs through q, q^3, q^5, so for b = 3 the term is q^9; with q = 0.5
        // the terms are 1, 0.5, 0.0625 and 0.001953125.
        for (int b = 1; b <= most; ++b) {
            term = _mm256_mul_pd(term, ratio);
            ratio = _mm256_mul_pd(ratio, q2);
            alignas(32) double t[4];
            _mm256_store_pd(t, term);
            for (int k = 0; k < 4; ++k)
                if (b <= four[k].n) four[k].centre[b] = four[k].centre[-b] = t[k];
        }
    }
    return i;
}

bool VectorLanes() {
    // The processor is queried once, but the deposit path on each call, so a change of path takes
    // effect at the next batch. The avx2 functions may run only after this test, since other
    // processors lack their instructions.
    static const bool lanes = __builtin_cpu_supports("avx2");
    return lanes && CurrentDepositPath() == DepositPath::Vector;
}

}  // namespace

namespace detail {

void SplatWidths(const SplatTarget& target, const SplatParams& params, const float* z,
                 const float* focalDepth, int count, int channel, float* width, float* spread,
                 int32_t* reach) {
    int i = VectorLanes() ? WidthsInLanes(target, params, z, focalDepth, count, channel, width,
                                          spread, reach)
                          : 0;
    // Starts at 0 when the lanes are not used, otherwise at the first pixel they left over.
    for (; i < count; ++i) {
        bool environment;
        width[i] = channel < 0 ? PixelWidth(target, params, z[i], focalDepth[i], environment)
                               : ChannelWidth(target, params, z[i], channel, focalDepth[i]);
        reach[i] = ClippedReach(target, width[i], spread[i]);
    }
}

void GaussRows(const PendingGauss* rows, int count) {
    int i = VectorLanes() ? GaussRowsInLanes(rows, count) : 0;
    // Each centre points to the middle of its row, which needs room for n terms on both sides.
    for (; i < count; ++i) GaussTerms(rows[i].centre, rows[i].h, rows[i].n);
}

}  // namespace detail

void SplatReaches(const SplatTarget& target, const SplatParams& params, const float* z,
                  const float* focalDepth, int count, bool perChannel, int32_t* reach) {
    int i = VectorLanes() ? ReachesInLanes(target, params, z, focalDepth, count, perChannel, reach) : 0;
    for (; i < count; ++i) reach[i] = SplatReach(target, params, z[i], focalDepth[i], perChannel);
}

}  // namespace glimmerlens
