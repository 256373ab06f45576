// Reads the PNG form the module's pictures are kept in: 8-bit RGB or RGBA, not interlaced,
// image data in deflate "stored" (uncompressed) blocks, any row filter. Anything else is
// refused, so that a picture saved by another tool fails loudly in the tests instead of showing
// noise.
#pragma once

#include <cstddef>

#include "platform/graphics.h"

namespace glimmerlens {

// Fills *image (0xFFRRGGBB pixels for RGB, bitsPerPixel 24; 32 with the alpha of RGBA) and
// answers true; false and an empty image when the data is not such a PNG.
bool DecodeStoredPng(const unsigned char* data, size_t size, platform::ImageResource* image);

}  // namespace glimmerlens
