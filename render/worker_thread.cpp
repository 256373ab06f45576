#include "render/worker_thread.h"

#include <cstdlib>

#include "render/fault_guard.h"
#include "render/filter_render.h"
#include "render/module_state.h"

namespace glimmerlens {

WorkerThread::WorkerThread() : threadHandle(nullptr), threadId(0) {
    running.Set(0);
    stopAllowed.Set(1);
}

WorkerThread::~WorkerThread() {
    Stop();
    if (threadHandle) {
        platform::WaitForThread(threadHandle, platform::INFINITE);
        platform::CloseHandle(threadHandle);
        threadHandle = nullptr;
    }
}

bool WorkerThread::Start() {
    threadHandle = platform::CreateThread(&WorkerThread::ThreadEntry, this, &threadId);
    return threadHandle != nullptr;
}

platform::DWORD WorkerThread::ThreadEntry(void* self) {
    auto* thread = static_cast<WorkerThread*>(self);
    EnterFaultTranslation();
    thread->running.Set(1);
    thread->run();
    thread->running.Set(0);
    // Leave without translation, so that nothing of the module is called once it is gone.
    platform::SetFaultTranslator(nullptr);
    return 0;
}

void WorkerThread::Stop() {
    if (!running.Get()) return;
    while (!stopAllowed.Get()) platform::Sleep(stopAllowed.PollInterval());
    if (threadHandle) {
        platform::TerminateThread(threadHandle, 255);
        platform::CloseHandle(threadHandle);
        threadHandle = nullptr;
    }
    running.Set(0);
}

void WorkerThread::Join() {
    if (!threadHandle) return;
    platform::WaitForThread(threadHandle, platform::INFINITE);
    platform::CloseHandle(threadHandle);
    threadHandle = nullptr;
}

void WorkerThread::WaitForEnd(platform::DWORD timeoutMs) {
    if (threadHandle) platform::WaitForThread(threadHandle, timeoutMs);
    else platform::Sleep(timeoutMs);
}

bool RowWorker::AllocateScratch() {
    const int width = owner->width;
    pixelRow = static_cast<BMM_Color_64*>(std::calloc(width > 0 ? width : 1, sizeof(BMM_Color_64)));
    rowReaches = static_cast<int32_t*>(std::calloc(width > 0 ? width : 1, sizeof(int32_t)));
    return pixelRow && rowReaches && AllocateSplatScratch(scratch, owner->width, owner->height);
}

void RowWorker::ReleaseScratch() {
    SettleJitter(scratch, jitterCursor);
    ReleaseSplatScratch(scratch);
    std::free(pixelRow);
    std::free(rowReaches);
    pixelRow = nullptr;
    rowReaches = nullptr;
}

void RowWorker::run() {
    FilterRender& render = *owner;
    // Scratch is released on every way out, also while a fault unwinds: only this worker can
    // write into it, and it stops doing so before the release.
    struct ScratchRelease {
        RowWorker& worker;
        ~ScratchRelease() { worker.ReleaseScratch(); }
    };
    Guarded(
        [&] {
            ScratchRelease release{*this};
            if (!AllocateScratch()) {
                // Without scratch the worker takes no row; the others share its rows.
                render.MarkWorkerDone(workerIndex);
                return 0;
            }
            if (reportsProgress) {
                while (render.ProcessNextRow(progressWindow, *this) == 0) {
                }
            } else {
                while (render.PrepareNextRow(*this) == 0) {
                }
                if (render.AwaitRows(*this))
                    while (render.ProcessNextBand(*this) == 0) {
                    }
                else
                    render.MarkWorkerDone(workerIndex);
            }
            ClaimLockScope held(render);
            ReleaseScratch();
            return 0;
        },
        0);
    // A fault ended the run: the worker counts as finished, and a row it was reading as read
    // and left out.
    if (pendingRow >= 0) {
        render.AbandonRow(pendingRow);
        pendingRow = -1;
    }
    if (currentBand >= 0) {
        render.AbandonBand(currentBand);
        currentBand = -1;
    }
    if (!render.WorkerDoneSet(workerIndex)) render.MarkWorkerDone(workerIndex);
}

}  // namespace glimmerlens
