/*
 * Resamples a frame by mapping each target pixel back to the source on both axes: Cover gives the
 * block that MeanOver averages for colour, Centre the single pixel whose depth and ID are taken.
 * ScaledBitmap and DisplayPicture share the colour path; one keeps 16-bit words and adds the
 * planes, the other ends in gamma-corrected bytes.
 */
#include "app/frames/frame_scale.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "host/gamma.h"

namespace glmapp {

namespace {

// The source pixels [first, last) that target pixel t of count covers on an axis of size.
struct Span {
    int first, last;
};
// When shrinking, neighbouring spans meet without gap or overlap: 10 pixels onto 4 give [0,2),
// [2,5), [5,7), [7,10). When enlarging, a span that comes out empty is widened to one pixel: 2
// onto 5 take pixel 0 three times, then pixel 1 twice.
Span Cover(int t, int count, int size) {
    int first = static_cast<int>(static_cast<int64_t>(t) * size / count);
    int last = static_cast<int>(static_cast<int64_t>(t + 1) * size / count);
    // Comes first so that first + 1 stays within size, as std::clamp needs its bounds in order.
    first = std::min(first, size - 1);
    last = std::clamp(last, first + 1, size);
    return {first, last};
}

// The source pixel under the centre of target pixel t.
int Centre(int t, int count, int size) {
    // The centre lies at (2t + 1) / (2 count) of the axis: for 10 pixels onto 4, target 1 takes 30
    // / 8 = 3.
    return std::min(static_cast<int>((2 * static_cast<int64_t>(t) + 1) * size / (2 * count)), size - 1);
}

// Mean colour of the covered pixels, per channel 0 ... 65535.
struct Mean {
    double r = 0, g = 0, b = 0, a = 0;
};
Mean MeanOver(const Frame& frame, Span xs, Span ys) {
    Mean sum;
    for (int y = ys.first; y < ys.last; ++y) {
        const BMM_Color_64* row = frame.Row(y);
        for (int x = xs.first; x < xs.last; ++x) {
            sum.r += row[x].r;
            sum.g += row[x].g;
            sum.b += row[x].b;
            sum.a += row[x].a;
        }
    }
    // At least 1, because Cover returns no empty span.
    const double n = static_cast<double>(xs.last - xs.first) * (ys.last - ys.first);
    return {sum.r / n, sum.g / n, sum.b / n, sum.a / n};
}

WORD Word(double v) { return static_cast<WORD>(std::clamp(std::lround(v), 0L, 65535L)); }

}  // namespace

Bitmap* ScaledBitmap(const Frame& frame, int width, int height) {
    auto storage = std::make_unique<MemoryBitmapStorage>(static_cast<WORD>(width), static_cast<WORD>(height));
    storage->CreateChannels(BMM_CHAN_Z | BMM_CHAN_NODE_ID);
    if (frame.info) *storage->AllocRenderInfo() = *frame.info;
    float* z = storage->ZPlane();
    WORD* ids = storage->IdPlane();
    for (int y = 0; y < height; ++y) {
        const Span ys = Cover(y, height, frame.height);
        const size_t sourceRow = static_cast<size_t>(Centre(y, height, frame.height)) * frame.width;
        BMM_Color_64* row = storage->Row(y);
        for (int x = 0; x < width; ++x) {
            const Mean m = MeanOver(frame, Cover(x, width, frame.width), ys);
            row[x] = BMM_Color_64{Word(m.r), Word(m.g), Word(m.b), Word(m.a)};
            // One pixel's values are copied, since a mean of two IDs could name neither object.
            const size_t from = sourceRow + static_cast<size_t>(Centre(x, width, frame.width));
            const size_t to = static_cast<size_t>(y) * width + x;
            if (frame.zPlane) z[to] = frame.zPlane[from];
            if (frame.idPlane) ids[to] = frame.idPlane[from];
        }
    }
    return new Bitmap(std::move(storage));
}

PictureSize FitInside(int width, int height, int maxWidth, int maxHeight) {
    // The 1.0 keeps a small frame from growing; 1920 x 1080 into 400 x 400 becomes 400 x 225.
    const double scale = std::min({1.0, static_cast<double>(maxWidth) / width,
                                   static_cast<double>(maxHeight) / height});
    return {std::max(1, static_cast<int>(std::lround(width * scale))),
            std::max(1, static_cast<int>(std::lround(height * scale)))};
}

std::vector<uint32_t> DisplayPicture(const Frame& frame, int width, int height) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(std::lround(v * 255.0f), 0L, 255L)); };
    for (int y = 0; y < height; ++y) {
        const Span ys = Cover(y, height, frame.height);
        for (int x = 0; x < width; ++x) {
            // Averaged before the correction, so the gamma curve is applied once per target pixel,
            // to the mean.
            const Mean m = MeanOver(frame, Cover(x, width, frame.width), ys);
            const Color c = gammaMgr.DisplayGammaCorrect(
                Color{static_cast<float>(m.r / 65535.0), static_cast<float>(m.g / 65535.0),
                      static_cast<float>(m.b / 65535.0)});
            pixels[static_cast<size_t>(y) * width + x] = (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
        }
    }
    return pixels;
}

}  // namespace glmapp
