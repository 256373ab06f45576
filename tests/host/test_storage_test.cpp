// The test host's frames: the builder's tables, masks, and TestStorage's failure injection.
#include <atomic>
#include <stdexcept>
#include <vector>

#include "gtest/gtest.h"
#include "platform/fault.h"
#include "tests/support/test_host.h"
#include "tests/support/real_faults.h"

namespace {

using testhost::Frame;
using testhost::FrameBuilder;
using testhost::TestStorage;

// The three colour components share one value, so a single number identifies a pixel and a
// misplaced one shows up in a comparison.
BMM_Color_64 Grey(WORD v) { return BMM_Color_64{v, v, v, 65535}; }

TEST(FrameBuilder, FillsPixelsPlanesAndRenderInfoFromTables) {
    const Matrix3 worldToCam = TransMatrix({0, 0, -100});
    Frame frame = FrameBuilder(3, 2)
                      .Pixels({Grey(1), Grey(2), Grey(3), Grey(4), Grey(5), Grey(6)})
                      .Z([](int x, int y) { return -10.0f * (x + 1) - 100.0f * y; })
                      .Ids({1, 1, 2, 2, 0, 7})
                      .WithRenderInfo(true, 10, 13, worldToCam)
                      .Build();
    ASSERT_NE(nullptr, frame.storage());
    EXPECT_EQ(3, frame.width());
    EXPECT_EQ(2, frame.height());
    EXPECT_EQ(Grey(6), testhost::PixelAt(frame, 2, 1));

    BitmapStorage* storage = frame.bitmap()->Storage();
    std::vector<BMM_Color_64> row(3);
    ASSERT_EQ(1, storage->GetLinearPixels(0, 1, 3, row.data()));
    EXPECT_EQ((std::vector<BMM_Color_64>{Grey(4), Grey(5), Grey(6)}), row);

    ULONG type = 0;
    // The caller has to know the element type of each plane: floats for depth and WORDs for node
    // ids. The memory is the storage's own, so the frame must outlive these pointers.
    const auto* z = static_cast<const float*>(storage->GetChannel(BMM_CHAN_Z, type));
    const auto* ids = static_cast<const WORD*>(storage->GetChannel(BMM_CHAN_NODE_ID, type));
    ASSERT_TRUE(z && ids);
    // Planes lie row by row without gaps. With a width of 3, element 3 is the pixel at x 0, y 1,
    // whose depth is -10 - 100 = -110.
    EXPECT_EQ((std::vector<float>{-10, -20, -30, -110, -120, -130}), std::vector<float>(z, z + 6));
    EXPECT_EQ((std::vector<WORD>{1, 1, 2, 2, 0, 7}), std::vector<WORD>(ids, ids + 6));

    RenderInfo* info = storage->GetRenderInfo();
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(TRUE, info->fieldRender);
    EXPECT_EQ(10, info->renderTime[0]);
    EXPECT_EQ(13, info->renderTime[1]);
    EXPECT_EQ(-100.0f, (Point3{} * info->worldToCam).z);
}

TEST(FrameBuilder, DefaultsAndMissingParts) {
    Frame plain = FrameBuilder(2, 1).Build();
    EXPECT_EQ(std::vector<BMM_Color_64>(2), testhost::ReadPixels(plain));
    EXPECT_EQ(nullptr, plain.bitmap()->Storage()->GetRenderInfo());
    EXPECT_EQ(BMM_BACKGROUND_Z, plain.storage()->ZPlane()[1]);
    EXPECT_EQ(0, plain.storage()->IdPlane()[1]);

    ULONG type = 0;
    // WithoutZ wins over a depth table given before it, and it removes only that channel: node ids
    // can still be read.
    Frame noZ = FrameBuilder(2, 1).Z({-1, -2}).WithoutZ().Build();
    EXPECT_EQ(nullptr, noZ.bitmap()->Storage()->GetChannel(BMM_CHAN_Z, type));
    EXPECT_NE(nullptr, noZ.bitmap()->Storage()->GetChannel(BMM_CHAN_NODE_ID, type));
    Frame noIds = FrameBuilder(2, 1).WithoutIds().Build();
    EXPECT_EQ(nullptr, noIds.bitmap()->Storage()->GetChannel(BMM_CHAN_NODE_ID, type));
    EXPECT_NE(nullptr, noIds.bitmap()->Storage()->GetChannel(BMM_CHAN_Z, type));

    // A frame without storage still has a bitmap, so code under test can meet a null storage
    // behind a valid bitmap. The frame then reports no width and no pixels, even though a size and
    // a fill were given.
    Frame bare = FrameBuilder(4, 4).Fill(Grey(9)).WithoutStorage().Build();
    ASSERT_NE(nullptr, bare.bitmap());
    EXPECT_EQ(nullptr, bare.bitmap()->Storage());
    EXPECT_EQ(nullptr, bare.storage());
    EXPECT_EQ(0, bare.width());
    EXPECT_TRUE(testhost::ReadPixels(bare).empty());

    // A table needs one entry for each pixel, so 3 values for 4 pixels are refused. The exception
    // comes from the call that takes the table, before any Build.
    EXPECT_THROW(FrameBuilder(2, 2).Z({-1, -2, -3}), std::invalid_argument);
    EXPECT_THROW(FrameBuilder(70000, 1), std::invalid_argument);
}

TEST(MakeMask, GreyReadsGiveTheGreyValues) {
    // Small and uneven values are included because they must come back exactly, with no loss from
    // mixing colour components into a grey.
    const std::vector<WORD> greys{0, 1, 32768, 65535, 12345, 2};
    Frame mask = testhost::MakeMask(3, 2, greys);
    std::vector<WORD> row(3);
    ASSERT_EQ(1, mask.bitmap()->Storage()->Get16Gray(0, 1, 3, row.data()));
    EXPECT_EQ((std::vector<WORD>{65535, 12345, 2}), row);
    ASSERT_EQ(1, mask.bitmap()->Storage()->Get16Gray(0, 0, 3, row.data()));
    EXPECT_EQ((std::vector<WORD>{0, 1, 32768}), row);
}

TEST(TestStorage, RefusedRowIsNotWrittenAndWritesAreRecorded) {
    Frame frame = FrameBuilder(2, 3).Fill(Grey(1)).Build();
    TestStorage* storage = frame.storage();
    storage->RefusePutRow(1);
    std::vector<BMM_Color_64> row(2, Grey(9));
    EXPECT_EQ(1, frame.bitmap()->PutPixels(0, 2, 2, row.data()));
    EXPECT_EQ(0, frame.bitmap()->PutPixels(0, 1, 2, row.data()));
    EXPECT_EQ(1, frame.bitmap()->PutPixels(0, 0, 2, row.data()));
    // Two pixels from x 1 would reach x 2 in a frame 2 wide. The whole call is refused; it is not
    // cut down to the part that fits.
    EXPECT_EQ(0, frame.bitmap()->PutPixels(1, 0, 2, row.data()));  // leaves the frame
    EXPECT_EQ(0, frame.bitmap()->PutPixels(0, 5, 2, row.data()));

    // Only accepted writes are listed, in the order they were made.
    EXPECT_EQ((std::vector<int>{2, 0}), storage->RowsWritten());
    EXPECT_EQ(Grey(1), testhost::PixelAt(frame, 0, 1));
    EXPECT_EQ(Grey(9), testhost::PixelAt(frame, 1, 2));
    EXPECT_EQ(2, storage->PutCalls(0));
    EXPECT_EQ(1, storage->PutCalls(1));
    // Rows 0, 1 and 2 got 2, 1 and 1 calls, refused ones included. The fifth call, for row 5,
    // belongs to no row of the frame and is counted only as an outside call.
    EXPECT_EQ(4, storage->TotalPutCalls());
    EXPECT_EQ(1, storage->OutsideCalls());

    storage->ResetRecords();
    EXPECT_TRUE(storage->RowsWritten().empty());
    EXPECT_EQ(0, storage->TotalPutCalls());
    EXPECT_EQ(0, frame.bitmap()->PutPixels(0, 1, 2, row.data()));  // still refused
}

TEST(TestStorage, FailedReadRowLeavesTheBufferAlone) {
    Frame frame = FrameBuilder(2, 3).Pixels([](int x, int y) { return Grey(10 * y + x); }).Build();
    frame.storage()->FailReadRow(2);
    // The value 999 occurs nowhere in the frame, so even a partly written buffer would be noticed
    // after the failed read.
    std::vector<BMM_Color_64> row(2, Grey(999));
    EXPECT_EQ(0, frame.bitmap()->GetLinearPixels(0, 2, 2, row.data()));
    EXPECT_EQ(std::vector<BMM_Color_64>(2, Grey(999)), row);
    EXPECT_EQ(1, frame.bitmap()->GetLinearPixels(0, 1, 2, row.data()));
    EXPECT_EQ((std::vector<BMM_Color_64>{Grey(10), Grey(11)}), row);
    EXPECT_EQ(1, frame.storage()->ReadCalls(2));
    // A failed read counts like a successful one.
    EXPECT_EQ(2, frame.storage()->TotalReadCalls());
}

TEST(TestStorage, CountsReadsFromManyThreadsAndRunsTheHookOnTheReader) {
    constexpr int kRows = 8, kThreads = 4, kRounds = 250;
    Frame frame = FrameBuilder(16, kRows).Build();
    TestStorage* storage = frame.storage();
    // Both counters are atomic because the hook runs on four reader threads at once.
    std::atomic<int> hookRuns{0};
    std::atomic<int> hookOnOtherThread{0};
    const DWORD testThread = platform::GetCurrentThreadId();
    // Set before the threads start, so that they all see it. It refers to this test's locals,
    // which stay alive until every thread has been waited for below.
    storage->SetReadHook([&](int row) {
        hookRuns.fetch_add(1);
        if (platform::GetCurrentThreadId() != testThread && row >= 0 && row < kRows) {
            hookOnOtherThread.fetch_add(1);
        }
    });

    std::vector<platform::HANDLE> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(platform::CreateThread(
            [](void* arg) -> DWORD {
                // The bitmap arrives as the thread's argument because the entry function is a
                // lambda without captures.
                auto* map = static_cast<Bitmap*>(arg);
                std::vector<BMM_Color_64> row(16);
                // Each thread makes 250 * 8 = 2000 reads and goes through the rows in turn, so a
                // row gets 250 reads from each thread and 1000 in all.
                for (int i = 0; i < kRounds * kRows; ++i) {
                    map->GetLinearPixels(0, i % kRows, 16, row.data());
                }
                return 0;
            },
            frame.bitmap(), nullptr));
        ASSERT_NE(nullptr, threads.back());
    }
    for (platform::HANDLE thread : threads) {
        // The counts below are exact only when all threads have finished, so each is waited for
        // before its handle is closed.
        EXPECT_EQ(platform::WAIT_OBJECT_0, platform::WaitForThread(thread, platform::INFINITE));
        platform::CloseHandle(thread);
    }
    for (int y = 0; y < kRows; ++y) {
        EXPECT_EQ(kThreads * kRounds, storage->ReadCalls(y)) << y;
    }
    EXPECT_EQ(kThreads * kRounds * kRows, hookRuns.load());
    EXPECT_EQ(hookRuns.load(), hookOnOtherThread.load());
}

