// The scene the program plays host for: camera, render size and timing, named objects with their
// keyed positions, background, an optional source of frames on disk, and the queue of filter
// events. LoadScene and SaveScene move it to and from the scene file (JSON, `version` 1).
//
// Units: positions in scene units (any unit, used consistently), colours linear 0 ... 1, times
// in frames (fractional frames are allowed: the second field of a frame lies at +0.5).
// World axes are free; the camera's `up` says which way is up (Z by default).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/common/errors.h"
#include "host/max_types.h"

namespace glmapp {

// The one scene version this program reads and writes.
constexpr int kSceneVersion = 1;

// Every failure to read, check or write a scene file, or to render one of its frames: a Failure
// (errors.h) whose message names the file and says what is wrong with it.
class SceneError : public Failure {
public:
    using Failure::Failure;
};

// A keyed position: the object's centre at a frame.
struct Key {
    double frame = 0;
    Point3 position;
};

struct SceneObject {
    enum class Shape { Sphere, Box, Plane, Cylinder };

    std::string name;  // the node name the filter's node lock looks up; not empty
    Shape shape = Shape::Sphere;

    // Shape parameters; each shape reads only its own, the file stores only those.
    float radius = 1.0f;  // Sphere, Cylinder
    // Cylinder: capped, its axis along world Z, centred on the position.
    float height = 1.0f;
    // Box: edge lengths along world X, Y, Z, centred on the position.
    Point3 size{1.0f, 1.0f, 1.0f};
    Point3 normal{0.0f, 0.0f, 1.0f};  // Plane: its normal (need not be unit length); the plane
                                      // passes through the position
    // Plane: extent along its two in-plane axes, centred on the position; 0 = unbounded in that
    // direction. The axes: u = normalize(worldY x normal) (worldZ x normal when the normal is
    // close to world Y), v = normal x u; for a ground plane (normal +Z) u = +X and v = +Y.
    float planeSize[2] = {0.0f, 0.0f};

    float colour[3] = {0.8f, 0.8f, 0.8f};  // linear 0 ... 1
    // Optional checker: cells of checkerSize scene units alternate colour and checkerColour.
    // The pattern is fixed to the object and moves with it.
    bool checker = false;
    float checkerColour[3] = {0.2f, 0.2f, 0.2f};
    float checkerSize = 1.0f;

    // The G-buffer object channel ID of the object's pixels. IDs may repeat; 0 is allowed and
    // reads as "no object" to the filter, the same as the background.
    uint16_t objectId = 0;

    // Keyed positions, in any order. Between keys the position is interpolated linearly; before
    // the first and after the last it is the first and the last key's. No keys: the origin.
    std::vector<Key> keys;

    Point3 PositionAt(double frame) const;
};

struct Camera {
    Point3 position{0.0f, -10.0f, 2.0f};
    Point3 target{0.0f, 0.0f, 0.0f};
    Point3 up{0.0f, 0.0f, 1.0f};
    double lensMm = 35;         // focal length
    double sensorWidthMm = 36;  // the film back fits the frame's width (horizontal fit)
};

// Frames read from disk in place of the renderer's. Only the pattern is required; the rest
// name the channels and conventions for the image reader, which interprets them. A relative
// pattern is relative to the scene file's folder (ResolveScenePath).
struct FrameSource {
    std::string pattern;  // e.g. "shot.####.exr" or "shot.%04d.exr"
    std::optional<std::string> depthChannel;
    std::optional<std::string> idChannel;
    std::optional<std::string> depthConvention;  // "camera-z" or "distance", as the reader takes it
    std::optional<std::string> backgroundDepth;  // a number written as text
};

// One event of the VP queue.
struct FilterEvent {
    std::string name;  // shown in the queue; may be empty
    // The filter's configuration block as its SaveConfigBlock wrote it, or empty when the event
    // has no stored settings (the filter keeps a new filter's defaults). A non-empty block is
    // 130 + 256 n bytes, n being the int32 at offset 10.
    std::vector<uint8_t> configBlock;
    std::string maskFile;  // grey mask bitmap, empty for none; relative to the scene's folder
};

struct Scene {
    int version = kSceneVersion;
    int width = 640;   // render size, 1 ... 65535
    int height = 360;
    bool fieldRendering = false;
    int startFrame = 1;  // the frame range `render` walks, inclusive
    int endFrame = 1;
    double fps = 30;
    Camera camera;
    std::vector<SceneObject> objects;
    float background[3] = {0.0f, 0.0f, 0.0f};
    std::optional<FrameSource> frames;
    std::vector<FilterEvent> queue;
};

// The first object of that name, or null.
const SceneObject* FindObject(const Scene& scene, const std::string& name);

// Reads and checks a scene file. Throws SceneError when the file cannot be read, is not JSON,
// lacks a required field or holds one of the wrong type or out of range, unknown fields
// included (fields whose names start with '_' are free for comments), has a `version` other
// than 1, an object ID above 65535, or a configuration block that is not base64 or that the
// filter would refuse (layout::CheckBlockBytes: its magic, its count of linked names, the
// length they give, a value the filter does not take). Keys are returned sorted by frame.
Scene LoadScene(const std::string& path);

// Writes the scene as pretty-printed JSON, configuration blocks as base64. The scene is first
// checked as LoadScene would check it (nothing is written when it would not load back), then
// written to a temporary file beside path, flushed to the disk and renamed over path, so that a
// failed save leaves the previous file as it was. Throws SceneError on failure, after removing
// the temporary file. An existing file's permissions are kept.
void SaveScene(const std::string& path, const Scene& scene);

// A path found inside a scene file (frames pattern, mask file) as the program opens it:
// absolute and empty paths as they stand, relative ones against the scene file's folder.
std::string ResolveScenePath(const std::string& scenePath, const std::string& inner);

}  // namespace glmapp
