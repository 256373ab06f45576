/*
 * Turns a scene into what a run works on: the queue of filters, the channel options, the frames
 * and the previews for filter dialogs. A frame takes one of two paths: it is rendered when the
 * scene has no frames on disk, else read from its file and given the scene's timing and, if
 * needed, its camera. ScenePreview builds on both paths and then runs the earlier filters of the
 * queue over the small picture. RowReports links a render to the progress window and to the user's
 * wish to stop.
 */
#include "app/hosting/scene_frames.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/common/errors.h"
#include "app/common/interrupt.h"
#include "app/frames/frame_list.h"
#include "app/frames/frame_reader.h"
#include "app/frames/frame_scale.h"
#include "app/hosting/module_loader.h"
#include "app/scene/renderer.h"
#include "app/scene/scene_interface.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace glmapp {

// The queue returned holds the filters made by module, so it must be destroyed before the module
// is unloaded. Events are counted from 1 in error texts.
std::vector<QueueEvent> QueueFromScene(FilterModule& module, const Scene& scene,
                                       const std::string& scenePath) {
    std::vector<QueueEvent> queue;
    for (size_t k = 0; k < scene.queue.size(); ++k) {
        const FilterEvent& event = scene.queue[k];
        QueueEvent q;
        q.name = event.name;
        q.filter = module.NewFilter();
        if (!event.configBlock.empty())
            LoadBlock(*q.filter, event.configBlock,
                      scenePath + ", event " + std::to_string(k + 1) +
                          (event.name.empty() ? "" : " (" + event.name + ")"));
        if (!event.maskFile.empty()) q.maskPath = ResolveScenePath(scenePath, event.maskFile);
        queue.push_back(std::move(q));
    }
    return queue;
}

ReadOptions SceneReadOptions(const Scene& scene, const std::string& scenePath, bool keepChannels) {
    ReadOptions options;
    options.keepChannels = keepChannels;
    // A scene without frames on disk has no channel settings to read; only keepChannels applies.
    if (!scene.frames) return options;
    const FrameSource& source = *scene.frames;
    try {
        ChannelArgs args;
        args.depthChannel = source.depthChannel.value_or("");
        args.idChannel = source.idChannel.value_or("");
        args.depthConvention = source.depthConvention.value_or("");
        if (source.backgroundDepth) {
            char* end = nullptr;
            const double d = std::strtod(source.backgroundDepth->c_str(), &end);
            // The first test catches text with no number at its start, the second anything left
            // over: "12m" stops at the m and is refused, "1e3" gives 1000.
            if (end == source.backgroundDepth->c_str() || *end != '\0')
                throw UsageError("backgroundDepth '" + *source.backgroundDepth + "' is not a number");
            args.backgroundDepth = d;
        }
        options.channels = args.ToOptions();
    } catch (const UsageError& error) {
        // Puts the scene's path before the message, both for the number above and for a UsageError
        // from ToOptions.
        throw UsageError(scenePath + ": frames: " + error.what());
    }
    return options;
}

std::string SceneFramePath(const Scene& scene, const std::string& scenePath, int frame) {
    if (!scene.frames) return "";
    const std::string pattern = ResolveScenePath(scenePath, scene.frames->pattern);
    // A path that is no pattern is returned as it is, so every frame number then names the same
    // file.
    return FramePattern::IsPattern(pattern) ? FramePattern(pattern).Expand(frame) : pattern;
}

namespace {

// The renderer's rows as the filter reports its jobs: handed out, against the last one's index.
// Sent, not posted, so that none arrives after the heading of the filter that follows; only
// when the percentage grows, so that the threads seldom wait for the window. Stops the render
// once the program was asked to stop.
RenderWatch RowReports(HWND window) {
    // Shared, so that all copies of the returned function raise one count, and atomic, so that
    // render threads can call it at the same time.
    auto shown = std::make_shared<std::atomic<int>>(-1);
    return [window, shown](int handedOut, int rows) {
        if (window) {
            // Measured against the last row's index: with 101 rows, 50 handed out is 50 percent. A
            // single row has index 0 and would divide by zero.
            const int percent = rows > 1 ? static_cast<int>(int64_t{handedOut} * 100 / (rows - 1)) : 100;
            // A failed exchange reloads before, so the loop ends when this thread has raised the
            // count or another has already reached percent. After a success before still holds the
            // old, lower value, so just the thread that raised the count sends the message.
            int before = shown->load();
            while (percent > before && !shown->compare_exchange_weak(before, percent)) {
            }
            if (percent > before)
                platform::SendMessage(window, MSG_PROGRESS, static_cast<WPARAM>(handedOut),
                                      static_cast<LPARAM>(rows - 1));
        }
        // Asked on every call, with or without a window; false ends the render.
        return !InterruptRequested();
    };
}

}  // namespace

