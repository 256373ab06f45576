// RenderFrame, the driver: the steps of one frame in order. The steps that work on planes or
// rows are in frame_steps.cpp; the rows themselves are splatted by the workers (dispatch.cpp,
// row_processing.cpp).
#include "render/filter_render.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/gamma.h"
#include "platform/memory.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "render/fault_guard.h"
#include "render/frame_steps.h"
#include "render/module_state.h"

namespace glimmerlens {

// Everything one render allocates besides the planes, released on every way out of RenderFrame
// (also while a fault unwinds), together with the planes. By then DispatchRows has waited for
// every worker, so no thread writes into any of it.
class RenderStorage {
public:
    explicit RenderStorage(FilterRender& render) : r(render) {}
    ~RenderStorage() {
        std::free(rows.colourRow);
        std::free(rows.pixelRow);
        std::free(rows.maskRow);
        r.planes.Release();
        r.farPlanes.Release();
        std::free(r.sharpMask);
        std::free(r.jitterVisits);
        r.sharpMask = nullptr;
        r.jitterVisits = nullptr;
        std::free(r.rowClaimed);
        std::free(r.rowOfJob);
        std::free(r.rowStartFocalDepth);
        std::free(r.rowRead);
        std::free(r.lineNormalised);
        r.lineNormalised = nullptr;
        std::free(r.linePieces);
        r.linePieces = nullptr;
        std::free(r.lineComplete);
        r.lineComplete = nullptr;
        std::free(r.rowReach);
        std::free(r.bands);
        r.bands = nullptr;
        std::free(r.lineCosts);
        std::free(r.reachCounts);
        r.reachCounts = nullptr;
        platform::FreeLargeBlock(r.sourceRows, r.sourceBytes);  // pixelReach lies in it too
        r.sourceBytes = 0;
        r.rowClaimed = r.rowOfJob = r.rowReach = nullptr;
        r.rowStartFocalDepth = nullptr;
        r.rowRead = nullptr;
        r.lineCosts = nullptr;
        r.pixelReach = nullptr;
        r.sourceRows = nullptr;
    }

    bool CreateJobStorage() {
        const size_t rows = r.height > 0 ? r.height : 1;
        r.rowClaimed = static_cast<int32_t*>(std::calloc(rows, sizeof(int32_t)));
        r.rowOfJob = static_cast<int32_t*>(std::calloc(rows, sizeof(int32_t)));
        r.rowStartFocalDepth = static_cast<float*>(std::calloc(rows, sizeof(float)));
        return r.rowClaimed && r.rowOfJob && r.rowStartFocalDepth;
    }

    // The occlusion-aware mode's far field, sharp mask and visit chances. False when any cannot
    // be had.
    bool CreateOcclusionStorage(bool channelOffsets) {
        if (!r.farPlanes.Allocate(r.width, r.height, channelOffsets)) return false;
        const size_t cells = static_cast<size_t>(r.width > 0 ? r.width : 1) * (r.height > 0 ? r.height : 1);
        r.sharpMask = static_cast<uint8_t*>(std::calloc(cells, 1));
        // A reach never exceeds half the frame's smaller side.
        r.visitCount = (r.width < r.height ? r.width : r.height) / 2 + 1;
        // The visit chances, then the pattern's line and column weights.
        r.jitterVisits = static_cast<double*>(std::calloc(3 * static_cast<size_t>(r.visitCount), sizeof(double)));
        return r.sharpMask && r.jitterVisits;
    }

    // The write-back's rows: the output row, the source row and, with a mask, the mask row
    // (zeroed). False when any cannot be had.
    bool CreateRowBuffers(bool withMask) {
        const size_t rowPixels = r.width > 0 ? r.width : 1;
        rows.colourRow = static_cast<BMM_Color_64*>(std::calloc(rowPixels, sizeof(BMM_Color_64)));
        if (!rows.colourRow) return false;
        if (withMask) {
            rows.maskRow = static_cast<WORD*>(std::calloc(rowPixels, sizeof(WORD)));
            if (!rows.maskRow) return false;
        }
        rows.pixelRow = static_cast<BMM_Color_64*>(std::calloc(rowPixels, sizeof(BMM_Color_64)));
        return rows.pixelRow != nullptr;
    }

