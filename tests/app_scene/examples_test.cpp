// The example scenes: what the demo must show (named objects at many depths, a focus lock by
// name) and the animated scene's locked object travelling from near to far.
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "app/scene/renderer.h"
#include "app/scene/scene_interface.h"
#include "app/scene/scene_json.h"
#include "scene_test_util.h"
#include "tests/support/config_blocks.h"

namespace glmapp {
namespace {

struct BitmapDeleter {
    void operator()(Bitmap* b) const { b->DeleteThis(); }
};
using Frame = std::unique_ptr<Bitmap, BitmapDeleter>;

// The scene's single filter event locks focus on one object by name, all else at defaults.
std::string LockedName(const Scene& s) {
    EXPECT_EQ(s.queue.size(), 1u);
    if (s.queue.empty()) return std::string();
    const glmtest::LoadedBlock block = glmtest::LoadBlock(s.queue[0].configBlock);
    EXPECT_TRUE(block.loaded);
    EXPECT_EQ(block.names.size(), 1u);
    if (block.names.size() != 1) return std::string();
    EXPECT_EQ(s.queue[0].configBlock, glmtest::SavedBlock(block.names)) << "other fields at defaults";
    return block.names[0];
}

// Per object ID: the nearest and farthest depth (as distances) among its pixels.
std::map<WORD, std::pair<float, float>> DepthsById(Bitmap* frame) {
    auto* storage = static_cast<MemoryBitmapStorage*>(frame->Storage());
    const size_t cells = size_t{storage->Width()} * storage->Height();
    std::map<WORD, std::pair<float, float>> depths;
    for (size_t i = 0; i < cells; ++i) {
        const WORD id = storage->IdPlane()[i];
        if (id == 0) continue;
        const float distance = -storage->ZPlane()[i];
        auto [it, fresh] = depths.try_emplace(id, distance, distance);
        it->second.first = std::min(it->second.first, distance);
        it->second.second = std::max(it->second.second, distance);
    }
    return depths;
}

TEST(SceneExamples, DemoShowsNamedObjectsAtManyDepthsWithAFocusLockByName) {
    const Scene s = LoadScene(testing::ExamplePath("demo.glmscene.json"));
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 360);
    ASSERT_GE(s.objects.size(), 5u);
    std::set<std::string> names;
    std::set<SceneObject::Shape> shapes;
    for (size_t i = 0; i < s.objects.size(); ++i) {
        EXPECT_EQ(s.objects[i].objectId, i + 1) << s.objects[i].name;
        names.insert(s.objects[i].name);
        shapes.insert(s.objects[i].shape);
    }
    EXPECT_EQ(names.size(), s.objects.size()) << "names are unique";
    EXPECT_EQ(shapes.size(), 4u) << "every shape appears";

    const std::string locked = LockedName(s);
    const SceneObject* target = FindObject(s, locked);
    ASSERT_NE(target, nullptr) << locked;

    Frame frame(RenderFrame(s, s.startFrame));
    const auto depths = DepthsById(frame.get());
    // Every object can be seen, the locked one included.
    for (const SceneObject& o : s.objects) {
        EXPECT_TRUE(depths.count(o.objectId)) << o.name << " is not in the frame";
    }
    // Near, middle and far: the objects' nearest pixels span a wide range of depths.
    float nearest = 1e30f, farthest = 0;
    for (const SceneObject& o : s.objects) {
        if (o.shape == SceneObject::Shape::Plane || !depths.count(o.objectId)) continue;
        nearest = std::min(nearest, depths.at(o.objectId).first);
        farthest = std::max(farthest, depths.at(o.objectId).first);
    }
    EXPECT_GT(farthest, 3 * nearest);
    // The locked object lies between them, so the lock shows blur in front and behind.
    const float lockedDepth = depths.at(target->objectId).first;
    EXPECT_GT(lockedDepth, 1.5f * nearest);
    EXPECT_LT(lockedDepth, farthest / 1.5f);
}

TEST(SceneExamples, AnimatedLockFollowsItsObjectFromNearToFar) {
    const Scene s = LoadScene(testing::ExamplePath("animated.glmscene.json"));
    EXPECT_GE(s.endFrame - s.startFrame + 1, 20);
    const std::string locked = LockedName(s);
    const SceneObject* target = FindObject(s, locked);
    ASSERT_NE(target, nullptr) << locked;

    // The module's node lock: the node's position at the render time, through the frame's
    // world-to-camera transform.
    SceneInterface host(s);
    INode* node = host.GetINodeByName(locked.c_str());
    ASSERT_NE(node, nullptr);
    float previous = 0;
    float first = 0, last = 0;
    for (int f = s.startFrame; f <= s.endFrame; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        Frame frame(RenderFrame(s, f, 160, 90));
        const RenderInfo* info = frame->Storage()->GetRenderInfo();
        const float z = (node->GetNodeTM(info->renderTime[0], nullptr).GetTrans() *
                         info->worldToCam).z;
        const float distance = -z;
        EXPECT_GT(distance, previous + 0.5f) << "moves away from the camera";
        previous = distance;
        if (f == s.startFrame) first = distance;
        last = distance;
        // Its pixels are in the frame, at depths around its centre's.
        const auto depths = DepthsById(frame.get());
        ASSERT_TRUE(depths.count(target->objectId));
        EXPECT_NEAR(depths.at(target->objectId).first, distance - target->radius,
                    0.1f * target->radius + 0.02f * distance);
    }
    EXPECT_GT(last, 3 * first);
}

TEST(SceneExamples, ExampleScenesSurviveASaveUnchanged) {
    for (const char* name : {"demo.glmscene.json", "animated.glmscene.json"}) {
        SCOPED_TRACE(name);
        testing::TempDir dir;
        const Scene original = LoadScene(testing::ExamplePath(name));
        SaveScene(dir.File(name), original);
        EXPECT_EQ(SceneToJson(LoadScene(dir.File(name))), SceneToJson(original));
    }
}

}  // namespace
}  // namespace glmapp
