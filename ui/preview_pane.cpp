#include "ui/preview_pane.h"

#include <cstdint>
#include <cstdlib>

#include "host/bitmap.h"
#include "host/image_filter.h"
#include "host/interface.h"
#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/graphics.h"
#include "platform/window.h"
// The one piece of render/ the dialog shares: the preview bitmap and pixels the render reads.
#include "render/module_state.h"
#include "resources/module_resources.h"
#include "resources/resource_ids.h"
#include "settings/filter_settings.h"
#include "ui/progress_window.h"
#include "ui/settings_dialog.h"

namespace glimmerlens {
namespace {

using namespace platform;

// The pane's own state beside the module-wide previewBitmap / previewPixels. One dialog at a
// time, touched only on its thread.
struct PaneState {
    HWND dialog = nullptr;
    HWND pane = nullptr;
    ImageFilter* previewFilter = nullptr;
    bool previewMade = false;
    bool pickMode = false;
    BITMAPINFO header{};  // describes previewPixels once allocated
    int pixelsWidth = 0, pixelsHeight = 0;
    // A preview is between its first call out (progress window, host, render) and its end; a
    // close meanwhile only asks for the release, which the preview then does itself.
    bool busy = false;
    bool releaseAsked = false;
};
PaneState pane;

void ClientSize(HWND window, int& w, int& h) {
    RECT rect;
    GetClientRect(window, &rect);
    w = rect.right - rect.left;
    h = rect.bottom - rect.top;
}

// The pane's buffer at the pane's size, black, and the header that describes it to the display.
void EnsurePixels(int w, int h) {
    if (previewPixels || w <= 0 || h <= 0) return;
    const size_t bytes = 4u * static_cast<size_t>(w) * static_cast<size_t>(h);
    previewPixels = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (!previewPixels) return;
    pane.pixelsWidth = w;
    pane.pixelsHeight = h;
    BITMAPINFOHEADER& info = pane.header.header;
    info = BITMAPINFOHEADER{};
    info.size = 40;
    info.width = w;
    info.height = -h;  // rows top-down
    info.planes = 1;
    info.bitCount = 32;
    info.compression = BI_RGB;
    info.sizeImage = static_cast<DWORD>(bytes);
}

void ReleasePreviewState() {
    if (pane.previewFilter && pane.previewFilter->srcmap == previewBitmap && previewBitmap)
        pane.previewFilter->srcmap = nullptr;
    std::free(previewPixels);
    previewPixels = nullptr;
    if (previewBitmap) previewBitmap->DeleteThis();
    previewBitmap = nullptr;  // the render writes no dialog preview from now on
    pane = PaneState{};
}

// True when the dialog was closed under the preview: the state is released and the preview
// must stop.
bool ClosedMeanwhile() {
    if (!pane.releaseAsked) return false;
    CloseProgressWindow();
    ReleasePreviewState();
    return true;
}

void OnPaint(HWND window) {
    int w, h;
    ClientSize(window, w, h);
    EnsurePixels(w, h);
    if (previewPixels) {
        HDC dc = GetDC(window);
        SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(pane.pixelsWidth),
                          static_cast<DWORD>(pane.pixelsHeight), 0, 0, 0,
                          static_cast<UINT>(pane.pixelsHeight), previewPixels, &pane.header,
                          DIB_RGB_COLORS);
        ReleaseDC(window, dc);
    }
}

// The left (and timer) and right click handling: filter the host's preview image, fetching
// it first when fresh is set or when none was made yet.
void RunPreview(HWND window, bool fresh) {
    SettingsDialogTarget* target = SettingsDialogTargetOf(pane.dialog);
    if (!target || pane.busy) return;
    *target->suppressAutoUpdate = TRUE;
    ApplyDialogControls(pane.dialog);
    *target->suppressAutoUpdate = FALSE;

    int w, h;
    ClientSize(window, w, h);
    pane.busy = true;
    HWND progress = OpenProgressWindow(nullptr, previewProgressText);
    if (ClosedMeanwhile()) return;
    Interface* core = GetCOREInterface();
    const TimeValue now = core ? core->GetTime() : 0;
    ImageFilter* filter = pane.previewFilter;

    if (fresh || !pane.previewMade) {
        const int made = filter->CreatePreview(progress, &previewBitmap, now, w, h, 1.0f,
                                               nullptr, PREVIEW_UP_TO_THIS);
        if (ClosedMeanwhile()) return;
        if (!made) {
            CloseProgressWindow();
            pane.busy = false;
            return;
        }
        pane.previewMade = true;
    }

    // The render writes the frame's rows into the buffer as they stand, so a buffer of another
    // size than the preview image would be overrun: such an image is not shown.
    EnsurePixels(w, h);
    BitmapStorage* storage = previewBitmap ? previewBitmap->Storage() : nullptr;
    if (storage && storage->Width() == pane.pixelsWidth && storage->Height() == pane.pixelsHeight) {
        Bitmap* previousSource = filter->srcmap;
        filter->srcmap = previewBitmap;
        filter->RenderFrame(progress);
        // The host sets the source of its own renders; the dialog's bitmap must not outlive
        // the dialog in the filter.
        filter->srcmap = previousSource;
        if (ClosedMeanwhile()) return;
    }

    InvalidateRect(window, nullptr, TRUE);
    CloseProgressWindow();
    pane.busy = false;
}

void LeavePickMode() {
    pane.pickMode = false;
    ReleaseCapture();
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

// The ID under the pane's point (x, y) in the preview image's object channel; 0 outside the
// pane, without storage or object channel, or outside the image.
WORD PickedId(HWND window, int x, int y) {
    int w, h;
    ClientSize(window, w, h);
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    BitmapStorage* storage = previewBitmap ? previewBitmap->Storage() : nullptr;
    if (!storage) return 0;
    ULONG type = 0;
    const WORD* ids = static_cast<const WORD*>(storage->GetChannel(BMM_CHAN_NODE_ID, type));
    if (!ids || x >= storage->Width() || y >= storage->Height()) return 0;
    return ids[static_cast<size_t>(y) * storage->Width() + x];
}

void OnPick(HWND window, LPARAM lParam) {
    LeavePickMode();
    SettingsDialogTarget* target = SettingsDialogTargetOf(pane.dialog);
    if (!target) return;
    const int x = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
    const int y = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
    FilterSettings& settings = *target->settings;
    settings.linkId = PickedId(window, x, y);
    // An ID lock and a name lock are not kept together.
    if (settings.linkId != 0 && settings.linkedNodeCount != 0) ClearLinkedNodeNames(settings);
    ApplyDialogControls(pane.dialog);
    CheckDlgButton(pane.dialog, IDC_PICK_ID, BST_UNCHECKED);
}

LRESULT PaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == pane.pane && pane.pane) {
        switch (message) {
            case WM_PAINT:
                OnPaint(window);
                break;
            case WM_LBUTTONDOWN:
                if (pane.busy) break;
                if (pane.pickMode)
                    OnPick(window, lParam);
                else
                    RunPreview(window, false);
                break;
            case WM_RBUTTONDOWN:
                if (pane.busy) break;
                if (pane.pickMode) {
                    LeavePickMode();
                    CheckDlgButton(pane.dialog, IDC_PICK_ID, BST_UNCHECKED);
                } else {
                    RunPreview(window, true);
                }
                break;
            default:
                break;
        }
    }
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

void AttachPreviewPane(HWND dialog) {
    SettingsDialogTarget* target = SettingsDialogTargetOf(dialog);
    HWND paneWindow = GetDlgItem(dialog, IDC_PREVIEW_PANE);
    if (!target || !paneWindow) return;
    if (previewBitmap) ReleasePreviewState();  // a previous dialog's, never left normally
    pane = PaneState{};
    pane.dialog = dialog;
    pane.pane = paneWindow;
    pane.previewFilter = target->filter;
    SetWindowLongPtr(paneWindow, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&PaneProc));
    // Empty (black) storage at the pane's size: the host fills it in place, and a pick before
    // any preview finds no object channel.
    int w, h;
    ClientSize(paneWindow, w, h);
    previewBitmap = TheManager->NewBitmap(static_cast<WORD>(w > 0 ? w : 0),
                                          static_cast<WORD>(h > 0 ? h : 0));
    previewPixels = nullptr;
    // The first paint allocates the buffer and shows it black; ask for it as showing would.
    InvalidateRect(paneWindow, nullptr, TRUE);
}

void UpdatePreview(HWND dialog) {
    if (!pane.pane || pane.dialog != dialog) return;
    RunPreview(pane.pane, false);
}

void EnterPickMode(HWND dialog) {
    if (!pane.pane || pane.dialog != dialog) return;
    if (pane.busy) {
        CheckDlgButton(dialog, IDC_PICK_ID, BST_UNCHECKED);
        return;
    }
    CheckDlgButton(dialog, IDC_PICK_ID, BST_CHECKED);
    SetCursor(LoadCursor(ModuleResourceInstance(), IDC_PICK_CURSOR));
    if (!pane.previewMade) {
        RunPreview(pane.pane, false);
        if (pane.pane == nullptr) return;  // the dialog closed during the preview
    }
    pane.pickMode = true;
    SetCapture(pane.pane);
}

void DetachPreviewPane(HWND dialog) {
    if (!pane.pane || pane.dialog != dialog) return;
    if (pane.pickMode) LeavePickMode();
    if (pane.busy) {
        pane.releaseAsked = true;
        return;
    }
    ReleasePreviewState();
}

bool PreviewMade() { return pane.previewMade; }
bool PickMode() { return pane.pickMode; }

}  // namespace glimmerlens
