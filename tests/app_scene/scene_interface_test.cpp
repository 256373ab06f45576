// The camera transform, host time, and the core interface's nodes over a scene.
#include <cmath>

#include <gtest/gtest.h>

#include "app/scene/scene_interface.h"
#include "scene_test_util.h"

namespace glmapp {
namespace {

// The tolerance is absolute and allows for float rounding at the small coordinates used here.
void ExpectNear(Point3 got, Point3 want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-5) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5) << what;
}

Camera MakeCamera(Point3 position, Point3 target, Point3 up) {
    Camera c;
    c.position = position;
    c.target = target;
    c.up = up;
    return c;
}

TEST(SceneWorldToCamera, MapsHandComputedPoints) {
    struct Case {
        const char* name;
        Camera camera;
        Point3 world;
        Point3 camera_space;
    };
    // The camera looks along its own -Z axis, so a target 10 units ahead lands at z = -10 and
    // points behind the eye get a positive z.
    const Camera along_y = MakeCamera({0, -10, 0}, {0, 0, 0}, {0, 0, 1});
    // Looking straight down, image up along world +Y.
    const Camera down = MakeCamera({3, 4, 5}, {3, 4, 0}, {0, 1, 0});
    // Level, looking along (0.6, 0.8, 0): right is (0.8, -0.6, 0).
    const Camera oblique = MakeCamera({1, 2, 3}, {4, 6, 3}, {0, 0, 1});
    // In "oblique: right and up" the offset from the eye is (0.8, -0.6, 2), which is one step
    // right and two up, hence (1, 2, 0). In the last case it is ten steps ahead, two to the left
    // and one down, hence (-2, -1, -10).
    const Case cases[] = {
        {"target ahead", along_y, {0, 0, 0}, {0, 0, -10}},
        {"world +X is to the right", along_y, {1, 0, 0}, {1, 0, -10}},
        {"world +Z is up", along_y, {0, 0, 1}, {0, 1, -10}},
        {"the eye itself", along_y, {0, -10, 0}, {0, 0, 0}},
        {"behind the camera", along_y, {0, -20, 0}, {0, 0, 10}},
        {"down: a point below", down, {4, 6, 2}, {1, 2, -3}},
        {"oblique: target", oblique, {4, 6, 3}, {0, 0, -5}},
        {"oblique: right and up", oblique, {1.8f, 1.4f, 5}, {1, 2, 0}},
        {"oblique: ahead, left, low", oblique, {1 + 6 - 1.6f, 2 + 8 + 1.2f, 2}, {-2, -1, -10}},
    };
    for (const Case& c : cases) {
        // Points are row vectors and stand on the left of the matrix.
        ExpectNear(c.world * WorldToCamera(c.camera), c.camera_space, c.name);
    }
}

TEST(SceneWorldToCamera, StaysOrthonormalWhenUpIsAlongTheView) {
    // The up vector is parallel to the view direction, so their cross product is zero and cannot
    // supply the right axis. The test leaves open which roll is chosen instead.
    const Camera c = MakeCamera({0, 0, 10}, {0, 0, 0}, {0, 0, 1});
    const Matrix3 m = WorldToCamera(c);
    ExpectNear(Point3{0, 0, 0} * m, {0, 0, -10}, "target");
    // Distances survive: a unit step in any world direction stays a unit step.
    for (Point3 step : {Point3{1, 0, 0}, Point3{0, 1, 0}, Point3{0, 0, 1}}) {
        // Subtracting the image of the origin removes the translation and leaves only the rotated
        // step.
        const Point3 d = step * m - Point3{0, 0, 0} * m;
        EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0, 1e-6);
    }
}

// A second has 4800 ticks, so a frame is 4800 / 30 = 160 ticks at 30 fps and 4800 / 25 = 192 at 25
// fps.
TEST(SceneTime, FramesAndTicks) {
    EXPECT_EQ(FrameToTicks(1, 30), 160);
    EXPECT_EQ(FrameToTicks(1.5, 30), 240);
    EXPECT_EQ(FrameToTicks(0, 30), 0);
    EXPECT_EQ(FrameToTicks(-2, 30), -320);
    EXPECT_EQ(FrameToTicks(2, 25), 384);
    EXPECT_EQ(FrameToTicks(1, 29.97), 160);  // 160.16 rounds down
    EXPECT_DOUBLE_EQ(TicksToFrame(240, 30), 1.5);
    EXPECT_DOUBLE_EQ(TicksToFrame(384, 25), 2.0);
}

