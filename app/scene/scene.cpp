// Keyed positions, object lookup and paths inside a scene.
#include "app/scene/scene.h"

#include <filesystem>

namespace glmapp {

Point3 SceneObject::PositionAt(double frame) const {
    if (keys.empty()) {
        return Point3{};
    }
    // The nearest keys at or before and at or after the frame; the keys need not be sorted, and
    // of several keys at one frame the first in the list counts.
    const Key* before = nullptr;
    const Key* after = nullptr;
    const Key* first = &keys.front();
    const Key* last = &keys.front();
    for (const Key& k : keys) {
        if (k.frame <= frame && (!before || k.frame > before->frame)) before = &k;
        if (k.frame >= frame && (!after || k.frame < after->frame)) after = &k;
        if (k.frame < first->frame) first = &k;
        if (k.frame > last->frame) last = &k;
    }
    if (!before) return first->position;
    if (!after) return last->position;
    if (before->frame == after->frame) return before->position;
    const double s = (frame - before->frame) / (after->frame - before->frame);
    auto lerp = [s](float a, float b) { return static_cast<float>(a + (double{b} - a) * s); };
    const Point3 a = before->position, b = after->position;
    return Point3{lerp(a.x, b.x), lerp(a.y, b.y), lerp(a.z, b.z)};
}

const SceneObject* FindObject(const Scene& scene, const std::string& name) {
    for (const SceneObject& object : scene.objects) {
        if (object.name == name) {
            return &object;
        }
    }
    return nullptr;
}

std::string ResolveScenePath(const std::string& scenePath, const std::string& inner) {
    namespace fs = std::filesystem;
    if (inner.empty() || fs::path(inner).is_absolute()) {
        return inner;
    }
    const fs::path folder = fs::path(scenePath).parent_path();
    if (folder.empty()) {
        return inner;
    }
    return (folder / inner).lexically_normal().string();
}

}  // namespace glmapp
