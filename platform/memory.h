// Large blocks of memory straight from the system: whole pages, zeroed, for the planes of a
// frame. The system is asked to back them with large pages where it can, so that the cells of
// a frame take few address translations and few page faults when first written.
#pragma once

#include <cstddef>

namespace platform {

// A zeroed block of at least bytes, aligned to a large page; nullptr when the system has no
// memory for it. Released with FreeLargeBlock and the same size. The program's frame storage
// and the module's planes both take their memory here.
void* AllocateLargeBlock(std::size_t bytes);
void FreeLargeBlock(void* block, std::size_t bytes);

}  // namespace platform
