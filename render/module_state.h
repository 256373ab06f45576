// State shared by every filter object of the module, living while the module is loaded.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/bitmap.h"
#include "kernels/splat.h"

namespace glimmerlens {

// Random steps of the jittered splat, refilled at the start of every render.
extern int32_t sampleJitter[jitterTableSize];
// Picks sampleJitter[jitterCursor mod 1024]; 0 at load, never reset.
extern std::atomic<uint32_t> jitterCursor;

// The focus range of the last render that found one; 1.0 each at load.
extern float lastFocusZMin;
extern float lastFocusZMax;

// The settings dialog's preview: the bitmap (non-null exactly while the dialog is open) and the
// pane's 32-bit pixel buffer (blue, green, red, alpha per pixel, width x height).
extern Bitmap* previewBitmap;
extern uint8_t* previewPixels;

}  // namespace glimmerlens
