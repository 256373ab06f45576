#include "render/frame_planes.h"

#include <cstdlib>

#include "platform/memory.h"

namespace glimmerlens {

bool FramePlanes::Allocate(int width, int height, bool channelOffsets) {
    Release();
    planes.width = width;
    planes.height = height;
    float*** used[8] = {&planes.accumR, &planes.accumG, &planes.accumB, &planes.accumA,
                        &planes.weightR, &planes.weightG, &planes.weightB, &planes.weightA};
    const int count = channelOffsets ? 8 : 5;
    const size_t rows = height > 0 ? height : 1;
    // The planes of one frame line lie side by side, each line starting on a cache line, so
    // that a splat's run over a line keeps its cells on few pages.
    const size_t stride = (static_cast<size_t>(width > 0 ? width : 1) + 15) / 16 * 16;
    cellBytes = rows * count * stride * sizeof(float);
    cells = platform::AllocateLargeBlock(cellBytes);
    if (!cells) return Release(), false;
    for (int p = 0; p < count; ++p) {
        float** plane = static_cast<float**>(std::calloc(rows, sizeof(float*)));
        if (!plane) return Release(), false;
        *used[p] = plane;
        for (size_t y = 0; y < rows; ++y)
            plane[y] = static_cast<float*>(cells) + (y * count + p) * stride;
    }
    return true;
}

void FramePlanes::Release() {
    float*** all[] = {&planes.accumR,  &planes.accumG,  &planes.accumB,  &planes.accumA,
                      &planes.weightR, &planes.weightG, &planes.weightB, &planes.weightA};
    for (float*** plane : all) std::free(*plane);
    platform::FreeLargeBlock(cells, cellBytes);
    cells = nullptr;
    cellBytes = 0;
    planes = AccumPlanes{};
}

}  // namespace glimmerlens
