// In-memory bitmap storage, bitmaps and the bitmap manager.
#include "host/bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

MemoryBitmapStorage::MemoryBitmapStorage(WORD width, WORD height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height) {}

bool MemoryBitmapStorage::RunInside(int x, int y, int count) const {
    // 64-bit sums: a caller's x + count must not wrap into the frame.
    return count >= 0 && y >= 0 && y < height_ && x >= 0 &&
           static_cast<int64_t>(x) + count <= width_;
}

int MemoryBitmapStorage::GetLinearPixels(int x, int y, int count, BMM_Color_64* pixels) {
    if (!RunInside(x, y, count) || (count > 0 && pixels == nullptr)) {
        return 0;
    }
    if (count > 0) {
        std::memcpy(pixels, Row(y) + x, static_cast<size_t>(count) * sizeof(BMM_Color_64));
    }
    return 1;
}

int MemoryBitmapStorage::PutPixels(int x, int y, int count, const BMM_Color_64* pixels) {
    if (!RunInside(x, y, count) || (count > 0 && pixels == nullptr)) {
        return 0;
    }
    if (count > 0) {
        std::memcpy(Row(y) + x, pixels, static_cast<size_t>(count) * sizeof(BMM_Color_64));
    }
    return 1;
}

int MemoryBitmapStorage::Get16Gray(int x, int y, int count, WORD* values) {
    if (!RunInside(x, y, count) || (count > 0 && values == nullptr)) {
        return 0;
    }
    const BMM_Color_64* row = Row(y) + x;
    for (int i = 0; i < count; ++i) {
        // Integer weights in thousandths round exactly, and a grey pixel (r = g = b) keeps its
        // value, which the masks rely on.
        const uint32_t luma = 299u * row[i].r + 587u * row[i].g + 114u * row[i].b;
        values[i] = static_cast<WORD>((luma + 500u) / 1000u);
    }
    return 1;
}

void* MemoryBitmapStorage::GetChannel(ULONG channelBit, ULONG& type) {
    switch (channelBit) {
        case BMM_CHAN_Z:
            type = BMM_CHAN_TYPE_32F;
            return ZPlane();
        case BMM_CHAN_NODE_ID:
            type = BMM_CHAN_TYPE_16;
            return IdPlane();
        default:
            type = BMM_CHAN_NONE;
            return nullptr;
    }
}

RenderInfo* MemoryBitmapStorage::AllocRenderInfo() {
    if (!renderInfo_) {
        renderInfo_ = std::make_unique<RenderInfo>();
    }
    return renderInfo_.get();
}

void MemoryBitmapStorage::CreateChannels(ULONG channelBits) {
    // At least one cell, so that the plane of an empty frame has an address: a reader tells
    // "absent" from "present" by null.
    const size_t cells = std::max<size_t>(static_cast<size_t>(width_) * height_, 1);
    if ((channelBits & BMM_CHAN_Z) && !hasZ_) {
        z_.assign(cells, BMM_BACKGROUND_Z);
        hasZ_ = true;
    }
    if ((channelBits & BMM_CHAN_NODE_ID) && !hasIds_) {
        ids_.assign(cells, 0);
        hasIds_ = true;
    }
}

void MemoryBitmapStorage::DeleteChannels(ULONG channelBits) {
    if (channelBits & BMM_CHAN_Z) {
        std::vector<float>().swap(z_);
        hasZ_ = false;
    }
    if (channelBits & BMM_CHAN_NODE_ID) {
        std::vector<WORD>().swap(ids_);
        hasIds_ = false;
    }
}

ULONG MemoryBitmapStorage::ChannelsPresent() const {
    return (hasZ_ ? BMM_CHAN_Z : BMM_CHAN_NONE) | (hasIds_ ? BMM_CHAN_NODE_ID : BMM_CHAN_NONE);
}

Bitmap::Bitmap(std::unique_ptr<BitmapStorage> storage) : storage_(std::move(storage)) {}

Bitmap::~Bitmap() = default;

WORD Bitmap::Width() { return storage_ ? storage_->Width() : 0; }
WORD Bitmap::Height() { return storage_ ? storage_->Height() : 0; }

int Bitmap::PutPixels(int x, int y, int count, BMM_Color_64* pixels) {
    return storage_ ? storage_->PutPixels(x, y, count, pixels) : 0;
}

int Bitmap::GetLinearPixels(int x, int y, int count, BMM_Color_64* pixels) {
    return storage_ ? storage_->GetLinearPixels(x, y, count, pixels) : 0;
}

void Bitmap::DeleteThis() { delete this; }

Bitmap* BitmapManager::NewBitmap() { return new Bitmap(nullptr); }

Bitmap* BitmapManager::NewBitmap(WORD width, WORD height) {
    return new Bitmap(std::make_unique<MemoryBitmapStorage>(width, height));
}

namespace {
BitmapManager theManager;
}  // namespace

BitmapManager* TheManager = &theManager;
