// The benchmark frame: 1920x1080, a ground receding from 1.5 to 80 units over the lower part,
// sky above, and a few objects at several depths. The focus is locked on one object.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "host/bitmap.h"
#include "kernels/splat.h"
#include "render/frame_steps.h"
#include "settings/filter_settings.h"

namespace benchfix {

// Builds a synthetic scene in memory and predicts how many cells a full-quality render of it
// deposits into. BenchFrame computes colours, depths and ids once and keeps them in its own
// vectors; Reset copies them into the bitmap, so it must run before each render that is to start
// from the same input. FullQualityDeposits reads the vectors rather than the bitmap, so its count
// does not depend on what a render left there.
constexpr int focusId = 3;

struct BenchFrame {
    BenchFrame(int w, int h) : width(w), height(h) {
        auto storage = std::make_unique<MemoryBitmapStorage>(WORD(w), WORD(h));
        storage->CreateChannels(BMM_CHAN_Z | BMM_CHAN_NODE_ID);
        RenderInfo* info = storage->AllocRenderInfo();
        info->fieldRender = FALSE;
        // Taken before the move below, after which storage can no longer supply it.
        memory = storage.get();
        bitmap = new Bitmap(std::move(storage));
        z.resize(size_t(w) * h);
        ids.resize(size_t(w) * h);
        colours.resize(size_t(w) * h);
        const int horizon = h * 2 / 5;
        struct Disc {
            float cx, cy, radius, depth;
            WORD id;
        } discs[] = {{0.15f, 0.7f, 0.12f, 2.0f, 2},
                     {0.45f, 0.55f, 0.08f, 6.0f, focusId},
                     {0.7f, 0.5f, 0.06f, 15.0f, 4},
                     {0.85f, 0.45f, 0.04f, 40.0f, 5}};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                float depth = -1e30f;
                WORD id = 0;
                if (y > horizon) {
                    const float t = float(y - horizon) / float(h - horizon);
                    depth = -(1.5f / (t + 0.0187f));
                    id = 1;
                }
                for (const Disc& d : discs) {
                    // Both distances are divided by the height, so the discs stay round on a wide
                    // frame.
                    const float dx = (x - d.cx * w) / h, dy = (y - d.cy * h) / h;
                    // Depths are not compared: where discs overlap, the later entry wins.
                    if (dx * dx + dy * dy < d.radius * d.radius) depth = -d.depth, id = d.id;
                }
                z[i] = depth;
                ids[i] = id;
                const bool check = ((x / 48) + (y / 48)) % 2;
                // The green term fits a WORD up to id 6 (62000).
                colours[i] = id == 0 ? BMM_Color_64{22937, 36044, 62258, 65535}
                                     : BMM_Color_64{WORD(check ? 50000 : 12000), WORD(20000 + id * 7000),
                                                    WORD(check ? 9000 : 40000), 65535};
            }
        Reset();
    }
    ~BenchFrame() { bitmap->DeleteThis(); }

    // Puts the source pixels and planes back (a render writes its result into the frame).
    void Reset() {
        for (int y = 0; y < height; ++y)
            memory->PutPixels(0, y, width, colours.data() + size_t(y) * width);
        std::copy(z.begin(), z.end(), memory->ZPlane());
        std::copy(ids.begin(), ids.end(), memory->IdPlane());
    }

    int width, height;
    Bitmap* bitmap = nullptr;
    MemoryBitmapStorage* memory = nullptr;
    std::vector<float> z;
    std::vector<WORD> ids;
    std::vector<BMM_Color_64> colours;
};

// The number of deposits a full-quality render of the frame makes (every cell of every
// pixel's clipped square), for reporting deposits per second.
inline double FullQualityDeposits(const BenchFrame& f, const glimmerlens::FilterSettings& s) {
    float lo = 1e30f, hi = -1e30f, farthest = 0;
    for (size_t i = 0; i < f.z.size(); ++i) {
        if (f.ids[i] == focusId) lo = std::min(lo, f.z[i]), hi = std::max(hi, f.z[i]);
        if (f.z[i] < 0 && double(f.z[i]) > -1e20) farthest = std::min(farthest, f.z[i]);
    }
    // One float step behind the farthest surface, so the z == envZ test below matches sky pixels
    // only.
    const float envZ = std::nextafter(farthest, -INFINITY);
    const double logCutoff = std::log(double(s.splatCutoff));
    const glimmerlens::SplatParams params = glimmerlens::SplatParamsOf(s);
    double total = 0, focal = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            float z = f.z[size_t(y) * f.width + x];
            // Sky pixels leave focal as the last surface pixel set it, or 0 before the first one,
            // so the scan order matters.
            if (!(z < 0) || double(z) < -1e20) z = envZ;
            else focal = -(z > hi ? hi : z < lo ? lo : z);
            float r = glimmerlens::BlurWidth(z, float(focal), params, f.width);
            if (z == envZ) r *= s.maxEnvironmentDefocus * 0.02f;
            const double q = logCutoff / (-2.302 / (double(r) * r));
            // With a cutoff of 1/256 and r = 10, q is about 240.9 and n = 16. A zero r gives q = 0
            // and so a single deposit.
            int n = (std::isfinite(q) && q >= 0) ? int(std::sqrt(q) + 0.5) : 0;
            n = std::min({n, f.width / 2 - 1, f.height / 2 - 1});
            if (n < 1) {
                total += 1;
                continue;
            }
            // Clipped at the frame's edge: n = 16 covers 33 columns inside the frame but 17 at x =
            // 0.
            const int cols = std::min(x + n, f.width - 1) - std::max(x - n, 0) + 1;
            const int rows = std::min(y + n, f.height - 1) - std::max(y - n, 0) + 1;
            total += double(cols) * rows;
        }
    return total;
}

}  // namespace benchfix
