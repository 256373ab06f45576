#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Under AddressSanitizer the blocks come from the allocator it watches, so that it still sees
// runs past a block's end, uses after release and leaks.
#if defined(__SANITIZE_ADDRESS__)
#define GLM_WATCHED_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLM_WATCHED_BLOCKS 1
#endif
#endif

namespace platform {
namespace {

constexpr std::size_t largePage = std::size_t{2} << 20;

std::size_t WholePages(std::size_t bytes) { return (bytes + largePage - 1) / largePage * largePage; }

}  // namespace

#ifdef GLM_WATCHED_BLOCKS

void* AllocateLargeBlock(std::size_t bytes) {
    const std::size_t kept = WholePages(bytes == 0 ? 1 : bytes);
    void* block = std::aligned_alloc(largePage, kept);
    if (block) std::memset(block, 0, kept);
    return block;
}

void FreeLargeBlock(void* block, std::size_t) { std::free(block); }

#else

void* AllocateLargeBlock(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    // The mapping is one large page longer than the block, so that an aligned block fits in it;
    // what lies before and after the block is given back at once.
    const std::size_t kept = WholePages(bytes);
    const std::size_t mapped = kept + largePage;
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t aligned = (start + largePage - 1) / largePage * largePage;
    if (aligned > start) munmap(base, aligned - start);
    const std::uintptr_t end = start + mapped;
    if (end > aligned + kept) munmap(reinterpret_cast<void*>(aligned + kept), end - (aligned + kept));
    void* block = reinterpret_cast<void*>(aligned);
    madvise(block, kept, MADV_HUGEPAGE);  // advice only: without large pages it still works
    return block;
}

void FreeLargeBlock(void* block, std::size_t bytes) {
    if (!block) return;
    munmap(block, WholePages(bytes == 0 ? 1 : bytes));
}

#endif

}  // namespace platform
