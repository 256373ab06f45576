// The program end to end: the built glimmerlens and module on small frames.
#include <csignal>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app_test_util.h"
#include "settings/preset_file.h"

namespace glmtest {
namespace {

// A missing file reads as an empty string, so comparing with the old text also catches an output
// that was removed.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the file is complete before a
// program is started on it.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(Cli, FiltersLayoutAFrame) {
    TempDir dir;
    WriteLayoutA(dir.Path("a.exr"), 64, 32);
    // Object 1 is the left half at Z -2, so focus there leaves the right half at Z -20 to be
    // blurred.
    const RunResult run = RunProgram({"filter", dir.Path("a.exr"), "-o", dir.Path("out.exr"), "--focus-id", "1",
                                      "--set", "apertureSize=60", "--set", "maxObjectDefocus=10"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "Wrote " + dir.Path("out.exr")));
    EXPECT_TRUE(Contains(run.err, "Progress: 100%")) << run.err;  // a pipe gets plain lines
    OIIO::ImageSpec in, out;
    const std::vector<float> before = ReadImage(dir.Path("a.exr"), &in);
    const std::vector<float> after = ReadImage(dir.Path("out.exr"), &out);
    ASSERT_EQ(out.channelnames, in.channelnames);
    ASSERT_EQ(after.size(), before.size());
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        // Six values belong to a pixel: remainders 0 to 3 are colour and alpha, 4 and 5 are Z and
        // objectId. Value 10, for example, has remainder 4 and is the depth of the second pixel.
        // Those two must match exactly, while colour counts as changed only beyond 0.001.
        if (i % 6 >= 4) ASSERT_EQ(after[i], before[i]) << "depth and IDs pass unchanged";
        else if (std::abs(after[i] - before[i]) > 1e-3f) ++changed;
    }
    EXPECT_GT(changed, 0u) << "the far half is out of focus and must be blurred";

    // A white mask keeps the source wherever it is white: here everywhere.
    WriteImage(dir.Path("white.png"), 64, 32, {"Y"}, [](int, int, int) { return 1.0f; }, OIIO::TypeUInt16);
    // Focus and aperture are as in the first run, so it is the mask that has to hold the source in
    // the far half.
    const RunResult masked = RunProgram({"filter", dir.Path("a.exr"), "-o", dir.Path("masked.exr"), "--focus-id", "1",
                                         "--set", "apertureSize=60", "--mask", dir.Path("white.png")});
    ASSERT_EQ(masked.status, 0) << masked.err;
    const std::vector<float> kept = ReadImage(dir.Path("masked.exr"));
    ASSERT_EQ(kept.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) ASSERT_NEAR(kept[i], before[i], 1e-3f) << i;
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"a.exr", "masked.exr", "out.exr", "white.png"}));
}

