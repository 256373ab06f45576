// What `glimmerlens setup` and `about` refuse, run as the built program: each refusal is one
// line on standard error with the program's usual status, before any window opens. And the
// scaling behind the host window's picture and the previews of frames on disk.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "app/frames/frame_reader.h"
#include "app/frames/frame_scale.h"
#include "app_test_util.h"
#include "host/bitmap.h"
#include "setup_test_util.h"

namespace glmtest {
namespace {

// Two groups of tests live here. The first starts the program through RunProgram with arguments it
// must turn down, and checks the exit status, a phrase on standard error, a single newline there
// and an empty standard output. Lines counts newline characters, so a message without its final
// newline counts as 0 lines. The second group builds small frames in memory with TestFrame and
// compares the sizes, colours, IDs and depths that the scaling functions return with values worked
// out by hand.
size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(SetupRefusals, EachIsOneLineWithTheUsualStatus) {
    // Qt's offscreen platform needs no display. Without it, a machine that has none would end the
    // cases with status 2 and "no display", as the next test shows.
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    TempDir dir;
    const std::string scene = dir.Path("two.glmscene.json");
    glmapp::SaveScene(scene, SmallScene());
    glmapp::Scene empty = SmallScene();
    // The rest of the scene stays valid, so the empty queue alone can cause the refusal.
    empty.queue.clear();
    glmapp::SaveScene(dir.Path("empty.glmscene.json"), empty);
    glmapp::Scene onDisk = SmallScene();
    // The run of # stands for the frame number padded to four digits: --frame 7 must look for
    // plate.0007.exr, which is never created here.
    onDisk.frames = glmapp::FrameSource{"plate.####.exr"};
    glmapp::SaveScene(dir.Path("disk.glmscene.json"), onDisk);
    std::ofstream(dir.Path("notes.json")) << "{\"notes\": \"not a scene\"}\n";

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    // SmallScene has two events, so 3 and 0 lie just outside either end of the valid range. Those
    // two cases expect status 2; an unusable file, module or queue expects 1.
    const Case cases[] = {
        {{"setup", dir.Path("missing.glmscene.json")}, 1, dir.Path("missing.glmscene.json")},
        {{"setup", dir.Path("notes.json")}, 1, dir.Path("notes.json")},
        {{"setup", scene, "--event", "3"}, 2, "--event 3: " + scene + " has 2 filter events (--event 1 to 2)"},
        {{"setup", scene, "--event", "0"}, 2, "has 2 filter events"},
        {{"setup", dir.Path("empty.glmscene.json")}, 1, "the queue has no filter events to set up"},
        {{"setup", dir.Path("disk.glmscene.json"), "--frame", "7"}, 1, "plate.0007.exr"},
        {{"--module", std::string(GLM_FAKE_MODULE_DIR) + "/fake_version.flt", "setup", scene}, 1, "fake_version.flt"},
        {{"--module", dir.Path("none.flt"), "about"}, 1, "none.flt"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const RunResult run = RunProgram(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
        EXPECT_EQ(Lines(run.err), 1u) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // A refused run must leave nothing behind: only the four files written above remain, and the
    // missing ones have not been created.
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"disk.glmscene.json", "empty.glmscene.json", "notes.json",
                                                      "two.glmscene.json"}));
}

TEST(SetupRefusals, NoDisplayIsOneLineAndStatusTwoBeforeAnythingIsRead) {
    // A null value makes ScopedEnv unset the variable. All three have to go, or a setting
    // inherited from the desktop session could still supply a display.
    ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr), qpa("QT_QPA_PLATFORM", nullptr);
    TempDir dir;
    const std::string scene = dir.Path("s.glmscene.json");
    glmapp::SaveScene(scene, SmallScene());
    // The missing scene ends with status 1 in the test above; status 2 here shows that the display
    // is checked before the file.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"setup", scene}, {"setup", dir.Path("missing.json")}, {"about"}}) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        const RunResult run = RunProgram(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(Contains(run.err, "no display")) << run.err;
        EXPECT_EQ(Lines(run.err), 1u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// A frame of the given size whose pixel (x, y) has colour channels from value and ID id(x, y).
glmapp::Frame TestFrame(int width, int height, const std::function<WORD(int, int)>& value,
                        const std::function<WORD(int, int)>& id) {
    auto storage = std::make_unique<MemoryBitmapStorage>(static_cast<WORD>(width), static_cast<WORD>(height));
    storage->CreateChannels(BMM_CHAN_Z | BMM_CHAN_NODE_ID);
    // An arbitrary nonzero mark, looked for again in the scaled copy.
    storage->AllocRenderInfo()->renderTime[0] = 480;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const WORD v = value(x, y);
            storage->Row(y)[x] = BMM_Color_64{v, v, v, 65535};
            storage->IdPlane()[y * width + x] = id(x, y);
            // The depth names the column: x = 3 gives -4.
            storage->ZPlane()[y * width + x] = -1.0f - x;
        }
    return glmapp::FrameFromBitmap(new Bitmap(std::move(storage)), "test");
}

TEST(FrameScale, FitsInsideWithoutGrowing) {
    struct Case {
        int w, h, wantW, wantH;
    };
    // The smaller of the two ratios wins and never exceeds 1: 2000 x 100 scales by 640 / 2000 =
    // 0.32 to 640 x 32. For 1 x 5000 the factor 0.08 would leave no width, so a side is held at 1
    // or more.
    for (const Case& c : {Case{160, 90, 160, 90}, Case{1280, 720, 640, 360}, Case{1000, 1000, 400, 400},
                          Case{2000, 100, 640, 32}, Case{1, 5000, 1, 400}, Case{640, 400, 640, 400}}) {
        const glmapp::PictureSize size = glmapp::FitInside(c.w, c.h, 640, 400);
        EXPECT_EQ(size.width, c.wantW) << c.w << " x " << c.h;
        EXPECT_EQ(size.height, c.wantH) << c.w << " x " << c.h;
    }
}

TEST(FrameScale, AveragesColourAndKeepsTheIdUnderEachCentre) {
    // 4 x 2, values 1000 * (x + 4 y), IDs 10 + x + 4 y.
    const glmapp::Frame frame = TestFrame(4, 2, [](int x, int y) { return WORD(1000 * (x + 4 * y)); },
                                          [](int x, int y) { return WORD(10 + x + 4 * y); });
    Bitmap* half = glmapp::ScaledBitmap(frame, 2, 1);
    auto* small = dynamic_cast<MemoryBitmapStorage*>(half->Storage());
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->Row(0)[0].r, 2500);  // mean of 0, 1000, 4000, 5000
    EXPECT_EQ(small->Row(0)[1].g, 4500);
    EXPECT_EQ(small->IdPlane()[0], 15);  // pixel (1, 1) lies under the centre of the left half
    // IDs are picked, not averaged, since a mean would name another object. The right half's
    // centre falls on pixel (3, 1), so the ID is 10 + 3 + 4 = 17 and the depth -1 - 3 = -4.
    EXPECT_EQ(small->IdPlane()[1], 17);
    EXPECT_EQ(small->ZPlane()[1], -4.0f);
    ASSERT_NE(small->GetRenderInfo(), nullptr);
    EXPECT_EQ(small->GetRenderInfo()->renderTime[0], 480);
    half->DeleteThis();

