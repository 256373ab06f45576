// The kit's in-memory storage, bitmaps and bitmap manager.
#include <climits>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "host/bitmap.h"
#include "tests/support/test_host.h"

namespace {

// Each channel differs and lies far above the values Numbered() writes (at most 233), so a stray
// write cannot pass for frame content.
constexpr BMM_Color_64 kSentinel{0xDEAD, 0xBEEF, 0xF00D, 0xCAFE};

// A 4 x 3 storage whose every pixel is distinct.
std::unique_ptr<MemoryBitmapStorage> Numbered() {
    auto storage = std::make_unique<MemoryBitmapStorage>(4, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Rows lie 100 apart, columns 10 and channels 1, so no two values in the frame
            // coincide: pixel (3, 2) holds 230, 231, 232 and 233.
            const WORD v = static_cast<WORD>(100 * y + 10 * x);
            storage->Row(y)[x] = BMM_Color_64{v, static_cast<WORD>(v + 1),
                                              static_cast<WORD>(v + 2), static_cast<WORD>(v + 3)};
        }
    }
    return storage;
}

// One table serves reads, writes and grey reads, so the three calls are held to the same bounds.
// expected is the call's return value: 1 when the run is accepted, 0 when it is refused as a
// whole. An empty run is accepted up to and including x == width, but only on a row that exists.
struct RunCase {
    const char* name;
    int x, y, count;
    int expected;
};

// Runs over a 4 x 3 frame: inside, at the edges, empty, and leaving it in every direction.
const RunCase kRuns[] = {
    {"whole row", 0, 0, 4, 1},
    {"tail of last row", 1, 2, 3, 1},
    {"one pixel", 3, 1, 1, 1},
    {"empty at the start", 0, 0, 0, 1},
    {"empty at the end", 4, 2, 0, 1},
    {"empty past the end", 5, 0, 0, 0},
    {"empty below", 0, 3, 0, 0},
    {"negative count", 0, 0, -1, 0},
    {"row below", 0, 3, 1, 0},
    {"row above", 0, -1, 1, 0},
    {"starts left", -1, 0, 2, 0},
    {"runs off the right", 2, 0, 3, 0},
    {"count that would wrap", 1, 0, INT_MAX, 0},
    {"start that would wrap", INT_MAX, 0, 1, 0},
};

TEST(MemoryBitmapStorage, LineReadsSucceedInsideAndTouchNothingOutside) {
    auto storage = Numbered();
    for (const RunCase& c : kRuns) {
        SCOPED_TRACE(c.name);
        // Eight entries exceed the longest accepted run of 4, so a copy that goes on too long
        // lands on sentinels and shows.
        std::vector<BMM_Color_64> buffer(8, kSentinel);
        ASSERT_EQ(c.expected, storage->GetLinearPixels(c.x, c.y, c.count, buffer.data()));
        const int copied = c.expected ? c.count : 0;
        for (int i = 0; i < 8; ++i) {
            // The row is addressed only for i < copied, so refused cases with a row such as -1 or
            // 3 never reach Row().
            EXPECT_EQ(i < copied ? storage->Row(c.y)[c.x + i] : kSentinel, buffer[i]) << i;
        }
    }
}

TEST(MemoryBitmapStorage, LineWritesSucceedInsideAndTouchNothingOutside) {
    for (const RunCase& c : kRuns) {
        SCOPED_TRACE(c.name);
        // A fresh frame for each case: sentinels left by an earlier accepted write would otherwise
        // hide a missing one.
        auto storage = Numbered();
        std::vector<BMM_Color_64> expected = testhost::ReadPixels(*storage);
        const std::vector<BMM_Color_64> run(8, kSentinel);
        ASSERT_EQ(c.expected, storage->PutPixels(c.x, c.y, c.count, run.data()));
        if (c.expected) {
            for (int i = 0; i < c.count; ++i) {
                // ReadPixels gives the rows one after another, 4 pixels each. The tail of the last
                // row (x 1, y 2, count 3) is therefore entries 9, 10 and 11.
                expected[static_cast<size_t>(c.y) * 4 + c.x + i] = kSentinel;
            }
        }
        // The whole frame is compared, so a write that wraps into a neighbouring row is caught as
        // well.
        EXPECT_EQ(expected, testhost::ReadPixels(*storage));
    }
}

