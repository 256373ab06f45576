// The thread's cursor and mouse capture, and the picture a window draws of itself. Both live
// in the window system's state under its lock; procedures are told of capture changes with
// the lock released.
#include "platform/graphics.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/thread.h"
#include "platform/window_internal.h"

namespace platform {

using detail::FindWindow;
using detail::MutexGuard;
using detail::System;

namespace {

// The caller must hold the window system's lock while the map is searched. The shared pointer
// returned keeps the queue alive, and it is null for a thread with no queue.
std::shared_ptr<detail::ThreadQueue> QueueOfThread(DWORD threadId) {
    auto found = System().queues.find(threadId);
    return found == System().queues.end() ? nullptr : found->second;
}

// A holder that was destroyed meanwhile no longer counts (handles are never reused).
HWND LiveCapture(detail::ThreadQueue& queue) {
    // Clears a dead holder on lookup, so even the plain getters may write here and need the lock.
    if (queue.capture && !FindWindow(queue.capture)) queue.capture = nullptr;
    return queue.capture;
}

// Atomic because GetDC and ReleaseDC change it without taking the window system's lock.
std::atomic<int> openDeviceContexts{0};

}  // namespace

// Keeps the handle rather than the window itself. DrawRows looks the handle up at each drawing, so
// drawing after the window is gone fails.
struct DeviceContextObject {
    HWND window = nullptr;
};

HCURSOR SetCursor(HCURSOR cursor) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<detail::ThreadQueue> queue = detail::CurrentQueue();
    HCURSOR previous = static_cast<HCURSOR>(queue->cursor);
    queue->cursor = cursor;
    // Setting the same cursor again does not wake the display.
    if (previous != cursor) detail::ViewChanged();
    return previous;
}

HCURSOR GetCursor() {
    MutexGuard hold(&System().lock);
    return static_cast<HCURSOR>(detail::CurrentQueue()->cursor);
}

HCURSOR GetThreadCursor(DWORD threadId) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<detail::ThreadQueue> queue = QueueOfThread(threadId);
    return queue ? static_cast<HCURSOR>(queue->cursor) : nullptr;
}

HWND SetCapture(HWND window) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<detail::Window> target = FindWindow(window);
    // A refused window leaves the current capture untouched.
    if (!target || target->threadId != GetCurrentThreadId()) return nullptr;
    detail::ThreadQueue& queue = *target->queue;
    HWND previous = LiveCapture(queue);
    queue.capture = window;
    // The new holder is stored before the old one is told, so a procedure that asks for the
    // capture while handling the message already sees the change. Capturing the same window again
    // sends nothing.
    hold.Unlock();
    if (previous && previous != window) {
        SendMessage(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    }
    return previous;
}

BOOL ReleaseCapture() {
    MutexGuard hold(&System().lock);
    std::shared_ptr<detail::ThreadQueue> queue = detail::CurrentQueue();
    HWND previous = LiveCapture(*queue);
    // Cleared before the message goes out, for the same reason as in SetCapture.
    queue->capture = nullptr;
    hold.Unlock();
    if (previous) SendMessage(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    MutexGuard hold(&System().lock);
    return LiveCapture(*detail::CurrentQueue());
}

HWND GetThreadCapture(DWORD threadId) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<detail::ThreadQueue> queue = QueueOfThread(threadId);
    return queue ? LiveCapture(*queue) : nullptr;
}

namespace {

// Copies pixels into the window's picture, clipped; `pixel(sy, sx)` gives the source pixel,
// negative to leave the picture's pixel as it is.
template <typename PixelSource>
BOOL DrawRows(HWND handle, int x, int y, int width, int height, PixelSource pixel) {
    // The lock is held until return, so pixel runs under it, once per target pixel left after
    // clipping. Keep it to plain memory reads.
    MutexGuard hold(&System().lock);
    std::shared_ptr<detail::Window> window = FindWindow(handle);
    if (!window || width < 0 || height < 0) return FALSE;
    // Version 0 marks a picture not yet allocated. The size taken here stays, and the clipping
    // below relies on it rather than on the window's current size.
    if (window->pixelVersion == 0) {
        window->pixelWidth = std::max(window->width, 0);
        window->pixelHeight = std::max(window->height, 0);
        window->pixels.assign(static_cast<size_t>(window->pixelWidth) * window->pixelHeight, 0);
    }
    // With x = -3 and width = 10, x0 is 0 and x1 at most 7, so the first target column reads
    // source column 3. A rectangle wholly outside gives an empty range.
    const int x0 = std::max(x, 0), x1 = std::min(x + width, window->pixelWidth);
    const int y0 = std::max(y, 0), y1 = std::min(y + height, window->pixelHeight);
    for (int ty = y0; ty < y1; ++ty) {
        uint32_t* out = &window->pixels[static_cast<size_t>(ty) * window->pixelWidth];
        for (int tx = x0; tx < x1; ++tx) {
            const int64_t value = pixel(ty - y, tx - x);
            // The 64-bit value keeps -1 apart from a pixel such as 0xFFFFFFFF, which is stored as
            // 0x00FFFFFF.
            if (value >= 0) out[tx] = static_cast<uint32_t>(value) & 0x00FFFFFFu;
        }
    }
    // Counts every accepted drawing, even one clipped to nothing, so the version is above 0 once
    // the picture is allocated.
    ++window->pixelVersion;
    detail::ViewChanged();
    return TRUE;
}

}  // namespace

