// `glimmerlens scene new` and `glimmerlens scene show`.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "app/cli/commands.h"
#include "app/cli/settings_edit.h"
#include "app/common/errors.h"
#include "app/frames/frame_list.h"
#include "app/frames/frame_reader.h"
#include "app/frames/output_file.h"
#include "app/hosting/filter_queue.h"
#include "app/hosting/module_loader.h"
#include "app/scene/scene.h"

namespace glmapp {

namespace fs = std::filesystem;

namespace {

// Gives the object a single position key, so it does not move. Fields not set here, such as size
// or radius, keep their defaults until the caller changes them.
SceneObject Object(const char* name, SceneObject::Shape shape, uint16_t id, Point3 at,
                   float r, float g, float b) {
    SceneObject o;
    o.name = name;
    o.shape = shape;
    o.objectId = id;
    o.keys.push_back({1.0, at});
    o.colour[0] = r;
    o.colour[1] = g;
    o.colour[2] = b;
    return o;
}

// A small stage to start from: a ground and three objects at different depths.
void AddStarterObjects(Scene& scene) {
    // The IDs run from 1 to 4 without repeats, so a focus on one ID picks out one object. 0 is
    // left free, since the filter command reads it as "no object".
    SceneObject ground = Object("Ground", SceneObject::Shape::Plane, 1, {0, 0, -1}, 0.5f, 0.5f, 0.45f);
    ground.checker = true;
    ground.checkerSize = 2.0f;
    scene.objects.push_back(ground);
    scene.objects.push_back(Object("Sphere", SceneObject::Shape::Sphere, 2, {0, 0, 0}, 0.8f, 0.2f, 0.1f));
    SceneObject box = Object("Box", SceneObject::Shape::Box, 3, {-3, 8, 0}, 0.2f, 0.5f, 0.8f);
    box.size = {2, 2, 2};
    scene.objects.push_back(box);
    SceneObject pillar = Object("Pillar", SceneObject::Shape::Cylinder, 4, {4, 16, 1}, 0.9f, 0.8f, 0.3f);
    pillar.radius = 0.8f;
    pillar.height = 4.0f;
    scene.objects.push_back(pillar);
    scene.background[0] = 0.4f;
    scene.background[1] = 0.55f;
    scene.background[2] = 0.8f;
}

// The frames on disk that the pattern names: their numbers, in order.
std::vector<int> ExistingFrames(const std::string& pattern) {
    // Matches file names, not whole paths, so only the pattern's own folder is searched and
    // subfolders are not entered.
    const FramePattern p(pattern);
    // A bare pattern such as shot.####.exr has no folder part, and an empty path cannot be listed.
    const std::string folder = p.Folder().empty() ? "." : p.Folder();
    std::vector<int> frames;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop. The caller then
    // reports that no files match.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
        if (const auto frame = p.MatchFileName(entry.path().filename().string()))
            frames.push_back(*frame);
    // Directory order is unspecified, and the caller takes front() and back() as the first and
    // last frame.
    std::sort(frames.begin(), frames.end());
    return frames;
}

// path as the scene file names it: relative to the scene's folder.
std::string RelativeToScene(const std::string& scenePath, const std::string& path) {
    // The weak form is needed because the scene file may not exist yet: it resolves the part of
    // the path that does and tidies the rest.
    const fs::path folder = fs::weakly_canonical(fs::absolute(scenePath)).parent_path();
    // Only the folder is resolved. The last part may be a pattern, which is no real file, and a
    // linked file keeps the name the user gave.
    const fs::path target = fs::weakly_canonical(fs::absolute(path).parent_path()) / fs::path(path).filename();
    // For a scene in /work/scenes and frames /work/frames/shot.####.exr this gives
    // ../frames/shot.####.exr, so the two folders can be moved together.
    const fs::path relative = target.lexically_relative(folder);
    // The result is empty when no relative path exists, as between two drives; the full path is
    // stored then.
    return relative.empty() ? target.string() : relative.string();
}

// Three %g numbers of at most 13 characters each, with the punctuation, fit easily in the 96
// bytes.
std::string Vector(const Point3& p) {
    char text[96];
    std::snprintf(text, sizeof text, "(%g, %g, %g)", p.x, p.y, p.z);
    return text;
}

}  // namespace

int RunSceneNew(const GlobalOptions& global, const SceneNewArgs& args) {
    std::error_code ec;
    // Tested first, before a frame is read or the module loaded, so that a refusal costs nothing.
    if (fs::exists(args.scene, ec) && !args.force)
        throw UsageError(args.scene + " exists already; add --force to replace it");
    CheckOutputFolder(args.scene);
    const ChannelOptions channels = args.channels.ToOptions();

    Scene scene;
    if (args.from.empty()) {
        AddStarterObjects(scene);
    } else {
        std::vector<int> frames;
        std::string first = args.from;
        if (FramePattern::IsPattern(args.from)) {
            frames = ExistingFrames(args.from);
            if (frames.empty()) throw Failure(args.from + ": no frame files match this pattern");
            // Only the first and last numbers go into the scene. Files 3, 4 and 9 give the range 3
            // to 9, and the gap is not recorded.
            first = FramePattern(args.from).Expand(frames.front());
        } else {
            // A single file counts as frame 1, so the scene starts and ends there.
            frames = {1};
        }
        // The first frame shows the size, and that its channels are what the filter needs.
        ReadOptions options;
        options.channels = channels;
        // The picture is dropped after its size is taken, so carrying its further channels along
        // would be wasted work.
        options.keepChannels = false;
        const Frame frame = ReadFrame(first, options);
        scene.width = frame.width;
        scene.height = frame.height;
        scene.startFrame = frames.front();
        scene.endFrame = frames.back();
        FrameSource source;
        // The pattern as typed is stored, not the expanded first frame.
        source.pattern = RelativeToScene(args.scene, args.from);
        // Options that were not typed stay unset in the scene instead of being stored as empty
        // text, which leaves the default choice to whoever reads the frames.
        if (!args.channels.depthChannel.empty()) source.depthChannel = args.channels.depthChannel;
        if (!args.channels.idChannel.empty()) source.idChannel = args.channels.idChannel;
        if (!args.channels.depthConvention.empty()) source.depthConvention = args.channels.depthConvention;
        if (args.channels.backgroundDepth) {
            char text[32];
            // 17 significant digits are enough to read a double back exactly; the longest such
            // text, 24 characters, fits in the buffer.
            std::snprintf(text, sizeof text, "%.17g", *args.channels.backgroundDepth);
            source.backgroundDepth = text;
        }
        scene.frames = source;
    }

    const std::unique_ptr<FilterModule> module = LoadModule(global.modulePath);
    {
        // The inner block ends the filter's life right after its default settings are copied out,
        // well before the module goes.
        FilterPtr filter = module->NewFilter();
        scene.queue.push_back({module->Description(), SaveBlock(*filter), ""});
    }
    // Written last: if reading the frame or loading the module fails, a file that --force was to
    // replace is still untouched.
    SaveScene(args.scene, scene);
    std::printf("Wrote %s\n", args.scene.c_str());
    return kExitOk;
}

int RunSceneShow(const std::string& path) {
    // Reads the scene file alone. No module is loaded and no frame is opened, so a scene can be
    // shown where the filter is not installed.
    const Scene scene = LoadScene(path);
    std::printf("Scene %s (version %d)\n", path.c_str(), scene.version);
    std::printf("  size %d x %d, frames %d-%d at %g fps, field rendering %s\n", scene.width,
                scene.height, scene.startFrame, scene.endFrame, scene.fps,
                scene.fieldRendering ? "on" : "off");
    std::printf("  camera at %s looking at %s, lens %g mm on a %g mm film back\n",
                Vector(scene.camera.position).c_str(), Vector(scene.camera.target).c_str(),
                scene.camera.lensMm, scene.camera.sensorWidthMm);
    std::string objects;
    for (const SceneObject& o : scene.objects)
        objects += (objects.empty() ? "" : ", ") + o.name + " (ID " + std::to_string(o.objectId) + ")";
    std::printf("  objects: %s\n", objects.empty() ? "none" : objects.c_str());
    if (scene.frames) {
        // Shown as resolved against the scene's folder, so this can differ from the relative text
        // in the file.
        std::printf("  frames from disk: %s", ResolveScenePath(path, scene.frames->pattern).c_str());
        if (scene.frames->depthChannel) std::printf(", depth channel %s", scene.frames->depthChannel->c_str());
        if (scene.frames->idChannel) std::printf(", ID channel %s", scene.frames->idChannel->c_str());
        if (scene.frames->depthConvention) std::printf(", depth as %s", scene.frames->depthConvention->c_str());
        if (scene.frames->backgroundDepth) std::printf(", background from %s", scene.frames->backgroundDepth->c_str());
        std::printf("\n");
    } else {
        std::printf("  frames from the built-in renderer\n");
    }
    std::printf("Queue: %zu filter event%s\n", scene.queue.size(), scene.queue.size() == 1 ? "" : "s");
    // Counted from 0 but printed from 1, the same numbering that `setup --event` takes.
    for (size_t k = 0; k < scene.queue.size(); ++k) {
        const FilterEvent& event = scene.queue[k];
        std::printf("  %zu. %s", k + 1, event.name.empty() ? "(unnamed)" : event.name.c_str());
        if (!event.maskFile.empty()) std::printf(", mask %s", event.maskFile.c_str());
        // An empty block is valid and stands for default settings. There are no bytes to describe,
        // so the loop moves on.
        if (event.configBlock.empty()) {
            std::printf(": a new filter's default settings (no stored block)\n");
            continue;
        }
        std::printf(": configuration block of %zu bytes\n", event.configBlock.size());
        for (const std::string& line : DescribeBlock(event.configBlock)) std::printf("       %s\n", line.c_str());
    }
    return kExitOk;
}

}  // namespace glmapp
