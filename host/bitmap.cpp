// In-memory bitmap storage, bitmaps and the bitmap manager.
#include "host/bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Keeps the inherited LeavesContents, which is false, so storage using it clears its pixels and
// fills its planes itself.
class FreeStoreAllocator final : public BitmapAllocator {
public:
    void* Allocate(size_t bytes) override { return ::operator new(bytes); }
    void Release(void* memory, size_t) noexcept override { ::operator delete(memory); }
};

// Shared by every storage built without an allocator. Storage keeps a reference to it, so it has
// to outlive them.
FreeStoreAllocator freeStore;

// At least one value, so that a present plane or the pixels of an empty frame have an address:
// a reader tells "absent" from "present" by null.
size_t Cells(WORD width, WORD height) { return std::max<size_t>(static_cast<size_t>(width) * height, 1); }

}  // namespace

MemoryBitmapStorage::Block::Block(BitmapAllocator& allocator, size_t bytes)
    : allocator_(&allocator), memory_(allocator.Allocate(bytes)), bytes_(bytes) {}

// The swap leaves the old memory in other, whose destructor gives it back to the allocator it came
// from, with its own size. No memory is released or lost here, even on self-assignment.
MemoryBitmapStorage::Block& MemoryBitmapStorage::Block::operator=(Block&& other) noexcept {
    std::swap(allocator_, other.allocator_);
    std::swap(memory_, other.memory_);
    std::swap(bytes_, other.bytes_);
    return *this;
}

// Clearing memory_ makes a second call do nothing, which the destructor relies on after an
// explicit Reset. A default-made block has no allocator, but its null memory_ keeps that pointer
// from being used.
void MemoryBitmapStorage::Block::Reset() noexcept {
    if (memory_) allocator_->Release(memory_, bytes_);
    memory_ = nullptr;
    bytes_ = 0;
}

// pixels_ is built from allocator_, so allocator_ must stay declared before it in the class:
// members are initialised in the order of declaration.
MemoryBitmapStorage::MemoryBitmapStorage(WORD width, WORD height, BitmapAllocator* allocator)
    : width_(width), height_(height), allocator_(allocator ? *allocator : freeStore),
      pixels_(allocator_, Cells(width, height) * sizeof(BMM_Color_64)) {
    if (!allocator_.LeavesContents()) std::fill_n(Row(0), Cells(width, height), BMM_Color_64{});
}

// With width 10, x = 8 and count = 2 end at 10 and pass, while count = 3 ends at 11 and fails. x =
// 10 passes only with count 0.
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

// The source must not overlap the target run, as memcpy does not allow it. Null is accepted only
// for an empty run, which skips the copy.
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
        // Adding 500 rounds to nearest: pure red 65535 gives 19594965, then 19595465 / 1000 =
        // 19595. White gives 65535500 before the division, well inside 32 bits, and comes out as
        // 65535.
        values[i] = static_cast<WORD>((luma + 500u) / 1000u);
    }
    return 1;
}

// type is set for a known bit even when its plane is absent, so callers must test the returned
// pointer. Two bits together, such as 1 | 4 = 5, match no case and give null.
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

// A plane that exists is skipped, so its values and the pointers handed out to it stay good. If
// the second allocation throws, a Z plane made just before remains.
void MemoryBitmapStorage::CreateChannels(ULONG channelBits) {
    const size_t cells = Cells(width_, height_);
    const bool fill = !allocator_.LeavesContents();
    if ((channelBits & BMM_CHAN_Z) && !z_.Held()) {
        z_ = Block(allocator_, cells * sizeof(float));
        if (fill) std::fill_n(ZPlane(), cells, BMM_BACKGROUND_Z);
    }
    if ((channelBits & BMM_CHAN_NODE_ID) && !ids_.Held()) {
        ids_ = Block(allocator_, cells * sizeof(WORD));
        if (fill) std::fill_n(IdPlane(), cells, WORD{0});
    }
}

// Pointers taken earlier from GetChannel, ZPlane or IdPlane dangle once their plane is released.
// Deleting an absent plane does nothing.
void MemoryBitmapStorage::DeleteChannels(ULONG channelBits) {
    if (channelBits & BMM_CHAN_Z) z_.Reset();
    if (channelBits & BMM_CHAN_NODE_ID) ids_.Reset();
}

ULONG MemoryBitmapStorage::ChannelsPresent() const {
    return (z_.Held() ? BMM_CHAN_Z : BMM_CHAN_NONE) | (ids_.Held() ? BMM_CHAN_NODE_ID : BMM_CHAN_NONE);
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

// Works only for a bitmap made with new, as NewBitmap does. The storage goes with it, so neither
// may be used afterwards.
void Bitmap::DeleteThis() { delete this; }

Bitmap* BitmapManager::NewBitmap() { return new Bitmap(nullptr); }

Bitmap* BitmapManager::NewBitmap(WORD width, WORD height) {
    return new Bitmap(std::make_unique<MemoryBitmapStorage>(width, height));
}

namespace {
BitmapManager theManager;
}  // namespace

// Set to a constant address, so it is already valid while other static objects are being
// constructed.
BitmapManager* TheManager = &theManager;
