#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "platform/thread.h"
#include "platform/window.h"
#include "render/filter_render.h"

namespace glimmerlens {

int32_t FirstJobOfWorker(int32_t jobCount, int32_t worker, int32_t workers) {
    // The product as a 32-bit integer, the quotient in double precision, truncated.
    return static_cast<int32_t>(static_cast<double>((jobCount - 1) * worker) / workers);
}

TileLayout LayTiles(int width, int height, int workers, int reach) {
    TileLayout layout;
    layout.reach = reach;
    if (height <= 0) return layout;
    if (width <= 0) {
        // Nothing to deposit, but the rows are still claimed and read: tiles of no columns.
        layout.columns = 1;
        layout.tileHeight = height;
        layout.rows = 1;
        return layout;
    }
    // About tilesPerWorker tiles a worker; rows and columns in the frame's proportion.
    constexpr int tilesPerWorker = 4;
    const double wanted = double(workers > 1 ? workers : 1) * tilesPerWorker;
    int rows = static_cast<int>(std::lround(std::sqrt(wanted * height / width)));
    rows = std::clamp(rows, 1, height);
    int columns = static_cast<int>(std::ceil(wanted / rows));
    columns = std::clamp(columns, 1, width);
    layout.tileHeight = (height + rows - 1) / rows;
    layout.tileWidth = (width + columns - 1) / columns;
    layout.rows = (height + layout.tileHeight - 1) / layout.tileHeight;
    layout.columns = (width + layout.tileWidth - 1) / layout.tileWidth;
    return layout;
}

void FilterRender::StopClaiming() {
    // Set before the claim lock is waited for: a worker holding the lock through a slow read
    // sees the stop at its next claim, and a read that waits for the stop cannot hold it off.
    claimingStopped.store(true);
    ClaimLockScope held(*this);
    rowsDispatched.store(jobCount);
}

bool FilterRender::DispatchRows(HWND progressWindow, int32_t firstRow) {
    jobCount = 0;
    for (int32_t row = firstRow; row < height; ++row) {
        rowClaimed[jobCount] = 0;
        rowOfJob[jobCount] = row;
        ++jobCount;
    }
    const int processors = platform::GetProcessorCount();
    rowsDispatched.store(0);
    claimingStopped.store(false);

    if (processors < 2) {
        RowWorker& worker = workers[0];
        worker.owner = this;
        worker.progressWindow = progressWindow;
        worker.workerIndex = 0;
        worker.reportsProgress = 1;
        worker.jobCursor = 0;
        worker.focalDepth = 0.0f;
        workerDone[0].Set(0);
        worker.run();
        return true;
    }

    const int count = processors < maxWorkers ? processors : maxWorkers;
    tiles = LayTiles(width, height, count, ReachBound(splatTarget, splatParams, settings.useChannelOffsets != 0));
    tilesClaimed = 0;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    tileClaimed = static_cast<int32_t*>(std::calloc(tiles.Count() > 0 ? tiles.Count() : 1, sizeof(int32_t)));
    rowRead = static_cast<uint8_t*>(std::calloc(height > 0 ? height : 1, 1));
    sourceRows = static_cast<BMM_Color_64*>(std::malloc((pixels > 0 ? pixels : 1) * sizeof(BMM_Color_64)));
    if (!tileClaimed || !rowRead || !sourceRows) return false;
    // Whatever way this returns (a fault in a progress window's handler unwinds through here),
    // no worker may still run when the caller releases the planes they write.
    struct JoinWorkers {
        FilterRender& render;
        int started = 0;
        ~JoinWorkers() {
            if (std::uncaught_exceptions() > 0) render.StopClaiming();
            for (int j = 0; j < started; ++j) render.workers[j].Join();
        }
    } join{*this};

    for (int j = 0; j < count; ++j) {
        RowWorker& worker = workers[j];
        worker.owner = this;
        worker.progressWindow = progressWindow;
        worker.workerIndex = j;
        worker.reportsProgress = 0;
        worker.focalDepth = 0.0f;
        worker.readFailed = false;
        worker.jobCursor = FirstJobOfWorker(tiles.Count(), j, count);
        workerDone[j].Set(0);
        if (!worker.Start()) {
            // No thread for this worker: it counts as finished; the others take its rows.
            workerDone[j].Set(1);
            continue;
        }
        join.started = j + 1;
    }

    for (int j = 0; j < count; ++j) {
        int32_t last = -1;
        for (;;) {
            if (rowsDispatched.load() != last) {
                platform::SendMessage(progressWindow, MSG_PROGRESS,
                                      static_cast<WPARAM>(rowsDispatched.load()),
                                      static_cast<LPARAM>(jobCount - 1));
                last = rowsDispatched.load();
                int32_t abort = 0;
                platform::SendMessage(progressWindow, MSG_ABORT_QUERY, 0,
                                      reinterpret_cast<LPARAM>(&abort));
                if (abort) StopClaiming();
            }
            if (workerDone[j].Get()) break;
            // Waiting on the worker's thread wakes as soon as it ends, but never later than
            // the poll interval, so reports keep coming while it works.
            workers[j].WaitForEnd(50);
        }
    }
    return true;
}

}  // namespace glimmerlens
