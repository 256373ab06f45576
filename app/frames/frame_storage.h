// Memory for the bitmaps of frames read from files: the kit's in-memory storage over
// frame-sized buffers that are not cleared first, since the reader fills every value on all
// threads (large_buffer.h).
#pragma once

#include "host/bitmap.h"

namespace glmapp {

// The allocator of such storage; it lives as long as the program.
BitmapAllocator& FrameAllocator();

// Told of the rows a filter puts into a frame, on the filter's threads.
class RowWatch {
public:
    virtual ~RowWatch() = default;
    // Before (part of) row y is written.
    virtual void Putting(int y) = 0;
    // After: done when the put succeeded.
    virtual void Put(int y, bool done) = 0;
};

// The storage of a frame read from a file: the kit's in-memory storage, whose puts a watch can
// follow (the writer encoding the output's first lines while the filter puts the last ones).
class WatchedStorage final : public MemoryBitmapStorage {
public:
    using MemoryBitmapStorage::MemoryBitmapStorage;
    // watch (null: none) is told of every put from now on; set while no put runs.
    void Watch(RowWatch* watch) { watch_ = watch; }
    int PutPixels(int x, int y, int count, const BMM_Color_64* pixels) override;

private:
    RowWatch* watch_ = nullptr;
};

}  // namespace glmapp