// Only the return value and the untouched buffer of a refused read are checked here; the grey
// values have their own test below.
TEST(MemoryBitmapStorage, GreyReadsFollowTheSameBounds) {
    auto storage = Numbered();
    for (const RunCase& c : kRuns) {
        SCOPED_TRACE(c.name);
        std::vector<WORD> buffer(8, 0xABCD);
        ASSERT_EQ(c.expected, storage->Get16Gray(c.x, c.y, c.count, buffer.data()));
        if (!c.expected) {
            EXPECT_EQ(std::vector<WORD>(8, 0xABCD), buffer);
        }
    }
}

// The weights are 0.299, 0.587 and 0.114 for red, green and blue. For {100, 200, 300} that makes
// 29.9 + 117.4 + 34.2 = 181.5, stored as 182. They add up to 1, which is why white stays 65535 and
// a grey keeps its value.
TEST(MemoryBitmapStorage, GreyIsRoundedLumaOfTheColour) {
    struct {
        BMM_Color_64 pixel;
        WORD grey;
    } const cases[] = {
        {{65535, 0, 0, 0}, 19595},        // 19594.965
        {{0, 65535, 0, 0}, 38469},        // 38469.045
        {{0, 0, 65535, 0}, 7471},         // 7470.99
        {{65535, 65535, 65535, 0}, 65535},
        {{32768, 32768, 32768, 1}, 32768},  // a grey keeps its value; alpha plays no part
        {{100, 200, 300, 65535}, 182},    // 181.5 rounds up
        {{1, 0, 0, 0}, 0},                // 0.299
        {{2, 0, 0, 0}, 1},                // 0.598
    };
    // A single row with one pixel per case, so one grey read covers the table.
    MemoryBitmapStorage storage(static_cast<WORD>(std::size(cases)), 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        storage.Row(0)[i] = cases[i].pixel;
    }
    std::vector<WORD> grey(std::size(cases));
    ASSERT_EQ(1, storage.Get16Gray(0, 0, static_cast<int>(grey.size()), grey.data()));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].grey, grey[i]) << "case " << i;
    }
}

TEST(MemoryBitmapStorage, ChannelsAreSelectedByExactlyOneBit) {
    MemoryBitmapStorage storage(3, 2);
    // A preset that matches no expected answer, so a GetChannel that leaves type alone is noticed.
    ULONG type = 99;
    EXPECT_EQ(BMM_CHAN_NONE, storage.ChannelsPresent());
    // A known channel that is absent still reports its type; only the pointer is null. Callers
    // therefore have to test the pointer, not the type.
    EXPECT_EQ(nullptr, storage.GetChannel(BMM_CHAN_Z, type));
    EXPECT_EQ(BMM_CHAN_TYPE_32F, type);
    EXPECT_EQ(nullptr, storage.GetChannel(BMM_CHAN_NODE_ID, type));
    EXPECT_EQ(BMM_CHAN_TYPE_16, type);

    storage.CreateChannels(BMM_CHAN_Z | BMM_CHAN_NODE_ID);
    EXPECT_EQ(BMM_CHAN_Z | BMM_CHAN_NODE_ID, storage.ChannelsPresent());
    auto* z = static_cast<float*>(storage.GetChannel(BMM_CHAN_Z, type));
    ASSERT_EQ(storage.ZPlane(), z);
    ASSERT_NE(nullptr, z);
    auto* ids = static_cast<WORD*>(storage.GetChannel(BMM_CHAN_NODE_ID, type));
    ASSERT_EQ(storage.IdPlane(), ids);
    ASSERT_NE(nullptr, ids);
    // 3 x 2 pixels make 6 entries. New planes start as background: the background depth in Z and 0
    // in the ids.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(BMM_BACKGROUND_Z, z[i]);
        EXPECT_EQ(0, ids[i]);
    }

    // No bit, a channel this storage does not hold, two bits at once and unknown bits all give
    // null. Here the type becomes BMM_CHAN_NONE, which sets them apart from a known channel that
    // is merely absent.
    for (ULONG other : {BMM_CHAN_NONE, BMM_CHAN_MTL_ID, BMM_CHAN_Z | BMM_CHAN_NODE_ID, 8u,
                        0x80000000u}) {
        type = 99;
        EXPECT_EQ(nullptr, storage.GetChannel(other, type)) << other;
        EXPECT_EQ(BMM_CHAN_NONE, type) << other;
    }

    // Creating again keeps what is there; deleting one plane keeps the other.
    z[0] = -5.0f;
    storage.CreateChannels(BMM_CHAN_Z);
    EXPECT_EQ(-5.0f, storage.ZPlane()[0]);
    storage.DeleteChannels(BMM_CHAN_Z);
    EXPECT_EQ(nullptr, storage.GetChannel(BMM_CHAN_Z, type));
    // The same address as before: removing Z must not move or reallocate the id plane, since
    // callers may still hold the pointer.
    EXPECT_EQ(ids, storage.GetChannel(BMM_CHAN_NODE_ID, type));
    EXPECT_EQ(BMM_CHAN_NODE_ID, storage.ChannelsPresent());
}

