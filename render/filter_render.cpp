#include "render/filter_render.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/gamma.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "render/fault_guard.h"
#include "render/module_state.h"

namespace glimmerlens {

namespace {

void EnterRowLock(void* context, int row) { static_cast<RowLock*>(context)[row].Enter(); }
void LeaveRowLock(void* context, int row) { static_cast<RowLock*>(context)[row].Leave(); }

float** AllocatePlane(int rows, int columns) {
    auto** plane = static_cast<float**>(std::calloc(rows > 0 ? rows : 1, sizeof(float*)));
    if (!plane) return nullptr;
    for (int y = 0; y < rows; ++y) {
        plane[y] = static_cast<float*>(std::calloc(columns > 0 ? columns : 1, sizeof(float)));
        if (!plane[y]) {
            for (int i = 0; i < y; ++i) std::free(plane[i]);
            std::free(plane);
            return nullptr;
        }
    }
    return plane;
}

void FreePlane(float**& plane, int rows) {
    if (!plane) return;
    for (int y = 0; y < rows; ++y) std::free(plane[y]);
    std::free(plane);
    plane = nullptr;
}

// A normalised cell to a 16-bit channel: above 65535 saturates; undefined (weight 0) and
// negative values give 0; the rest is truncated.
WORD ToChannel16(float value) {
    if (value > 65535.0f) return 65535;
    if (!(value > 0.0f)) return 0;
    return static_cast<WORD>(value);
}

// A normalised cell to a preview byte: bits 8 ... 15 of the truncated value, 255 from 65536 on.
uint8_t ToPreviewByte(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 65536.0f) return 255;
    return static_cast<uint8_t>(static_cast<uint32_t>(value) >> 8);
}

// The preview splats the frame's linear values, as the render does, and only its output goes
// through the display's gamma: blurring or tinting display values would show another picture
// than the render writes. Each channel is first what the render would write.
void ToPreviewPixel(float red, float green, float blue, float alpha, uint8_t* out) {
    constexpr float unit16 = 1.0f / 65535.0f;
    const Color shown = gammaMgr.DisplayGammaCorrect(
        Color{ToChannel16(red) * unit16, ToChannel16(green) * unit16, ToChannel16(blue) * unit16});
    out[0] = ToPreviewByte(shown.b * 65535.0f + 0.5f);
    out[1] = ToPreviewByte(shown.g * 65535.0f + 0.5f);
    out[2] = ToPreviewByte(shown.r * 65535.0f + 0.5f);
    out[3] = ToPreviewByte(alpha);
}

// Reads row y of the mask into maskRow (width values). Rows and columns the mask lacks count as
// 0; a failed read leaves the row as it was.
void ReadMaskRow(BitmapStorage& mask, int y, int width, WORD* maskRow) {
    const int maskWidth = mask.Width();
    const int count = maskWidth < width ? maskWidth : width;
    if (y >= mask.Height() || count <= 0) {
        std::memset(maskRow, 0, sizeof(WORD) * (width > 0 ? width : 0));
        return;
    }
    if (mask.Get16Gray(0, y, count, maskRow) == 1 && count < width)
        std::memset(maskRow + count, 0, sizeof(WORD) * (width - count));
}

}  // namespace

// Everything one render allocates, released on every way out of RenderFrame (also while a fault
// unwinds). By then DispatchRows has waited for every worker, so no thread writes into it.
class RenderStorage {
public:
    explicit RenderStorage(FilterRender& render) : r(render) {}
    ~RenderStorage() {
        std::free(colourRow);
        std::free(pixelRow);
        std::free(maskRow);
        FreePlane(r.accumR, planeRows);
        FreePlane(r.accumG, planeRows);
        FreePlane(r.accumB, planeRows);
        FreePlane(r.accumA, planeRows);
        FreePlane(r.weightR, planeRows);
        FreePlane(r.weightG, planeRows);
        FreePlane(r.weightB, planeRows);
        FreePlane(r.weightA, planeRows);
        if (r.rowLocks) {
            for (int i = 0; i < lockCount; ++i) r.rowLocks[i].~RowLock();
            std::free(r.rowLocks);
            r.rowLocks = nullptr;
        }
        std::free(r.rowClaimed);
        std::free(r.rowOfJob);
        std::free(r.rowStartFocalDepth);
        r.rowClaimed = r.rowOfJob = nullptr;
        r.rowStartFocalDepth = nullptr;
    }