Frame SceneFrame(const Scene& scene, const std::string& scenePath, int frame,
                 const ReadOptions& options, ProgressWindow* progress) {
    if (!scene.frames) {
        const std::string description = SceneStem(scenePath) + " frame " + std::to_string(frame);
        HWND window = progress ? progress->Handle() : nullptr;
        if (window) {
            // The label goes first because the heading prints it. In a share the heading also
            // counts as one of the frame's renders.
            progress->SetLabel(description);
            static char heading[] = "Rendering";
            platform::SendMessage(window, MSG_TITLE_TEXT, 0, reinterpret_cast<LPARAM>(heading));
        }
        Bitmap* rendered = nullptr;
        try {
            rendered = RenderFrame(scene, frame, 0, 0, platform::GetProcessorCount(), RowReports(window));
        } catch (const SceneError& error) {
            throw Failure(scenePath + ", frame " + std::to_string(frame), error.what());
        }
        // Comes before the null test so that a bar cut short by an interruption still gets its
        // line ended. A null bitmap is taken as a stopped render.
        if (progress) progress->Finish();
        if (!rendered) throw Interrupted{};
        return FrameFromBitmap(rendered, description);
    }
    Frame read = ReadFrame(SceneFramePath(scene, scenePath, frame), options);
    RenderInfo& info = *read.info;
    SetFrameTimes(info, frame, scene.fps, scene.fieldRendering);
    if (!read.headerWorldToCamera) info.worldToCam = WorldToCamera(scene.camera);
    return read;
}

PreviewRenderer ScenePreview(const Scene& scene, std::vector<QueueEvent>& queue,
                             const std::string& scenePath) {
    return [&scene, &queue, &scenePath](ImageFilter* filter, TimeValue time, int width,
                                        int height) -> Bitmap* {
        // Rounded, not truncated, so that a time a hair below frame 12 still gives frame 12.
        const int frame = static_cast<int>(std::lround(TicksToFrame(time, scene.fps)));
        // Owns the picture while the filters run, so it is freed if one of them fails; release()
        // at the end hands it to the caller.
        BitmapPtr preview;
        if (scene.frames && !scenePath.empty()) {
            const Frame full = SceneFrame(scene, scenePath, frame, SceneReadOptions(scene, scenePath, false));
            preview.reset(ScaledBitmap(full, width, height));
        } else {
            preview.reset(RenderFrame(scene, frame, width, height));
        }
        // Stops at the asking filter: for the third event, events 1 and 2 are applied. A filter
        // that is not in the queue gets the whole queue applied.
        for (size_t k = 0; k < queue.size() && queue[k].filter.get() != filter; ++k) {
            ImageFilter& before = *queue[k].filter;
            // Each filter works on the same bitmap, so it sees the result of the one before. The
            // mask stays cleared afterwards, so a full render has to set its own.
            before.SetSource(preview.get());
            before.SetMask(nullptr);
            const BOOL ok = before.RenderFrame(nullptr);
            // Taken back before the result is tested, so that even a failed filter is not left
            // pointing at a bitmap that is about to be freed.
            before.SetSource(nullptr);
            if (!ok) throw Failure("preview, event " + std::to_string(k + 1) + ": the filter failed");
        }
        return preview.release();
    };
}

std::string SceneStem(const std::string& scenePath) {
    std::string name = std::filesystem::path(scenePath).filename().string();
    // The order matters: "demo.glmscene.json" loses ".json" first and then ".glmscene". A name
    // that consists of the extension alone is kept, so the stem does not become empty.
    for (const char* ext : {".json", ".glmscene"})
        if (name.size() > std::strlen(ext) && name.compare(name.size() - std::strlen(ext), std::string::npos, ext) == 0)
            name.resize(name.size() - std::strlen(ext));
    return name;
}

}  // namespace glmapp
