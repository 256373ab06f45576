// The built-in renderer: G-buffer depths against hand-computed ones, colour and coverage, the
// render information, field rendering's interleaved fields.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "app/scene/renderer.h"
#include "app/scene/scene_interface.h"
#include "scene_test_util.h"

namespace glmapp {
namespace {

using Shape = SceneObject::Shape;
using testing::StillObject;

struct BitmapDeleter {
    void operator()(Bitmap* b) const { b->DeleteThis(); }
};
using Frame = std::unique_ptr<Bitmap, BitmapDeleter>;

// What a test reads from a rendered frame.
struct View {
    explicit View(Bitmap* b)
        : frame(b), storage(static_cast<MemoryBitmapStorage*>(b->Storage())) {}
    float Z(int x, int y) { return storage->ZPlane()[y * storage->Width() + x]; }
    WORD Id(int x, int y) { return storage->IdPlane()[y * storage->Width() + x]; }
    BMM_Color_64 Pixel(int x, int y) { return storage->Row(y)[x]; }
    Frame frame;
    MemoryBitmapStorage* storage;
};

// A square frame whose focal length in pixels equals its width (lens = sensor width).
Scene SquareScene(int size, Point3 eye, Point3 target, Point3 up = {0, 0, 1}) {
    Scene s;
    s.width = s.height = size;
    s.camera.position = eye;
    s.camera.target = target;
    s.camera.up = up;
    s.camera.lensMm = 36;
    s.camera.sensorWidthMm = 36;
    s.background[0] = 0.25f;
    s.background[1] = 0.5f;
    s.background[2] = 1.0f;
    return s;
}

TEST(SceneRenderer, DepthStraightAheadMatchesEveryShapesNearSurface) {
    // 101 pixels: the centre pixel's ray is the optical axis.
    struct Case {
        const char* name;
        Point3 eye, target, up;
        SceneObject object;
        float z;  // hand-computed camera-space Z at the centre pixel
    };
    SceneObject sphere = StillObject("s", Shape::Sphere, 11, {0, 10, 0});
    sphere.radius = 1.5f;
    SceneObject box = StillObject("b", Shape::Box, 12, {0, 10, 0});
    box.size = {2, 3, 2};
    SceneObject side = StillObject("c", Shape::Cylinder, 13, {0, 10, 0});
    side.radius = 1;
    side.height = 4;
    SceneObject cap = side;
    cap.keys = {Key{1, {0, 0, -2}}};
    const Case cases[] = {
        {"sphere at distance 10, radius 1.5", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, sphere, -8.5f},
        {"box 3 deep", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, box, -8.5f},
        {"cylinder side", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, side, -9.0f},
        {"cylinder cap from above", {0, 0, 10}, {0, 0, 0}, {0, 1, 0}, cap, -10.0f},
        {"camera inside the sphere sees its far side", {0, 10, 0}, {0, 11, 0}, {0, 0, 1}, sphere,
         -1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s = SquareScene(101, c.eye, c.target, c.up);
        s.objects = {c.object};
        View v(RenderFrame(s, 1));
        EXPECT_NEAR(v.Z(50, 50), c.z, 1e-4);
        EXPECT_EQ(v.Id(50, 50), c.object.objectId);
    }
}

TEST(SceneRenderer, SphereDepthOffTheAxisFollowsTheRay) {
    Scene s = SquareScene(101, {0, 0, 0}, {0, 1, 0});
    SceneObject ball = StillObject("ball", Shape::Sphere, 4, {0, 10, 0});
    ball.radius = 2;
    s.objects = {ball};
    View v(RenderFrame(s, 1));
    // Pixel (60, 45): ray (dx, 1, dz) with dx = (60.5 - 50.5) / 101, dz = -(45.5 - 50.5) / 101.
    // |t d - c|^2 = r^2 with c = (0, 10, 0): t^2 |d|^2 - 20 t + 96 = 0, nearer root.
    const double dx = 10.0 / 101, dz = 5.0 / 101;
    const double a = dx * dx + 1 + dz * dz;
    const double t = (10 - std::sqrt(100 - 96 * a)) / a;
    EXPECT_NEAR(v.Z(60, 45), -t, 1e-4);
    EXPECT_EQ(v.Id(60, 45), 4);
}

TEST(SceneRenderer, GroundPlaneDepthFromTheRayPlaneIntersection) {
    // Eye 2 above the ground, looking level along +Y; 100 x 100 pixels, fx = 100.
    Scene s = SquareScene(100, {0, 0, 2}, {0, 10, 2});
    SceneObject ground = StillObject("ground", Shape::Plane, 9, {0, 0, 0});
    s.objects = {ground};
    View v(RenderFrame(s, 1));
    struct Case {
        int x, y;
    };
    for (Case c : {Case{20, 75}, Case{50, 99}, Case{99, 51}, Case{0, 60}}) {
        // Ray (dx, 1, dz), dz = -(y + 0.5 - 50) / 100; it meets z = 0 at t = 2 / -dz.
        const double dz = -(c.y + 0.5 - 50) / 100;
        EXPECT_NEAR(v.Z(c.x, c.y), -(2 / -dz), 1e-3 * (2 / -dz)) << c.x << ", " << c.y;
        EXPECT_EQ(v.Id(c.x, c.y), 9);
    }
    // Above the horizon: background.
    for (Case c : {Case{0, 0}, Case{50, 49}, Case{99, 10}}) {
        EXPECT_EQ(v.Z(c.x, c.y), BMM_BACKGROUND_Z) << c.x << ", " << c.y;
        EXPECT_EQ(v.Id(c.x, c.y), 0);
        const BMM_Color_64 p = v.Pixel(c.x, c.y);
        EXPECT_EQ(p, (BMM_Color_64{16384, 32768, 65535, 65535}));  // 0.25, 0.5, 1 * 65535
    }
}

TEST(SceneRenderer, FiniteAndTiltedPlanes) {
    // A wall facing the camera (normal -Y), 4 wide and 2 high, 10 ahead.
    Scene s = SquareScene(101, {0, 0, 0}, {0, 1, 0});
    SceneObject wall = StillObject("wall", Shape::Plane, 3, {0, 10, 0});
    wall.normal = {0, -1, 0};
    wall.planeSize[0] = 4;
    wall.planeSize[1] = 2;
    s.objects = {wall};
    View v(RenderFrame(s, 1));
    EXPECT_NEAR(v.Z(50, 50), -10, 1e-4);
    // 2 units right of the axis at depth 10 is 20.2 pixels: inside at +18, outside at +23.
    EXPECT_EQ(v.Id(50 + 18, 50), 3);
    EXPECT_EQ(v.Id(50 + 23, 50), 0);
    // 1 unit up is 10.1 pixels.
    EXPECT_EQ(v.Id(50, 50 - 9), 3);
    EXPECT_EQ(v.Id(50, 50 - 12), 0);
}

TEST(SceneRenderer, ColourIsSmoothedAtEdgesWhileTheGBufferTakesThePixelCentre) {
    // A face-on box: flat shading, its right edge at 50.5 + 101 / 9 = 61.72 pixels, so pixel 61
    // is three quarters covered and its centre (61.5) lies on the box.
    Scene s = SquareScene(101, {0, 0, 0}, {0, 1, 0});
    s.background[0] = s.background[1] = s.background[2] = 0;
    SceneObject box = StillObject("box", Shape::Box, 5, {0, 10, 0});
    box.size = {2, 2, 2};
    box.colour[0] = box.colour[1] = box.colour[2] = 1;
    s.objects = {box};
    View v(RenderFrame(s, 1));
    const BMM_Color_64 inside = v.Pixel(55, 50);
    EXPECT_GT(inside.r, 10000);
    EXPECT_EQ(v.Pixel(40, 50), inside);  // flat face, one light: the same everywhere
    const BMM_Color_64 edge = v.Pixel(61, 50);
    EXPECT_NEAR(edge.r, 0.75 * inside.r, 2.0);
    EXPECT_EQ(edge.a, 65535);
    EXPECT_EQ(v.Id(61, 50), 5);
    EXPECT_NEAR(v.Z(61, 50), -9, 1e-4);
    EXPECT_EQ(v.Id(62, 50), 0);
    EXPECT_EQ(v.Pixel(62, 50), (BMM_Color_64{0, 0, 0, 65535}));
}

TEST(SceneRenderer, CheckerAndShadowsShowInTheColour) {
    // Ground seen from straight above, 20 away: 64 pixels span 20 units, 3.2 pixels a unit;
    // image +X is world +X, image up is world +Y.
    Scene s = SquareScene(64, {0, 0, 20}, {0, 0, 0}, {0, 1, 0});
    SceneObject ground = StillObject("ground", Shape::Plane, 1, {0, 0, 0});
    ground.checker = true;
    ground.checkerSize = 4;
    ground.colour[0] = 1;
    ground.checkerColour[0] = 0.5f;
    s.objects = {ground};
    View plain(RenderFrame(s, 1));
    // Pixels 34 and 50 of row 40 lie at X = 0.8 and 5.8: cells 0 and 1 along X.
    EXPECT_NEAR(plain.Pixel(50, 40).r, 2.0 * plain.Pixel(34, 40).r, 2.0);

    // A ball of radius 1 resting on the ground. The light comes from (-0.45, 0.75, 0.5) in
    // camera axes, so its shadow's centre falls at (0.9, -1.5) (pixel 34, 36); the point
    // mirrored through the ball (pixel 28, 26) stays lit.
    s.objects.push_back(StillObject("ball", Shape::Sphere, 2, {0, 0, 1}));
    View shaded(RenderFrame(s, 1));
    EXPECT_EQ(shaded.Id(34, 36), 1);
    EXPECT_LT(shaded.Pixel(34, 36).r, 0.5 * plain.Pixel(34, 36).r);
    EXPECT_EQ(shaded.Pixel(28, 26), plain.Pixel(28, 26));
}

TEST(SceneRenderer, RenderInfoCarriesTimesAndTheCameraTransform) {
    Scene s = SquareScene(8, {1, -5, 2}, {0, 0, 0});
    View still(RenderFrame(s, 3));
    const RenderInfo* info = still.storage->GetRenderInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->fieldRender, FALSE);
    EXPECT_EQ(info->renderTime[0], 480);
    EXPECT_EQ(info->renderTime[1], 480);
    const Matrix3 expected = WorldToCamera(s.camera);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(info->worldToCam.GetRow(r).x, expected.GetRow(r).x);
        EXPECT_EQ(info->worldToCam.GetRow(r).y, expected.GetRow(r).y);
        EXPECT_EQ(info->worldToCam.GetRow(r).z, expected.GetRow(r).z);
    }
    EXPECT_EQ(still.storage->ChannelsPresent(), BMM_CHAN_Z | BMM_CHAN_NODE_ID);

