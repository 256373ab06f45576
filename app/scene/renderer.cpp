// The built-in renderer: one ray per sample from a pinhole camera, nearest hit, Lambert shading.
#include "app/scene/renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/common/parallel.h"
#include "app/scene/ray_cast.h"
#include "app/scene/scene_interface.h"

namespace glmapp {

namespace {

constexpr int kGrid = 4;  // samples per pixel: kGrid x kGrid where a pixel needs them
constexpr double kAmbient = 0.2;
constexpr double kDiffuse = 0.8;

// What a sample saw, enough to tell whether two samples lie on the same smooth stretch of
// surface: the object, its checker cell, its shadow. 0 for the background.
using SampleKey = uint32_t;

struct Sample {
    Vec3 colour;
    SampleKey key = 0;
};

// Everything a row needs, shared read-only by the workers.
struct View {
    CameraFrame camera;
    Vec3 toLight;  // unit, towards the light
    double fx = 1;
    double halfWidth = 0, halfHeight = 0;
    Vec3 background;
};

class RowRenderer {
public:
    RowRenderer(const View& view, const std::vector<Primitive>& objects)
        : view_(view), objects_(objects) {}

    // The ray through image position (px, py), in pixels from the top left corner. Its
    // direction has length 1 along the view axis, so t is the depth in front of the camera.
    Vec3 Direction(double px, double py) const {
        const double dx = (px - view_.halfWidth) / view_.fx;
        const double dy = -(py - view_.halfHeight) / view_.fx;
        return view_.camera.right * dx + view_.camera.up * dy - view_.camera.back;
    }

    // The nearest object along the ray, or -1.
    int Nearest(Vec3 origin, Vec3 direction, double tMin, Hit& hit) const {
        int nearest = -1;
        for (size_t i = 0; i < objects_.size(); ++i) {
            if (Intersect(objects_[i], origin, direction, tMin, hit)) {
                nearest = static_cast<int>(i);
            }
        }
        return nearest;
    }

    Sample Shade(double px, double py) const {
        const Vec3 d = Direction(px, py);
        Hit hit;
        const int index = Nearest(view_.camera.eye, d, 0.0, hit);
        if (index < 0) {
            return Sample{view_.background, 0};
        }
        const Primitive& p = objects_[static_cast<size_t>(index)];
        const Vec3 point = view_.camera.eye + d * hit.t;
        Surface s = SurfaceAt(p, point, hit.part);
        if (Dot(s.normal, d) > 0) {
            s.normal = -s.normal;  // every surface is seen from the side the ray comes from
        }
        const double facing = Dot(s.normal, view_.toLight);
        bool lit = facing > 0;
        if (lit) {
            // Off the surface by a distance that grows with the depth, as rounding error does.
            const Vec3 origin = point + s.normal * (1e-6 * (1.0 + hit.t));
            Hit blocker;
            lit = Nearest(origin, view_.toLight, 0.0, blocker) < 0;
        }
        const double light = kAmbient + (lit ? kDiffuse * facing : 0.0);
        const Vec3 base = p.checker && s.cell ? p.checkerColour : p.colour;
        const SampleKey key = (static_cast<SampleKey>(index) + 1) * 4 +
                              static_cast<SampleKey>(s.cell) * 2 + (lit ? 1 : 0);
        return Sample{base * light, key};
    }

    // The G-buffer of pixel (x, y): depth and ID at its centre.
    void Centre(int x, int y, float& z, WORD& id) const {
        Hit hit;
        const int index = Nearest(view_.camera.eye, Direction(x + 0.5, y + 0.5), 0.0, hit);
        if (index < 0) {
            z = BMM_BACKGROUND_Z;
            id = 0;
        } else {
            z = static_cast<float>(-hit.t);
            id = objects_[static_cast<size_t>(index)].objectId;
        }
    }

