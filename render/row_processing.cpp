#include "host/gamma.h"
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
        if (previewBitmap) {
            for (int x = 0; x < width; ++x) {
                BMM_Color_64& p = worker.pixelRow[x];
                const Color corrected =
                    gammaMgr.DisplayGammaCorrect(Color{p.r * unit16, p.g * unit16, p.b * unit16});
                p.r = static_cast<WORD>(corrected.r * 65535.0f);
                p.g = static_cast<WORD>(corrected.g * 65535.0f);
                p.b = static_cast<WORD>(corrected.b * 65535.0f);
            }
        }
    }
    SplatRow(worker, row);
    return 0;
}

void FilterRender::SplatRow(RowWorker& worker, int row) {
    const size_t start = static_cast<size_t>(row) * width;
    const float* z = zPlane + start;
    const uint16_t* ids = idPlane + start;
    const BMM_Color_64* pixels = worker.pixelRow;
    worker.focalDepth = rowStartFocalDepth[row];
    for (int x = 0; x < width; ++x) {
        float depth = z[x];
        if (IsBackgroundDepth(depth)) {
            depth = environmentZ;
        } else {
            worker.focalDepth = ObjectFocalDepth(depth, ids[x]);
        }
        const BMM_Color_64 p = pixels[x];
        if (settings.useChannelOffsets) {
            float** colour[4] = {accumR, accumG, accumB, accumA};
            float** weight[4] = {weightR, weightG, weightB, weightA};
            const float value[4] = {float(p.r), float(p.g), float(p.b), float(p.a)};
            for (int channel = 0; channel < 4; ++channel)
                SplatChannel(splatTarget, settings, x, row, colour[channel], weight[channel],
                             value[channel], depth, channel, worker.focalDepth, worker.scratch);
        } else {
            SplatPixel(splatTarget, settings, x, row, p.r, p.g, p.b, p.a, depth, worker.focalDepth,
                       worker.scratch);
        }
    }
}

}  // namespace glimmerlens