    FilterRender& r;
    WriteBackRows rows;
};

FilterRender::FilterRender(ImageFilter& hostFilter, const FilterSettings& filterSettings)
    : claimLockOn(1), host(hostFilter), settings(filterSettings) {
    platform::InitializeCriticalSection(&claimLock);
}

FilterRender::~FilterRender() {
    // The workers end their threads before the flags and the claim lock they use go away.
    for (RowWorker& worker : workers) worker.Stop();
    claimLockOn = 0;
    platform::DeleteCriticalSection(&claimLock);
}

BOOL FilterRender::RenderFrame(HWND progressWindow) {
    return Guarded([&] { return Render(progressWindow); }, BOOL{0});
}

BOOL FilterRender::Render(HWND progressWindow) {
    FillSampleJitter(sampleJitter, jitterTableSize, settings.speedLevel);

    Bitmap* source = host.srcmap;
    if (!source) return 0;
    BitmapStorage* storage = source->Storage();
    RenderInfo* info = storage ? storage->GetRenderInfo() : nullptr;
    fieldRendering = info ? (info->fieldRender ? 1 : 0) : 1;

    char title[64];
    std::snprintf(title, sizeof title, "%s (%d CPUs)", productName, platform::GetProcessorCount());
    platform::SendMessage(progressWindow, MSG_TITLE_TEXT, 0, reinterpret_cast<LPARAM>(title));

    width = storage ? storage->Width() : 0;
    height = storage ? storage->Height() : 0;
    logCutoff = std::log(settings.splatCutoff);

    RenderStorage owned(*this);
    if (!owned.CreateJobStorage()) return 0;

    ULONG type = 0;
    zPlane = storage ? static_cast<float*>(storage->GetChannel(BMM_CHAN_Z, type)) : nullptr;
    idPlane = storage ? static_cast<uint16_t*>(storage->GetChannel(BMM_CHAN_NODE_ID, type)) : nullptr;
    if (!zPlane || !idPlane) return 0;

    environmentZ = EnvironmentDepth(zPlane, static_cast<size_t>(width) * static_cast<size_t>(height));
    if (!planes.Allocate(width, height, settings.useChannelOffsets != 0)) return 0;
    occlusionAware = settings.occlusionAware != 0;
    if (occlusionAware && !owned.CreateOcclusionStorage(settings.useChannelOffsets != 0)) return 0;

    UpdateFocusRange(FocusTime(info, fieldRendering != 0));

    splatParams = SplatParamsOf(settings);
    splatTarget = SplatTarget{};
    splatTarget.width = width;
    splatTarget.height = height;
    splatTarget.fieldRendering = fieldRendering;
    splatTarget.environmentZ = environmentZ;
    splatTarget.logCutoff = logCutoff;
    splatTarget.planes = &planes.View();
    splatTarget.sampleJitter = sampleJitter;
    splatTarget.jitterCursor = &jitterCursor;
    splatTarget.jitterBase = jitterCursor.load(std::memory_order_relaxed);
    if (occlusionAware) SetUpOcclusion();

    if (!FindFocalDepthsOfRows()) return 0;
    // Rows go to the host as soon as their lines are final, while the other bands still work,
    // except when they go to the preview.
    const bool earlyWrite = !previewBitmap;
    if (earlyWrite && !owned.CreateRowBuffers(host.mskmap != nullptr)) return 0;
    rowsWritten = 0;
    writeFailed = false;
    earlyRows = earlyWrite ? &owned.rows : nullptr;
    const bool dispatched = DispatchRows(progressWindow, 0);
    earlyRows = nullptr;
    if (!dispatched || writeFailed) return 0;

    for (int y = 0; y < height; ++y)
        if (!lineNormalised || !lineNormalised[y]) NormaliseLine(y);
    if (!earlyWrite && !owned.CreateRowBuffers(host.mskmap != nullptr)) return 0;
    return WriteRows(owned.rows, height);
}

// The occlusion-aware mode: splats normalised over this render's sampling pattern, the far
// field splatting into planes of its own.
void FilterRender::SetUpOcclusion() {
    JitterVisitChances(sampleJitter, jitterTableSize, jitterVisits, visitCount);
    occlusionPattern = OcclusionPattern{};
    occlusionPattern.jittered = settings.speedMode != 0;
    occlusionPattern.gridStep = SpeedStep(settings.speedLevel);
    occlusionPattern.lineStep = fieldRendering ? 2 : 1;
    occlusionPattern.visits = jitterVisits;
    occlusionPattern.visitCount = visitCount;
    PrepareOcclusionPattern(occlusionPattern, jitterVisits + visitCount, jitterVisits + 2 * visitCount);
    splatTarget.normalise = &occlusionPattern;
    farTarget = splatTarget;
    farTarget.planes = &farPlanes.View();
}

void FilterRender::NormaliseLine(int y) {
    if (occlusionAware)
        NormaliseOcclusionLines(planes.View(), farPlanes.View(), sharpMask, settings.useChannelOffsets != 0, y, y);
    else
        NormaliseLines(planes.View(), settings.useChannelOffsets != 0, y, y);
}

void FilterRender::WriteFinishedRows() {
    if (writeFailed) return;
    int32_t end = rowsWritten;
    while (end < height && std::atomic_ref<uint8_t>(lineNormalised[end]).load(std::memory_order_acquire)) ++end;
    if (end > rowsWritten && !WriteRows(*earlyRows, end)) {
        // The rows before the refused one stay written, as at the end; the rest of the work
        // would be for nothing.
        writeFailed = true;
        StopClaiming();
    }
}

// Mask blend, forced IDs and output, row by row: the rows before a failing one stay written.
BOOL FilterRender::WriteRows(const WriteBackRows& rows, int32_t end) {
    Bitmap* source = host.srcmap;
    Bitmap* mask = host.mskmap;
    BitmapStorage* maskStorage = mask ? mask->Storage() : nullptr;
    const bool forcedAsMask = settings.useForceFocus && settings.forceFocusAsMask;
    const AccumPlanes& view = planes.View();
    uint8_t* preview = previewPixels;
    for (int y = rowsWritten; y < end; ++y) {
        BMM_Color_64* pixels = rows.pixelRow;
        if (mask) {
            if (maskStorage) ReadMaskRow(*maskStorage, y, width, rows.maskRow);
            if (source->GetLinearPixels(0, y, width, pixels) != 1) return 0;
            BlendMaskRow(view, y, rows.maskRow, pixels);
        }
        if (forcedAsMask) {
            if (source->GetLinearPixels(0, y, width, pixels) != 1) return 0;
            RestoreForcedRow(view, y, idPlane + static_cast<size_t>(y) * width,
                             settings.forceFocusIds, pixels);
        }
        if (!previewBitmap) {
            OutputRow16(view, y, rows.colourRow);
            if (source->PutPixels(0, y, width, rows.colourRow) != 1) return 0;
        } else if (preview) {
            preview = PreviewRow(view, y, gammaMgr, preview);
        }
        rowsWritten = y + 1;
    }
    return 1;
}

}  // namespace glimmerlens
