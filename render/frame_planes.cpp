#include "render/frame_planes.h"

#include <cstdlib>

namespace glimmerlens {
namespace {

float** AllocatePlane(int rows, int columns) {
    auto** plane = static_cast<float**>(std::calloc(rows > 0 ? rows : 1, sizeof(float*)));
    if (!plane) return nullptr;
    for (int y = 0; y < rows; ++y) {
        plane[y] = static_cast<float*>(std::calloc(columns > 0 ? columns : 1, sizeof(float)));
        if (!plane[y]) {
            for (int i = 0; i < y; ++i) std::free(plane[i]);
            std::free(plane);
            return nullptr;
        }
    }
    return plane;
}

void FreePlane(float**& plane, int rows) {
    if (!plane) return;
    for (int y = 0; y < rows; ++y) std::free(plane[y]);
    std::free(plane);
    plane = nullptr;
}

}  // namespace

bool FramePlanes::Allocate(int width, int height, bool channelOffsets) {
    Release();
    planes.width = width;
    planes.height = height;
    float*** always[] = {&planes.accumR, &planes.accumG, &planes.accumB, &planes.accumA,
                         &planes.weightR};
    for (float*** plane : always)
        if (!(*plane = AllocatePlane(height, width))) return Release(), false;
    if (channelOffsets) {
        float*** weights[] = {&planes.weightG, &planes.weightB, &planes.weightA};
        for (float*** plane : weights)
            if (!(*plane = AllocatePlane(height, width))) return Release(), false;
    }
    return true;
}

void FramePlanes::Release() {
    float*** all[] = {&planes.accumR,  &planes.accumG,  &planes.accumB,  &planes.accumA,
                      &planes.weightR, &planes.weightG, &planes.weightB, &planes.weightA};
    for (float*** plane : all) FreePlane(*plane, planes.height);
    planes = AccumPlanes{};
}

}  // namespace glimmerlens
