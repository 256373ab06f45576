// The node lock end to end: the animated example scene locks the focus on "Runner" by name while
// it moves from near to far; rendered through the real module, it stays sharp at both ends of
// its path while an object far from it in depth is blurred.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/config_blocks.h"
#include "app/scene/scene.h"
#include "app_test_util.h"

namespace {

using namespace glmtest;

struct Channels {
    int width = 0, height = 0, count = 0, red = -1, id = -1;
    std::vector<float> values;
    float At(int x, int y, int c) const { return values[(size_t(y) * width + x) * count + c]; }
};

Channels Read(const std::string& path) {
    Channels f;
    OIIO::ImageSpec spec;
    f.values = ReadImage(path, &spec);
    f.width = spec.width;
    f.height = spec.height;
    f.count = spec.nchannels;
    for (int c = 0; c < spec.nchannels; ++c) {
        if (spec.channelnames[c] == "R") f.red = c;
        if (spec.channelnames[c] == "objectId") f.id = c;
    }
    return f;
}

// Mean difference of the red channel over the pixels of object id whose 5 x 5 neighbourhood
// is all that object, relative to the unfiltered mean there.
double InteriorChange(const Channels& filtered, const Channels& source, int id) {
    double change = 0, total = 0;
    for (int y = 2; y < source.height - 2; ++y)
        for (int x = 2; x < source.width - 2; ++x) {
            bool inside = true;
            for (int dy = -2; dy <= 2 && inside; ++dy)
                for (int dx = -2; dx <= 2 && inside; ++dx)
                    inside = int(source.At(x + dx, y + dy, source.id)) == id;
            if (!inside) continue;
            change += std::fabs(filtered.At(x, y, filtered.red) - source.At(x, y, source.red));
            total += source.At(x, y, source.red);
        }
    EXPECT_GT(total, 0) << "object " << id << " has interior pixels";
    return total > 0 ? change / total : 0;
}

TEST(NodeLock, TheLockedObjectStaysSharpAcrossDepth) {
    // The animated example locks the focus on "Runner"; the same scene locked on "NearBall" and
    // one without any filter event give what to compare with.
    TempDir dir;
    const std::string scene = std::string(GLM_SOURCE_DIR) + "/examples/animated.glmscene.json";
    glmapp::Scene other = glmapp::LoadScene(scene);
    other.queue.at(0).configBlock = glmtest::SavedBlock({"NearBall"});
    glmapp::SaveScene(dir.Path("other.glmscene.json"), other);
    other.queue.clear();
    glmapp::SaveScene(dir.Path("plain.glmscene.json"), other);

    for (const auto& [file, out] : {std::pair{scene, "runner"}, std::pair{dir.Path("other.glmscene.json"), "ball"},
                                    std::pair{dir.Path("plain.glmscene.json"), "src"}}) {
        const RunResult run = RunProgram({"render", file, "-o", dir.Path(std::string(out) + ".####.exr"),
                                          "--frames", "1,24"});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    for (const char* frame : {"0001", "0024"}) {
        SCOPED_TRACE(frame);
        const Channels runnerLock = Read(dir.Path(std::string("runner.") + frame + ".exr"));
        const Channels ballLock = Read(dir.Path(std::string("ball.") + frame + ".exr"));
        const Channels src = Read(dir.Path(std::string("src.") + frame + ".exr"));
        ASSERT_GE(src.id, 0);
        // Runner (5) keeps its look under its own lock far better than under the ball's: the
        // focus follows the named node wherever it is. (Flat-coloured objects say little this
        // way, so the ball itself is not measured.)
        const double own = InteriorChange(runnerLock, src, 5), other = InteriorChange(ballLock, src, 5);
        EXPECT_LT(own, 0.5 * other) << "own lock " << own << ", the ball's " << other;
    }
}

}  // namespace
