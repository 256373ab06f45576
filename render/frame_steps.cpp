/*
 * Does a frame's arithmetic before and after splatting. Beforehand it copies the settings for the
 * kernels, fills the jitter table and reduces the depths to a background depth or one object's
 * range. Afterwards the summed cells are divided by their weights, then mixed with or replaced by
 * source pixels, and last converted to 16-bit pixels or preview bytes. That order matters, since
 * the later steps take cells as finished colours.
 */
#include "render/frame_steps.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace glimmerlens {

SplatParams SplatParamsOf(const FilterSettings& s) {
    SplatParams p;
    p.apertureSize = s.apertureSize;
    p.maxObjectDefocus = s.maxObjectDefocus;
    p.maxEnvironmentDefocus = s.maxEnvironmentDefocus;
    p.useTint = s.useTint;
    p.tintPercent = s.tintPercent;
    p.disableDefocus = s.disableDefocus;
    p.speedMode = s.speedMode;
    p.speedLevel = s.speedLevel;
    for (int c = 0; c < 3; ++c) {
        p.planeOffset[c] = s.planeOffset[c];
        p.defocusTint[c] = s.defocusTint[c];
        p.focusTint[c] = s.focusTint[c];
    }
    return p;
}

void FillSampleJitter(int32_t* table, int count, int32_t speedLevel) {
    const int range = 32 * SpeedStep(speedLevel);
    for (int i = 0; i < count; ++i) table[i] = std::rand() % range + 1;
}

// Four depths at a time: a float compares above -1e20 (a double) just when it is above -1e20f,
// which lies below -1e20; a comparison with not a number is false.
namespace {

// Keeps the lanes that hold an object depth and puts otherwise in the rest. Callers pass +inf,
// which cannot win the minimum they take.
inline __m128 ObjectDepths(const float* z, __m128 otherwise) {
    const __m128 v = _mm_loadu_ps(z);
    const __m128 object = _mm_and_ps(_mm_cmpgt_ps(v, _mm_set1_ps(-1e20f)), _mm_cmplt_ps(v, _mm_setzero_ps()));
    return _mm_or_ps(_mm_and_ps(object, v), _mm_andnot_ps(object, otherwise));
}

// Scalar twin of the test in ObjectDepths, for pixels left after the groups of four; both must
// accept the same depths, or results would depend on a pixel's position.
inline bool IsObjectDepth(float depth) { return depth > -1e20f && depth < 0.0f; }

// Folds the upper pair onto the lower, then lane 1 onto lane 0: 3, 1, 4, 2 becomes 3, 1 and then
// 1.
float Lowest(__m128 v) {
    v = _mm_min_ps(v, _mm_movehl_ps(v, v));
    v = _mm_min_ss(v, _mm_shuffle_ps(v, v, 1));
    return _mm_cvtss_f32(v);
}

float Highest(__m128 v) {
    v = _mm_max_ps(v, _mm_movehl_ps(v, v));
    v = _mm_max_ss(v, _mm_shuffle_ps(v, v, 1));
    return _mm_cvtss_f32(v);
}

}  // namespace

float EnvironmentDepth(const float* z, std::size_t count) {
    const __m128 none = _mm_set1_ps(INFINITY);
    __m128 farthest4 = none;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) farthest4 = _mm_min_ps(farthest4, ObjectDepths(z + i, none));
    float farthest = Lowest(farthest4);
    for (; i < count; ++i)
        if (IsObjectDepth(z[i]) && z[i] < farthest) farthest = z[i];
    // Without any object depth farthest is still +inf and the result is 0. Otherwise the step
    // leads away from the camera: -8 gives about -8.000001.
    return farthest < 0.0f ? std::nextafter(farthest, -INFINITY) : 0.0f;
}

