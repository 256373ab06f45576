// Matrix3: affine transforms of row vectors.
#include <cmath>

#include "host/max_types.h"

Matrix3::Matrix3() : rows_{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}} {}

Matrix3::Matrix3(Point3 row0, Point3 row1, Point3 row2, Point3 row3)
    : rows_{row0, row1, row2, row3} {}

namespace {

// The 3x3 part applied to a direction (no translation).
Point3 Linear(const Point3& p, const Matrix3& m) {
    return m.GetRow(0) * p.x + m.GetRow(1) * p.y + m.GetRow(2) * p.z;
}

}  // namespace

Point3 operator*(const Point3& p, const Matrix3& m) { return Linear(p, m) + m.GetRow(3); }

Matrix3 operator*(const Matrix3& a, const Matrix3& b) {
    // Each axis of a goes through b's linear part; a's translation goes through all of b.
    return Matrix3(Linear(a.GetRow(0), b), Linear(a.GetRow(1), b), Linear(a.GetRow(2), b),
                   a.GetRow(3) * b);
}

Matrix3 Inverse(const Matrix3& m) {
    const Point3 r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2);
    // Cofactors in double precision: camera transforms mix large translations with unit axes.
    const double a = r0.x, b = r0.y, c = r0.z;
    const double d = r1.x, e = r1.y, f = r1.z;
    const double g = r2.x, h = r2.y, i = r2.z;
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (det == 0.0 || !std::isfinite(det)) {
        return Matrix3();
    }
    const double s = 1.0 / det;
    auto row = [s](double x, double y, double z) {
        return Point3{static_cast<float>(x * s), static_cast<float>(y * s),
                      static_cast<float>(z * s)};
    };
    Matrix3 inv(row(e * i - f * h, c * h - b * i, b * f - c * e),
                row(f * g - d * i, a * i - c * g, c * d - a * f),
                row(d * h - e * g, b * g - a * h, a * e - b * d), Point3{});
    // p = q * L + t  =>  q = (p - t) * L^-1, so the inverse translation is -t * L^-1.
    inv.SetTrans(Linear(m.GetRow(3) * -1.0f, inv));
    return inv;
}

Matrix3 TransMatrix(Point3 t) {
    Matrix3 m;
    m.SetTrans(t);
    return m;
}
