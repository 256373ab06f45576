// The accumulation planes of one render, owned: one zeroed block from the system for all of
// them, released by Release or the destructor. The kernels and the per-frame steps see them
// through View(), a row pointer per line of each plane.
#pragma once

#include <cstddef>

#include "kernels/splat.h"

namespace glimmerlens {

class FramePlanes {
public:
    FramePlanes() = default;
    ~FramePlanes() { Release(); }
    FramePlanes(const FramePlanes&) = delete;
    FramePlanes& operator=(const FramePlanes&) = delete;

    // accumR/G/B/A and weightR, and with channelOffsets weightG/B/A, each height rows of width
    // zeroed floats. False (and nothing held) when the storage cannot be had. Releases what it
    // held before.
    bool Allocate(int width, int height, bool channelOffsets);
    void Release();

    const AccumPlanes& View() const { return planes; }

private:
    AccumPlanes planes;
    void* cells = nullptr;  // every plane's lines, a frame line's planes side by side
    std::size_t cellBytes = 0;
};

}  // namespace glimmerlens
