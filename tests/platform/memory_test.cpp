// Large blocks: zeroed, aligned to a large page, writable to their last byte, and released.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/memory.h"

TEST(LargeBlock, IsZeroedAlignedAndWholeWhateverItsSize) {
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{4097},
                                    std::size_t{2} << 20, (std::size_t{5} << 20) + 3}) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<unsigned char*>(platform::AllocateLargeBlock(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (std::size_t{2} << 20), 0u);
        const std::size_t used = bytes > 0 ? bytes : 1;
        for (std::size_t i = 0; i < used; i += 4093) ASSERT_EQ(block[i], 0) << i;
        EXPECT_EQ(block[used - 1], 0);
        std::memset(block, 0xab, used);
        platform::FreeLargeBlock(block, bytes);
    }
    platform::FreeLargeBlock(nullptr, 10);  // nothing to release
}
