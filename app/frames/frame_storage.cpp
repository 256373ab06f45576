#include "app/frames/frame_storage.h"

#include <cstring>

namespace glmapp {

FrameStorage::FrameStorage(WORD width, WORD height, bool withPlanes)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height) {
    if (withPlanes) {
        z_.Allocate(static_cast<size_t>(width) * height);
        ids_.Allocate(static_cast<size_t>(width) * height);
    }
}

bool FrameStorage::RunInside(int x, int y, int count) const {
    return count >= 0 && y >= 0 && y < height_ && x >= 0 && static_cast<int64_t>(x) + count <= width_;
}

int FrameStorage::GetLinearPixels(int x, int y, int count, BMM_Color_64* pixels) {
    if (!RunInside(x, y, count) || (count > 0 && !pixels)) return 0;
    if (count > 0)
        std::memcpy(pixels, pixels_.data() + static_cast<size_t>(y) * width_ + x, sizeof(BMM_Color_64) * count);
    return 1;
}

int FrameStorage::PutPixels(int x, int y, int count, const BMM_Color_64* pixels) {
    if (!RunInside(x, y, count) || (count > 0 && !pixels)) return 0;
    if (count > 0)
        std::memcpy(pixels_.data() + static_cast<size_t>(y) * width_ + x, pixels, sizeof(BMM_Color_64) * count);
    return 1;
}

int FrameStorage::Get16Gray(int x, int y, int count, WORD* values) {
    if (!RunInside(x, y, count) || (count > 0 && !values)) return 0;
    const BMM_Color_64* row = pixels_.data() + static_cast<size_t>(y) * width_ + x;
    for (int i = 0; i < count; ++i) {
        // The kit's grey: the luma in integer thousandths, rounded, so grey pixels keep their value.
        const uint32_t luma = 299u * row[i].r + 587u * row[i].g + 114u * row[i].b;
        values[i] = static_cast<WORD>((luma + 500u) / 1000u);
    }
    return 1;
}

void* FrameStorage::GetChannel(ULONG channelBit, ULONG& type) {
    switch (channelBit) {
        case BMM_CHAN_Z:
            type = BMM_CHAN_TYPE_32F;
            return z_.data();
        case BMM_CHAN_NODE_ID:
            type = BMM_CHAN_TYPE_16;
            return ids_.data();
        default:
            type = BMM_CHAN_NONE;
            return nullptr;
    }
}

}  // namespace glmapp
