/*
 * Converts rows of pixels between the floats of image files and the host bitmap's forms: 16-bit
 * colour, Z depth and 16-bit IDs one way, 16-bit colour back to floats the other. Planar colour,
 * depth and IDs are taken four or eight pixels at a time where SSE2 is compiled in, and a scalar
 * loop does the remaining pixels, or the whole row without SSE2. Both paths must give the same
 * results, so a change to one needs the same change in the other. No state is kept between calls:
 * what was clipped, or where the first bad value lies, goes back to the caller.
 */
#include "app/frames/pixel_convert.h"

#include "host/bitmap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace glmapp {

namespace {

// One pixel's colour: its 16 bits, and what it clipped.
inline void PixelTo16(float red, float green, float blue, float alpha, ClipCount& clip, BMM_Color_64& out) {
    // Written so that not-a-number never counts and never becomes the largest.
    const float top = std::fmax(std::fmax(red, green), std::fmax(blue, alpha));
    // A pixel counts once however many channels exceed 1, alpha included: red 2 and green 3 add
    // one clipped pixel and offer 3 as the largest. An infinite pixel is in both counts but stays
    // out of largest, which so remains finite.
    if (top > 1.0f) {
        ++clip.clippedPixels;
        if (std::isinf(top))
            ++clip.infinitePixels;
        else if (top > clip.largest)
            clip.largest = top;
    }
    out = {UnitTo16(red), UnitTo16(green), UnitTo16(blue), UnitTo16(alpha)};
}

#ifdef __SSE2__
// UnitTo16 of four values, as 32-bit integers: the same products, clamps and rounding.
inline __m128i UnitTo16x4(__m128 value) {
    __m128 scaled = _mm_mul_ps(value, _mm_set1_ps(65535.0f));
    scaled = _mm_max_ps(scaled, _mm_setzero_ps());  // not a number gives the second operand: 0
    scaled = _mm_min_ps(scaled, _mm_set1_ps(65535.0f));
    // Adding a half before truncating rounds to nearest: 0.5 scales to 32767.5 and gives 32768.
    // The clamp comes first, so the top is 65535.5, which still truncates to 65535.
    return _mm_cvttps_epi32(_mm_add_ps(scaled, _mm_set1_ps(0.5f)));
}

// Eight 32-bit values 0 ... 65535 as 16-bit ones (SSE2 packs with a signed saturation only).
inline __m128i Pack16(__m128i low, __m128i high) {
    // Shifting the range down by 32768 makes it fit the signed pack, and flipping the top bit
    // afterwards shifts it back: 65535 packs as 32767 and becomes 65535 again.
    const __m128i bias = _mm_set1_epi32(32768);
    return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(low, bias), _mm_sub_epi32(high, bias)), _mm_set1_epi16(-32768));
}
#endif

}  // namespace

// stride is the number of floats from one pixel to the next. A negative alpha offset makes the row
// opaque, and exposure scales the colour but not alpha.
ClipCount ColourRowTo16(const float* pixels, size_t stride, const ColourChannels& channels,
                        float exposure, int count, BMM_Color_64* out) {
    ClipCount clip;
    const int r = channels.offset[0], g = channels.offset[1], b = channels.offset[2];
    const int a = channels.offset[3];
    for (int x = 0; x < count; ++x, pixels += stride)
        PixelTo16(pixels[r] * exposure, pixels[g] * exposure, pixels[b] * exposure, a >= 0 ? pixels[a] : 1.0f, clip,
                  out[x]);
    return clip;
}