TEST(MemoryBitmapStorage, EmptyFrameHasAddressablePlanesAndRows) {
    // With no pixels the planes still need a non-null address, because null is how GetChannel says
    // that a channel is absent. An empty run at x 0 of row 1 is accepted, since 0 is also the
    // width, while row 2 is refused even though nothing would be copied.
    MemoryBitmapStorage storage(0, 2);
    storage.CreateChannels(BMM_CHAN_Z | BMM_CHAN_NODE_ID);
    ULONG type = 0;
    EXPECT_NE(nullptr, storage.GetChannel(BMM_CHAN_Z, type));
    EXPECT_NE(nullptr, storage.GetChannel(BMM_CHAN_NODE_ID, type));
    BMM_Color_64 pixel;
    EXPECT_EQ(1, storage.GetLinearPixels(0, 1, 0, &pixel));
    EXPECT_EQ(1, storage.PutPixels(0, 1, 0, &pixel));
    EXPECT_EQ(0, storage.PutPixels(0, 2, 0, &pixel));
}

// Hands out memory filled with 0xA5 bytes and keeps count of what is out.
class PatternAllocator final : public BitmapAllocator {
public:
    // leaves is the answer the storage gets from LeavesContents(): false makes it clear the memory
    // itself, true makes it keep what the allocator handed out.
    explicit PatternAllocator(bool leaves) : leaves_(leaves) {}
    void* Allocate(size_t bytes) override {
        void* memory = ::operator new(bytes);
        // A known non-zero fill makes memory that was never cleared recognisable.
        std::memset(memory, 0xA5, bytes);
        ++blocks;
        held += bytes;
        return memory;
    }
    // bytes has to be the size given to Allocate for that block, or held does not come back to 0.
    void Release(void* memory, size_t bytes) noexcept override {
        --blocks;
        held -= bytes;
        ::operator delete(memory);
    }
    bool LeavesContents() const override { return leaves_; }
    int blocks = 0;
    size_t held = 0;

private:
    bool leaves_;
};

TEST(MemoryBitmapStorage, TakesItsMemoryFromTheAllocatorAndClearsItUnlessTold) {
    for (const bool leaves : {false, true}) {
        SCOPED_TRACE(leaves ? "leaves the contents" : "clears");
        PatternAllocator allocator(leaves);
        {
            // The inner scope ends the storage before the final counts are taken, while the
            // allocator outlives it to receive the memory.
            MemoryBitmapStorage storage(5, 3, &allocator);
            EXPECT_EQ(allocator.blocks, 1);
            EXPECT_EQ(allocator.held, 15 * sizeof(BMM_Color_64));
            storage.CreateChannels(BMM_CHAN_Z | BMM_CHAN_NODE_ID);
            storage.CreateChannels(BMM_CHAN_Z);  // present already: nothing new
            // One block each for the pixels, Z and the ids; each holds 5 x 3 = 15 entries.
            EXPECT_EQ(allocator.blocks, 3);
            EXPECT_EQ(allocator.held, 15 * (sizeof(BMM_Color_64) + sizeof(float) + sizeof(WORD)));

            const WORD pattern = 0xA5A5;
            // The last pixel, entry 14 of 15, is the one that a clear with too short a length
            // would miss.
            const BMM_Color_64 pixel = storage.Row(2)[4];
            const BMM_Color_64 expected = leaves ? BMM_Color_64{pattern, pattern, pattern, pattern} : BMM_Color_64{};
            EXPECT_EQ(pixel, expected);
            EXPECT_EQ(storage.IdPlane()[14], leaves ? pattern : 0);
            // Cleared Z means the background depth rather than zero bytes, so zeroing the block
            // would not be enough.
            if (!leaves) {
                EXPECT_EQ(storage.ZPlane()[14], BMM_BACKGROUND_Z);
            }

            // The line calls work on the allocator's memory as on the kit's.
            storage.Row(1)[2] = kSentinel;
            BMM_Color_64 read[2];
            ASSERT_EQ(storage.GetLinearPixels(1, 1, 2, read), 1);
            EXPECT_EQ(read[1], kSentinel);
            // From x 4 a run of 2 would end at 6, past the width of 5.
            EXPECT_EQ(storage.GetLinearPixels(4, 1, 2, read), 0);

            storage.DeleteChannels(BMM_CHAN_Z);
            // The plane's block goes back at once, not when the storage ends.
            EXPECT_EQ(allocator.blocks, 2);
            EXPECT_EQ(storage.ChannelsPresent(), BMM_CHAN_NODE_ID);
        }
        EXPECT_EQ(allocator.blocks, 0) << "everything goes back to the allocator";
        EXPECT_EQ(allocator.held, 0u);
    }
}

