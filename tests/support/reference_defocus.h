// A slow, obviously correct de-focus of a whole frame, written from the documents' wording and
// independent of the module's code, for comparing whole rendered frames with.
//
// Covers the combined splat at full quality (no jitter, grid step 1), with or without field
// rendering, with or without the tint, an optional focus range given by the caller, forced
// focus, the environment rule, and the occlusion-aware mode. Sums are kept in double precision.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/max_types.h"

namespace testhost {

struct ReferenceSettings {
    float apertureSize = 25.0f;
    float maxObjectDefocus = 25.0f;
    float maxEnvironmentDefocus = 25.0f;
    float splatCutoff = 1.0f / 256.0f;
    bool useTint = false;
    float tintPercent = 100.0f;
    float defocusTint[3] = {1, 0, 0};
    float focusTint[3] = {1, 1, 1};
    bool useForceFocus = false;
    int forcedId = -1;
    bool fieldRendering = false;
    // The occlusion-aware mode: every splat's factors divided by their sum over the cells it
    // visits; pixels behind the focus range and the environment (the far field) summed apart;
    // a cell whose own pixel is sharp and not far takes only the sums of the pixels that are not
    // far, every other cell both.
    bool occlusionAware = false;
};

struct ReferenceFrame {
    int width = 0;
    int height = 0;
    std::vector<BMM_Color_64> pixels;
    std::vector<float> z;
    std::vector<uint16_t> ids;
};

// The environment depth: the farthest object depth, one float step farther (0 without objects).
inline float ReferenceEnvironmentZ(const std::vector<float>& z) {
    bool any = false;
    float farthest = 0;
    for (float v : z)
        if (v < 0 && double(v) > -1e20 && (!any || v < farthest)) farthest = v, any = true;
    return any ? std::nextafter(farthest, -INFINITY) : 0.0f;
}

inline bool ReferenceIsBackground(float z) { return !(z < 0) || double(z) < -1e20; }

// De-focuses frame with the focus range [zMin, zMax]; returns the output pixels.
inline std::vector<BMM_Color_64> ReferenceDefocus(const ReferenceFrame& frame,
                                                  const ReferenceSettings& s, float zMin,
                                                  float zMax) {
    const int w = frame.width, h = frame.height;
    std::vector<double> acc(size_t(w) * h * 4, 0.0), weight(size_t(w) * h, 0.0);
    std::vector<double> farAcc(acc.size(), 0.0), farWeight(weight.size(), 0.0);
    std::vector<bool> sharp(weight.size(), false);
    const float envZ = ReferenceEnvironmentZ(frame.z);
    const double logCutoff = std::log(double(s.splatCutoff));
    double focal = 0;  // of the last object pixel in storage order
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            float z = frame.z[i];
            if (ReferenceIsBackground(z)) {
                z = envZ;
            } else {
                const float clamped = z > zMax ? zMax : z < zMin ? zMin : z;
                focal = (s.useForceFocus && frame.ids[i] == s.forcedId) ? -z : -clamped;
            }
            const bool environment = (z == envZ);
            const double d = -double(z);
            double k = std::fabs((1.0 - focal / d) * (double(s.apertureSize) * 0.2));
            const double cap = s.maxObjectDefocus * 0.4;
            if (k > cap) k = cap;
            double r = w * k / 320.0;
            if (environment) r *= s.maxEnvironmentDefocus * 0.02;
            double t = environment ? s.maxEnvironmentDefocus * 0.02
                                   : (r * 320.0) / (0.4 * s.maxObjectDefocus * w);
            if (!(t >= 0)) t = 0;
            if (t > 1) t = 1;
            const BMM_Color_64 p = frame.pixels[i];
            double c[4] = {double(p.r), double(p.g), double(p.b), double(p.a)};
            if (s.useTint) {
                const double pc = s.tintPercent * 0.01;
                for (int ch = 0; ch < 3; ++ch)
                    c[ch] *= (1 - pc) + pc * ((1 - t) * s.focusTint[ch] + t * s.defocusTint[ch]);
            }
            double m = (z == 0) ? 1.0 : 1.0 / double(z);
            int n = 0;
            const double spread = -2.302 / (r * r);
            const double q = logCutoff / spread;
            if (std::isfinite(q) && q >= 0) n = int(std::floor(std::sqrt(q) + 0.5));
            if (n >= w / 2) n = w / 2 - 1;
            if (n >= h / 2) n = h / 2 - 1;
            if (n < 1) n = 0;
            const int step = s.fieldRendering ? 2 : 1;
            const bool far = environment || z < zMin;
            if (s.occlusionAware && n > 0) {
                double lines = 0, columns = 0;
                for (int d = -n; d <= n; ++d) {
                    if (d % step == 0) lines += std::exp(spread * d * d);
                    columns += std::exp(spread * d * d);
                }
                m /= lines * columns;
            }
            sharp[i] = s.occlusionAware && !far && n == 0;
            std::vector<double>& into = s.occlusionAware && far ? farAcc : acc;
            std::vector<double>& intoWeight = s.occlusionAware && far ? farWeight : weight;
            for (int dy = -n; dy <= n; ++dy) {
                if (dy % step) continue;
                const int ty = y + dy;
                if (ty < 0 || ty >= h) continue;
                for (int dx = -n; dx <= n; ++dx) {
                    const int tx = x + dx;
                    if (tx < 0 || tx >= w) continue;
                    const double f = n == 0 ? m : m * std::exp(spread * double(dx * dx + dy * dy));
                    const size_t j = size_t(ty) * w + tx;
                    for (int ch = 0; ch < 4; ++ch) into[j * 4 + ch] += c[ch] * f;
                    intoWeight[j] += f;
                }
            }
        }
    }
    std::vector<BMM_Color_64> out(size_t(w) * h);
    auto channel = [](double v) -> WORD {
        if (!(v > 0)) return 0;
        if (v > 65535.0) return 65535;
        return WORD(v);
    };
    for (size_t j = 0; j < out.size(); ++j) {
        if (!sharp[j]) {
            for (int ch = 0; ch < 4; ++ch) acc[j * 4 + ch] += farAcc[j * 4 + ch];
            weight[j] += farWeight[j];
        }
        const double wt = weight[j];
        out[j] = {channel(acc[j * 4] / wt), channel(acc[j * 4 + 1] / wt),
                  channel(acc[j * 4 + 2] / wt), channel(acc[j * 4 + 3] / wt)};
    }
    return out;
}

// Largest channel difference between two pixel lists of the same size.
inline int MaxChannelDifference(const std::vector<BMM_Color_64>& a,
                                const std::vector<BMM_Color_64>& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d[4] = {std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g),
                          std::abs(a[i].b - b[i].b), std::abs(a[i].a - b[i].a)};
        for (int v : d) worst = v > worst ? v : worst;
    }
    return worst;
}

}  // namespace testhost
