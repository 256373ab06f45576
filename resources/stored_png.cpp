/*
 * Turns a PNG held in memory into 32-bit pixels without a decompressor. The decoder walks the
 * chunks, taking the size and channel count from IHDR and joining the IDAT bodies into one zlib
 * stream. It then unwraps the stored blocks into filtered rows, undoes each row's filter and packs
 * the pixels. The image is emptied first and sized only once the unwrapped data has the expected
 * length.
 */
#include "resources/stored_png.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace glimmerlens {

namespace {

uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The zlib stream's payload, when every block of it is a stored one.
bool InflateStored(const std::vector<unsigned char>& stream, std::vector<unsigned char>* out) {
    // The low nibble 8 means deflate, the two bytes read big-endian must divide by 31 (0x78 0x01
    // is 30721 = 31 * 991), and bit 0x20 would announce a preset dictionary.
    if (stream.size() < 2 || (stream[0] & 0x0F) != 8 || ((stream[0] << 8) | stream[1]) % 31 != 0 ||
        (stream[1] & 0x20) != 0) {
        return false;
    }
    size_t pos = 2;
    for (;;) {
        if (pos + 5 > stream.size()) return false;
        const unsigned char header = stream[pos];
        if (((header >> 1) & 3) != 0) return false;  // compressed block: not our form
        const unsigned length = stream[pos + 1] | (stream[pos + 2] << 8);
        const unsigned inverse = stream[pos + 3] | (stream[pos + 4] << 8);
        // The length is stored twice, the second time inverted: 5 bytes appear as 05 00 FA FF.
        if ((length ^ 0xFFFFu) != inverse) return false;
        pos += 5;
        if (pos + length > stream.size()) return false;
        out->insert(out->end(), stream.begin() + pos, stream.begin() + pos + length);
        pos += length;
        if (header & 1) return true;
    }
}

// Picks the neighbour nearest to a + b - c. Ties go to a, then b, as the PNG filter requires: 10,
// 20, 15 gives p = 15 and returns c.
unsigned char Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
    return static_cast<unsigned char>(pb <= pc ? b : c);
}

}  // namespace

bool DecodeStoredPng(const unsigned char* data, size_t size, platform::ImageResource* image) {
    *image = platform::ImageResource{};
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!data || size < 8 || std::memcmp(data, kSignature, 8) != 0) return false;

    uint32_t width = 0, height = 0;
    int channels = 0;
    std::vector<unsigned char> stream;
    bool ended = false;
    for (size_t pos = 8; pos + 12 <= size && !ended;) {
        const uint32_t length = BigEndian32(data + pos);
        const unsigned char* kind = data + pos + 4;
        const unsigned char* body = data + pos + 8;
        // The loop condition guarantees 12 bytes for length, kind and CRC, so this subtraction
        // cannot wrap, whereas adding a huge length to pos could.
        if (length > size - pos - 12) return false;
        if (std::memcmp(kind, "IHDR", 4) == 0) {
            if (length != 13 || body[8] != 8 || body[10] != 0 || body[11] != 0 || body[12] != 0) {
                return false;
            }
            width = BigEndian32(body);
            height = BigEndian32(body + 4);
            channels = body[9] == 2 ? 3 : body[9] == 6 ? 4 : 0;
            if (channels == 0 || width == 0 || height == 0 || width > 4096 || height > 4096) {
                return false;
            }
        } else if (std::memcmp(kind, "IDAT", 4) == 0) {
            // A zlib stream may be split between IDAT chunks at any byte, so it is joined before
            // parsing.
            stream.insert(stream.end(), body, body + length);
        } else if (std::memcmp(kind, "IEND", 4) == 0) {
            ended = true;
        }
        pos += 12 + length;
    }
    if (!ended || channels == 0) return false;

    std::vector<unsigned char> raw;
    if (!InflateStored(stream, &raw)) return false;
    const size_t stride = size_t{width} * channels;
    // Each row has one filter byte before its samples: 2 x 2 RGB needs (6 + 1) * 2 = 14 bytes. The
    // row loop relies on this for its bounds.
    if (raw.size() != (stride + 1) * height) return false;

    std::vector<unsigned char> previous(stride, 0), row(stride);
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->bitsPerPixel = channels * 8;
    image->pixels.resize(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        const unsigned char* line = raw.data() + y * (stride + 1);
        const unsigned char filter = line[0];
        for (size_t i = 0; i < stride; ++i) {
            // Neighbours are one whole pixel back, in bytes already unfiltered; left of the first
            // pixel they count as 0.
            const int left = i >= size_t(channels) ? row[i - channels] : 0;
            const int up = previous[i];
            const int upLeft = i >= size_t(channels) ? previous[i - channels] : 0;
            int predicted = 0;
            switch (filter) {
                case 0: predicted = 0; break;
                case 1: predicted = left; break;
                case 2: predicted = up; break;
                case 3: predicted = (left + up) / 2; break;
                case 4: predicted = Paeth(left, up, upLeft); break;
                default: *image = platform::ImageResource{}; return false;
            }
            // The sum wraps modulo 256, as the filters expect: 200 + 100 becomes 44.
            row[i] = static_cast<unsigned char>(line[1 + i] + predicted);
        }
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = row.data() + size_t{x} * channels;
            const uint32_t alpha = channels == 4 ? p[3] : 0xFF;
            image->pixels[size_t{y} * width + x] =
                (alpha << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        }
        // The finished row becomes the one above; the old buffer can be reused because each byte
        // is written before it is read.
        previous.swap(row);
    }
    return true;
}

}  // namespace glimmerlens
