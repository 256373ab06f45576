// The thread wrapper and the row worker built on it.
//
// A WorkerThread runs its `run` on a thread of its own once started. Stop ends a thread that
// still runs (a forced stop); destruction stops the thread if needed and releases its handle.
// A class that overrides `run` stops the thread in its own destructor: by the time the base's
// destructor runs, the part of the object that `run` works on is gone.
#pragma once

#include <cstdint>

#include "host/max_types.h"
#include "kernels/splat.h"
#include "platform/thread.h"
#include "render/lock_records.h"

namespace glimmerlens {

class FilterRender;

class WorkerThread {
public:
    WorkerThread();
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    virtual void run() {}

    // Starts run on a new thread; false when the system refuses the thread.
    bool Start();
    // Ends the thread if it still runs.
    void Stop();
    // Waits until the started thread has ended and releases its handle.
    void Join();
    // Waits up to timeoutMs for the started thread to end (returns at once without one).
    void WaitForEnd(platform::DWORD timeoutMs);

    bool Running() { return running.Get() != 0; }
    bool HoldsThread() const { return threadHandle != nullptr; }

private:
    static platform::DWORD ThreadEntry(void* self);

    platform::HANDLE threadHandle;
    platform::DWORD threadId;
    GuardedFlag stopAllowed;
    GuardedFlag running;
};

class RowWorker : public WorkerThread {
public:
    ~RowWorker() override { Stop(); }
    // The row work: claims and processes rows until nothing is left, inside the fault guard.
    void run() override;

    SplatScratch scratch;                 // splatTable and what else the kernels need
    BMM_Color_64* pixelRow = nullptr;     // the row being processed
    int32_t* rowReaches = nullptr;        // its pixels' reaches, while it is measured
    uint32_t reachTally[2 * 256];         // and their count by reach (2 reachClasses)
    FilterRender* owner = nullptr;
    HWND progressWindow = nullptr;
    int32_t workerIndex = 0;
    int32_t jobCursor = 0;
    int32_t reportsProgress = 0;
    float focalDepth = 0.0f;
    // A row this worker claimed could not be read: it claims nothing more.
    bool readFailed = false;
    // With several workers: the row it is reading and measuring (-1: none), and the work its
    // rows bring to each line (height + 1 difference entries).
    int32_t pendingRow = -1;
    int32_t currentBand = -1;  // the band it sums (-1: none)
    int32_t lineParity = -1;   // that band's lines: -1 all, 0 or 1 those of that parity
    double* lineCost = nullptr;

    bool AllocateScratch();
    void ReleaseScratch();
};

}  // namespace glimmerlens