TEST(Cli, FiltersARealMultiLayerFrameWithStats) {
    TempDir dir;
    const RunResult run = RunProgram({"filter", RealCrop(), "-o", dir.Path("out.exr"), "--focus-id", "6",
                                      "--exposure", "-5", "--stats", "--threads", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* part : {"read ", "filter ", "write ", "peak memory"}) EXPECT_TRUE(Contains(run.out, part)) << run.out;
    EXPECT_FALSE(Contains(run.err, "clip")) << run.err;
    OIIO::ImageSpec spec;
    // Only the header matters here. The four Combined channels take 0 to 3, so depth stays at 4 as
    // in the source.
    ReadImage(dir.Path("out.exr"), &spec);
    EXPECT_EQ(spec.channelnames.at(4), "ViewLayer.Depth.Z");

    // Without the exposure the lamps clip, and the program says so and how to keep them.
    const RunResult png = RunProgram({"filter", RealCrop(), "-o", dir.Path("out.png")});
    // Clipping is only a warning: the frame is written and the status stays 0.
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_TRUE(Contains(png.err, "above 1.0")) << png.err;
    EXPECT_TRUE(Contains(png.err, "--exposure -")) << png.err;
    EXPECT_TRUE(Exists(dir.Path("out.png")));
}

TEST(Cli, SequenceWithAGapWritesTheRestAndFails) {
    TempDir dir;
    WriteLayoutA(dir.Path("f.0001.exr"));
    WriteLayoutA(dir.Path("f.0003.exr"));
    // The hash marks and %04d both stand for a four-digit frame number. Frame 2 is missing, and
    // frame 3 must still be written after that failure.
    const RunResult run = RunProgram({"filter", dir.Path("f.####.exr"), "-o", dir.Path("o.%04d.exr"), "--frames", "1-3"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, dir.Path("f.0002.exr") + ": no such file")) << run.err;
    EXPECT_TRUE(Contains(run.err, "1 of 3 frames were not written")) << run.err;
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"f.0001.exr", "f.0003.exr", "o.0001.exr", "o.0003.exr"}));

    // A list instead of a range leaves the gap out, so the same folder now gives status 0.
    const RunResult listed = RunProgram({"filter", dir.Path("f.####.exr"), "-o", dir.Path("p.####.png"), "--frames", "1,3"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(Exists(dir.Path("p.0003.png")));
}

TEST(Cli, InterruptedRenderWritesNothingAndKeepsTheOldOutput) {
    TempDir dir;
    // Big enough and blurred wide enough that one thread is still at work when the signal lands.
    WriteImage(dir.Path("big.exr"), 640, 360, {"R", "G", "B", "A", "Z", "objectId"}, [](int x, int y, int c) {
        // Tiles of 16 x 16 pixels step Z from -1 to -20 and then start over: pixel (40, 20) has 2
        // + 1 = 3 and so Z -4. The whole frame is object 1, with colour in a one-pixel
        // checkerboard.
        if (c == 4) return -1.0f - static_cast<float>((x / 16 + y / 16) % 20);
        if (c == 5) return 1.0f;
        return c == 3 ? 1.0f : static_cast<float>((x ^ y) & 1);
    });
    // This is no image at all, so the exact text survives only if nothing wrote to the file.
    WriteText(dir.Path("out.exr"), "the old frame");
    // Ctrl-C, and SIGTERM from a scheduler or kill: no key to press again is offered then.
    for (const int signal : {SIGINT, SIGTERM}) {
        // The first line that starts with "Progress:" sends the signal, so the work has begun by
        // then and no fixed delay is needed.
        const RunResult run = RunProgram({"filter", dir.Path("big.exr"), "-o", dir.Path("out.exr"), "--threads", "1",
                                          "--set", "apertureSize=200", "--set", "maxObjectDefocus=60"},
                                         [](const std::string& line) { return line.rfind("Progress:", 0) == 0; }, signal);
        // That is 130 for SIGINT and 143 for SIGTERM, whether the program exits with the number or
        // dies by the signal, since RunProgram reports both alike.
        EXPECT_EQ(run.status, 128 + signal) << run.err;
        EXPECT_TRUE(Contains(run.err, "interrupted")) << run.err;
        // Comparing two truth values checks both ways: the text must appear for its own signal and
        // be absent for the other.
        EXPECT_EQ(Contains(run.err, "press Ctrl-C again"), signal == SIGINT) << run.err;
        EXPECT_EQ(Contains(run.err, "stopping on SIGTERM"), signal == SIGTERM) << run.err;
        EXPECT_EQ(ReadText(dir.Path("out.exr")), "the old frame");
        EXPECT_EQ(dir.Files(), (std::vector<std::string>{"big.exr", "out.exr"}));  // no temporary file
    }
}

TEST(Cli, TheFirstSigtermStopsTheBuiltInRendererWhichReportsItsRows) {
    TempDir dir;
    // The demo scene at 960 x 540 on one thread: seconds of rendering, so the signal lands in it.
    std::string scene = ReadText(std::string(GLM_SOURCE_DIR) + "/examples/demo.glmscene.json");
    // The scene is changed as text, so the exact spelling has to be found first; the assertion
    // stops the test if the example's size changes. The result has 960 x 540 = 518400 pixels, 2.25
    // times the 230400 of 640 x 360.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\"width\": 640", "\"width\": 960"},
                                   {"\"height\": 360", "\"height\": 540"}}) {
        ASSERT_NE(scene.find(from), std::string::npos) << from;
        scene.replace(scene.find(from), from.size(), to);
    }
    WriteText(dir.Path("demo.json"), scene);
    // Set once the render announces itself, so Progress lines before that do not trigger the
    // signal. The lambda changes it by reference, which lets the test check afterwards that the
    // line was seen.
    bool rendering = false;
    const RunResult run = RunProgram({"render", dir.Path("demo.json"), "-o", dir.Path("out.png"), "--threads", "1"},
                                     [&](const std::string& line) {
                                         if (line == "Rendering: demo frame 1") rendering = true;
                                         return rendering && line.rfind("Progress:", 0) == 0;
                                     },
                                     SIGTERM);
    EXPECT_EQ(run.status, 143) << run.err;
    EXPECT_TRUE(rendering) << run.err;
    EXPECT_FALSE(Contains(run.err, "Progress: 100%")) << "the render stopped part way\n" << run.err;
    EXPECT_FALSE(Contains(run.err, "Glimmerlens (")) << "no filter ran\n" << run.err;
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"demo.json"}));
}