TEST(MemoryBitmapStorage, RenderInfoIsCreatedOnceAndFreed) {
    MemoryBitmapStorage storage(1, 1);
    EXPECT_EQ(nullptr, storage.GetRenderInfo());
    RenderInfo* info = storage.AllocRenderInfo();
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(FALSE, info->fieldRender);
    EXPECT_EQ(0, info->renderTime[0]);
    EXPECT_EQ(0, info->renderTime[1]);
    info->renderTime[1] = 13;
    // A second call hands back the existing block with its contents, here the 13, so it cannot be
    // used to reset the values.
    EXPECT_EQ(info, storage.AllocRenderInfo());
    EXPECT_EQ(13, storage.GetRenderInfo()->renderTime[1]);
    storage.FreeRenderInfo();
    EXPECT_EQ(nullptr, storage.GetRenderInfo());
}

TEST(Bitmap, WithoutStorageHasNoSizeAndRefusesLineCalls) {
    // A bitmap made without a size has no storage until it is given one. Line calls then return 0
    // and leave the caller's buffer alone.
    Bitmap* map = TheManager->NewBitmap();
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(nullptr, map->Storage());
    EXPECT_EQ(0, map->Width());
    EXPECT_EQ(0, map->Height());
    BMM_Color_64 pixel = kSentinel;
    EXPECT_EQ(0, map->PutPixels(0, 0, 1, &pixel));
    EXPECT_EQ(0, map->GetLinearPixels(0, 0, 1, &pixel));
    EXPECT_EQ(kSentinel, pixel);
    map->DeleteThis();
}

TEST(Bitmap, ManagerBitmapForwardsToItsStorage) {
    Bitmap* map = TheManager->NewBitmap(5, 2);
    ASSERT_NE(nullptr, map->Storage());
    EXPECT_EQ(5, map->Width());
    EXPECT_EQ(2, map->Height());
    // Rows are reachable only through the concrete type; the cast also proves which storage the
    // manager chose.
    auto* storage = dynamic_cast<MemoryBitmapStorage*>(map->Storage());
    ASSERT_NE(nullptr, storage);
    EXPECT_EQ(std::vector<BMM_Color_64>(10), testhost::ReadPixels(*storage));  // black, alpha 0

    std::vector<BMM_Color_64> row(5, kSentinel);
    EXPECT_EQ(1, map->PutPixels(0, 1, 5, row.data()));
    // A run of 5 from x 1 would end at 6 in a row of 5. It is refused outright, with no part of it
    // written.
    EXPECT_EQ(0, map->PutPixels(1, 1, 5, row.data()));
    EXPECT_EQ(kSentinel, storage->Row(1)[4]);
    EXPECT_EQ(BMM_Color_64{}, storage->Row(0)[0]);

    std::vector<BMM_Color_64> back(5);
    EXPECT_EQ(1, map->GetLinearPixels(0, 1, 5, back.data()));
    EXPECT_EQ(row, back);
    EXPECT_EQ(0, map->GetLinearPixels(0, 2, 1, back.data()));
    map->DeleteThis();
}

}  // namespace