    // The mean of the stratified samples of pixel (x, y). The four corner samples and the
    // centre probe the pixel first; when they all see the same surface, the pixel holds no edge
    // worth more samples.
    Vec3 Colour(int x, int y) const {
        auto at = [&](int i, int j) {
            return Shade(x + (i + 0.5) / kGrid, y + (j + 0.5) / kGrid);
        };
        const Sample probes[5] = {at(0, 0), at(kGrid - 1, 0), at(0, kGrid - 1),
                                  at(kGrid - 1, kGrid - 1), Shade(x + 0.5, y + 0.5)};
        Vec3 sum;
        bool uniform = true;
        for (const Sample& s : probes) {
            sum = sum + s.colour;
            uniform = uniform && s.key == probes[0].key;
        }
        if (uniform) {
            return sum * (1.0 / 5);
        }
        sum = probes[0].colour + probes[1].colour + probes[2].colour + probes[3].colour;
        for (int j = 0; j < kGrid; ++j) {
            for (int i = 0; i < kGrid; ++i) {
                const bool corner = (i == 0 || i == kGrid - 1) && (j == 0 || j == kGrid - 1);
                if (!corner) sum = sum + at(i, j).colour;
            }
        }
        return sum * (1.0 / (kGrid * kGrid));
    }

private:
    const View& view_;
    const std::vector<Primitive>& objects_;
};

WORD ToWord(double c) {
    const double v = std::round(c * 65535.0);
    return static_cast<WORD>(std::clamp(v, 0.0, 65535.0));
}

}  // namespace

Bitmap* RenderFrame(const Scene& scene, int frame, int width, int height, int threads,
                    const RenderWatch& watch) {
    if (width == 0) width = scene.width;
    if (height == 0) height = scene.height;
    if (width < 1 || width > 65535 || height < 1 || height > 65535) {
        throw SceneError("cannot render a frame of " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels (1 to 65535 each way)");
    }

    View view;
    view.camera = MakeCameraFrame(scene.camera);
    view.toLight = Normalize(view.camera.right * -0.45 + view.camera.up * 0.75 +
                             view.camera.back * 0.5);
    view.fx = scene.camera.lensMm / scene.camera.sensorWidthMm * width;
    view.halfWidth = 0.5 * width;
    view.halfHeight = 0.5 * height;
    view.background = {scene.background[0], scene.background[1], scene.background[2]};

    // Field rendering shows the odd rows half a frame later than the even ones.
    const double secondField = scene.fieldRendering ? frame + 0.5 : frame;
    const std::vector<Primitive> fields[2] = {PlaceObjects(scene, frame),
                                              PlaceObjects(scene, secondField)};

    auto storage = std::make_unique<MemoryBitmapStorage>(static_cast<WORD>(width),
                                                         static_cast<WORD>(height));
    storage->CreateChannels(BMM_CHAN_Z | BMM_CHAN_NODE_ID);
    RenderInfo* info = storage->AllocRenderInfo();
    info->fieldRender = scene.fieldRendering ? TRUE : FALSE;
    info->renderTime[0] = FrameToTicks(frame, scene.fps);
    info->renderTime[1] = FrameToTicks(secondField, scene.fps);
    info->worldToCam = WorldToCamera(scene.camera);

    MemoryBitmapStorage* target = storage.get();
    float* zPlane = target->ZPlane();
    WORD* idPlane = target->IdPlane();
    const RowRenderer renderers[2] = {RowRenderer(view, fields[0]), RowRenderer(view, fields[1])};
    std::atomic<int> handedOut{0};
    std::atomic<bool> stopped{false};
    ParallelEachRow(height, threads, [&](int y) {
        if (stopped.load(std::memory_order_relaxed)) return;
        if (watch && !watch(++handedOut, height)) {
            stopped = true;
            return;
        }
        const RowRenderer& r = renderers[y % 2];
        BMM_Color_64* row = target->Row(y);
        const size_t start = static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            r.Centre(x, y, zPlane[start + static_cast<size_t>(x)],
                     idPlane[start + static_cast<size_t>(x)]);
            const Vec3 c = r.Colour(x, y);
            row[x] = BMM_Color_64{ToWord(c.x), ToWord(c.y), ToWord(c.z), 65535};
        }
    });
    if (stopped) return nullptr;
    return new Bitmap(std::move(storage));
}

}  // namespace glmapp