TEST(Cli, BadInputEndsWithAMessageAndLosesNothing) {
    TempDir dir;
    WriteLayoutA(dir.Path("good.exr"));
    // Each of these small frames has one fault: no depth, no IDs, one column of NaN depth, or an
    // ID too large.
    WriteImage(dir.Path("noz.exr"), 4, 4, {"R", "G", "B", "objectId"}, [](int, int, int) { return 0.5f; });
    WriteImage(dir.Path("noid.exr"), 4, 4, {"R", "G", "B", "Z"}, [](int, int, int c) { return c == 3 ? -1.0f : 0.5f; });
    // Only column 1 is NaN, so a scan by rows meets it first at pixel (1, 0), the place the
    // message must name.
    WriteImage(dir.Path("nan.exr"), 4, 4, {"R", "G", "B", "Z", "objectId"},
               [](int x, int, int c) { return c == 3 ? (x == 1 ? NAN : -1.0f) : c == 4 ? 1.0f : 0.5f; });
    WriteImage(dir.Path("bigid.exr"), 4, 4, {"R", "G", "B", "Z", "objectId"},
               [](int, int, int c) { return c == 3 ? -1.0f : c == 4 ? 65536.0f : 0.5f; });
    WriteText(dir.Path("zero.ppm"), "P6\n0 0\n255\n");
    // The first 3000 bytes keep the start of a real EXR, so the file still looks like one but ends
    // early.
    WriteText(dir.Path("corrupt.exr"), ReadText(RealCrop()).substr(0, 3000));
    WriteText(dir.Path("bad.glm"), "GLM-LNS-121");
    {
        // Once taken, a NaN tint filtered every frame to black and exited 0.
        glimmerlens::FilterSettings damaged;
        damaged.useTint = 1;
        damaged.defocusTint[1] = NAN;
        uint8_t bytes[glimmerlens::layout::presetMaxSize];
        const size_t length = glimmerlens::EncodePreset(damaged, bytes);
        // The length is passed because the bytes may hold zeros, which would end a plain C string.
        WriteText(dir.Path("nan.glm"), std::string(reinterpret_cast<const char*>(bytes), length));
    }
    std::filesystem::create_directory(dir.Path("folder.glm"));
    const std::string out = dir.Path("out.exr");
    WriteText(out, "the old frame");

    // In the table status 1 goes with frames, masks and modules that cannot be used, and 2 with
    // the command line, including the preset it names. The message must appear on standard error.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::string good = dir.Path("good.exr");
    // Two cases need care. Writing to ./good.exr names the input by another spelling, so the
    // program has to compare files and not text. /dev/zero never ends, so that case returns only
    // if the preset reader limits how much it takes.
    const Case cases[] = {
        {{"filter", dir.Path("noz.exr"), "-o", out}, 1, "noz.exr: no depth channel"},
        {{"filter", dir.Path("noid.exr"), "-o", out}, 1, "noid.exr: no object ID channel"},
        {{"filter", dir.Path("nan.exr"), "-o", out}, 1, "nan.exr: depth channel 'Z' holds not a number at pixel (1, 0)"},
        {{"filter", dir.Path("bigid.exr"), "-o", out}, 1, "bigid.exr: object ID channel 'objectId' holds 65536"},
        {{"filter", dir.Path("zero.ppm"), "-o", out}, 1, "zero.ppm: the frame has no pixels"},
        {{"filter", dir.Path("corrupt.exr"), "-o", out}, 1, "corrupt.exr"},
        {{"filter", dir.Path("missing.exr"), "-o", out}, 1, "missing.exr: no such file"},
        {{"filter", good, "-o", out, "--mask", dir.Path("zero.ppm")}, 1, "zero.ppm: the frame has no pixels"},
        {{"filter", good, "-o", out, "--mask", dir.Path("noz.exr")}, 1, "noz.exr: the mask is 4 x 4, the frame 32 x 16"},
        {{"filter", good, "-o", good}, 2, "would overwrite its input"},
        {{"filter", good, "-o", dir.Path("./good.exr")}, 2, "would overwrite its input"},
        {{"filter", good, "-o", out, "--set", "aperture=3"}, 2, "no setting 'aperture'"},
        {{"filter", good, "-o", out, "--set", "apertureSize=abc"}, 2, "apertureSize takes a number"},
        {{"filter", good, "-o", out, "--set", "forceFocusIds[7]=1"}, 2, "6 elements"},
        {{"filter", good, "-o", out, "--set", "defocusTint=1,0.5"}, 2, "not 2"},
        {{"filter", good, "-o", out, "--preset", dir.Path("bad.glm")}, 2, "not a Glimmerlens preset"},
        {{"filter", good, "-o", out, "--preset", dir.Path("nan.glm")}, 2,
         "nan.glm: the preset holds defocusTint[1] = nan, not a finite number"},
        {{"filter", good, "-o", out, "--preset", dir.Path("folder.glm")}, 2, "folder.glm: cannot read the preset file"},
        {{"filter", good, "-o", out, "--preset", "/dev/zero"}, 2, "/dev/zero: not a Glimmerlens preset"},
        {{"filter", good, "-o", out, "--focus-id", "70000"}, 2, "--focus-id"},
        {{"filter", dir.Path("f.####.exr"), "-o", out}, 2, "--frames"},
        {{"filter", good, "-o", out, "--frames", "1-3"}, 2, "no frame number field"},
        {{"filter", good, "-o", out, "--frames", "3-1"}, 2, "runs backwards"},
        {{"filter", good, "-o", dir.Path("out.xyz")}, 2, "no image format"},
        {{"filter", good, "-o", dir.Path("nofolder/out.exr")}, 2, "does not exist"},
        {{"filter", good, "-o", out, "--threads", "0"}, 2, "threads"},
        {{"filter", good, "-o", out, "--depth-convention", "up"}, 2, "depth-convention"},
        {{"filter", good, "-o", out, "--bogus"}, 2, "bogus"},
        {{"filter", good}, 2, "output"},
        {{"--module", std::string(GLM_FAKE_MODULE_DIR) + "/fake_version.flt", "filter", good, "-o", out}, 1,
         "interface version 0x0BB80600"},
        {{"--module", RealCrop(), "filter", good, "-o", out}, 1, "cannot be loaded as a module"},
    };
    // These are EXPECT checks so that one failing case does not hide the rest; the joined
    // arguments tell which case it was.
    for (const Case& c : cases) {
        const RunResult run = RunProgram(c.args);
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
        EXPECT_TRUE(Contains(run.err, c.says)) << line << "\n" << run.err;
        EXPECT_EQ(ReadText(out), "the old frame") << line;
    }
    // The names are sorted, as Files returns them. No new name, such as out.xyz, may have been
    // added.
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"bad.glm", "bigid.exr", "corrupt.exr", "folder.glm", "good.exr",
                                                     "nan.exr", "nan.glm", "noid.exr", "noz.exr", "out.exr",
                                                     "zero.ppm"}));
}

