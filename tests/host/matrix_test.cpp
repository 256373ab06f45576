// Matrix3: points as row vectors, products in application order, affine inverses.
#include <cmath>
#include <numbers>

#include "gtest/gtest.h"
#include "host/max_types.h"
#include "tests/support/test_host.h"

namespace {

void ExpectNear(Point3 expected, Point3 actual, float tolerance = 1e-4f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

void ExpectNear(const Matrix3& expected, const Matrix3& actual, float tolerance = 1e-4f) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ExpectNear(expected.GetRow(i), actual.GetRow(i), tolerance);
    }
}

// Rotation by the angle about the world's Y axis, as row vectors see it.
Matrix3 RotationY(float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    return Matrix3({c, 0, -s}, {0, 1, 0}, {s, 0, c}, {0, 0, 0});
}

// A general affine transform: skewed, scaled and moved, so that no row or column is special.
Matrix3 Skewed() { return Matrix3({2, 0.5f, 0}, {0.25f, 3, -1}, {0, 1, 0.5f}, {7, -4, 12}); }

TEST(Matrix3, DefaultIsIdentityAndPointsAreRowVectors) {
    ExpectNear(Point3{1, 2, 3}, Point3{1, 2, 3} * Matrix3());
    // p * M = x * row0 + y * row1 + z * row2 + row3.
    ExpectNear(Point3{2 * 1 + 0.25f * 2 + 0 + 7, 0.5f * 1 + 3 * 2 + 1 * 3 - 4, 0 - 2 + 1.5f + 12},
               Point3{1, 2, 3} * Skewed());
}

TEST(Matrix3, WorldToCameraGivesNegativeZInFront) {
    // A camera at world (5, 0, 10) looking down its own -Z, turned 90 degrees about Y so that it
    // looks down the world's -X.
    Matrix3 cameraToWorld = RotationY(std::numbers::pi_v<float> / 2);
    cameraToWorld.SetTrans({5, 0, 10});
    const Matrix3 worldToCam = Inverse(cameraToWorld);

    // 40 units along the view direction, and 20 units behind the camera.
    EXPECT_NEAR(-40.0f, (Point3{-35, 3, 10} * worldToCam).z, 1e-4f);
    EXPECT_NEAR(20.0f, (Point3{25, 0, 10} * worldToCam).z, 1e-4f);
    // The camera's own position maps to its origin.
    ExpectNear(Point3{0, 0, 0}, Point3{5, 0, 10} * worldToCam);
}

TEST(Matrix3, ProductAppliesLeftThenRight) {
    const Matrix3 a = Skewed();
    const Matrix3 b = RotationY(0.3f) * TransMatrix({1, 2, 3});
    const Point3 p{-1.5f, 4, 0.25f};
    ExpectNear((p * a) * b, p * (a * b));
    ExpectNear(Point3{1, 2, 3}, Point3{} * TransMatrix({1, 2, 3}));
}

TEST(Matrix3, InverseUndoesAffineTransforms) {
    const Matrix3 m = Skewed();
    ExpectNear(Matrix3(), m * Inverse(m));
    ExpectNear(Matrix3(), Inverse(m) * m);
    const Point3 p{3, -2, 8};
    ExpectNear(p, (p * m) * Inverse(m));
    ExpectNear(TransMatrix({-1, -2, -3}), Inverse(TransMatrix({1, 2, 3})));
}

TEST(Matrix3, InverseOfSingularIsIdentity) {
    const Matrix3 flat({1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {4, 5, 6});
    ExpectNear(Matrix3(), Inverse(flat), 0.0f);
}

}  // namespace
