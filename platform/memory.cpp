#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {
namespace {

constexpr std::size_t largePage = std::size_t{2} << 20;

// The mapping is one large page longer than asked, so that an aligned block fits in it; the
// block's start is found again from its size and address on release.
std::size_t MappedBytes(std::size_t bytes) { return (bytes + 2 * largePage - 1) / largePage * largePage; }

}  // namespace

void* AllocateLargeBlock(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    const std::size_t mapped = MappedBytes(bytes);
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t aligned = (start + largePage - 1) / largePage * largePage;
    // Give back what lies before and after the aligned block.
    if (aligned > start) munmap(base, aligned - start);
    const std::size_t kept = (bytes + largePage - 1) / largePage * largePage;
    const std::uintptr_t end = start + mapped;
    if (end > aligned + kept) munmap(reinterpret_cast<void*>(aligned + kept), end - (aligned + kept));
    void* block = reinterpret_cast<void*>(aligned);
    madvise(block, kept, MADV_HUGEPAGE);  // advice only: without large pages it still works
    return block;
}

void FreeLargeBlock(void* block, std::size_t bytes) {
    if (!block) return;
    if (bytes == 0) bytes = 1;
    munmap(block, (bytes + largePage - 1) / largePage * largePage);
}

}  // namespace platform