    s.fieldRendering = true;
    View fields(RenderFrame(s, 3));
    EXPECT_EQ(fields.storage->GetRenderInfo()->fieldRender, TRUE);
    EXPECT_EQ(fields.storage->GetRenderInfo()->renderTime[0], 480);
    EXPECT_EQ(fields.storage->GetRenderInfo()->renderTime[1], 560);
}

TEST(SceneRenderer, FieldRenderingInterleavesTheTwoFieldTimes) {
    // A ball crossing the frame: x = -2 at frame 1, +2 at frame 2, so x = 0 at the second field.
    Scene moving = SquareScene(61, {0, -10, 0}, {0, 0, 0});
    moving.fieldRendering = true;
    SceneObject ball = StillObject("ball", Shape::Sphere, 7, {0, 0, 0});
    ball.keys = {Key{1, {-2, 0, 0}}, Key{2, {2, 0, 0}}};
    moving.objects = {ball};
    View fields(RenderFrame(moving, 1));

    // The same ball held at each field's position, rendered without fields.
    Scene first = moving;
    first.fieldRendering = false;
    first.objects[0].keys = {Key{1, {-2, 0, 0}}};
    Scene second = first;
    second.objects[0].keys = {Key{1, {0, 0, 0}}};
    View a(RenderFrame(first, 1));
    View b(RenderFrame(second, 1));

    long differing = 0;
    for (int y = 0; y < 61; ++y) {
        View& want = y % 2 == 0 ? a : b;
        for (int x = 0; x < 61; ++x) {
            ASSERT_EQ(fields.Id(x, y), want.Id(x, y)) << x << ", " << y;
            ASSERT_EQ(fields.Z(x, y), want.Z(x, y)) << x << ", " << y;
            ASSERT_EQ(fields.Pixel(x, y), want.Pixel(x, y)) << x << ", " << y;
            differing += a.Id(x, y) != b.Id(x, y);
        }
    }
    // The two fields really differ: the ball is left of centre in even lines, centred in odd.
    EXPECT_GT(differing, 150);
    EXPECT_EQ(fields.Id(30, 30), 0);  // even line: the ball is 2 to the left, radius 1
    EXPECT_EQ(fields.Id(30, 31), 7);  // odd line: the ball is straight ahead
    EXPECT_EQ(fields.Id(18, 30), 7);  // 2 units left at depth 10 is 12.2 pixels
}

TEST(SceneRenderer, SizeOverridesThreadsAndBadSizes) {
    Scene s = SquareScene(40, {0, -10, 3}, {0, 0, 0});
    s.width = 64;
    s.height = 36;
    s.objects = {StillObject("ground", Shape::Plane, 1, {0, 0, 0}),
                 StillObject("ball", Shape::Sphere, 2, {1, 0, 1}),
                 StillObject("box", Shape::Box, 3, {-2, 3, 0.5f})};
    View one(RenderFrame(s, 1, 0, 0, 1));
    View many(RenderFrame(s, 1, 0, 0, 7));
    ASSERT_EQ(one.storage->Width(), 64);
    ASSERT_EQ(one.storage->Height(), 36);
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(one.Pixel(x, y), many.Pixel(x, y));
            ASSERT_EQ(one.Z(x, y), many.Z(x, y));
            ASSERT_EQ(one.Id(x, y), many.Id(x, y));
        }
    }
    // Twice the size keeps the view: pixel (2x + 1, 2y + 1) lies inside pixel (x, y).
    View big(RenderFrame(s, 1, 128, 72));
    EXPECT_EQ(big.storage->Width(), 128);
    EXPECT_EQ(big.storage->Height(), 72);
    int same = 0, compared = 0;
    for (int y = 0; y < 36; y += 3) {
        for (int x = 0; x < 64; x += 3) {
            same += big.Id(2 * x + 1, 2 * y + 1) == one.Id(x, y);
            ++compared;
        }
    }
    EXPECT_GT(same, compared * 9 / 10);
    EXPECT_THROW(RenderFrame(s, 1, 70000, 10), SceneError);
    EXPECT_THROW(RenderFrame(s, 1, -1, 10), SceneError);
}

}  // namespace
}  // namespace glmapp
