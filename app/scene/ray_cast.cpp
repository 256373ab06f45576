/*
 * Turns the scene's objects into primitives placed at one time, finds where a ray meets them, and
 * describes the surface at the hit. PlaceObjects comes first and works out what the intersections
 * and the checker need, so that no ray repeats it. Intersect then picks the routine for the shape.
 * Passing the same Hit from primitive to primitive leaves the nearest one in it, because a
 * candidate must beat the distance already stored. SurfaceAt takes the part from that Hit and must
 * be given the primitive that set it.
 */
#include "app/scene/ray_cast.h"

#include <cmath>
#include <utility>

namespace glmapp {

namespace {

using Shape = SceneObject::Shape;

// Keeps t when it lies in (tMin, hit.t).
bool Take(double t, int part, double tMin, Hit& hit) {
    // Both comparisons are strict: of two equal distances the one found first stays, and a NaN
    // distance is refused.
    if (t > tMin && t < hit.t) {
        hit = Hit{t, part};
        return true;
    }
    return false;
}

double Axis(Vec3 v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// Solves a t² + 2 halfB t + c = 0. From (0, -10, 0) along +Y at a unit sphere in the origin: a =
// 1, halfB = -10, c = 99, disc = 1, so t is 9 or 11.
bool IntersectSphere(const Primitive& p, Vec3 o, Vec3 d, double tMin, Hit& hit) {
    const Vec3 oc = o - p.centre;
    const double a = Dot(d, d);
    const double halfB = Dot(oc, d);
    const double c = Dot(oc, oc) - p.radius * p.radius;
    const double disc = halfB * halfB - a * c;
    if (disc < 0) return false;
    const double root = std::sqrt(disc);
    // The smaller root goes first; the larger one counts when the smaller is not beyond tMin, as
    // for a ray starting inside.
    return Take((-halfB - root) / a, 0, tMin, hit) || Take((-halfB + root) / a, 0, tMin, hit);
}

bool IntersectBox(const Primitive& p, Vec3 o, Vec3 d, double tMin, Hit& hit) {
    double tNear = -kNoHit, tFar = kNoHit;
    int nearPart = 0, farPart = 0;
    for (int i = 0; i < 3; ++i) {
        const double oi = Axis(o, i) - Axis(p.centre, i);
        const double di = Axis(d, i);
        const double h = Axis(p.half, i);
        // A ray parallel to this pair of faces stays between them or outside for its whole length;
        // dividing could give 0/0.
        if (di == 0.0) {
            if (oi < -h || oi > h) return false;
            continue;
        }
        double t0 = (-h - oi) / di, t1 = (h - oi) / di;
        int part0 = i * 2, part1 = i * 2 + 1;
        // The faces swap with their distances. With oi = 5, h = 1, di = -1, t0 = 6 and t1 = 4, so
        // the ray enters at 4 through the positive face.
        if (t0 > t1) {
            std::swap(t0, t1);
            std::swap(part0, part1);
        }
        // The ray is inside from its latest entry to its earliest exit; once these cross, it
        // misses the box.
        if (t0 > tNear) tNear = t0, nearPart = part0;
        if (t1 < tFar) tFar = t1, farPart = part1;
        if (tNear > tFar) return false;
    }
    return Take(tNear, nearPart, tMin, hit) || Take(tFar, farPart, tMin, hit);
}

bool IntersectPlane(const Primitive& p, Vec3 o, Vec3 d, double tMin, Hit& hit) {
    const double denom = Dot(d, p.normal);
    if (denom == 0.0) return false;
    const double t = Dot(p.centre - o, p.normal) / denom;
    // Tested before the extents to skip needless work; hit itself must stay untouched until the
    // extents have passed too.
    if (!(t > tMin && t < hit.t)) return false;
    const Vec3 rel = o + d * t - p.centre;
    if (p.halfU > 0 && std::fabs(Dot(rel, p.u)) > p.halfU) return false;
    if (p.halfV > 0 && std::fabs(Dot(rel, p.v)) > p.halfV) return false;
    return Take(t, 0, tMin, hit);
}

bool IntersectCylinder(const Primitive& p, Vec3 o, Vec3 d, double tMin, Hit& hit) {
    const Vec3 oc = o - p.centre;
    bool found = false;
    const double a = d.x * d.x + d.y * d.y;
    if (a > 0) {
        const double halfB = oc.x * d.x + oc.y * d.y;
        const double c = oc.x * oc.x + oc.y * oc.y - p.radius * p.radius;
        const double disc = halfB * halfB - a * c;
        if (disc >= 0) {
            const double root = std::sqrt(disc);
            // The far root is needed where the near one lies above or below the side, as when the
            // ray comes in through a cap.
            for (double t : {(-halfB - root) / a, (-halfB + root) / a}) {
                const double z = oc.z + d.z * t;
                if (z >= -p.halfHeight && z <= p.halfHeight && Take(t, 0, tMin, hit)) {
                    found = true;
                    break;
                }
            }
        }
    }
    // Both caps are tried even after a side hit, since Take replaces it only with something
    // nearer.
    if (d.z != 0) {
        for (int cap = 1; cap <= 2; ++cap) {
            const double zc = cap == 1 ? p.halfHeight : -p.halfHeight;
            const double t = (zc - oc.z) / d.z;
            const double x = oc.x + d.x * t, y = oc.y + d.y * t;
            if (x * x + y * y <= p.radius * p.radius && Take(t, cap, tMin, hit)) {
                found = true;
            }
        }
    }
    return found;
}

// The & 1 also works below zero: floors of -1 and 0 sum to -1, giving 1, where % 2 would give -1.
int Parity(double a, double b) {
    return static_cast<int>(static_cast<long long>(std::floor(a) + std::floor(b)) & 1);
}

}  // namespace

// Keeps the order of scene.objects, so an index into the result is also an index into the scene.
std::vector<Primitive> PlaceObjects(const Scene& scene, double frame) {
    std::vector<Primitive> placed;
    placed.reserve(scene.objects.size());
    for (const SceneObject& o : scene.objects) {
        Primitive p;
        p.shape = o.shape;
        p.centre = ToVec3(o.PositionAt(frame));
        p.radius = o.radius;
        p.halfHeight = 0.5 * o.height;
        p.half = ToVec3(o.size) * 0.5;
        if (o.shape == Shape::Plane) {
            p.normal = Normalize(ToVec3(o.normal));
            // A reference nearly parallel to the normal would make the cross product almost zero
            // and u unreliable.
            const Vec3 reference = std::fabs(p.normal.y) > 0.9 ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
            p.u = Normalize(Cross(reference, p.normal));
            p.v = Cross(p.normal, p.u);
            p.halfU = 0.5 * o.planeSize[0];
            p.halfV = 0.5 * o.planeSize[1];
        }
        p.colour = {o.colour[0], o.colour[1], o.colour[2]};
        p.checkerColour = {o.checkerColour[0], o.checkerColour[1], o.checkerColour[2]};
        p.checker = o.checker;
        p.cellsPerUnit = 1.0 / o.checkerSize;
        p.objectId = o.objectId;
        placed.push_back(p);
    }
    return placed;
}

bool Intersect(const Primitive& p, Vec3 origin, Vec3 direction, double tMin, Hit& hit) {
    switch (p.shape) {
        case Shape::Sphere: return IntersectSphere(p, origin, direction, tMin, hit);
        case Shape::Box: return IntersectBox(p, origin, direction, tMin, hit);
        case Shape::Plane: return IntersectPlane(p, origin, direction, tMin, hit);
        case Shape::Cylinder: return IntersectCylinder(p, origin, direction, tMin, hit);
    }
    return false;
}

Surface SurfaceAt(const Primitive& p, Vec3 point, int part) {
    const Vec3 rel = point - p.centre;
    const double k = p.cellsPerUnit;
    Surface s;
    switch (p.shape) {
        case Shape::Sphere:
            s.normal = Normalize(rel);
            // A solid pattern: the surface crosses the cell walls, never runs along one.
            s.cell = Parity(std::floor(rel.x * k) + std::floor(rel.y * k), rel.z * k);
            break;
        case Shape::Box: {
            // Undoes the numbering of IntersectBox: part 3 is axis 1, positive side, so the normal
            // is +Y.
            const int axis = part / 2;
            const double sign = part % 2 ? 1.0 : -1.0;
            s.normal = {axis == 0 ? sign : 0.0, axis == 1 ? sign : 0.0, axis == 2 ? sign : 0.0};
            // Cells counted from the box's corner, in the two axes of the face.
            const Vec3 c = (rel + p.half) * k;
            // The face's own axis is left out: its coordinate is constant there, and rounding
            // could flip its floor from point to point.
            s.cell = axis == 0 ? Parity(c.y, c.z) : axis == 1 ? Parity(c.x, c.z) : Parity(c.x, c.y);
            break;
        }
        case Shape::Plane:
            s.normal = p.normal;
            s.cell = Parity(Dot(rel, p.u) * k, Dot(rel, p.v) * k);
            break;
        case Shape::Cylinder:
            if (part == 0) {
                s.normal = Normalize(Vec3{rel.x, rel.y, 0});
                // Angle times radius is the arc length, so cells on the side have the same size
                // around it as along it.
                s.cell = Parity(std::atan2(rel.y, rel.x) * p.radius * k,
                                (rel.z + p.halfHeight) * k);
            } else {
                s.normal = {0, 0, part == 1 ? 1.0 : -1.0};
                s.cell = Parity(rel.x * k, rel.y * k);
            }
            break;
    }
    return s;
}

}  // namespace glmapp