// The planar counterpart of ColourRowTo16; a null alpha plane means opaque.
ClipCount ColourPlanesTo16(const float* red, const float* green, const float* blue, const float* alpha,
                           float exposure, int count, BMM_Color_64* out) {
    ClipCount clip;
    int x = 0;
#ifdef __SSE2__
    const __m128 e = _mm_set1_ps(exposure), one = _mm_set1_ps(1.0f);
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 largest = _mm_setzero_ps();
    size_t clipped = 0, infinite = 0;
    // Not a number counts as 0 for the largest channel, as fmax leaves it out.
    auto number = [](__m128 v) { return _mm_and_ps(v, _mm_cmpord_ps(v, v)); };
    for (; x + 4 <= count; x += 4) {
        const __m128 r = _mm_mul_ps(_mm_loadu_ps(red + x), e);
        const __m128 g = _mm_mul_ps(_mm_loadu_ps(green + x), e);
        const __m128 b = _mm_mul_ps(_mm_loadu_ps(blue + x), e);
        const __m128 a = alpha ? _mm_loadu_ps(alpha + x) : one;
        const __m128 top = _mm_max_ps(_mm_max_ps(number(r), number(g)), _mm_max_ps(number(b), number(a)));
        const __m128 above = _mm_cmpgt_ps(top, one);
        if (const int any = _mm_movemask_ps(above)) {
            const __m128 endless = _mm_cmpeq_ps(top, infinity);
            clipped += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(any)));
            infinite += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_ps(endless))));
            // Lanes that are infinite or not above 1 are masked to 0, so they cannot raise the
            // maximum.
            largest = _mm_max_ps(largest, _mm_and_ps(_mm_andnot_ps(endless, above), top));
        }
        const __m128i rg = Pack16(UnitTo16x4(r), UnitTo16x4(g));  // r0 r1 r2 r3 g0 g1 g2 g3
        const __m128i ba = Pack16(UnitTo16x4(b), UnitTo16x4(a));
        const __m128i rb = _mm_unpacklo_epi16(rg, ba);  // r0 b0 r1 b1 ...
        const __m128i ga = _mm_unpackhi_epi16(rg, ba);  // g0 a0 g1 a1 ...
        // The second interleave gives r0 g0 b0 a0 r1 g1 b1 a1, two whole pixels to a register.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(rb, ga));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 2), _mm_unpackhi_epi16(rb, ga));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, largest);
    // Stored before the scalar loop, which goes on counting in the same clip.
    clip.clippedPixels = clipped;
    clip.infinitePixels = infinite;
    clip.largest = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
    for (; x < count; ++x)
        PixelTo16(red[x] * exposure, green[x] * exposure, blue[x] * exposure, alpha ? alpha[x] : 1.0f, clip, out[x]);
    return clip;
}

// Writes Z values, negative in front of the viewer, negating the input when it holds distances.
// Returns how many pixels have a negative Z nearer than background; firstBad is the first index
// holding not-a-number or an infinity of the wrong sign, or -1. With distance set and a background
// of 1000, 250 becomes -250 and counts, while 1500 becomes BMM_BACKGROUND_Z and does not.
size_t DepthRowToZ(const float* depth, int count, bool distance, double background, float* z, int& firstBad) {
    firstBad = -1;
    size_t front = 0;
    auto one = [&](int x) {
        const float d = depth[x];
        // Infinitely far is background: in half floats, a renderer's 1e10 for the sky becomes
        // infinity.
        if (std::isinf(d) && (distance ? d > 0.0f : d < 0.0f)) {
            z[x] = BMM_BACKGROUND_Z;
            return;
        }
        if (!std::isfinite(d)) {
            if (firstBad < 0) firstBad = x;
            z[x] = BMM_BACKGROUND_Z;
            return;
        }
        const float v = distance ? -d : d;
        const bool isBackground = -static_cast<double>(v) >= background;
        z[x] = isBackground ? BMM_BACKGROUND_Z : v;
        front += !isBackground && v < 0.0f;
    };
    int x = 0;
#ifdef __SSE2__
    // -Z >= background exactly when Z <= -background, which for a float Z is Z <= the largest
    // float not above -background.
    float limit = static_cast<float>(-background);
    // The cast may round up, which would turn a slightly nearer Z into background. For a
    // background of 16777217 it gives -16777216, so the limit steps down to -16777218.
    if (static_cast<double>(limit) > -background)
        limit = std::nextafter(limit, -std::numeric_limits<float>::infinity());
    const __m128 bound = _mm_set1_ps(limit), far = _mm_set1_ps(BMM_BACKGROUND_Z);
    // Exclusive-or with -0.0 flips just the sign bit; with 0.0 it changes nothing.
    const __m128 sign = _mm_set1_ps(distance ? -0.0f : 0.0f);
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    for (; x + 4 <= count; x += 4) {
        const __m128 d = _mm_loadu_ps(depth + x);
        const __m128i bits = _mm_castps_si128(d);
        // An exponent of all ones means infinity or not-a-number. The scalar code then takes all
        // four in index order, which keeps firstBad the first.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(bits, exponent), exponent))) {
            for (int k = x; k < x + 4; ++k) one(k);  // infinite or not a number among them
            continue;
        }
        const __m128 v = _mm_xor_ps(d, sign);
        const __m128 isBackground = _mm_cmple_ps(v, bound);
        _mm_storeu_ps(z + x, _mm_or_ps(_mm_and_ps(isBackground, far), _mm_andnot_ps(isBackground, v)));
        const int inFront = _mm_movemask_ps(_mm_andnot_ps(isBackground, _mm_cmplt_ps(v, _mm_setzero_ps())));
        front += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(inFront)));
    }
