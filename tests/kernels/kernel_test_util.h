// Small accumulation planes, a recording row lock, a jitter table and a naive splat, for the
// kernel tests.
//
// NaiveSplatPixel / NaiveSplatChannel follow the documented steps literally: direct
// exponentials for every factor and every quadrant visited cell by cell in its documented
// order, so jittered draws come out in the same order as the kernel's. They take the width
// from BlurWidth / ChannelBlurWidth, which have tests of their own.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernels/splat_reference.h"

namespace kerneltest {

using glimmerlens::SplatParams;
using glimmerlens::SplatTarget;

// The eight planes of one render, zeroed: accumR, G, B, A, weightR, G, B, A.
struct Planes {
    static constexpr int count = 8;
    int width = 0;
    int height = 0;
    std::array<std::vector<float>, count> cells;
    std::array<std::vector<float*>, count> rows;

    glimmerlens::AccumPlanes view;  // the kernels' view of the eight planes

    Planes(int width, int height) : width(width), height(height) {
        for (int p = 0; p < count; ++p) {
            cells[p].assign(static_cast<size_t>(width) * height, 0.0f);
            rows[p].resize(height);
            for (int y = 0; y < height; ++y) rows[p][y] = cells[p].data() + size_t(y) * width;
        }
        view = {width, height, Row(0), Row(1), Row(2), Row(3), Row(4), Row(5), Row(6), Row(7)};
    }
    Planes(const Planes&) = delete;
    Planes& operator=(const Planes&) = delete;

    float** Row(int plane) { return rows[plane].data(); }
    float At(int plane, int y, int x) const { return cells[plane][size_t(y) * width + x]; }
    bool Equal(const Planes& other) const {
        for (int p = 0; p < count; ++p)
            if (std::memcmp(cells[p].data(), other.cells[p].data(), cells[p].size() * 4) != 0)
                return false;
        return true;
    }
};

enum Plane { accumR, accumG, accumB, accumA, weightR, weightG, weightB, weightA };

// Deterministic steps in 1 ... 32 * level, as the render fills them.
inline std::vector<int32_t> JitterTable(int level, uint32_t seed = 12345) {
    std::vector<int32_t> table(glimmerlens::jitterTableSize);
    for (auto& step : table) {
        seed = seed * 1103515245u + 12345u;
        step = 1 + static_cast<int32_t>((seed >> 16) % (32u * level));
    }
    return table;
}

inline SplatTarget MakeTarget(Planes& planes, float logCutoff = std::log(1.0f / 256.0f)) {
    SplatTarget t;
    t.width = planes.width;
    t.height = planes.height;
    t.logCutoff = logCutoff;
    t.environmentZ = -1000.0f;
    t.planes = &planes.view;
    return t;
}

// Scratch for a frame size, released with the object.
struct Scratch {
    glimmerlens::SplatScratch scratch;
    Scratch(int width, int height) {
        ok = glimmerlens::AllocateSplatScratch(scratch, width, height);
    }
    ~Scratch() { glimmerlens::ReleaseSplatScratch(scratch); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    bool ok = false;
};

// Records every lock taken and checks, by comparing the planes at every enter and leave, that
// nothing changes outside a lock and that between enter(y) and leave(y) only line y changes.
class RecordingLocking {
public:
    explicit RecordingLocking(Planes& planes) : planes(planes) { Snapshot(); }

    glimmerlens::RowLocking Locking() {
        glimmerlens::RowLocking locking;
        locking.context = this;
        locking.enter = [](void* self, int row) {
            static_cast<RecordingLocking*>(self)->Enter(row);
        };
        locking.leave = [](void* self, int row) {
            static_cast<RecordingLocking*>(self)->Leave(row);
        };
        return locking;
    }

    // Call after the splat: checks that nothing changed since the last leave.
    void Finish() {
        if (held != -1) Fail("a lock is still held at the end");
        CheckUnchangedOutsideLocks();
    }

    std::vector<int> enters;  // lines in the order locked
    std::vector<std::string> faults;

private:
    void Enter(int row) {
        if (held != -1)
            Fail("line " + std::to_string(row) + " locked while line " + std::to_string(held) +
                 " is held");
        CheckUnchangedOutsideLocks();
        held = row;
        enters.push_back(row);
    }
    void Leave(int row) {
        if (held != row) Fail("line " + std::to_string(row) + " left while not held");
        for (int p = 0; p < Planes::count; ++p)
            for (int y = 0; y < planes.height; ++y) {
                if (y == row) continue;
                if (std::memcmp(planes.rows[p][y], &shot[p][size_t(y) * planes.width],
                                planes.width * 4) != 0)
                    Fail("line " + std::to_string(y) + " changed under the lock of line " +
                         std::to_string(row));
            }
        held = -1;
        Snapshot();
    }
    void CheckUnchangedOutsideLocks() {
        for (int p = 0; p < Planes::count; ++p)
            if (std::memcmp(planes.cells[p].data(), shot[p].data(), shot[p].size() * 4) != 0)
                Fail("a plane changed outside any lock");
    }
    void Snapshot() {
        for (int p = 0; p < Planes::count; ++p) shot[p] = planes.cells[p];
    }
    void Fail(const std::string& what) {
        if (faults.size() < 10) faults.push_back(what);
    }