TEST(SceneInterface, NodesGiveTheirKeyedPositionAtATime) {
    Scene s;
    s.fps = 25;
    SceneObject mover = testing::StillObject("Mover", SceneObject::Shape::Sphere, 2, {0, 0, 0});
    mover.keys = {Key{0, {0, 0, 0}}, Key{4, {8, -4, 2}}};
    // A second object named "Mover" stands behind the first, at another position, to show which of
    // the two a lookup by name finds.
    s.objects = {testing::StillObject("Still", SceneObject::Shape::Box, 1, {1, 2, 3}), mover,
                 testing::StillObject("Mover", SceneObject::Shape::Box, 3, {9, 9, 9})};
    // The interface reads the caller's scene instead of a copy, as the last check shows, so the
    // scene must outlive it.
    SceneInterface host(s, "/opt/glimmerlens/help");

    INode* node = host.GetINodeByName("Mover");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetName(), "Mover");
    EXPECT_EQ(host.GetINodeByName("Mover"), node);  // the first of that name, every time
    // Frame 2 at 25 fps is tick 384: halfway between the keys.
    Interval valid{-100000, 100000};
    // The interval goes in wide and comes back as the single tick asked for, so a caller cannot
    // reuse the matrix for another time.
    const Matrix3 tm = node->GetNodeTM(384, &valid);
    ExpectNear(tm.GetTrans(), {4, -2, 1}, "position at frame 2");
    ExpectNear(tm.GetRow(0), {1, 0, 0}, "no rotation");
    ExpectNear(tm.GetRow(2), {0, 0, 1}, "no rotation");
    EXPECT_EQ(valid.start, 384);
    EXPECT_EQ(valid.end, 384);
    // The interval may be null when the caller does not need it. Frame 100 lies past the last key
    // at frame 4, so that key's position holds.
    ExpectNear(node->GetNodeTM(FrameToTicks(100, 25), nullptr).GetTrans(), {8, -4, 2},
               "after the last key");

    INode* still = host.GetINodeByName("Still");
    ASSERT_NE(still, nullptr);
    ExpectNear(still->GetNodeTM(0, nullptr).GetTrans(), {1, 2, 3}, "still");
    EXPECT_EQ(host.GetINodeByName("Nobody"), nullptr);
    // A null name is answered like an unknown one.
    EXPECT_EQ(host.GetINodeByName(nullptr), nullptr);

    // Keys changed after the interface was made are read at the next call.
    s.objects[0].keys[0].position = {5, 5, 5};
    ExpectNear(still->GetNodeTM(0, nullptr).GetTrans(), {5, 5, 5}, "moved");
}

TEST(SceneInterface, TimeWindowAndDirectories) {
    Scene s;
    SceneInterface host(s, "/opt/glimmerlens/help");
    EXPECT_EQ(host.GetTime(), 0);
    host.SetTime(FrameToTicks(12, 30));
    // Twelve frames of 160 ticks make 1920.
    EXPECT_EQ(host.GetTime(), 1920);
    EXPECT_EQ(host.GetMAXHWnd(), nullptr);
    // The handle is an invented value that is only stored and compared; no window stands behind
    // it.
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
    host.SetMAXHWnd(window);
    EXPECT_EQ(host.GetMAXHWnd(), window);
    EXPECT_STREQ(host.GetDir(APP_HELP_DIR), "/opt/glimmerlens/help");
    // An unknown directory gives an empty string rather than null, so the result can be used as
    // text without a check.
    EXPECT_STREQ(host.GetDir(APP_HELP_DIR + 1), "");
    host.SetHelpDir("docs");
    EXPECT_STREQ(host.GetDir(APP_HELP_DIR), "docs");
    EXPECT_EQ(host.DoHitByNameDialog(nullptr), FALSE);
}

}  // namespace
}  // namespace glmapp
