#include <algorithm>

#include "platform/window.h"
#include "render/fault_guard.h"
#include "render/filter_render.h"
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

// Gathers the channels, depths and focal depths of pixels first ... last as the pixel-by-pixel
// walk of the row hands them out (a background pixel keeps the focal depth of the last object
// pixel before it in the row, from the row's start value on) and splats them in batches.
void FilterRender::SplatRowPart(RowWorker& worker, const BMM_Color_64* pixels, int row, int first,
                                int last, int top, int bottom, int left, int right) {
    if (first > last) return;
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
        const BMM_Color_64 p = pixels[x];
        const int i = x - first;
        scratch.rowRed[i] = float(p.r);
        scratch.rowGreen[i] = float(p.g);
        scratch.rowBlue[i] = float(p.b);
        scratch.rowAlpha[i] = float(p.a);
        scratch.rowDepth[i] = depth;
        scratch.rowFocalDepth[i] = focal;
    }
    worker.focalDepth = focal;
    if (occlusionAware)
        SplatOcclusionPart(worker, row, first, last, top, bottom, left, right);
    else
        SplatGathered(splatTarget, worker, row, first, first, last, top, bottom, left, right);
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
void FilterRender::SplatOcclusionPart(RowWorker& worker, int row, int first, int last, int top,
                                      int bottom, int left, int right) {
    const float* z = zPlane + static_cast<size_t>(row) * width;
    const SplatScratch& scratch = worker.scratch;
    auto isFar = [&](int x) { return IsBackgroundDepth(z[x]) || z[x] < focusZMin; };
    if (row >= top && row <= bottom) {
        uint8_t* sharp = sharpMask + static_cast<size_t>(row) * width;
        const bool perChannel = settings.useChannelOffsets != 0;
        for (int x = std::max(first, left); x <= std::min(last, right); ++x) {
            uint8_t bits = 0;
            const float focal = scratch.rowFocalDepth[x - first];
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
        SplatGathered(far ? farTarget : splatTarget, worker, row, first, x, end, top, bottom, left,
                      right);
        x = end + 1;
    }
}

bool FilterRender::NeedRow(RowWorker& worker, int y) {
    bool faulted = false;
    exception fault{0, nullptr};
    {
        ClaimLockScope held(*this);
        if (rowClaimed[y]) return rowRead[y] != 0;
        if (claimingStopped.load()) return false;
        rowClaimed[y] = 1;
        BitmapStorage* storage = host.srcmap ? host.srcmap->Storage() : nullptr;
        BMM_Color_64* target = sourceRows + static_cast<size_t>(y) * width;
        try {
            rowRead[y] = storage && storage->GetLinearPixels(0, y, storage->Width(), target) == 1;
        } catch (const exception& caught) {
            // Shown once the claim lock is left: the other workers go on meanwhile.
            fault = caught;
            faulted = true;
        }
    }
    if (faulted) fault.ShowErrorBox();
    if (!rowRead[y]) worker.readFailed = true;
    return rowRead[y] != 0;
}

int FilterRender::ProcessNextTile(RowWorker& worker) {
    int tile = 0;
    {
        ClaimLockScope held(*this);
        if (claimingStopped.load() || worker.readFailed || tilesClaimed >= tiles.Count()) {
            MarkWorkerDone(worker.workerIndex);
            return 1;
        }
        int32_t j = worker.jobCursor;
        while (tileClaimed[j]) j = j + 1 < tiles.Count() ? j + 1 : 0;
        tileClaimed[j] = 1;
        worker.jobCursor = j;
        ++tilesClaimed;
        tile = j;
        // Progress counts the rows' worth of tiles handed out: a tile's rows are read as its
        // worker gets to them, and the first tiles alone read nearly every row.
        rowsDispatched.store(static_cast<int32_t>(static_cast<int64_t>(jobCount) * tilesClaimed /
                                                  tiles.Count()));
    }
    SplatTile(worker, tile);
    return 0;
}

// Every source row within reach of the tile, in order, each splatted into the tile alone: the
// part of the row within reach of its columns. A row that cannot be had is left out.
void FilterRender::SplatTile(RowWorker& worker, int tile) {
    const int top = tile / tiles.columns * tiles.tileHeight;
    const int left = tile % tiles.columns * tiles.tileWidth;
    const int bottom = std::min(top + tiles.tileHeight, height) - 1;
    const int right = std::min(left + tiles.tileWidth, width) - 1;
    const int reach = tiles.reach;
    const int first = std::max(left - reach, 0), last = std::min(right + reach, width - 1);
    for (int y = std::max(top - reach, 0); y <= std::min(bottom + reach, height - 1); ++y) {
        if (!NeedRow(worker, y)) continue;
        SplatRowPart(worker, sourceRows + static_cast<size_t>(y) * width, y, first, last, top,
                     bottom, left, right);
    }
}

}  // namespace glimmerlens