TEST(Cli, SceneFromFramesRoundTripsThroughShowAndRender) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path("frames"));
    // Numbers start at 4, so the range 4-5 shown later must come from the files found on disk.
    for (const char* f : {"frames/s.0004.exr", "frames/s.0005.exr"}) WriteLayoutA(dir.Path(f));
    const std::string scene = dir.Path("shot.glmscene.json");
    const RunResult made = RunProgram({"scene", "new", scene, "--from", dir.Path("frames/s.####.exr")});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(RunProgram({"scene", "new", scene}).status, 2);  // never overwritten unasked

    const RunResult shown = RunProgram({"scene", "show", scene});
    ASSERT_EQ(shown.status, 0) << shown.err;
    // No setting was given when the scene was made, so the values listed are those a new scene
    // starts with.
    for (const char* part : {"frames 4-5", "frames from disk: ", "configuration block of 130 bytes",
                             "linkedNodeNames = []", "apertureSize = 25", "forceFocusIds = -1, -1, -1, -1, -1, -1",
                             "defocusTint = 1, 0, 0"})
        EXPECT_TRUE(Contains(shown.out, part)) << part << "\n" << shown.out;

    // No --frames is given: the scene itself supplies 4 and 5.
    const RunResult rendered = RunProgram({"render", scene, "-o", dir.Path("r.####.exr")});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_TRUE(Exists(dir.Path("r.0004.exr")));
    EXPECT_TRUE(Exists(dir.Path("r.0005.exr")));
    // The scene's own frames are never overwritten.
    EXPECT_EQ(RunProgram({"render", scene, "-o", dir.Path("frames/s.####.exr")}).status, 2);

    // A scene of another version is refused with the file's name.
    std::string text = ReadText(scene);
    // The 12 characters replaced below are the quoted key, colon, space and digit. The assertion
    // keeps replace from running at npos, which would throw.
    const size_t version = text.find("\"version\": 1");
    ASSERT_NE(version, std::string::npos) << text;
    text.replace(version, 12, "\"version\": 2");
    WriteText(dir.Path("v2.glmscene.json"), text);
    const RunResult refused = RunProgram({"scene", "show", dir.Path("v2.glmscene.json")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.err, "v2.glmscene.json")) << refused.err;

    // So is a configuration block of a length its count of names does not give (15 bytes).
    text = ReadText(scene);
    const size_t block = text.find("\"configBlock\": \"");
    ASSERT_NE(block, std::string::npos) << text;
    const size_t start = block + 15, end = text.find('"', start);
    text.replace(start, end - start, "TUxHMjAwAAAAAAAAAAAA");
    WriteText(dir.Path("cut.glmscene.json"), text);
    const RunResult cut = RunProgram({"render", dir.Path("cut.glmscene.json"), "-o", dir.Path("c.####.exr")});
    EXPECT_EQ(cut.status, 1);
    EXPECT_TRUE(Contains(cut.err, "cut.glmscene.json")) << cut.err;
    EXPECT_FALSE(Exists(dir.Path("c.0004.exr")));
}

