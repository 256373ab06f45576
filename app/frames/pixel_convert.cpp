#include "app/frames/pixel_convert.h"

#include <cmath>

namespace glmapp {

ClipCount ColourRowTo16(const float* pixels, size_t stride, const ColourChannels& channels,
                        float exposure, int count, BMM_Color_64* out) {
    ClipCount clip;
    const int r = channels.offset[0], g = channels.offset[1], b = channels.offset[2];
    const int a = channels.offset[3];
    for (int x = 0; x < count; ++x, pixels += stride) {
        const float red = pixels[r] * exposure;
        const float green = pixels[g] * exposure;
        const float blue = pixels[b] * exposure;
        const float alpha = a >= 0 ? pixels[a] : 1.0f;
        // Written so that not-a-number never counts and never becomes the largest.
        const float top = std::fmax(std::fmax(red, green), std::fmax(blue, alpha));
        if (top > 1.0f) {
            ++clip.clippedPixels;
            if (std::isinf(top))
                ++clip.infinitePixels;
            else if (top > clip.largest)
                clip.largest = top;
        }
        out[x] = {UnitTo16(red), UnitTo16(green), UnitTo16(blue), UnitTo16(alpha)};
    }
    return clip;
}

void Row16ToColour(const BMM_Color_64* pixels, int count, float exposure, int colourCount,
                   float* out) {
    const float scale = 1.0f / (65535.0f * exposure);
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

float ExposureMultiplier(double ev) { return static_cast<float>(std::exp2(ev)); }

}  // namespace glmapp
