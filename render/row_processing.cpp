#include "platform/window.h"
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

// Gathers the row's channels, depths and focal depths as the pixel-by-pixel walk hands them
// out (a background pixel keeps the focal depth of the last object pixel before it, from the
// row's start value on) and splats the row in batches.
void FilterRender::SplatRow(RowWorker& worker, int row) {
    const size_t start = static_cast<size_t>(row) * width;
    const float* z = zPlane + start;
    const uint16_t* ids = idPlane + start;
    const BMM_Color_64* pixels = worker.pixelRow;
    SplatScratch& scratch = worker.scratch;
    worker.focalDepth = rowStartFocalDepth[row];
    for (int x = 0; x < width; ++x) {
        float depth = z[x];
        if (IsBackgroundDepth(depth)) {
            depth = environmentZ;
        } else {
            worker.focalDepth = ObjectFocalDepth(depth, ids[x]);
        }
        const BMM_Color_64 p = pixels[x];
        scratch.rowRed[x] = float(p.r);
        scratch.rowGreen[x] = float(p.g);
        scratch.rowBlue[x] = float(p.b);
        scratch.rowAlpha[x] = float(p.a);
        scratch.rowDepth[x] = depth;
        scratch.rowFocalDepth[x] = worker.focalDepth;
    }
    SplatBatch batch;
    batch.row = row;
    for (int x = 0; x < width; x += splatBatchPixels) {
        batch.firstColumn = x;
        batch.count = width - x < splatBatchPixels ? width - x : splatBatchPixels;
        const size_t offset = static_cast<size_t>(x);
        batch.red = scratch.rowRed + offset;
        batch.green = scratch.rowGreen + offset;
        batch.blue = scratch.rowBlue + offset;
        batch.alpha = scratch.rowAlpha + offset;
        batch.depth = scratch.rowDepth + offset;
        batch.focalDepth = scratch.rowFocalDepth + offset;
        if (settings.useChannelOffsets)
            SplatChannels(splatTarget, splatParams, batch, scratch);
        else
            SplatPixels(splatTarget, splatParams, batch, scratch);
    }
}

}  // namespace glimmerlens
