// A scene's frames and queue as the commands use them.
#pragma once

#include <string>
#include <vector>

#include "app/hosting/app_host.h"
#include "app/hosting/filter_queue.h"
#include "app/frames/frame_reader.h"

#include "app/hosting/module_loader.h"
#include "app/hosting/progress_window.h"
#include "app/scene/scene.h"

namespace glmapp {

// One filter per event of the scene's queue, each with the event's stored block (or a new
// filter's defaults when it has none) and its mask resolved against the scene's folder.
std::vector<QueueEvent> QueueFromScene(FilterModule& module, const Scene& scene,
                                       const std::string& scenePath);

// The channel options of the scene's frames on disk. Throws UsageError for values that do not
// parse (the scene names the file).
ReadOptions SceneReadOptions(const Scene& scene, const std::string& scenePath, bool keepChannels);

// Frame `frame` of the scene: read from its frames on disk when it has them (path: the
// pattern expanded and resolved), else rendered. Its RenderInfo carries the scene's timing and
// field flag; frames from disk take the scene camera's transform unless their header has one.
// Throws Failure naming the file, or the scene and the frame, when it cannot be had.
// A rendered frame reports its rows to progress (when given) under the heading "Rendering",
// and stops with Interrupted once the program was asked to stop.
Frame SceneFrame(const Scene& scene, const std::string& scenePath, int frame,
                 const ReadOptions& options, ProgressWindow* progress = nullptr);

// The file frame `frame` of the scene's frames on disk, "" when it has none.
std::string SceneFramePath(const Scene& scene, const std::string& scenePath, int frame);

// The previews a filter's dialog asks the host for: the scene's frame at the requested time and
// size, run through the events of queue before the asking filter. The frame is rendered at that
// size, or, for a scene with frames on disk when scenePath is given, read and scaled to it
// (ScaledBitmap). The events run without their masks, which are made for the full frame.
// scene, scenePath and queue must outlive the renderer.
PreviewRenderer ScenePreview(const Scene& scene, std::vector<QueueEvent>& queue,
                             const std::string& scenePath = std::string());

// "demo" for "examples/demo.glmscene.json".
std::string SceneStem(const std::string& scenePath);

}  // namespace glmapp