    Bitmap* twice = glmapp::ScaledBitmap(frame, 8, 4);
    auto* large = dynamic_cast<MemoryBitmapStorage*>(twice->Storage());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // Integer division maps each 2 x 2 block to one source pixel, without blending: (5, 3)
            // comes from (2, 1), with value 6000 and ID 16.
            ASSERT_EQ(large->Row(y)[x].b, 1000 * (x / 2 + 4 * (y / 2))) << x << "," << y;
            ASSERT_EQ(large->IdPlane()[y * 8 + x], 10 + x / 2 + 4 * (y / 2)) << x << "," << y;
        }
    twice->DeleteThis();
}

TEST(FrameScale, PictureIsDisplayGammaCorrected) {
    const glmapp::Frame frame = TestFrame(3, 1, [](int x, int) { return WORD(x == 0 ? 0 : x == 1 ? 32768 : 65535); },
                                          [](int, int) { return WORD(0); });
    const std::vector<uint32_t> picture = glmapp::DisplayPicture(frame, 3, 1);
    // Half intensity becomes about 0.73 after the 1 / 2.2 power, so mid is 186 rather than the 128
    // of a linear scale.
    const uint32_t mid = static_cast<uint32_t>(std::lround(std::pow(32768 / 65535.0, 1 / 2.2) * 255));
    // Multiplying by 0x010101 repeats the byte in all three channels: 186 is 0xBA and gives
    // 0xBABABA.
    EXPECT_EQ(picture, (std::vector<uint32_t>{0, mid * 0x010101u, 0xFFFFFF}));
}

}  // namespace
}  // namespace glmtest
