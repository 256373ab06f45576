// The renderer's primitives: the scene's objects placed at one time, their ray intersections
// and the surface at a hit (internal to the scene library).
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "app/scene/scene.h"
#include "app/scene/vec3.h"

namespace glmapp {

constexpr double kNoHit = std::numeric_limits<double>::infinity();

// An object at one time, with what its intersection needs worked out once.
struct Primitive {
    SceneObject::Shape shape = SceneObject::Shape::Sphere;
    Vec3 centre;
    double radius = 0;      // sphere, cylinder
    double halfHeight = 0;  // cylinder
    Vec3 half;              // box: half edge lengths
    Vec3 normal, u, v;      // plane: unit normal and in-plane axes
    double halfU = 0, halfV = 0;  // plane: half extents, 0 = unbounded
    Vec3 colour, checkerColour;
    bool checker = false;
    double cellsPerUnit = 1;
    uint16_t objectId = 0;
};

// The objects of the scene at a (possibly fractional) frame.
std::vector<Primitive> PlaceObjects(const Scene& scene, double frame);

// A hit along origin + t * direction (direction need not be unit length). part tells which face
// was hit where that decides the normal: box 0 ... 5 (axis * 2 + (positive side ? 1 : 0)),
// cylinder 0 side, 1 top, 2 bottom.
struct Hit {
    double t = kNoHit;
    int part = 0;
};

// The nearest hit of the primitive with tMin < t < hit.t; replaces hit and returns true when
// there is one.
bool Intersect(const Primitive& p, Vec3 origin, Vec3 direction, double tMin, Hit& hit);

struct Surface {
    Vec3 normal;  // unit, outward (not yet turned towards the viewer)
    int cell = 0;  // checker cell parity, 0 or 1
};

Surface SurfaceAt(const Primitive& p, Vec3 point, int part);

}  // namespace glmapp