#endif
    for (; x < count; ++x) one(x);
    return front;
}

// Whole numbers from 0 to 65535 pass; anything else, such as 7.5, -1 or 70000, is written as 0,
// and the first such index goes to firstBad (-1 when there is none).
void IdRowTo16(const float* ids, int count, WORD* out, int& firstBad) {
    firstBad = -1;
    auto one = [&](int x) {
        const float v = ids[x];
        // The range test is negated as a whole so that not-a-number, which fails both comparisons,
        // counts as bad.
        if (!(v >= 0.0f && v <= 65535.0f) || v != std::floor(v)) {
            if (firstBad < 0) firstBad = x;
            out[x] = 0;
            return;
        }
        out[x] = static_cast<WORD>(v);
    };
    int x = 0;
#ifdef __SSE2__
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f);
    for (; x + 8 <= count; x += 8) {
        const __m128 v0 = _mm_loadu_ps(ids + x), v1 = _mm_loadu_ps(ids + x + 4);
        // Within 0 ... 65535 the truncation is the floor.
        const __m128i i0 = _mm_cvttps_epi32(v0), i1 = _mm_cvttps_epi32(v1);
        // Converting back and comparing finds fractions: 7.5 truncates to 7, which differs. The
        // range tests reject what the integer conversion cannot hold.
        const __m128 ok0 = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(v0, zero), _mm_cmple_ps(v0, top)),
                                      _mm_cmpeq_ps(_mm_cvtepi32_ps(i0), v0));
        const __m128 ok1 = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(v1, zero), _mm_cmple_ps(v1, top)),
                                      _mm_cmpeq_ps(_mm_cvtepi32_ps(i1), v1));
        if ((_mm_movemask_ps(ok0) & _mm_movemask_ps(ok1)) != 0xF) {
            for (int k = x; k < x + 8; ++k) one(k);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), Pack16(i0, i1));
    }
#endif
    for (; x < count; ++x) one(x);
}

// Undoes the exposure applied on the way in, so exposure must not be zero. At exposure 2, 0.25 was
// stored as 32768 and returns as about 0.250004; anything clipped returns as 0.5. A colourCount of
// 4 writes alpha too, any other value three floats per pixel.
void Row16ToColour(const BMM_Color_64* pixels, int count, float exposure, int colourCount,
                   float* out) {
    const float scale = 1.0f / (65535.0f * exposure);
    // Alpha was stored without exposure, so it is scaled back without it.
    const float alphaScale = 1.0f / 65535.0f;
    if (colourCount == 4) {
        for (int x = 0; x < count; ++x, out += 4) {
            out[0] = pixels[x].r * scale;
            out[1] = pixels[x].g * scale;
            out[2] = pixels[x].b * scale;
            out[3] = pixels[x].a * alphaScale;
        }
    } else {
        for (int x = 0; x < count; ++x, out += 3) {
            out[0] = pixels[x].r * scale;
            out[1] = pixels[x].g * scale;
            out[2] = pixels[x].b * scale;
        }
    }
}

// Each stop doubles the light: 1 gives 2, 0 gives 1 and -1 gives 0.5.
float ExposureMultiplier(double ev) { return static_cast<float>(std::exp2(ev)); }

}  // namespace glmapp
