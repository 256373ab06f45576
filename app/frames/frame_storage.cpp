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

}  // namespace glmapp
