// The core interface over a scene, the camera transform and the time conversions.
#include "app/scene/scene_interface.h"

#include <cmath>

#include "app/scene/vec3.h"
#include "host/node_dialog.h"

namespace glmapp {

TimeValue FrameToTicks(double frame, double fps) {
    return static_cast<TimeValue>(std::llround(frame * TICKS_PER_SECOND / fps));
}

double TicksToFrame(TimeValue ticks, double fps) {
    return static_cast<double>(ticks) * fps / TICKS_PER_SECOND;
}

CameraFrame MakeCameraFrame(const Camera& camera) {
    CameraFrame f;
    f.eye = ToVec3(camera.position);
    Vec3 view = ToVec3(camera.target) - f.eye;
    if (Dot(view, view) == 0.0) {
        view = {0, -1, 0};
    }
    const Vec3 forward = Normalize(view);
    Vec3 right = Cross(forward, ToVec3(camera.up));
    if (Dot(right, right) < 1e-12) {
        // An up along the view: take world Z, or world Y for a camera looking along Z.
        right = Cross(forward, std::fabs(forward.z) > 0.9 ? Vec3{0, 1, 0} : Vec3{0, 0, 1});
    }
    f.right = Normalize(right);
    f.up = Cross(f.right, forward);
    f.back = -forward;
    return f;
}

Matrix3 WorldToCamera(const Camera& camera) {
    const CameraFrame f = MakeCameraFrame(camera);
    // Row i holds the camera coordinates of world axis i, the fourth row the eye's negated
    // projections, so that p * M = ((p - eye).right, (p - eye).up, (p - eye).back).
    return Matrix3(ToPoint3({f.right.x, f.up.x, f.back.x}), ToPoint3({f.right.y, f.up.y, f.back.y}),
                   ToPoint3({f.right.z, f.up.z, f.back.z}),
                   ToPoint3({-Dot(f.eye, f.right), -Dot(f.eye, f.up), -Dot(f.eye, f.back)}));
}

class SceneInterface::Node : public INode {
public:
    Node(const Scene& scene, size_t index) : scene_(scene), index_(index) {}

    const char* GetName() override { return scene_.objects[index_].name.c_str(); }

    Matrix3 GetNodeTM(TimeValue t, Interval* valid) override {
        const SceneObject& object = scene_.objects[index_];
        if (valid) {
            // Keyed positions change between any two ticks; only a still object holds longer.
            if (object.keys.size() > 1) {
                valid->start = valid->end = t;
            }
        }
        return TransMatrix(object.PositionAt(TicksToFrame(t, scene_.fps)));
    }

private:
    const Scene& scene_;
    size_t index_;
};

SceneInterface::SceneInterface(const Scene& scene, std::string helpDir)
    : scene_(scene), helpDir_(std::move(helpDir)) {
    nodes_.reserve(scene.objects.size());
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        nodes_.push_back(std::make_unique<Node>(scene, i));
    }
}

SceneInterface::~SceneInterface() = default;

INode* SceneInterface::GetINodeByName(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < nodes_.size(); ++i) {
        if (scene_.objects[i].name == name) {
            return nodes_[i].get();
        }
    }
    return nullptr;
}

const char* SceneInterface::GetDir(int which) {
    return which == APP_HELP_DIR ? helpDir_.c_str() : "";
}

BOOL SceneInterface::DoHitByNameDialog(HitByNameDlgCallback* callback) {
    if (callback == nullptr) {
        return FALSE;
    }
    std::vector<INode*> nodes;
    nodes.reserve(nodes_.size());
    for (const auto& node : nodes_) {
        nodes.push_back(node.get());
    }
    std::vector<INode*> selected;
    if (selection_) {
        for (const std::string& name : selection_()) {
            if (INode* node = GetINodeByName(name.c_str())) selected.push_back(node);
        }
    }
    return hostkit::RunNodeSelectionDialog(GetMAXHWnd(), *this, *callback, nodes, selected);
}

void SceneInterface::SetHelpDir(std::string dir) { helpDir_ = std::move(dir); }

void SetFrameTimes(RenderInfo& info, int frame, double fps, bool fieldRendering) {
    info.fieldRender = fieldRendering ? TRUE : FALSE;
    info.renderTime[0] = FrameToTicks(frame, fps);
    info.renderTime[1] = fieldRendering ? FrameToTicks(frame + 0.5, fps) : info.renderTime[0];
}

}  // namespace glmapp
