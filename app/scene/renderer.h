// The host's built-in renderer: ray casting of the scene's objects from a pinhole camera into a
// bitmap with the G-buffer planes the filter reads.
//
// The image: 16-bit RGBA, linear colour * 65535 rounded and clamped, alpha 65535 everywhere
// (the film is opaque, background included). Row 0 is the top of the image. Colour is the mean
// of up to 4 x 4 stratified samples per pixel (fewer where all probes of a pixel see the same
// surface), shaded by one directional light fixed to the camera (above its left shoulder, with
// shadows) plus ambient light; the background colour where nothing is hit.
// The G-buffer holds, for the ray through each pixel's centre: Z (BMM_CHAN_Z) the camera-space
// Z of the nearest hit (negative in front of the camera), BMM_BACKGROUND_Z (-1e30) where
// nothing is hit; object ID (BMM_CHAN_NODE_ID) the hit object's ID, 0 where nothing is hit.
// The camera: focal length in pixels fx = lensMm / sensorWidthMm * width, square pixels, the
// optical axis through the image's centre; pixel (x, y) is sampled at (x + 0.5, y + 0.5).
// RenderInfo: fieldRender from the scene; renderTime[0] the frame's ticks, renderTime[1] the
// second field's (half a frame later) with field rendering and the same as [0] without;
// worldToCam = WorldToCamera(scene.camera).
// Field rendering: the even rows (0, 2, ...) show the scene at the frame's time, the odd rows
// at half a frame later.
#pragma once

#include <functional>

#include "app/scene/scene.h"
#include "host/bitmap.h"

namespace glmapp {

// Told, from any of the render's threads, each time a row is handed out (rowsHandedOut of
// rows); answers false to stop the render.
using RenderWatch = std::function<bool(int rowsHandedOut, int rows)>;

// Renders frame `frame` of the scene at width x height (0 for the scene's own size; a size
// other than the scene's keeps the horizontal field of view). threads: rows are shared among
// that many threads of the program's pool, 0 for all of them. Returns a new Bitmap with
// MemoryBitmapStorage, its planes and its RenderInfo; the caller releases it with DeleteThis.
// Null when watch stopped the render. Throws SceneError for a size outside 1 ... 65535.
Bitmap* RenderFrame(const Scene& scene, int frame, int width = 0, int height = 0,
                    int threads = 0, const RenderWatch& watch = {});

}  // namespace glmapp