// A type of its own, so that the catch below takes only what the translator threw.
struct TranslatedFault {
    DWORD code;
};

// Turns a processor fault into a C++ exception, so the stack of the faulting thread unwinds as it
// would for an ordinary throw.
void ThrowFault(DWORD code, platform::FaultContext*) { throw TranslatedFault{code}; }

// The hook is where render tests raise real faults inside a worker's row read: the fault must
// unwind out of GetLinearPixels to the worker's guard.
TEST(TestStorage, ProcessorFaultInTheHookUnwindsOutOfTheRead) {
    GLM_SKIP_REAL_FAULTS();
    Frame frame = FrameBuilder(4, 4).Build();
    frame.storage()->SetReadHook([](int row) {
        if (row == 2) {
            // Volatile keeps the compiler from dropping the write or assuming that it cannot
            // happen. Only row 2 faults, which leaves row 3 for the check afterwards.
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        }
    });
    platform::InstallFaultHandlers();
    DWORD caught = 0;
    // Stays -1 if the second read is not reached, which differs from both a failed read, 0, and a
    // good one, 1.
    int afterwards = -1;
    ASSERT_TRUE(testhost::RunOnPlatformThread([&] {
        // Set on the thread that does the reading, and taken away again before that thread ends.
        platform::SetFaultTranslator(&ThrowFault);
        std::vector<BMM_Color_64> row(4);
        try {
            frame.bitmap()->GetLinearPixels(0, 2, 4, row.data());
        } catch (const TranslatedFault& fault) {
            caught = fault.code;
        }
        // A second read on the same thread shows that the storage still works after an exception
        // passed through it, with nothing left locked.
        afterwards = frame.bitmap()->GetLinearPixels(0, 3, 4, row.data());
        platform::SetFaultTranslator(nullptr);
    }));
    platform::RemoveFaultHandlers();
    EXPECT_EQ(platform::FAULT_ACCESS_VIOLATION, caught);
    EXPECT_EQ(1, afterwards);
    // The faulting read is counted although it never returned to its caller.
    EXPECT_EQ(1, frame.storage()->ReadCalls(2));
}

}  // namespace
