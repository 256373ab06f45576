/*
 * Supplies large, uncleared buffers as bitmap memory, and brackets the kit's own pixel put with
 * calls to a watch when one is set.
 */
#include "app/frames/frame_storage.h"

#include "app/frames/large_buffer.h"

namespace glmapp {

namespace {

class LargeBufferAllocator final : public BitmapAllocator {
public:
    void* Allocate(size_t bytes) override { return AllocateLarge(bytes); }
    void Release(void* memory, size_t bytes) noexcept override { ReleaseLarge(memory, bytes); }
    bool LeavesContents() const override { return true; }
};

}  // namespace

BitmapAllocator& FrameAllocator() {
    static LargeBufferAllocator allocator;
    return allocator;
}

int WatchedStorage::PutPixels(int x, int y, int count, const BMM_Color_64* pixels) {
    if (!watch_) return MemoryBitmapStorage::PutPixels(x, y, count, pixels);
    // Must precede the write: WriteAhead can block here until its workers finish, so that none
    // reads a row as it changes.
    watch_->Putting(y);
    const int done = MemoryBitmapStorage::PutPixels(x, y, count, pixels);
    watch_->Put(y, done == 1);
    return done;
}

}  // namespace glmapp
