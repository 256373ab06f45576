// The ID picker's cursor, the two Optimization icons and the About picture.
#include <cmath>
#include <cstring>

#include "resources/module_resources.h"
#include "resources/stored_png.h"

namespace glimmerlens {

extern const unsigned char aboutPicturePng[];
extern const unsigned long aboutPicturePngSize;

namespace {

// The pick cursor's picture, one character per pixel: '.' transparent, 'B' black, 'W' white,
// 'X' inverted. The arrow's tip is the hot spot (1, 1); "ID" stands beside its tail.
constexpr const char* kPickCursorRows[32] = {
    "................................",
    ".B..............................",
    ".BB.............................",
    ".BWB............................",
    ".BWWB...........................",
    ".BWWWB..........................",
    ".BWWWWB.........................",
    ".BWWWWWB........................",
    ".BWWWWWWB.......................",
    ".BWWWWWWWB......................",
    ".BWWWWWWWWB.....................",
    ".BWWWWWBBBBB....................",
    ".BWWBWWB........................",
    ".BWB.BWWB.......................",
    ".BB..BWWB....XXX.XXX............",
    ".B....BWWB....X..X..X...........",
    "......BWWB....X..X..X...........",
    ".......BWWB...X..X..X...........",
    ".......BWWB...X..X..X...........",
    "........BB....X..X..X...........",
    ".............XXX.XXX",  // shorter rows are padded with transparent pixels
};

}  // namespace

platform::CursorResource PickCursor() {
    platform::CursorResource cursor;
    cursor.hotX = 1;
    cursor.hotY = 1;
    for (int y = 0; y < platform::CursorResource::kSize; ++y) {
        const char* row = kPickCursorRows[y] ? kPickCursorRows[y] : "";
        const size_t length = std::strlen(row);
        for (int x = 0; x < platform::CursorResource::kSize; ++x) {
            const char c = size_t(x) < length ? row[x] : '.';
            const bool andBit = c == '.' || c == 'X';
            const bool xorBit = c == 'W' || c == 'X';
            const int byte = y * (platform::CursorResource::kSize / 8) + x / 8;
            const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
            if (andBit) cursor.andMask[byte] |= bit;
            if (xorBit) cursor.xorMask[byte] |= bit;
        }
    }
    return cursor;
}

namespace {

constexpr int kIconSize = 32;

// Coverage of a pixel by the shape, from 4 x 4 samples, for smooth edges.
template <typename Inside>
platform::ImageResource DrawIcon(uint32_t rgb, Inside inside) {
    platform::ImageResource icon;
    icon.width = icon.height = kIconSize;
    icon.bitsPerPixel = 32;
    icon.pixels.resize(kIconSize * kIconSize);
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    hits += inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0) ? 1 : 0;
                }
            }
            const uint32_t alpha = static_cast<uint32_t>(hits * 255 / 16);
            icon.pixels[y * kIconSize + x] = alpha ? (alpha << 24) | rgb : 0;
        }
    }
    return icon;
}

}  // namespace

// Quality: a golden five-pointed star.
platform::ImageResource QualityIcon() {
    return DrawIcon(0xE0A820u, [](double x, double y) {
        const double dx = x - 16.0, dy = y - 17.0;
        const double radius = std::sqrt(dx * dx + dy * dy);
        const double kPi = 3.14159265358979323846;
        // Angle from the upward axis, folded into one of the ten half-spikes.
        double angle = std::atan2(dx, -dy);
        if (angle < 0) angle += 2 * kPi;
        const double spike = 2 * kPi / 5;
        double t = std::fmod(angle, spike) / spike;  // 0 at a tip, 0.5 between tips
        if (t > 0.5) t = 1.0 - t;
        // The edge runs straight from the tip (radius 15) to the notch (radius 6).
        const double outer = 15.0, inner = 6.0;
        const double edge = outer * inner / (inner + (outer - inner) * (t * 2.0));
        return radius <= edge;
    });
}

// Speed: two chevrons pointing right.
platform::ImageResource SpeedIcon() {
    return DrawIcon(0x2F6FD8u, [](double x, double y) {
        const double dy = std::fabs(y - 16.0);
        if (dy > 11.0) return false;
        for (double start : {3.0, 14.0}) {
            const double left = start + dy * 0.75;
            if (x >= left && x <= left + 6.0) return true;
        }
        return false;
    });
}

platform::ImageResource AboutPicture() {
    platform::ImageResource picture;
    DecodeStoredPng(aboutPicturePng, aboutPicturePngSize, &picture);
    return picture;
}

}  // namespace glimmerlens
