// Value types of the host's plug-in kit: identifiers, time, colours, points and matrices.
#pragma once

#include <cstdint>

#include "platform/types.h"

// What the kit's shared library exports. The module is compiled with hidden visibility; marking
// the kit's classes keeps their type information (and the vtables of classes without an
// out-of-line member) one object across the module boundary, so dynamic_cast and exceptions
// work there, and keeps the kit exported whatever visibility the kit itself is built with.
#define GLM_HOST_API __attribute__((visibility("default")))

using BOOL = platform::BOOL;
using UINT = platform::UINT;
using DWORD = platform::DWORD;
using WORD = platform::WORD;
using ULONG = uint32_t;
using HWND = platform::HWND;
using HINSTANCE = platform::HINSTANCE;
using WPARAM = platform::WPARAM;
using LPARAM = platform::LPARAM;
using LRESULT = platform::LRESULT;
using platform::FALSE;
using platform::TRUE;

// Time in ticks: 4800 per second, 160 per frame at 30 frames per second.
using TimeValue = int32_t;
constexpr TimeValue TICKS_PER_SECOND = 4800;
constexpr TimeValue TICKS_PER_FRAME = 160;

// The host's code of a family of classes (an image filter is 0xE00).
using SClass_ID = ULONG;
constexpr SClass_ID FLT_CLASS_ID = 0xE00;

// Two-word class identifier.
struct Class_ID {
    ULONG a = 0;
    ULONG b = 0;
    friend bool operator==(const Class_ID&, const Class_ID&) = default;
};

// A span of time over which a value holds.
struct Interval {
    TimeValue start = 0;
    TimeValue end = 0;
};

// Float colour, components in 0 ... 1.
struct Color {
    float r = 0, g = 0, b = 0;
};

// The host's pixel: four unsigned 16-bit channels.
struct BMM_Color_64 {
    WORD r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const BMM_Color_64&, const BMM_Color_64&) = default;
};

struct Point3 {
    float x = 0, y = 0, z = 0;
};

inline Point3 operator+(Point3 a, Point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Point3 operator-(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Point3 operator*(Point3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// Four rows of three: the rows are the images of the x, y and z axes and the translation.
// Points are row vectors: p * M = p.x * row0 + p.y * row1 + p.z * row2 + row3.
class GLM_HOST_API Matrix3 {
public:
    Matrix3();  // identity
    Matrix3(Point3 row0, Point3 row1, Point3 row2, Point3 row3);
    Point3 GetRow(int i) const { return rows_[i]; }
    void SetRow(int i, Point3 p) { rows_[i] = p; }
    Point3 GetTrans() const { return rows_[3]; }
    void SetTrans(Point3 p) { rows_[3] = p; }

private:
    Point3 rows_[4];
};

GLM_HOST_API Point3 operator*(const Point3& p, const Matrix3& m);
// The transform that applies a, then b: p * (a * b) == (p * a) * b.
GLM_HOST_API Matrix3 operator*(const Matrix3& a, const Matrix3& b);
// Inverse of an affine transform (the 3x3 part must be invertible; a singular one gives the
// identity).
GLM_HOST_API Matrix3 Inverse(const Matrix3& m);
// A pure translation by t.
GLM_HOST_API Matrix3 TransMatrix(Point3 t);
