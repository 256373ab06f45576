#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/thread.h"
#include "platform/window.h"
#include "render/fault_guard.h"
#include "render/filter_render.h"
#include "render/frame_steps.h"
#include "render/module_state.h"

namespace glimmerlens {

bool FilterRender::IsForcedId(uint16_t id) const {
    const int32_t wide = id;
    const int32_t* ids = settings.forceFocusIds;
    return wide == ids[0] || wide == ids[1] || wide == ids[2] || wide == ids[3];
}

// The focal distance of an object pixel: its depth clamped into the focus range (upper bound
// tested first), or its own depth when its ID is forced into focus.
float FilterRender::ObjectFocalDepth(float z, uint16_t id) const {
    const float clamped = z > focusZMax ? focusZMax : z < focusZMin ? focusZMin : z;
    if (settings.useForceFocus && IsForcedId(id)) return -z;
    return -clamped;
}

bool FilterRender::FindFocalDepthsOfRows() {
    float carried = 0.0f;
    for (int y = 0; y < height; ++y) {
        rowStartFocalDepth[y] = carried;
        const float* z = zPlane + static_cast<size_t>(y) * width;
        const uint16_t* ids = idPlane + static_cast<size_t>(y) * width;
        for (int x = width - 1; x >= 0; --x) {
            if (!IsBackgroundDepth(z[x])) {
                carried = ObjectFocalDepth(z[x], ids[x]);
                break;
            }
        }
    }
    return true;
}

int FilterRender::ProcessNextRow(HWND progressWindow, RowWorker& worker) {
    int row = 0;
    {
        ClaimLockScope held(*this);
        if (worker.reportsProgress) {
            platform::PostMessage(progressWindow, MSG_PROGRESS, static_cast<WPARAM>(rowsDispatched.load()),
                                  static_cast<LPARAM>(jobCount - 1));
            int32_t abort = 0;
            platform::SendMessage(progressWindow, MSG_ABORT_QUERY, 0, reinterpret_cast<LPARAM>(&abort));
            if (abort) return 1;
        }
        if (rowsDispatched.load() >= jobCount) {
            MarkWorkerDone(worker.workerIndex);
            return 1;
        }
        int32_t job = worker.jobCursor;
        while (rowClaimed[job]) job = job + 1 < jobCount ? job + 1 : 0;
        rowClaimed[job] = 1;
        worker.jobCursor = job;
        rowsDispatched.fetch_add(1);
        row = rowOfJob[job];

        BitmapStorage* storage = host.srcmap ? host.srcmap->Storage() : nullptr;
        if (!storage || storage->GetLinearPixels(0, row, storage->Width(), worker.pixelRow) != 1) {
            MarkWorkerDone(worker.workerIndex);
            return 1;
        }
    }
    SplatRow(worker, row);
    return 0;
}

void FilterRender::SplatRow(RowWorker& worker, int row) {
    SplatRowPart(worker, worker.pixelRow, row, 0, width - 1, 0, height - 1, 0, width - 1);
}

// A background pixel keeps the focal depth of the last object pixel before it in the row, from
// the row's start value on, as the pixel-by-pixel walk of the row hands them out.
void FilterRender::GatherRow(RowWorker& worker, const BMM_Color_64* pixels, int row, int first,
                             int last, bool channels) {
    const size_t start = static_cast<size_t>(row) * width;
    const float* z = zPlane + start;
    const uint16_t* ids = idPlane + start;
    SplatScratch& scratch = worker.scratch;
    float focal = rowStartFocalDepth[row];
    for (int x = first - 1; x >= 0; --x)
        if (!IsBackgroundDepth(z[x])) {
            focal = ObjectFocalDepth(z[x], ids[x]);
            break;
        }
    for (int x = first; x <= last; ++x) {
        float depth = z[x];
        if (IsBackgroundDepth(depth))
            depth = environmentZ;
        else
            focal = ObjectFocalDepth(depth, ids[x]);
        const int i = x - first;
        if (channels) {
            const BMM_Color_64 p = pixels[x];
            scratch.rowRed[i] = float(p.r);
            scratch.rowGreen[i] = float(p.g);
            scratch.rowBlue[i] = float(p.b);
            scratch.rowAlpha[i] = float(p.a);
        }
        scratch.rowDepth[i] = depth;
        scratch.rowFocalDepth[i] = focal;
    }
    worker.focalDepth = focal;
}

void FilterRender::SplatRowPart(RowWorker& worker, const BMM_Color_64* pixels, int row, int first,
                                int last, int top, int bottom, int left, int right, int minReach) {
    if (first > last) return;
    GatherRow(worker, pixels, row, first, last);
    // The stretches of pixels that reach the window; those between deposit nothing into it.
    const uint8_t* reach = minReach > 0 ? pixelReach + static_cast<size_t>(row) * width : nullptr;
    for (int x = first; x <= last;) {
        int end = last;
        if (reach) {
            while (x <= last && !ReachesDistance(reach[x], minReach)) ++x;
            if (x > last) break;
            end = x;
            while (end < last && ReachesDistance(reach[end + 1], minReach)) ++end;
        }
        if (occlusionAware)
            SplatOcclusionPart(worker, row, first, x, end, top, bottom, left, right);
        else
            SplatGathered(splatTarget, worker, row, first, x, end, top, bottom, left, right);
        x = end + 1;
    }
}

void FilterRender::SplatGathered(const SplatTarget& target, RowWorker& worker, int row, int start,
                                 int first, int last, int top, int bottom, int left, int right) {
    SplatScratch& scratch = worker.scratch;
    SplatBatch batch;
    batch.row = row;
    batch.windowTop = top;
    batch.windowBottom = bottom;
    batch.windowLeft = left;
    batch.windowRight = right;
    batch.windowParity = worker.lineParity;
    for (int x = first; x <= last; x += splatBatchPixels) {
        batch.firstColumn = x;
        batch.count = last + 1 - x < splatBatchPixels ? last + 1 - x : splatBatchPixels;
        const size_t offset = static_cast<size_t>(x - start);
        batch.red = scratch.rowRed + offset;
        batch.green = scratch.rowGreen + offset;
        batch.blue = scratch.rowBlue + offset;
        batch.alpha = scratch.rowAlpha + offset;
        batch.depth = scratch.rowDepth + offset;
        batch.focalDepth = scratch.rowFocalDepth + offset;
        if (settings.useChannelOffsets)
            SplatChannels(target, splatParams, batch, scratch);
        else
            SplatPixels(target, splatParams, batch, scratch);
    }
}

// Far pixels (behind the focus range, and the environment) splat into the far field, the others
// into the usual planes; a window cell whose pixel is sharp and not far is marked, so that the
// far field, which lies behind it, does not cover it. Each cell lies in one window only, so
// its mark is written by one worker.
void FilterRender::SplatOcclusionPart(RowWorker& worker, int row, int start, int first, int last,
                                      int top, int bottom, int left, int right) {
    const float* z = zPlane + static_cast<size_t>(row) * width;
    const SplatScratch& scratch = worker.scratch;
    auto isFar = [&](int x) { return IsBackgroundDepth(z[x]) || z[x] < focusZMin; };
    if (row >= top && row <= bottom && (worker.lineParity < 0 || (row & 1) == worker.lineParity)) {
        uint8_t* sharp = sharpMask + static_cast<size_t>(row) * width;
        const bool perChannel = settings.useChannelOffsets != 0;
        for (int x = std::max(first, left); x <= std::min(last, right); ++x) {
            uint8_t bits = 0;
            const float focal = scratch.rowFocalDepth[x - start];
            if (!isFar(x)) {
                for (int c = perChannel ? 0 : -1; c < (perChannel ? 4 : 0); ++c)
                    if (CentreOnlySplat(splatTarget, splatParams, z[x], focal, c))
                        bits |= static_cast<uint8_t>(1u << (c < 0 ? 0 : c));
            }
            sharp[x] = bits;
        }
    }
    for (int x = first; x <= last;) {
        const bool far = isFar(x);
        int end = x;
        while (end < last && isFar(end + 1) == far) ++end;
        SplatGathered(far ? farTarget : splatTarget, worker, row, start, x, end, top, bottom, left,
                      right);
        x = end + 1;
    }
}

int FilterRender::PrepareNextRow(RowWorker& worker) {
    int y = 0;
    bool faulted = false;
    exception fault{0, nullptr};
    {
        ClaimLockScope held(*this);
        if (claimingStopped.load() || worker.readFailed || rowsClaimed >= height) return 1;
        int32_t j = worker.jobCursor;
        while (rowClaimed[j]) j = j + 1 < height ? j + 1 : 0;
        rowClaimed[j] = 1;
        worker.jobCursor = j;
        ++rowsClaimed;
        y = j;
        worker.pendingRow = y;
        BitmapStorage* storage = host.srcmap ? host.srcmap->Storage() : nullptr;
        // Into the worker's own row, already in memory: the frame's copy is written once the
        // lock is left, so that its first touch of fresh pages does not hold up the others.
        try {
            rowRead[y] = storage && storage->GetLinearPixels(0, y, storage->Width(), worker.pixelRow) == 1;
        } catch (const exception& caught) {
            // Shown once the claim lock is left: the other workers go on meanwhile.
            fault = caught;
            faulted = true;
        }
    }
    if (faulted) fault.ShowErrorBox();
    if (rowRead[y]) {
        std::memcpy(sourceRows + static_cast<size_t>(y) * width, worker.pixelRow,
                    static_cast<size_t>(width) * sizeof(BMM_Color_64));
        MeasureRow(worker, worker.pixelRow, y);
    }
    else
        worker.readFailed = true;
    worker.pendingRow = -1;
    rowsPrepared.fetch_add(1, std::memory_order_release);
    return 0;
}

void FilterRender::AbandonRow(int y) {
    rowRead[y] = 0;
    rowsPrepared.fetch_add(1, std::memory_order_release);
}

// The work a pixel brings to each line its square reaches, roughly in deposits: the cells of
// its run on the line (those of the grid's columns, or the jittered pattern's few), and a
// constant for setting the run up.
void FilterRender::MeasureRow(RowWorker& worker, const BMM_Color_64* pixels, int y) {
    GatherRow(worker, pixels, y, 0, width - 1, false);
    const SplatScratch& scratch = worker.scratch;
    const bool perChannel = settings.useChannelOffsets != 0;
    const int step = SpeedStep(splatParams.speedLevel);
    const double lines = fieldRendering ? 2.0 : 1.0;
    const double cellsPerColumn = splatParams.speedMode ? 1.0 / (16.0 * step) : 1.0 / step;
    const double linesVisited = splatParams.speedMode ? 1.0 / lines : 1.0 / (lines * step);
    const double runCost = perChannel ? 4.0 : 1.0;
    uint8_t* reach = pixelReach + static_cast<size_t>(y) * width;
    double* cost = worker.lineCost;
    auto add = [&](int n, double work) {
        cost[y - n > 0 ? y - n : 0] += work;
        cost[y + n + 1 < height ? y + n + 1 : height] -= work;
    };
    const bool full = reachCounts != nullptr;
    auto lineWork = [&](int n, bool own) {
        return runCost * (full ? FullLineWork(n, own)
                               : linesVisited * ((2 * n + 1) * cellsPerColumn + 16.0));
    };
    // The row's pixels tallied by reach (and, at full quality, by whether they have a Gaussian
    // row of their own), the work then added a reach at a time; pixels of the widest class
    // one by one, their reach being any beyond it.
    static_assert(sizeof worker.reachTally == 2 * reachClasses * sizeof(uint32_t));
    uint32_t* tally = worker.reachTally;
    std::fill_n(tally, 2 * reachClasses, 0u);
    constexpr int tallied = reachClasses - 1;
    int widest = 0;
    SplatReaches(splatTarget, splatParams, scratch.rowDepth, scratch.rowFocalDepth, width,
                 perChannel, worker.rowReaches);
    for (int x = 0; x < width; ++x) {
        const int n = worker.rowReaches[x];
        reach[x] = static_cast<uint8_t>(n < pixelReachUnbounded ? n : pixelReachUnbounded);
        if (n > widest) widest = n;
        // The same depths give the same Gaussian row, which the kernels then share.
        const bool own = full && (x == 0 || scratch.rowDepth[x] != scratch.rowDepth[x - 1] ||
                                  scratch.rowFocalDepth[x] != scratch.rowFocalDepth[x - 1]);
        ++tally[reach[x]];
        tally[reachClasses + reach[x]] += own;
        if (n >= tallied) add(n, lineWork(n, own));
    }
    for (int n = 0; n < tallied && n <= widest; ++n) {
        if (!tally[n]) continue;
        const uint32_t own = tally[reachClasses + n];
        add(n, (tally[n] - own) * lineWork(n, false) + own * lineWork(n, true));
    }
    if (full) {
        uint16_t* counts = reachCounts + static_cast<size_t>(y) * 2 * reachClasses;
        for (int c = 0; c < 2 * reachClasses; ++c)
            counts[c] = static_cast<uint16_t>(tally[c] < UINT16_MAX ? tally[c] : UINT16_MAX);
    }
    rowReach[y] = widest;
}

bool FilterRender::AwaitRows(RowWorker& worker) {
    while (rowsPrepared.load(std::memory_order_acquire) < height) {
        if (claimingStopped.load() || worker.readFailed) return false;
        platform::Sleep(0);
    }
    ClaimLockScope held(*this);
    if (!bandsLaid) LayOutBands();
    return true;
}

void FilterRender::LayOutBands() {
    // The workers' difference entries summed, then run up into each line's work.
    const int count = bandWorkers;
    const size_t stride = static_cast<size_t>(height) + 1;
    for (int j = 1; j < count; ++j)
        for (size_t y = 0; y < stride; ++y) lineCosts[y] += lineCosts[j * stride + y];
    double running = 0.0;
    for (int y = 0; y < height; ++y) {
        running += lineCosts[y];
        lineCosts[y] = running > 0.0 ? running : 0.0;
    }
    for (int y = 0; y < height; ++y)
        if (rowRead[y] && rowReach[y] > reachBound) reachBound = rowReach[y];
    int32_t tops[maxWorkers + 1];
    // At full quality each band of lines is summed by two workers, one its even lines and one
    // its odd ones: a splat's lines as many above as below its row have the same parity, so
    // both keep the factors they share, and the bands of lines, half as many, lose fewer of
    // them to another band (each row is set up by both instead).
    const int byParity = reachCounts && count >= 2 ? 2 : 1;
    if (reachCounts) {
        laidBands = LayFullBands(lineCosts, reachCounts, rowReach, height, count / byParity,
                                 minBandLines, reachBound, tops);
        std::free(reachCounts);
        reachCounts = nullptr;
    } else
        laidBands = LayBands(lineCosts, height, count, minBandLines, tops);
    for (int k = 0; k < laidBands; ++k)
        for (int p = 0; p < byParity; ++p) {
            LineBand& band = bands[k * byParity + p];
            band = LineBand{};
            band.top = tops[k];
            band.bottom = tops[k + 1] - 1;
            band.left = 0;
            band.right = width - 1;
            band.parity = byParity > 1 ? p : -1;
            band.firstRow = band.nextRow = band.top - reachBound > 0 ? band.top - reachBound : 0;
            band.doneRow = band.nextRow - 1;
        }
    laidBands *= byParity;
    bandCount = laidBands;
    bandsLaid = true;
}

int FilterRender::SplitBand() {
    // The work left in a band, roughly: its cells times the source rows it has still to take.
    auto workLeft = [&](const LineBand& band) {
        return static_cast<double>(band.bottom - band.top + 1) * (band.right - band.left + 1) *
               (LastRowOf(band) - band.nextRow + 1);
    };
    auto byLines = [](const LineBand& band) { return band.bottom - band.top + 1 >= 2 * minBandLines; };
    auto byColumns = [](const LineBand& band) { return band.right - band.left + 1 >= 2 * minBandColumns; };
    int victim = -1;
    if (static_cast<size_t>(bandCount) >= bandCapacity) return -1;
    for (int k = 0; k < bandCount; ++k) {
        const LineBand& band = bands[k];
        if (!band.claimed || band.finished || !(byLines(band) || byColumns(band))) continue;
        if (workLeft(band) > 0.0 && (victim < 0 || workLeft(band) > workLeft(bands[victim]))) victim = k;
    }
    if (victim < 0) return -1;
    LineBand& parent = bands[victim];
    LineBand& child = bands[bandCount];
    child = LineBand{};
    child.claimed = true;
    child.parity = parent.parity;
    if (!byLines(parent)) {
        // The right half of its columns, from the row its worker takes next: the lines stay
        // whole only once both halves are done.
        const int middle = parent.left + (parent.right - parent.left + 1) / 2;
        child.top = parent.top;
        child.bottom = parent.bottom;
        child.left = middle;
        child.right = parent.right;
        child.nextRow = parent.nextRow;
        for (int y = parent.FirstLine(); y <= parent.bottom; y += parent.LineStep()) ++linePieces[y];
        parent.right = middle - 1;
    } else {
        const int middle = parent.top + (parent.bottom - parent.top + 1) / 2;
        child.top = middle;
        child.bottom = parent.bottom;
        child.left = parent.left;
        child.right = parent.right;
        child.nextRow = parent.nextRow > middle - reachBound ? parent.nextRow : middle - reachBound;
        parent.bottom = middle - 1;
    }
    child.firstRow = child.nextRow;
    child.doneRow = child.nextRow - 1;
    if (parent.nextRow == parent.firstRow) {
        // Its worker has not begun: the lines are as the band it was split from left them.
        child.waitBand = parent.waitBand;
        child.waitRow = parent.waitRow;
    } else {
        // Its worker may still be summing row nextRow - 1 into these lines.
        child.waitBand = victim;
        child.waitRow = parent.nextRow - 1;
    }
    return bandCount++;
}

int FilterRender::LastRowOf(const LineBand& band) const {
    return band.bottom + reachBound < height - 1 ? band.bottom + reachBound : height - 1;
}

bool FilterRender::NextBandRow(LineBand& band, uint8_t owner, int& row, int& top, int& bottom, int& left,
                               int& right) {
    if (claimingStopped.load()) {
        band.finished = true;
        linesFinished += band.LineCount();
        rowsDispatched.store(linesFinished);
        return false;
    }
    if (band.nextRow > LastRowOf(band)) {
        // The band's lines are done where no other band of columns still holds them.
        band.finished = true;
        for (int y = band.FirstLine(); y <= band.bottom; y += band.LineStep())
            if (--linePieces[y] == 0) {
                std::atomic_ref<uint8_t>(lineComplete[y]).store(owner, std::memory_order_relaxed);
                ++linesFinished;
            }
        rowsDispatched.store(linesFinished);
        return false;
    }
    row = band.nextRow++;
    top = band.top;
    bottom = band.bottom;
    left = band.left;
    right = band.right;
    return true;
}

void FilterRender::AbandonBand(int index) {
    ClaimLockScope held(*this);
    bands[index].finished = true;
    std::atomic_ref<int32_t>(bands[index].doneRow).store(height, std::memory_order_release);
}

int FilterRender::ProcessNextBand(RowWorker& worker) {
    int band = 0;
    {
        ClaimLockScope held(*this);
        band = claimingStopped.load() || worker.readFailed ? -1
               : bandsClaimed < laidBands                  ? bandsClaimed++
                                                           : SplitBand();
        if (band < 0) {
            MarkWorkerDone(worker.workerIndex);
            return 1;
        }
        bands[band].claimed = true;
        worker.currentBand = band;
        worker.lineParity = bands[band].parity;
    }
    SplatBand(worker, band);
    worker.currentBand = -1;
    worker.lineParity = -1;
    return 0;
}

// Every source row within reach of the band, in order, each splatted into the band alone: the
// pixels of the row that reach it. A row that could not be read is left out. The band's lines
// and columns are those it has as each row begins: another worker may take the lower part or
// the right part meanwhile.
void FilterRender::SplatBand(RowWorker& worker, int index) {
    LineBand& band = bands[index];
    if (band.waitBand >= 0) {
        const std::atomic_ref<int32_t> done(bands[band.waitBand].doneRow);
        while (done.load(std::memory_order_acquire) < band.waitRow) platform::Sleep(0);
    }
    const std::atomic_ref<int32_t> done(band.doneRow);
    const uint8_t owner = static_cast<uint8_t>(worker.workerIndex + 1);
    for (;;) {
        int y, top, bottom, left = 0, right = width - 1;
        bool more, stopped;
        {
            ClaimLockScope held(*this);
            more = NextBandRow(band, owner, y, top, bottom, left, right);
            stopped = claimingStopped.load();
            if (!more) {
                top = band.top;
                bottom = band.bottom;
            }
        }
        if (!more) {
            // Every deposit into the lines this band completed (those no band of other columns
            // still holds) is made: they are divided by their weights here, beside the bands
            // still at work (the render's own thread divides the rest), and the render's own
            // thread may write them to the host at once.
            // (Its own lines only: this worker may have completed the others of these lines
            // in a band of the other parity, and divided them then.)
            if (lineNormalised && !stopped)
                for (int line = band.FirstLine(); line <= bottom; line += band.LineStep()) {
                    // A line another band of its columns completed is that band's worker's.
                    if (std::atomic_ref<uint8_t>(lineComplete[line]).load(std::memory_order_relaxed) != owner)
                        continue;
                    NormaliseLine(line);
                    std::atomic_ref<uint8_t>(lineNormalised[line]).store(1, std::memory_order_release);
                }
            return;
        }
        const int distance = y < top ? top - y : y > bottom ? y - bottom : 0;
        if (rowRead[y] && rowReach[y] >= distance) {
            // Gathered from the first pixel that reaches the band to the last (a row inside the
            // band: every pixel), among those within the frame's widest reach of its columns.
            const uint8_t* reach = pixelReach + static_cast<size_t>(y) * width;
            int from = left - reachBound > 0 ? left - reachBound : 0;
            int to = right + reachBound < width - 1 ? right + reachBound : width - 1;
            while (from <= to && !ReachesDistance(reach[from], distance)) ++from;
            while (to >= from && !ReachesDistance(reach[to], distance)) --to;
            if (from <= to)
                SplatRowPart(worker, sourceRows + static_cast<size_t>(y) * width, y, from, to, top,
                             bottom, left, right, distance);
        }
        done.store(y, std::memory_order_release);
    }
}

}  // namespace glimmerlens
