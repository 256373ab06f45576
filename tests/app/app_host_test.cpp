// The host the program installs: the core interface the kit hands out, and previews through a
// filter's own slot.
#include <gtest/gtest.h>

#include "app/hosting/app_host.h"
#include "app/hosting/module_loader.h"
#include "app/scene/scene.h"
#include "app/scene/scene_interface.h"
#include "app/hosting/scene_frames.h"
#include "app_test_util.h"

namespace glmapp {
namespace {

// The inner scope ends the host while the core is still alive, so the last check shows that it is
// the host's end that clears the kit's pointer.
TEST(AppHost, IsTheKitsHostWhileItLives) {
    FramesInterface core("/opt/help");
    {
        AppHost host(core);
        EXPECT_EQ(GetCOREInterface(), &core);
        // Set after the host was installed: the kit must hand out this very object, not a copy of
        // its earlier state.
        core.SetTime(480);
        EXPECT_EQ(GetCOREInterface()->GetTime(), 480);
        EXPECT_STREQ(GetCOREInterface()->GetDir(APP_HELP_DIR), "/opt/help");
        // An unknown directory must give an empty string; a null pointer would fail this
        // comparison.
        EXPECT_STREQ(GetCOREInterface()->GetDir(0), "");
        EXPECT_EQ(GetCOREInterface()->GetINodeByName("anything"), nullptr);
    }
    EXPECT_EQ(GetCOREInterface(), nullptr);
}

// Follows one bitmap pointer through four calls: refused without a renderer, created, refilled,
// and refused for another size.
TEST(AppHost, RendersPreviewsAskedForThroughTheFiltersSlot) {
    const Scene scene = LoadScene(std::string(GLM_SOURCE_DIR) + "/examples/demo.glmscene.json");
    FilterModule module(glmtest::BinDir() + "/Glimmerlens.flt");
    std::vector<QueueEvent> queue(1);
    queue[0].filter = module.NewFilter();
    SceneInterface core(scene);
    AppHost host(core);

    Bitmap* map = nullptr;
    EXPECT_EQ(queue[0].filter->CreatePreview(nullptr, &map, 0, 80, 45, 1.0f, nullptr, PREVIEW_UP_TO_THIS), 0)
        << "no preview without a renderer";
    host.SetPreviewRenderer(ScenePreview(scene, queue));
    // Fatal on failure, since the lines below dereference the map.
    ASSERT_EQ(queue[0].filter->CreatePreview(nullptr, &map, 0, 80, 45, 1.0f, nullptr, PREVIEW_UP_TO_THIS), 1);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Width(), 80);
    EXPECT_EQ(map->Height(), 45);
    ULONG type = 0;
    EXPECT_NE(map->Storage()->GetChannel(BMM_CHAN_Z, type), nullptr);
    // Into the bitmap the filter already has: the same size is refilled, another is refused.
    EXPECT_EQ(queue[0].filter->CreatePreview(nullptr, &map, 0, 80, 45, 1.0f, nullptr, PREVIEW_UP_TO_THIS), 1);
    EXPECT_EQ(queue[0].filter->CreatePreview(nullptr, &map, 0, 40, 20, 1.0f, nullptr, PREVIEW_UP_TO_THIS), 0);
    // Released once, because the later calls create no second bitmap.
    map->DeleteThis();
}

}  // namespace
}  // namespace glmapp
