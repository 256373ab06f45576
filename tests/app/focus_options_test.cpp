// Focus by distance and by pixel on the command line: each must lock the filter exactly where
// the equivalent ID lock does, through the filter's own node lock, whatever the camera.
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "app/cli/focus_options.h"
#include "app/common/errors.h"
#include "app/hosting/app_host.h"
#include "settings/block_layout.h"
#include "app_test_util.h"

namespace glmtest {
namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Layout (a): object 1 at distance 2 on the left, object 2 at distance 20 on the right; with
// a camera that is moved and turned, so that a focus node's place in the world is not its
// place before the camera.
void WriteTwoObjects(const std::string& path, bool movedCamera) {
    constexpr int width = 40, height = 20;
    OIIO::ImageSpec spec(width, height, 6, OIIO::TypeFloat);
    spec.channelnames = {"R", "G", "B", "A", "Z", "objectId"};
    if (movedCamera) {
        // Rows of a row-vector transform: a quarter turn about Y, then a move.
        const float m[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 7, -3, 11, 1};
        spec.attribute("worldToCamera", OIIO::TypeMatrix44, m);
    }
    std::vector<float> values;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool left = x < width / 2;
            for (const float v : {static_cast<float>(x) / width, static_cast<float>(y) / height, left ? 0.8f : 0.2f,
                                  1.0f, left ? -2.0f : -20.0f, left ? 1.0f : 2.0f})
                values.push_back(v);
        }
    }
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeFloat, values.data()));
    out->close();
}

TEST(FocusOptions, DistancesAndPixelsLockWhereTheMatchingIdDoes) {
    TempDir dir;
    for (const bool moved : {false, true}) {
        const std::string in = dir.Path(moved ? "moved.exr" : "plain.exr");
        WriteTwoObjects(in, moved);
        auto run = [&](const std::string& name, std::vector<std::string> focus) {
            std::vector<std::string> args = {"filter", in, "-o", dir.Path(name), "--set", "apertureSize=60",
                                             "--set", "maxObjectDefocus=10", "--threads", "1"};
            args.insert(args.end(), focus.begin(), focus.end());
            const RunResult result = RunProgram(args);
            EXPECT_EQ(result.status, 0) << result.err;
            return ReadBytes(dir.Path(name));
        };
        const std::string near = run("id1.exr", {"--focus-id", "1"});
        const std::string far = run("id2.exr", {"--focus-id", "2"});
        ASSERT_NE(near, far) << "the two locks must differ for the test to say anything";
        EXPECT_EQ(run("d2.exr", {"--focus-distance", "2"}), near) << in;
        EXPECT_EQ(run("d20.exr", {"--focus-distance", "20"}), far) << in;
        EXPECT_EQ(run("at-left.exr", {"--focus-at", "3,17"}), near) << in;
        EXPECT_EQ(run("at-right.exr", {"--focus-at", "39,0"}), far) << in;
        // A range over both objects keeps everything sharp: the frame comes back as it was.
        run("all.exr", {"--focus-range", "1.5,25"});
        const std::vector<float> before = ReadImage(in), after = ReadImage(dir.Path("all.exr"));
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) ASSERT_NEAR(after[i], before[i], 1e-4f) << i;
        // A range with only the near object inside focuses as the near ID lock.
        EXPECT_EQ(run("r.exr", {"--focus-range", "1,2"}), run("r2.exr", {"--focus-range", "2,2"}));
    }
}

TEST(FocusOptions, RefusesWhatCannotBeMeant) {
    TempDir dir;
    WriteLayoutA(dir.Path("a.exr"), 16, 8);
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--focus-id", "1", "--focus-distance", "3"}, "give one of them"},
        {{"--focus-range", "1,2", "--focus-at", "1,1"}, "give one of them"},
        {{"--focus-distance", "0"}, "--focus-distance takes a distance before the camera, above 0"},
        {{"--focus-distance", "-4"}, "above 0"},
        {{"--focus-range", "5,2"}, "--focus-range 5,2: write NEAR,FAR"},
        {{"--focus-range", "2"}, "write NEAR,FAR"},
        {{"--focus-range", "1,inf"}, "write NEAR,FAR"},
        {{"--focus-at", "1;2"}, "--focus-at 1;2: write X,Y"},
        {{"--focus-at", "1.5,2"}, "write X,Y"},
        {{"--focus-id", "70000"}, "--focus-id takes an object ID 0 ... 65535"},
    };
    for (const auto& [focus, message] : cases) {
        std::vector<std::string> args = {"filter", dir.Path("a.exr"), "-o", dir.Path("o.exr")};
        args.insert(args.end(), focus.begin(), focus.end());
        const RunResult run = RunProgram(args);
        EXPECT_EQ(run.status, glmapp::kExitUsage) << focus[0] << " " << focus[1];
        EXPECT_TRUE(Contains(run.err, message)) << run.err;
    }
    // A pixel outside the frame is known only once the frame is read: that frame fails.
    const RunResult outside = RunProgram({"filter", dir.Path("a.exr"), "-o", dir.Path("o.exr"), "--focus-at", "16,0"});
    EXPECT_EQ(outside.status, glmapp::kExitFailure);
    EXPECT_TRUE(Contains(outside.err, dir.Path("a.exr") + ": --focus-at 16,0 lies outside the frame's 16 x 8 pixels"))
        << outside.err;
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"a.exr"});
}

TEST(FocusOptions, LinkedNamesReplaceTheBlocksOwn) {
    // magic, two names, then the settings: the names change, the settings stay.
    std::vector<uint8_t> block(glimmerlens::layout::BlockLength(2, 1), 0);
    std::memcpy(block.data(), "MLG200", 6);
    block[10] = 2;
    std::memcpy(block.data() + 14, "first", 5);
    std::memcpy(block.data() + 14 + 256, "second", 6);
    for (size_t k = 0; k < 116; ++k) block[glimmerlens::layout::BlockSettingsOffset(2) + k] = static_cast<uint8_t>(k + 1);
    const std::vector<uint8_t> one = glmapp::WithLinkedNames(block, {std::string(300, 'n')});
    ASSERT_EQ(one.size(), glimmerlens::layout::BlockLength(1, 1));
    EXPECT_EQ(one[10], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(one.data() + 14)), std::string(255, 'n')) << "cut to fit";
    for (size_t k = 0; k < 116; ++k) ASSERT_EQ(one[glimmerlens::layout::BlockSettingsOffset(1) + k], k + 1);
}

}  // namespace
}  // namespace glmtest
