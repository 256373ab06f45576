// The render machinery of one filter object: the per-render state, the workers and locks it
// owns for its whole life, and the operations that de-focus one frame.
//
// The filter object (plugin/) owns one FilterRender and hands its render slot to RenderFrame.
// Everything a render allocates beyond the workers and lock records is created by RenderFrame
// and released before it returns, on every way out.
//
// FilterRender's operations are spread over these files:
//   filter_render.cpp    RenderFrame, the driver: set-up, the focus range, the rows, write-back
//   frame_steps.*        the per-frame steps over whole planes or rows (environment depth,
//                        normalising, mask blend, forced IDs, output and preview rows, gamma)
//   frame_planes.*       FramePlanes, the owner of the accumulation planes
//   focus_range.cpp      UpdateFocusRange
//   dispatch.cpp         DispatchRows: the workers, progress and abort
//   row_processing.cpp   ProcessNextRow: claim, read, and splat one row
//   worker_thread.*      the thread wrapper and the row worker
//   lock_records.*       the guarded flag and the row lock

#include <atomic>
#include <cstdint>

#include "host/image_filter.h"
#include "kernels/splat.h"
#include "platform/critical_section.h"
#include "render/frame_planes.h"
#include "render/lock_records.h"
#include "render/worker_thread.h"
#include "settings/filter_settings.h"

namespace glimmerlens {

constexpr int maxWorkers = 32;
constexpr const char* productName = "Glimmerlens";

// Progress protocol with the progress window.
constexpr UINT MSG_PROGRESS = 0x420;
constexpr UINT MSG_ABORT_QUERY = 0x421;
constexpr UINT MSG_TITLE_TEXT = 0x522;

class RenderStorage;

class FilterRender {
public:
    // host supplies the source and mask bitmaps and the host's interface; settings are read
    // (never written) by the render. Both must outlive this object.
    FilterRender(ImageFilter& host, const FilterSettings& settings);
    ~FilterRender();
    FilterRender(const FilterRender&) = delete;
    FilterRender& operator=(const FilterRender&) = delete;

    // De-focuses the host's source bitmap. 1 when the frame was filtered and written, 0 on
    // failure (no source, a missing channel, storage that cannot be had, a refused row, a fault).
    BOOL RenderFrame(HWND progressWindow);

    void UpdateFocusRange(TimeValue time);
    void DispatchRows(HWND progressWindow, int32_t firstRow);
    // Claims and processes one row: 0 when a row was done, 1 when the worker is to stop.
    int ProcessNextRow(HWND progressWindow, RowWorker& worker);

    void EnterClaimLock() {
        if (claimLockOn) platform::EnterCriticalSection(&claimLock);
    }
    void LeaveClaimLock() {
        if (claimLockOn) platform::LeaveCriticalSection(&claimLock);
    }
    void MarkWorkerDone(int index) { workerDone[index].Set(1); }
    bool WorkerDoneSet(int index) { return workerDone[index].Get() != 0; }

    // Per-render state, kept after the render until the next one.
    int32_t width = 0;
    int32_t height = 0;
    BOOL fieldRendering = 0;
    float logCutoff = 0.0f;
    float* zPlane = nullptr;
    uint16_t* idPlane = nullptr;
    float focusZMax = 0.0f;
    float focusZMin = 0.0f;
    RowLock* rowLocks = nullptr;
    int32_t jobCount = 0;
    std::atomic<int32_t> rowsDispatched{0};
    int32_t* rowClaimed = nullptr;
    int32_t* rowOfJob = nullptr;
    float environmentZ = 0.0f;
    // Focal depth each row starts with: that of the last object pixel before the row in storage
    // order (0 when none), so that background pixels do not depend on how rows were shared out.
    float* rowStartFocalDepth = nullptr;

private:
    friend class RenderStorage;

    // Lock records first: members are destroyed in reverse order, and the workers (whose
    // threads may still use them) must go first.
    platform::CriticalSection claimLock;
    BOOL claimLockOn;
    GuardedFlag workerDone[maxWorkers];

public:
    RowWorker workers[maxWorkers];

private:
    bool FindFocalDepthsOfRows();
    float ObjectFocalDepth(float z, uint16_t id) const;
    bool IsForcedId(uint16_t id) const;
    void SplatRow(RowWorker& worker, int row);
    void StopClaiming();
    BOOL Render(HWND progressWindow);
    BOOL WriteBack(RenderStorage& owned);

    ImageFilter& host;
    const FilterSettings& settings;
    FramePlanes planes;        // the accumulation planes, while a render runs
    SplatParams splatParams;   // what the kernels read of the settings, for this render
    SplatTarget splatTarget;   // the kernels' view of this render (the planes of `planes`)
};

// RAII hold of a render's claim lock.
class ClaimLockScope {
public:
    explicit ClaimLockScope(FilterRender& render) : render_(render) { render_.EnterClaimLock(); }
    ~ClaimLockScope() { render_.LeaveClaimLock(); }
    ClaimLockScope(const ClaimLockScope&) = delete;
    ClaimLockScope& operator=(const ClaimLockScope&) = delete;

private:
    FilterRender& render_;
};

// Where worker `worker` of `workers` starts its claim scan: spread evenly over the job list.
int32_t FirstJobOfWorker(int32_t jobCount, int32_t worker, int32_t workers);

// A pixel is background when its Z is 0 or more, below -1e20, or not a number.
inline bool IsBackgroundDepth(float z) { return !(z < 0.0f) || static_cast<double>(z) < -1e20; }

}  // namespace glimmerlens