TEST(Cli, DemoWritesBeforeAndAfter) {
    TempDir dir;
    // The folder does not exist yet, so the command has to make it, whereas filter refuses an
    // output in a missing folder.
    const RunResult run = RunProgram({"demo", "-o", dir.Path("demo")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, dir.Path("demo/demo_before.png")));
    EXPECT_TRUE(Contains(run.out, dir.Path("demo/demo_after.png")));
    OIIO::ImageSpec before, after;
    const std::vector<float> a = ReadImage(dir.Path("demo/demo_before.png"), &before);
    const std::vector<float> b = ReadImage(dir.Path("demo/demo_after.png"), &after);
    EXPECT_EQ(before.width, after.width);
    // One differing value is enough; the amount of blur is not judged.
    EXPECT_NE(a, b);
}

TEST(Cli, EveryCommandHelps) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"demo", "--help"}, {"filter", "--help"}, {"render", "--help"}, {"scene", "new", "--help"},
             {"scene", "show", "--help"}}) {
        const RunResult run = RunProgram(args);
        EXPECT_EQ(run.status, 0) << args[0];
        EXPECT_TRUE(Contains(run.out, "Usage")) << args[0];
    }
    // No command at all is a wrong use, unlike asking for help, and so ends with 2.
    EXPECT_EQ(RunProgram({}).status, 2);
}

}  // namespace
}  // namespace glmtest
