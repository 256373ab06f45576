// `glimmerlens setup` and `glimmerlens about`: the filter's own dialogs in front of a person, on
// the host's user-interface thread while the main thread serves the display.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/cli/commands.h"
#include "app/cli/focus_options.h"
#include "app/common/errors.h"
#include "app/display/display_session.h"
#include "app/frames/frame_scale.h"
#include "app/hosting/app_host.h"
#include "app/hosting/filter_queue.h"
#include "app/hosting/host_window.h"
#include "app/hosting/module_loader.h"
#include "app/hosting/scene_frames.h"
#include "app/scene/scene_interface.h"
#include "platform/desktop.h"

namespace glmapp {

namespace {

// Before anything is loaded: without a display the dialogs could only wait for nobody.
void RequireDisplay() {
    const std::string why = WhyNoDisplay();
    if (!why.empty()) throw UsageError(why);
}

// Runs body as the host's user-interface thread; what it throws is thrown here, on the calling
// thread, once the display has closed.
void OnUserInterfaceThread(const std::function<void()>& body) {
    std::exception_ptr failure;
    RunWithDisplay([&]() -> int {
        try {
            body();
        } catch (...) {
            failure = std::current_exception();
        }
        return 0;
    });
    if (failure) std::rethrow_exception(failure);
}

std::string EventName(const Scene& scene, int event) {
    const std::string& name = scene.queue[static_cast<size_t>(event - 1)].name;
    return "event " + std::to_string(event) + (name.empty() ? "" : " (" + name + ")");
}

}  // namespace

int RunSetup(const GlobalOptions& global, const SetupArgs& args) {
    RequireDisplay();
    Scene scene = LoadScene(args.scene);
    const int events = static_cast<int>(scene.queue.size());
    if (events == 0) throw Failure(args.scene + ": the queue has no filter events to set up");
    if (args.event < 1 || args.event > events)
        throw UsageError("--event " + std::to_string(args.event) + ": " + args.scene + " has " +
                         (events == 1 ? std::string("1 filter event (--event 1)")
                                      : std::to_string(events) + " filter events (--event 1 to " +
                                            std::to_string(events) + ")"));
    const int frame = args.frame.value_or(scene.startFrame);

    // The host window's picture, the unfiltered frame, is made before any window opens, so that
    // a frame that cannot be read is reported without a window.
    PictureSize size;
    std::vector<uint32_t> picture;
    {
        const Frame shown = SceneFrame(scene, args.scene, frame, SceneReadOptions(scene, args.scene, false));
        size = FitInside(shown.width, shown.height, kHostPictureMaxWidth, kHostPictureMaxHeight);
        picture = DisplayPicture(shown, size.width, size.height);
    }
    const std::string caption = "glimmerlens - " +
                                std::filesystem::path(args.scene).filename().string() +
                                ", frame " + std::to_string(frame);

    // Presets are looked for beside the scene until one was chosen.
    platform::SetFileDialogFolder(std::filesystem::absolute(args.scene).parent_path().string());
    std::optional<std::vector<uint8_t>> block;  // the filter's configuration block after "OK"
    OnUserInterfaceThread([&] {
        const std::unique_ptr<FilterModule> module = LoadModule(global.modulePath);
        // Every event gets its filter: the preview runs the ones before this one.
        std::vector<QueueEvent> queue = QueueFromScene(*module, scene, args.scene);
        ImageFilter& filter = *queue[static_cast<size_t>(args.event - 1)].filter;
        SceneInterface core(scene, HelpFolder());
        core.SetTime(FrameToTicks(frame, scene.fps));
        // "Set Link" starts with the objects the filter is linked to chosen.
        core.SetSelection([&filter] { return LinkedNames(SaveBlock(filter)); });
        AppHost host(core);
        host.SetPreviewRenderer(ScenePreview(scene, queue, args.scene));
        HostWindow window(caption, size.width, size.height, picture);
        if (!window.Handle()) throw Failure("the host's main window cannot be opened");
        core.SetMAXHWnd(window.Handle());
        const int answer = filter.ShowSettingsDialog(window.Handle());
        core.SetMAXHWnd(nullptr);
        if (answer == 1) block = SaveBlock(filter);
    });

    if (!block) {
        std::printf("Cancelled: %s was left as it was\n", args.scene.c_str());
        return kExitOk;
    }
    scene.queue[static_cast<size_t>(args.event - 1)].configBlock = std::move(*block);
    SaveScene(args.scene, scene);
    std::printf("Saved the settings of %s in %s\n", EventName(scene, args.event).c_str(), args.scene.c_str());
    return kExitOk;
}

int RunAbout(const GlobalOptions& global) {
    RequireDisplay();
    OnUserInterfaceThread([&] {
        const std::unique_ptr<FilterModule> module = LoadModule(global.modulePath);
        FramesInterface core(HelpFolder());
        AppHost host(core);
        FilterPtr filter = module->NewFilter();
        filter->ShowAboutBox(nullptr);
    });
    return kExitOk;
}

}  // namespace glmapp