bool DepthRangeOfId(const float* z, const uint16_t* ids, std::size_t count, uint32_t wanted,
                    float& zMin, float& zMax) {
    if (wanted > 0xffff) return false;  // no 16-bit ID is it
    const __m128 high = _mm_set1_ps(INFINITY), low = _mm_set1_ps(-INFINITY);
    const __m128i id = _mm_set1_epi32(static_cast<int>(wanted));
    __m128 lowest = high, highest = low;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i four;
        // Reads just four IDs, 8 bytes, so the load stays within ids; the unpack uses this low
        // half alone and widens each ID to 32 bits, matching the depth lanes.
        std::memcpy(&four, ids + i, 8);
        const __m128 same = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_unpacklo_epi16(four, _mm_setzero_si128()), id));
        const __m128 depths = ObjectDepths(z + i, high);  // +inf where not an object
        // A pixel with the wanted ID but no object depth holds +inf and would win the maximum, so
        // it is dropped. Dropped lanes then give +inf to the minimum and -inf to the maximum,
        // changing neither.
        const __m128 kept = _mm_and_ps(same, _mm_cmplt_ps(depths, high));
        lowest = _mm_min_ps(lowest, _mm_or_ps(_mm_and_ps(kept, depths), _mm_andnot_ps(kept, high)));
        highest = _mm_max_ps(highest, _mm_or_ps(_mm_and_ps(kept, depths), _mm_andnot_ps(kept, low)));
    }
    float nearLow = Lowest(lowest), farHigh = Highest(highest);
    for (; i < count; ++i)
        if (IsObjectDepth(z[i]) && ids[i] == wanted) {
            if (z[i] < nearLow) nearLow = z[i];
            if (z[i] > farHigh) farHigh = z[i];
        }
    // A match is below 0, so +inf here means none was found, and the outputs stay untouched.
    if (!(nearLow < 0.0f)) return false;
    zMin = nearLow;
    zMax = farHigh;
    return true;
}

TimeValue FocusTime(const RenderInfo* info, bool fieldRendering) {
    if (!fieldRendering) return info ? info->renderTime[0] : 0;
    // Summed in 64 bits, as two large times could overflow TimeValue. The final cast drops the
    // fraction toward zero: 3 and 4 give 3, -3 and 0 give -1.
    const int64_t sum = static_cast<int64_t>(info ? info->renderTime[0] : 0) +
                        (info ? info->renderTime[1] : 0);
    return static_cast<TimeValue>(static_cast<double>(sum) * 0.5);
}

void NormalisePlanes(const AccumPlanes& planes, bool channelOffsets) {
    NormaliseLines(planes, channelOffsets, 0, planes.height - 1);
}

// Lines are independent, so threads may divide different ones, but each line must be divided just
// once, after its last deposit.
void NormaliseLines(const AccumPlanes& planes, bool channelOffsets, int first, int last) {
    const int width = planes.width;
    for (int y = first; y <= last; ++y) {
        float* red = planes.accumR[y];
        float* green = planes.accumG[y];
        float* blue = planes.accumB[y];
        float* alpha = planes.accumA[y];
        const float* weight = planes.weightR[y];
        if (channelOffsets) {
            const float* wg = planes.weightG[y];
            const float* wb = planes.weightB[y];
            const float* wa = planes.weightA[y];
            for (int x = 0; x < width; ++x) {
                red[x] /= weight[x];
                green[x] /= wg[x];
                blue[x] /= wb[x];
                alpha[x] /= wa[x];
            }
        } else {
            for (int x = 0; x < width; ++x) {
                // A cell without deposits has weight 0: the reciprocal is infinite, 0 times it is
                // not a number, and the row converters later turn that into 0.
                const float s = static_cast<float>(1.0 / weight[x]);
                red[x] *= s;
                green[x] *= s;
                blue[x] *= s;
                alpha[x] *= s;
            }
        }
    }
}

void ReadMaskRow(BitmapStorage& mask, int y, int width, WORD* maskRow) {
    const int maskWidth = mask.Width();
    const int count = maskWidth < width ? maskWidth : width;
    if (y >= mask.Height() || count <= 0) {
        std::memset(maskRow, 0, sizeof(WORD) * (width > 0 ? width : 0));
        return;
    }
    // The tail is cleared only after a successful read: a mask 600 wide on a frame of 800 gets its
    // last 200 values set to 0.
    if (mask.Get16Gray(0, y, count, maskRow) == 1 && count < width)
        std::memset(maskRow + count, 0, sizeof(WORD) * (width - count));
}

void BlendMaskRow(const AccumPlanes& planes, int y, const WORD* mask, const BMM_Color_64* source) {
    float* red = planes.accumR[y];
    float* green = planes.accumG[y];
    float* blue = planes.accumB[y];
    float* alpha = planes.accumA[y];
    for (int x = 0; x < planes.width; ++x) {
        // The divisor is 65536, so w stays below 1: mask 32768 gives 0.5, and 65535 still keeps
        // 1/65536 of the cell.
        const float w = static_cast<float>(mask[x]) * (1.0f / 65536.0f);
        const float keep = 1.0f - w;
        red[x] = source[x].r * w + keep * red[x];
        green[x] = source[x].g * w + keep * green[x];
        blue[x] = source[x].b * w + keep * blue[x];
        alpha[x] = source[x].a * w + keep * alpha[x];
    }
}

