// Memory for the bitmaps of frames read from files: the kit's in-memory storage over
// frame-sized buffers that are not cleared first, since the reader fills every value on all
// threads (large_buffer.h).
#pragma once

#include "host/bitmap.h"

namespace glmapp {

// The allocator of such storage; it lives as long as the program.
BitmapAllocator& FrameAllocator();

}  // namespace glmapp
