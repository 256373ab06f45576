// Double-precision vectors and the camera's frame, shared by the camera transform and the
// renderer (internal to the scene library).
#pragma once

#include <cmath>

#include "app/scene/scene.h"

namespace glmapp {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

inline Vec3 ToVec3(Point3 p) { return {p.x, p.y, p.z}; }
inline Point3 ToPoint3(Vec3 v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3 Normalize(Vec3 a) { return a * (1.0 / std::sqrt(Dot(a, a))); }

// The camera's position and unit axes in world space: right (+X of the image), up (+Y) and
// back (+Z, away from the target; the camera looks down -Z).
struct CameraFrame {
    Vec3 eye, right, up, back;
};

// See WorldToCamera for how degenerate cameras are treated.
CameraFrame MakeCameraFrame(const Camera& camera);

}  // namespace glmapp
