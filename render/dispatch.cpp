#include <algorithm>
#include <cstdlib>
#include <exception>

#include "platform/memory.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "render/filter_render.h"

namespace glimmerlens {

int32_t FirstJobOfWorker(int32_t jobCount, int32_t worker, int32_t workers) {
    // The product as a 32-bit integer, the quotient in double precision, truncated.
    return static_cast<int32_t>(static_cast<double>((jobCount - 1) * worker) / workers);
}

int LayBands(const double* cost, int height, int wanted, int minLines, int32_t* tops) {
    tops[0] = 0;
    if (height <= 0) return 0;
    if (minLines < 1) minLines = 1;
    int count = height / minLines;
    if (count > wanted) count = wanted;
    if (count < 1) count = 1;
    double total = 0.0;
    for (int y = 0; y < height; ++y) total += cost[y];
    // No work anywhere (a frame of no columns): bands of even lines.
    const bool byLines = !(total > 0.0);
    if (byLines) total = height;
    // A band ends once the lines so far have brought their share of the whole, and when it
    // holds enough lines and leaves enough for one more.
    int bands = 0;
    double sum = 0.0;
    for (int y = 0; y < height && bands + 1 < count; ++y) {
        sum += byLines ? 1.0 : cost[y];
        const int lines = y + 1 - tops[bands];
        if (lines >= minLines && height - (y + 1) >= minLines && sum >= total * (bands + 1) / count)
            tops[++bands] = y + 1;
    }
    tops[++bands] = height;
    return bands;
}

double FullLineWork(int reach, bool ownRow) {
    const double cells = 2.0 * reach + 1.0;
    // Inside a band, (reach + 1) of the 2 reach + 1 lines form their factors.
    return cells + (fullSetUpWork + (ownRow ? fullFormingWork * cells * (reach + 1) : 0.0)) / cells;
}

double FullBandWork(const uint16_t* counts, const int32_t* rowReach, int height, int top,
                    int bottom, int reachBound) {
    const int widest = reachBound < reachClasses - 1 ? reachBound : reachClasses - 1;
    double work = 0.0;
    const int first = top - widest > 0 ? top - widest : 0;
    const int last = bottom + widest < height - 1 ? bottom + widest : height - 1;
    for (int y = first; y <= last; ++y) {
        const int distance = y < top ? top - y : y > bottom ? y - bottom : 0;
        const int reach = rowReach[y] < widest ? rowReach[y] : widest;
        const uint16_t* all = counts + static_cast<size_t>(y) * 2 * reachClasses;
        const uint16_t* own = all + reachClasses;
        // Inside the band, offsets up to `inside` have both lines in it: their pair shares
        // its factors.
        const int inside = y < top || y > bottom ? 0 : std::min(y - top, bottom - y);
        for (int n = distance; n <= reach; ++n) {
            if (!all[n]) continue;
            const double cells = 2.0 * n + 1.0;
            const int lines = std::min(y + n, bottom) - std::max(y - n, top) + 1;
            const int formed = lines - std::min(n, inside);
            work += all[n] * (cells * lines + fullSetUpWork) + own[n] * fullFormingWork * cells * formed;
        }
    }
    return work;
}

int LayFullBands(double* cost, const uint16_t* counts, const int32_t* rowReach, int height,
                 int wanted, int minLines, int reachBound, int32_t* tops) {
    int laid = LayBands(cost, height, wanted, minLines, tops);
    // Each band's lines scaled to its work, with what its ends cost, and the bands laid again;
    // the second pass settles the ends the first one moved.
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < laid; ++k) {
            double estimate = 0.0;
            for (int y = tops[k]; y < tops[k + 1]; ++y) estimate += cost[y];
            if (!(estimate > 0.0)) continue;
            const double scale =
                FullBandWork(counts, rowReach, height, tops[k], tops[k + 1] - 1, reachBound) / estimate;
            for (int y = tops[k]; y < tops[k + 1]; ++y) cost[y] *= scale;
        }
        laid = LayBands(cost, height, wanted, minLines, tops);
    }
    return laid;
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
        worker.lineParity = -1;
        worker.focalDepth = 0.0f;
        workerDone[0].Set(0);
        worker.run();
        return true;
    }

    const int count = processors < maxWorkers ? processors : maxWorkers;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t rows = height > 0 ? height : 1;
    bandWorkers = count;
    rowsClaimed = 0;
    rowsPrepared.store(0);
    bandsLaid = false;
    bandCount = 0;
    laidBands = 0;
    bandsClaimed = 0;
    linesFinished = 0;
    reachBound = 0;
    rowRead = static_cast<uint8_t*>(std::calloc(rows, 1));
    lineNormalised = static_cast<uint8_t*>(std::calloc(rows, 1));
    lineComplete = static_cast<uint8_t*>(std::calloc(rows, 1));
    linePieces = static_cast<int32_t*>(std::calloc(rows, sizeof(int32_t)));
    if (linePieces)
        for (size_t y = 0; y < rows; ++y) linePieces[y] = 1;
    rowReach = static_cast<int32_t*>(std::calloc(rows, sizeof(int32_t)));
    // Every split by lines leaves bands of at least one line, every split by columns bands of
    // at least one column of those lines.
    const size_t columns = width > 0 ? static_cast<size_t>(width) : 1;
    bandCapacity = (rows + count) * (columns / minBandColumns + 1);
    bands = static_cast<LineBand*>(std::calloc(bandCapacity, sizeof(LineBand)));
    lineCosts = static_cast<double*>(std::calloc(count * (rows + 1), sizeof(double)));
    // Full quality's bands are laid out by FullBandWork (the others' by the lines' estimate).
    const bool fullQuality = !splatParams.speedMode && SpeedStep(splatParams.speedLevel) == 1 &&
                             !fieldRendering;
    reachCounts = fullQuality ? static_cast<uint16_t*>(
                                    std::calloc(rows * 2 * reachClasses, sizeof(uint16_t)))
                              : nullptr;
    // The frame's copy and its reaches: one block of whole pages, written first by the workers.
    const size_t cells = pixels > 0 ? pixels : 1;
    sourceBytes = cells * (sizeof(BMM_Color_64) + sizeof(uint8_t));
    sourceRows = static_cast<BMM_Color_64*>(platform::AllocateLargeBlock(sourceBytes));
    if (!sourceRows) sourceBytes = 0;
    pixelReach = sourceRows ? reinterpret_cast<uint8_t*>(sourceRows + cells) : nullptr;
    if (!rowRead || !rowReach || !bands || !lineCosts || !sourceRows || (fullQuality && !reachCounts) ||
        !lineNormalised || !lineComplete || !linePieces)
        return false;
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
        worker.pendingRow = -1;
        worker.currentBand = -1;
        worker.lineParity = -1;
        worker.lineCost = lineCosts + static_cast<size_t>(j) * (rows + 1);
        worker.jobCursor = FirstJobOfWorker(jobCount, j, count);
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
            if (earlyRows) WriteFinishedRows();
            if (workerDone[j].Get()) break;
            // Waiting on the worker's thread wakes as soon as it ends, but never later than
            // the poll interval, so reports keep coming while it works (and, while rows are
            // written as their bands end, so that each goes soon after its band).
            workers[j].WaitForEnd(earlyRows && rowsWritten < height && !writeFailed ? 1 : 50);
        }
    }
    return true;
}

}  // namespace glimmerlens