    bool CreateJobStorage() {
        const size_t rows = r.height > 0 ? r.height : 1;
        void* locks = std::aligned_alloc(alignof(RowLock), rows * sizeof(RowLock));
        r.rowClaimed = static_cast<int32_t*>(std::calloc(rows, sizeof(int32_t)));
        r.rowOfJob = static_cast<int32_t*>(std::calloc(rows, sizeof(int32_t)));
        r.rowStartFocalDepth = static_cast<float*>(std::calloc(rows, sizeof(float)));
        if (!locks || !r.rowClaimed || !r.rowOfJob || !r.rowStartFocalDepth) {
            std::free(locks);
            return false;
        }
        r.rowLocks = static_cast<RowLock*>(locks);
        for (lockCount = 0; lockCount < r.height; ++lockCount) new (&r.rowLocks[lockCount]) RowLock();
        return true;
    }

    bool CreatePlanes(bool channelOffsets) {
        planeRows = r.height;
        float*** colour[] = {&r.accumR, &r.accumG, &r.accumB, &r.accumA, &r.weightR};
        for (float*** plane : colour)
            if (!(*plane = AllocatePlane(r.height, r.width))) return false;
        if (channelOffsets) {
            float*** weights[] = {&r.weightG, &r.weightB, &r.weightA};
            for (float*** plane : weights)
                if (!(*plane = AllocatePlane(r.height, r.width))) return false;
        }
        return true;
    }

    FilterRender& r;
    int planeRows = 0;
    int lockCount = 0;
    BMM_Color_64* colourRow = nullptr;
    BMM_Color_64* pixelRow = nullptr;
    WORD* maskRow = nullptr;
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

void FilterRender::FillSampleJitter() {
    const int level = settings.speedLevel < 1 ? 1 : settings.speedLevel > 4 ? 4 : settings.speedLevel;
    const int range = 32 * level;
    for (int32_t& step : sampleJitter) step = std::rand() % range + 1;
}

BOOL FilterRender::RenderFrame(HWND progressWindow) {
    return Guarded([&] { return Render(progressWindow); }, BOOL{0});
}

BOOL FilterRender::Render(HWND progressWindow) {
    FillSampleJitter();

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

    // The farthest object depth, one float step farther still, stands for the background:
    // then no object pixel shares it, and splat weights never change sign within a frame.
    float farthest = 0.0f;
    bool anyObject = false;
    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < pixelCount; ++i) {
        const float z = zPlane[i];
        if (static_cast<double>(z) > -1e20 && z < 0.0f && (!anyObject || z < farthest)) {
            farthest = z;
            anyObject = true;
        }
    }
    environmentZ = anyObject ? std::nextafter(farthest, -INFINITY) : 0.0f;

    if (!owned.CreatePlanes(settings.useChannelOffsets != 0)) return 0;

    TimeValue time = 0;
    if (fieldRendering) {
        const int64_t sum = static_cast<int64_t>(info ? info->renderTime[0] : 0) +
                            (info ? info->renderTime[1] : 0);
        time = static_cast<TimeValue>(static_cast<double>(sum) * 0.5);
    } else {
        time = info->renderTime[0];
    }

    UpdateFocusRange(time);

    splatTarget = SplatTarget{};
    splatTarget.width = width;
    splatTarget.height = height;
    splatTarget.fieldRendering = fieldRendering;
    splatTarget.environmentZ = environmentZ;
    splatTarget.logCutoff = logCutoff;
    splatTarget.accumR = accumR;
    splatTarget.accumG = accumG;
    splatTarget.accumB = accumB;
    splatTarget.accumA = accumA;
    splatTarget.weightR = weightR;
    splatTarget.weightG = weightG;
    splatTarget.weightB = weightB;
    splatTarget.weightA = weightA;
    splatTarget.locking = RowLocking{rowLocks, &EnterRowLock, &LeaveRowLock};
    splatTarget.sampleJitter = sampleJitter;
    splatTarget.jitterCursor = &jitterCursor;