BOOL SetWindowPixels(HWND window, int x, int y, int width, int height, const uint32_t* pixels) {
    // Null pixels pass only with an empty rectangle, where the callback never runs. DrawRows
    // refuses negative sizes.
    if (!pixels && width > 0 && height > 0) return FALSE;
    return DrawRows(window, x, y, width, height, [&](int sy, int sx) -> int64_t {
        return pixels[static_cast<size_t>(sy) * width + sx];
    });
}

WindowPixels GetWindowPixels(HWND handle) {
    MutexGuard hold(&System().lock);
    std::shared_ptr<detail::Window> window = FindWindow(handle);
    WindowPixels picture;
    if (!window || window->pixelVersion == 0) return picture;
    picture.width = window->pixelWidth;
    picture.height = window->pixelHeight;
    picture.version = window->pixelVersion;
    // Copied under the lock, so size, version and pixels belong to the same drawing.
    picture.pixels = window->pixels;
    return picture;
}

HDC GetDC(HWND window) {
    if (!IsWindow(window)) return nullptr;
    ++openDeviceContexts;
    // The caller owns the object until ReleaseDC deletes it.
    return new DeviceContextObject{window};
}

int ReleaseDC(HWND, HDC dc) {
    if (!dc) return 0;
    delete dc;
    --openDeviceContexts;
    return 1;
}

int OpenDeviceContextCount() { return openDeviceContexts.load(); }

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc,
                      int ySrc, UINT startScan, UINT scanLines, const void* bits,
                      const BITMAPINFO* info, UINT colorUse) {
    if (!dc || !bits || !info || colorUse != DIB_RGB_COLORS) return 0;
    const BITMAPINFOHEADER& header = info->header;
    if (header.compression != BI_RGB || (header.bitCount != 24 && header.bitCount != 32) ||
        header.width <= 0 || header.height == 0) {
        return 0;
    }
    const bool topDown = header.height < 0;
    const int rows = topDown ? -header.height : header.height;
    const size_t bytesPerPixel = header.bitCount / 8;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, so the stride
    // is 16.
    const size_t stride = (static_cast<size_t>(header.width) * bytesPerPixel + 3) & ~size_t{3};
    const auto* data = static_cast<const uint8_t*>(bits);
    // Stored row s holds image row (top-down) s, or rows - 1 - s for a bottom-up bitmap; only
    // stored rows startScan ... startScan + scanLines - 1 are drawn.
    const long firstScan = startScan, endScan = std::min<long>(rows, long{startScan} + scanLines);
    // In a bottom-up bitmap of 10 rows, image row 0 is stored row 9. Pixels outside the bitmap or
    // the given scan lines answer -1, which leaves the picture as it was.
    auto pixel = [&](int sy, int sx) -> int64_t {
        const int imageRow = ySrc + sy, imageColumn = xSrc + sx;
        if (imageRow < 0 || imageRow >= rows || imageColumn < 0 || imageColumn >= header.width) {
            return -1;
        }
        const long stored = topDown ? imageRow : rows - 1 - imageRow;
        if (stored < firstScan || stored >= endScan) return -1;
        const uint8_t* p = data + static_cast<size_t>(stored) * stride +
                           static_cast<size_t>(imageColumn) * bytesPerPixel;
        // The bytes are blue, green, red: 0x10, 0x20, 0x30 become 0x00302010. A fourth byte is not
        // read.
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16);
    };
    if (!DrawRows(dc->window, xDest, yDest, static_cast<int>(width), static_cast<int>(height),
                  pixel)) {
        return 0;
    }
    // Counts the scan lines available, not the rows left after clipping. With 10 rows, startScan 8
    // and scanLines 5 give 2, and startScan 12 gives 0 instead of a negative count.
    return static_cast<int>(std::max<long>(endScan - firstScan, 0));
}

}  // namespace platform
