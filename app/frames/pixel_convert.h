// Pixels between the files' floats and the host's bitmaps: colour to and from 16 bits, depth
// to Z, object IDs to 16 bits.
//
// The host's pixels hold 0 ... 65535 for 0.0 ... 1.0. A float becomes 16 bits by scaling by
// 65535, rounding to nearest and clamping to the range (not a number gives 0); 16 bits become
// a float by dividing by 65535, so 0.0 and 1.0 survive a round trip exactly and every other
// value within half a step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/max_types.h"

namespace glmapp {

inline WORD UnitTo16(float value) {
    const float scaled = value * 65535.0f;
    if (!(scaled > 0.0f)) return 0;  // also not a number
    if (scaled >= 65535.0f) return 65535;
    return static_cast<WORD>(scaled + 0.5f);
}

inline float Unit16ToFloat(WORD value) { return static_cast<float>(value) * (1.0f / 65535.0f); }

// Where the colour of a pixel lies among its channels: offsets of red, green, blue and alpha
// (alpha -1 when there is none: the pixel is then opaque).
struct ColourChannels {
    int offset[4] = {0, 1, 2, -1};
};

// What a row's conversion met: pixels with a colour channel above 1.0 (after the exposure
// multiplier), which the 16-bit pixel clips, and the largest colour value seen.
struct ClipCount {
    size_t clippedPixels = 0;
    size_t infinitePixels = 0;  // of those, pixels with an infinite channel
    float largest = 0.0f;       // the largest finite value among them
    void Add(const ClipCount& other) {
        clippedPixels += other.clippedPixels;
        infinitePixels += other.infinitePixels;
        if (other.largest > largest) largest = other.largest;
    }
};

// Converts count pixels of stride floats each. Red, green and blue are multiplied by
// exposure first; alpha is not.
ClipCount ColourRowTo16(const float* pixels, size_t stride, const ColourChannels& channels,
                        float exposure, int count, BMM_Color_64* out);
// The same for colour held a channel at a time: count values each of red, green, blue and
// alpha (null: opaque). Four pixels at a time where the processor allows.
ClipCount ColourPlanesTo16(const float* red, const float* green, const float* blue, const float* alpha,
                           float exposure, int count, BMM_Color_64* out);

// Depth values of a file to the host's camera-space Z: distances (distance) are negated; a
// depth whose distance (-Z) is at least background, or that is infinitely far, becomes
// BMM_BACKGROUND_Z. A depth that is not a number or infinitely near also becomes
// BMM_BACKGROUND_Z, and the first such pixel's index is kept in firstBad (else -1). Returns
// the pixels in front of the camera (Z below 0, not background).
size_t DepthRowToZ(const float* depth, int count, bool distance, double background, float* z, int& firstBad);

// Object IDs held as floats to the host's 16 bits: whole numbers 0 ... 65535. Any other value
// becomes 0, the first such pixel's index kept in firstBad (else -1).
void IdRowTo16(const float* ids, int count, WORD* out, int& firstBad);

// The reverse: count pixels into out, colourCount floats each (3: RGB, 4: RGBA), red, green and
// blue divided by exposure.
void Row16ToColour(const BMM_Color_64* pixels, int count, float exposure, int colourCount,
                   float* out);

// The exposure multiplier of a number of stops: 2^ev.
float ExposureMultiplier(double ev);

}  // namespace glmapp