    if (!FindFocalDepthsOfRows()) return 0;
    DispatchRows(progressWindow, 0);

    // Normalise.
    for (int y = 0; y < height; ++y) {
        float* red = accumR[y];
        float* green = accumG[y];
        float* blue = accumB[y];
        float* alpha = accumA[y];
        const float* weight = weightR[y];
        if (settings.useChannelOffsets) {
            const float* wg = weightG[y];
            const float* wb = weightB[y];
            const float* wa = weightA[y];
            for (int x = 0; x < width; ++x) {
                red[x] /= weight[x];
                green[x] /= wg[x];
                blue[x] /= wb[x];
                alpha[x] /= wa[x];
            }
        } else {
            for (int x = 0; x < width; ++x) {
                const float s = static_cast<float>(1.0 / weight[x]);
                red[x] *= s;
                green[x] *= s;
                blue[x] *= s;
                alpha[x] *= s;
            }
        }
    }

    const size_t rowPixels = width > 0 ? width : 1;
    owned.colourRow = static_cast<BMM_Color_64*>(std::calloc(rowPixels, sizeof(BMM_Color_64)));
    if (!owned.colourRow) return 0;
    Bitmap* mask = host.mskmap;
    if (mask) {
        owned.maskRow = static_cast<WORD*>(std::calloc(rowPixels, sizeof(WORD)));
        if (!owned.maskRow) return 0;
    }
    owned.pixelRow = static_cast<BMM_Color_64*>(std::calloc(rowPixels, sizeof(BMM_Color_64)));
    if (!owned.pixelRow) return 0;

    BitmapStorage* maskStorage = mask ? mask->Storage() : nullptr;
    const bool forcedAsMask = settings.useForceFocus && settings.forceFocusAsMask;
    uint8_t* preview = previewPixels;
    BOOL result = 1;
    for (int y = 0; y < height; ++y) {
        float* red = accumR[y];
        float* green = accumG[y];
        float* blue = accumB[y];
        float* alpha = accumA[y];
        BMM_Color_64* pixels = owned.pixelRow;
        if (mask) {
            if (maskStorage) ReadMaskRow(*maskStorage, y, width, owned.maskRow);
            source->GetLinearPixels(0, y, width, pixels);
            for (int x = 0; x < width; ++x) {
                const float w = static_cast<float>(owned.maskRow[x]) * (1.0f / 65536.0f);
                const float keep = 1.0f - w;
                red[x] = pixels[x].r * w + keep * red[x];
                green[x] = pixels[x].g * w + keep * green[x];
                blue[x] = pixels[x].b * w + keep * blue[x];
                alpha[x] = pixels[x].a * w + keep * alpha[x];
            }
        }
        if (forcedAsMask) {
            source->GetLinearPixels(0, y, width, pixels);
            const uint16_t* ids = idPlane + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                if (!IsForcedId(ids[x])) continue;
                red[x] = pixels[x].r;
                green[x] = pixels[x].g;
                blue[x] = pixels[x].b;
                alpha[x] = pixels[x].a;
            }
        }
        if (!previewBitmap) {
            BMM_Color_64* out = owned.colourRow;
            for (int x = 0; x < width; ++x)
                out[x] = {ToChannel16(red[x]), ToChannel16(green[x]), ToChannel16(blue[x]),
                          ToChannel16(alpha[x])};
            if (source->PutPixels(0, y, width, out) != 1) {
                result = 0;
                break;
            }
        } else if (preview) {
            for (int x = 0; x < width; ++x, preview += 4)
                ToPreviewPixel(red[x], green[x], blue[x], alpha[x], preview);
        }
    }
    return result;
}

}  // namespace glimmerlens