    Planes& planes;
    std::array<std::vector<float>, Planes::count> shot;
    int held = -1;
};

// ---- The naive splat ------------------------------------------------------------------------

struct NaiveJitter {
    const int32_t* table = nullptr;
    uint32_t cursor = 0;
    int Next() { return table[cursor++ % 1024]; }
};

// Deposits into the cells that a target's planes point at; one call per deposit.
template <class DepositCell>
void NaiveSpread(const SplatTarget& t, const SplatParams& s, int column, int row, float r,
                 float m, NaiveJitter& jitter, DepositCell deposit) {
    const float h = static_cast<float>(double(-2.302f) / (double(r) * double(r)));
    const double q = double(t.logCutoff) / double(h);
    int n = (std::isfinite(q) && q >= 0) ? static_cast<int>(std::floor(std::sqrt(q) + 0.5)) : 0;
    if (n >= t.width / 2) n = t.width / 2 - 1;
    if (n >= t.height / 2) n = t.height / 2 - 1;
    if (n < 1) {
        deposit(row, column, m);
        return;
    }
    auto factor = [&](int a, int b) {
        return static_cast<float>(double(m) *
                                  std::exp(double(h) * (double(a) * a + double(b) * b)));
    };
    const int columnEnd = std::min(column + n, t.width - 1);
    const int rowEnd = std::min(row + n, t.height - 1);
    const int columnStart = std::max(column - n, 0);
    const int rowStart = std::max(row - n, 0);
    const int step = 1 + t.fieldRendering;
    const bool jittered = s.speedMode != 0;
    const int level = std::min(std::max(s.speedLevel, 1), 4);
    const int lineAdvance = jittered ? step : step * level;
    auto line = [&](int y, bool rightward) {
        const int a = std::abs(y - row);
        int x = rightward ? column : column - 1;
        while (rightward ? x <= columnEnd : x >= columnStart) {
            deposit(y, x, factor(a, std::abs(x - column)));
            const int next = jittered ? jitter.Next() : level;
            x += rightward ? next : -next;
        }
    };
    for (int y = row; y <= rowEnd; y += lineAdvance) line(y, true);  // Q1
    if (column > 0)
        for (int y = row; y <= rowEnd; y += lineAdvance) line(y, false);  // Q2
    if (row > 0)
        for (int y = row - step; y >= rowStart; y -= lineAdvance) line(y, true);  // Q3
    if (column > 0 && row > 0)
        for (int y = row - step; y >= rowStart; y -= lineAdvance) line(y, false);  // Q4
}

inline void NaiveSplatPixel(const SplatTarget& t, const SplatParams& s, int column, int row,
                            float red, float green, float blue, float alpha, float z,
                            float focalDepth, NaiveJitter& jitter) {
    float r = glimmerlens::BlurWidth(z, focalDepth, s, t.width);
    const bool environment = z == t.environmentZ;
    if (environment) r = r * s.maxEnvironmentDefocus * 0.02f;
    const float m = z == 0 ? 1.0f : static_cast<float>(1.0 / double(z));
    if (s.useTint) {
        double tint = environment ? double(s.maxEnvironmentDefocus * 0.02f)
                                  : (double(r) * 320.0) / (0.4 * s.maxObjectDefocus * t.width);
        if (tint < 0 || std::isnan(tint)) tint = 0;
        if (tint > 1) tint = 1;
        const double p = s.tintPercent * 0.01f;
        float* colour[3] = {&red, &green, &blue};
        for (int c = 0; c < 3; ++c)
            *colour[c] = static_cast<float>(
                *colour[c] *
                ((1 - p) + p * ((1 - tint) * s.focusTint[c] + tint * s.defocusTint[c])));
    }
    auto deposit = [&](int y, int x, float f) {
        t.planes->accumR[y][x] += red * f;
        t.planes->accumG[y][x] += green * f;
        t.planes->accumB[y][x] += blue * f;
        t.planes->accumA[y][x] += alpha * f;
        t.planes->weightR[y][x] += f;
    };
    if (s.disableDefocus && s.useTint) {
        deposit(row, column, m);
        return;
    }
    NaiveSpread(t, s, column, row, r, m, jitter, deposit);
}

inline void NaiveSplatChannel(const SplatTarget& t, const SplatParams& s, int column, int row,
                              float** colour, float** weight, float value, float z, int channel,
                              float focalDepth, NaiveJitter& jitter) {
    float r = glimmerlens::ChannelBlurWidth(z, channel, focalDepth, s, t.width);
    if (z == t.environmentZ) r = r * s.maxEnvironmentDefocus * 0.02f;
    const float m = z == 0 ? 1.0f : static_cast<float>(1.0 / double(z));
    NaiveSpread(t, s, column, row, r, m, jitter, [&](int y, int x, float f) {
        colour[y][x] += value * f;
        weight[y][x] += f;
    });
}

// Distance in units in the last place between two floats of the same sign (0 when equal).
inline int64_t UlpDistance(float a, float b) {
    int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    if (ia < 0) ia = INT32_MIN - ia;
    if (ib < 0) ib = INT32_MIN - ib;
    return std::llabs(int64_t(ia) - int64_t(ib));
}

// Settings whose BlurWidth for z = -1 and focal depth 0 is about r on a frame width wide:
// k = apertureSize * 0.2 with no cap in the way.
inline SplatParams SettingsForWidth(float r, int width) {
    SplatParams s;
    s.maxObjectDefocus = 1.0e6f;
    s.apertureSize = r * 320.0f / static_cast<float>(width) / 0.2f;
    return s;
}

}  // namespace kerneltest