void RestoreForcedRow(const AccumPlanes& planes, int y, const uint16_t* ids,
                      const int32_t* forcedIds, const BMM_Color_64* source) {
    for (int x = 0; x < planes.width; ++x) {
        // Widened to 32 bits so that a forced ID outside 0 ... 65535, such as -1, matches no
        // pixel.
        const int32_t id = ids[x];
        if (id != forcedIds[0] && id != forcedIds[1] && id != forcedIds[2] && id != forcedIds[3])
            continue;
        planes.accumR[y][x] = source[x].r;
        planes.accumG[y][x] = source[x].g;
        planes.accumB[y][x] = source[x].b;
        planes.accumA[y][x] = source[x].a;
    }
}

namespace {

WORD ToChannel16(float value) {
    if (value > 65535.0f) return 65535;
    // Negated on purpose: not a number fails both comparisons, so it gets past the line above and
    // becomes 0 here, before the cast.
    if (!(value > 0.0f)) return 0;
    return static_cast<WORD>(value);
}

uint8_t ToPreviewByte(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 65536.0f) return 255;
    // Keeps the high byte of the truncated value: 32768.9 gives 128, 255.9 gives 0.
    return static_cast<uint8_t>(static_cast<uint32_t>(value) >> 8);
}

}  // namespace

// Four pixels at a time in vector registers (the plain loop branches on every channel): the
// four planes' cells transposed into pixels, clamped to 0 ... 65535 (not a number to 0, as the
// maximum returns its second operand then), truncated, and packed to 16 bits through the signed
// pack, biased by 32768 and back.
void OutputRow16(const AccumPlanes& planes, int y, BMM_Color_64* out) {
    const float* red = planes.accumR[y];
    const float* green = planes.accumG[y];
    const float* blue = planes.accumB[y];
    const float* alpha = planes.accumA[y];
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f);
    const __m128i bias = _mm_set1_epi32(32768), back = _mm_set1_epi16(static_cast<short>(0x8000));
    auto cells = [&](__m128 pixel) {
        // SSE2 has no unsigned pack from 32 to 16 bits, so values are moved into the signed range
        // first: 40000 becomes 7232, and flipping the top bit after the pack gives 40000 again.
        return _mm_sub_epi32(_mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(pixel, zero), top)), bias);
    };
    int x = 0;
    for (; x + 4 <= planes.width; x += 4) {
        __m128 p0 = _mm_loadu_ps(red + x), p1 = _mm_loadu_ps(green + x);
        __m128 p2 = _mm_loadu_ps(blue + x), p3 = _mm_loadu_ps(alpha + x);
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
        const __m128i first = _mm_xor_si128(_mm_packs_epi32(cells(p0), cells(p1)), back);
        const __m128i second = _mm_xor_si128(_mm_packs_epi32(cells(p2), cells(p3)), back);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 2), second);
    }
    for (; x < planes.width; ++x)
        out[x] = {ToChannel16(red[x]), ToChannel16(green[x]), ToChannel16(blue[x]),
                  ToChannel16(alpha[x])};
}

uint8_t* PreviewRow(const AccumPlanes& planes, int y, const GammaMgr& gamma, uint8_t* out) {
    constexpr float unit16 = 1.0f / 65535.0f;
    const float* red = planes.accumR[y];
    const float* green = planes.accumG[y];
    const float* blue = planes.accumB[y];
    const float* alpha = planes.accumA[y];
    for (int x = 0; x < planes.width; ++x) {
        const Color shown = gamma.DisplayGammaCorrect(Color{
            ToChannel16(red[x]) * unit16, ToChannel16(green[x]) * unit16, ToChannel16(blue[x]) * unit16});
        *out++ = ToPreviewByte(shown.b * 65535.0f + 0.5f);
        *out++ = ToPreviewByte(shown.g * 65535.0f + 0.5f);
        *out++ = ToPreviewByte(shown.r * 65535.0f + 0.5f);
        *out++ = ToPreviewByte(alpha[x]);
    }
    return out;
}

}  // namespace glimmerlens
