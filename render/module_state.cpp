/*
 * Defines the module's shared render state with the values it has at load.
 */
#include "render/module_state.h"

namespace glimmerlens {

int32_t sampleJitter[jitterTableSize];
std::atomic<uint32_t> jitterCursor{0};
float lastFocusZMin = 1.0f;
float lastFocusZMax = 1.0f;
Bitmap* previewBitmap = nullptr;
uint8_t* previewPixels = nullptr;

}  // namespace glimmerlens
