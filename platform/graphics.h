// What a window shows and how the mouse meets it: images and cursors, the picture a window
// draws of itself, the mouse capture and the cursor of a thread.
//
// Images and cursors are plain data. A module's are found through its resource table
// (resources.h); a handle is the address of the data, valid while that table is registered
// (the standard arrow lives as long as the process).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/types.h"
#include "platform/window.h"

namespace platform {

// A 32 x 32 cursor, one bit per pixel in two masks, rows top-down, 4 bytes per row, the most
// significant bit the leftmost pixel. Per pixel (AND, XOR): (0,0) black, (0,1) white,
// (1,0) transparent, (1,1) inverts the screen.
struct CursorResource {
    static constexpr int kSize = 32;
    static constexpr int kMaskBytes = kSize * kSize / 8;
    int hotX = 0, hotY = 0;
    std::array<uint8_t, kMaskBytes> andMask{};
    std::array<uint8_t, kMaskBytes> xorMask{};

    // 0 black, 1 white, 2 transparent, 3 inverted.
    int PixelKind(int x, int y) const {
        const int byte = y * (kSize / 8) + x / 8;
        const int bit = 7 - (x % 8);
        return (((andMask[byte] >> bit) & 1) << 1) | ((xorMask[byte] >> bit) & 1);
    }
};

// A picture (bitmap or icon): width x height pixels, rows top-down, each 0xAARRGGBB (bytes
// blue, green, red, alpha in memory). bitsPerPixel says what the original held (24 or 32).
struct ImageResource {
    int width = 0, height = 0;
    int bitsPerPixel = 32;
    std::vector<uint32_t> pixels;
};

using HCURSOR = const CursorResource*;
using HBITMAP = const ImageResource*;
using HICON = const ImageResource*;

// The standard arrow: LoadCursor(nullptr, IDC_ARROW).
constexpr int IDC_ARROW = 32512;

// A module's cursor by id, or with a null instance a standard one (IDC_ARROW only).
// Null when there is none.
HCURSOR LoadCursor(HINSTANCE instance, int id);
HBITMAP LoadBitmap(HINSTANCE instance, int id);
HICON LoadIcon(HINSTANCE instance, int id);

// The calling thread's cursor (shown while the mouse is over its windows). Returns the
// previous one; null hides it.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The cursor another thread set (tests, the display). Null for none or no such thread.
HCURSOR GetThreadCursor(DWORD threadId);

// Mouse capture, one window per thread: while a window holds it, every mouse action on that
// thread's windows goes to it, in its own coordinates. SetCapture only takes windows of the
// calling thread (null otherwise) and returns the previous holder. The window that loses the
// capture gets WM_CAPTURECHANGED with the new holder (or null) in lParam. A destroyed holder
// releases the capture silently.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
// The capture of the thread that owns the window (any thread may ask; the input API does).
HWND GetThreadCapture(DWORD threadId);

// The picture a window draws of itself, the size of its client area at the first drawing
// (later drawings outside it are clipped), black where nothing was drawn.
// Pixels are 0x00RRGGBB words (the fourth byte is ignored), rows top-down, width per row.
BOOL SetWindowPixels(HWND window, int x, int y, int width, int height, const uint32_t* pixels);
struct WindowPixels {
    int width = 0, height = 0;
    uint64_t version = 0;  // grows with every drawing; 0 when the window never drew
    std::vector<uint32_t> pixels;
};
// Any thread. Empty for a window that never drew or does not exist.
WindowPixels GetWindowPixels(HWND window);

// Device-independent bitmaps drawn through a window's device context.
struct BITMAPINFOHEADER {
    DWORD size = 40;
    int32_t width = 0;
    int32_t height = 0;  // negative: rows top-down
    WORD planes = 1;
    WORD bitCount = 32;  // 24 or 32
    DWORD compression = 0;
    DWORD sizeImage = 0;
    int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
    DWORD clrUsed = 0, clrImportant = 0;
};
struct BITMAPINFO {
    BITMAPINFOHEADER header;
};
constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

struct DeviceContextObject;
using HDC = DeviceContextObject*;
// A device context draws into its window's picture. Release each one got.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// Number of device contexts not yet released (tests).
int OpenDeviceContextCount();

// Draws scan lines startScan ... startScan + scanLines - 1 of the bitmap, from (xSrc, ySrc),
// at (xDest, yDest), width x height pixels. Only uncompressed 24- and 32-bit bitmaps. Returns
// the number of scan lines drawn, 0 on failure.
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc,
                      int ySrc, UINT startScan, UINT scanLines, const void* bits,
                      const BITMAPINFO* info, UINT colorUse);

}  // namespace platform
