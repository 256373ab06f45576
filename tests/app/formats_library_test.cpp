// OpenEXR files of lines read and written without the image library, and every other format
// through the library of formats the program loads only for them: the headers the program reads
// itself are those the library gives, and a command on OpenEXR frames never loads it.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>

#include "app/common/errors.h"
#include "app/frames/exr_frame_header.h"
#include "app/frames/frame_reader.h"
#include "app/frames/frame_writer.h"
#include "app/frames/general_formats.h"
#include "app/frames/output_file.h"
#include "app_test_util.h"

namespace glmapp {
namespace {

using glmtest::Contains;
using glmtest::RunProgram;
using glmtest::TempDir;

// The fields the program uses of a header, as text, for comparing the two readings.
std::string Describe(const FrameHeader& h) {
    // Builds one line of text, so that a mismatch shows both readings side by side in the failure
    // message. The data window comes first, then the display window after "full".
    std::string text = std::to_string(h.x) + "," + std::to_string(h.y) + " " + std::to_string(h.width) + "x" +
                       std::to_string(h.height) + " full " + std::to_string(h.fullX) + "," + std::to_string(h.fullY) +
                       " " + std::to_string(h.fullWidth) + "x" + std::to_string(h.fullHeight) + " tiles " +
                       std::to_string(h.tileWidth) + " depth " + std::to_string(h.depth) + " deep " +
                       std::to_string(h.deep) + " format " + std::to_string(h.format.base) + " channels";
    // at() throws when the header holds fewer names than nchannels, so a short name list stops the
    // test instead of being read past its end.
    for (int c = 0; c < h.nchannels; ++c)
        text += " " + h.channelNames.at(c) + ":" + std::to_string(h.ChannelFormat(c).base);
    // The length of channelFormats is written as well as each channel's format: a header with one
    // format for all and a header listing that same format for each channel would otherwise read
    // alike.
    text += " formats " + std::to_string(h.channelFormats.size()) + " alpha " + std::to_string(h.alphaChannel) +
            " z " + std::to_string(h.zChannel) + " compression " + h.GetString("compression") + " space " +
            h.GetString("oiio:ColorSpace");
    // The matrix is compared byte by byte, so even 0 and -0 count as different. A header without
    // the attribute adds nothing here, which still differs from one that has it.
    if (const HeaderAttribute* m = h.Find("worldToCamera")) {
        text += " camera " + std::to_string(m->type.base) + "/" + std::to_string(m->type.aggregate) + ":";
        for (uint8_t b : m->bytes) text += std::to_string(b) + ".";
    }
    return text;
}

// When the file does not open, the failure is recorded and an empty header returned, so the
// caller's comparison goes on without touching a null reader.
FrameHeader LibraryHeader(const std::string& path) {
    std::string why;
    const auto in = Formats("the test").Open(path, why);
    EXPECT_TRUE(in) << path << ": " << why;
    return in ? in->Header() : FrameHeader();
}

// Each case is written by the image library, then its header is read twice, by ReadExrHeader and
// through the library of formats, and the two descriptions must match. The channel names are out
// of order or ambiguous on purpose, since order, alpha and depth channel all enter the
// description.
TEST(ExrHeader, ReadsAsTheImageLibraryReadsIt) {
    TempDir dir;
    struct Case {
        std::vector<std::string> names;
        std::vector<OIIO::TypeDesc> formats;  // one a channel, or one for all
        const char* compression;
        bool window;  // a data window off the origin, inside a larger display window
        bool camera;
    };
    const OIIO::TypeDesc half = OIIO::TypeHalf, flt = OIIO::TypeFloat;
    const Case cases[] = {
        {{"R", "G", "B", "A", "Z", "objectId"}, {flt}, "zip", false, true},
        {{"objectId", "Z", "A", "B", "G", "R"}, {half}, "none", true, false},
        // Layers, then the colour kinds before the rest within each; XYZ is colour beside an X.
        {{"b.Z", "a.R", "Alpha", "depth", "G", "x", "r", "Y"}, {half, flt, half, flt, half, half, flt, half}, "zips",
         false, false},
        {{"Z", "A", "X"}, {flt}, "zip", false, false},
        {{"X", "Depth", "A", "Zback", "l.X", "l.Z", "l.A"}, {half}, "zip", true, true},
        {{"Y", "BY", "RY", "Z", "A", "real", "imag", "foo"}, {flt}, "zip", false, false},
        {{"ViewLayer.Combined.R", "ViewLayer.Combined.G", "ViewLayer.Combined.B", "ViewLayer.Combined.A",
          "ViewLayer.Depth.Z", "ViewLayer.IndexOB.X", "Other.Combined.A", "AO.Y", "Normal.X", "Normal.Y", "Normal.Z"},
         {half}, "zip", false, false},
        {{"red", "RED", "Blue", "green", "AR", "GA", "ab", "alpha", "Z", "u"}, {flt}, "none", false, false},
    };
    std::vector<std::string> files = {glmtest::RealCrop()};
    int k = 0;
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.names.size());
        // The first format serves every channel unless the case lists one for each, which the
        // channelformats line below then sets; such a list must be as long as the names.
        OIIO::ImageSpec spec(5, 3, n, c.formats[0]);
        spec.channelnames = c.names;
        if (c.formats.size() > 1) spec.channelformats = c.formats;
        spec.attribute("compression", c.compression);
        // With the 5 x 3 image this puts data columns at 3 to 7 and rows at -2 to 0, while the
        // display window has columns -1 to 10 and rows 0 to 8. Negative origins and rows above the
        // display window are thus compared too.
        if (c.window) {
            spec.x = 3;
            spec.y = -2;
            spec.full_x = -1;
            spec.full_width = 12;
            spec.full_height = 9;
        }
        if (c.camera) {
            const float m[16] = {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -1, 0, 1.5f, 2, 3, 1};
            spec.attribute("worldToCamera", OIIO::TypeMatrix44, m);
        }
        const std::string path = dir.Path("case" + std::to_string(k++) + ".exr");
        auto out = OIIO::ImageOutput::create(path);
        ASSERT_TRUE(out->open(path, spec)) << out->geterror();
        // One constant value is enough, as only headers are compared here.
        std::vector<float> zeros(static_cast<size_t>(5) * 3 * n, 0.25f);
        ASSERT_TRUE(out->write_image(OIIO::TypeFloat, zeros.data()));
        ASSERT_TRUE(out->close());
        files.push_back(path);
    }
    for (const std::string& path : files) {
        FrameHeader own;
        // Asserted, not just expected: for any other kind the header need not be filled in, and
        // comparing it would say nothing.
        ASSERT_EQ(ReadExrHeader(path, own), ExrHeaderKind::Direct) << path;
        EXPECT_EQ(Describe(own), Describe(LibraryHeader(path))) << path;
    }
}

TEST(ExrHeader, LeavesToTheLibraryWhatItWouldReadOtherwise) {
    TempDir dir;
    glmtest::WriteLayoutA(dir.Path("lines.exr"), 8, 4);
    OIIO::ImageSpec spec(8, 4, 4, OIIO::TypeHalf);
    auto write = [&](const std::string& name, const OIIO::ImageSpec& s) {
        auto out = OIIO::ImageOutput::create(dir.Path(name));
        ASSERT_TRUE(out->open(dir.Path(name), s)) << out->geterror();
        std::vector<float> values(static_cast<size_t>(8) * 4 * s.nchannels, 0.5f);
        ASSERT_TRUE(out->write_image(OIIO::TypeFloat, values.data()));
        ASSERT_TRUE(out->close());
    };
    // A tile larger than the 8 x 4 image still makes the file a tiled one, which is all that this
    // case needs.
    OIIO::ImageSpec tiled = spec;
    tiled.tile_width = tiled.tile_height = 16;
    write("tiled.exr", tiled);
    OIIO::ImageSpec rle = spec;
    rle.attribute("compression", "rle");
    write("rle.exr", rle);
    OIIO::ImageSpec piz = spec;
    piz.attribute("compression", "piz");
    write("piz.exr", piz);
    OIIO::ImageSpec uint = spec;
    uint.set_format(OIIO::TypeUInt);
    write("uint.exr", uint);
    write("tiff.tif", spec);
    std::ofstream(dir.Path("text.exr")) << "not an image";
    {
        // An OpenEXR file starts with four bytes of magic number and four of version, so 40 bytes
        // keep it recognisable but end inside the attributes. That is what separates Damaged from
        // NotExr, which text.exr gets for its wrong first bytes.
        std::ifstream in(dir.Path("lines.exr"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(dir.Path("header_cut.exr"), std::ios::binary) << bytes.substr(0, 40);
    }
    const std::pair<const char*, ExrHeaderKind> cases[] = {
        {"lines.exr", ExrHeaderKind::Direct},     {"tiled.exr", ExrHeaderKind::General},
        {"rle.exr", ExrHeaderKind::General},      {"piz.exr", ExrHeaderKind::General},
        {"uint.exr", ExrHeaderKind::General},     {"tiff.tif", ExrHeaderKind::NotExr},
        {"text.exr", ExrHeaderKind::NotExr},      {"header_cut.exr", ExrHeaderKind::Damaged},
        {"missing.exr", ExrHeaderKind::NotExr},
    };
    for (const auto& [name, kind] : cases) {
        FrameHeader header;
        EXPECT_EQ(ReadExrHeader(dir.Path(name), header), kind) << name;
    }
}

TEST(OutputKind, OpenExrTargetsAsTheLibraryNamesThem) {
    // The names try upper and mixed case, a folder whose name ends like an image, and a name with
    // no dot at all. The files need not exist: only the name decides.
    for (const char* name : {"a.exr", "b.EXR", "c.Exr", "d.tif", "e.png", "f.hdr", "g.sxr", "dir.exr/h.tiff", "exr"}) {
        const OutputKind kind = OutputKindOf(name);
        EXPECT_EQ(kind.format, Formats("the test").OutputFormat(name)) << name;
        EXPECT_EQ(kind.carriesChannels, kind.format == "openexr") << name;
    }
    EXPECT_THROW(OutputKindOf("a.unknown"), UsageError);
}

// What a command maps: the dynamic linker reports every library it loads (LD_DEBUG=files).
struct Loaded {
    bool formats = false;
    bool imageLibrary = false;
    // Stays -1 until a run has ended, so it cannot be taken for success.
    int status = -1;
    std::string err;
};

// The variable is set in the test's own environment for the program to inherit, and removed right
// after the run so that later runs do not fill their error output with linker lines. Those lines
// go to standard error, which is why run.err is searched.
Loaded RunAndSeeLibraries(const std::vector<std::string>& args) {
    ::setenv("LD_DEBUG", "files", 1);
    const glmtest::RunResult run = RunProgram(args);
    ::unsetenv("LD_DEBUG");
    Loaded loaded;
    loaded.status = run.status;
    loaded.err = run.err;
    // The linker prints a library's path followed by its namespace number, here [0]. The leading
    // slash makes the whole file name match, not just the end of a longer one.
    loaded.formats = Contains(run.err, "/" GLM_FORMATS_NAME " [0]");
    // Left open at the end, so that any version suffix of the library's file name matches.
    loaded.imageLibrary = Contains(run.err, "file=libOpenImageIO");
    return loaded;
}

TEST(StartUp, CommandsOnOpenExrFramesLoadNoImageLibrary) {
    TempDir dir;
    glmtest::WriteLayoutA(dir.Path("a.exr"), 32, 16);
    glmtest::WriteImage(dir.Path("mask.exr"), 32, 16, {"Y"}, [](int x, int, int) { return x < 16 ? 1.0f : 0.0f; });
    struct Case {
        std::vector<std::string> args;
        bool loads;
    };
    // The order matters: the last case reads the out.tif that the case before it writes.
    const Case cases[] = {
        {{"--help"}, false},
        {{"filter", dir.Path("a.exr"), "-o", dir.Path("masked.exr"), "--focus-id", "1", "--mask", dir.Path("mask.exr")},
         false},
        {{"filter", dir.Path("a.exr"), "-o", dir.Path("out.exr"), "--focus-id", "1"}, false},
        {{"filter", glmtest::RealCrop(), "-o", dir.Path("crop.exr"), "--focus-id", "6", "--stats"}, false},
        {{"scene", "show", GLM_SOURCE_DIR "/examples/demo.glmscene.json"}, false},
        {{"render", GLM_SOURCE_DIR "/examples/animated.glmscene.json", "-o", dir.Path("r.####.exr"), "--frames", "1"},
         false},
        {{"filter", dir.Path("a.exr"), "-o", dir.Path("out.tif"), "--focus-id", "1"}, true},
        {{"filter", dir.Path("out.tif"), "-o", dir.Path("back.exr"), "--depth-channel", "R", "--id-channel", "G"},
         true},
    };
    for (const Case& c : cases) {
        const Loaded loaded = RunAndSeeLibraries(c.args);
        // In the filter and render commands the fourth argument is the output path, which tells
        // the cases apart; shorter commands use their last argument.
        const std::string what = c.args.size() > 3 ? c.args[3] : c.args.back();
        EXPECT_EQ(loaded.formats, c.loads) << what;
        EXPECT_EQ(loaded.imageLibrary, c.loads) << what;
        // The error text is cut because the linker's lines make it very long. The TIFF output is
        // checked after the loop by its existence instead.
        if (!c.loads) {
            EXPECT_EQ(loaded.status, 0) << loaded.err.substr(0, 2000);
        }
    }
    EXPECT_TRUE(glmtest::Exists(dir.Path("out.tif")));
    EXPECT_TRUE(glmtest::Exists(dir.Path("r.0001.exr")));
}

TEST(StartUp, AMissingFormatsLibraryIsNamedOnlyWhenNeeded) {
    // The program alone in a folder, beside what it needs but the library of formats.
    TempDir dir;
    namespace fs = std::filesystem;
    const fs::path bin = glmtest::BinDir();
    // Copied, not linked: on Linux a running program's path resolves to the target of a link, so a
    // linked program could look for its libraries in the real folder, where the library of formats
    // is.
    fs::copy_file(bin / "glimmerlens", dir.Path("glimmerlens"));
    for (const char* beside : {"Glimmerlens.flt", "libglm_host.so", "libglm_platform.so"})
        fs::create_symlink(bin / beside, dir.Path(beside));
    glmtest::WriteLayoutA(dir.Path("a.exr"), 32, 16);
    auto run = [&](const std::string& out) {
        return RunProgram({"filter", dir.Path("a.exr"), "-o", dir.Path(out), "--focus-id", "1"}, {}, SIGINT,
                          dir.Path("glimmerlens"));
    };
    // The OpenEXR run must succeed first: it shows that the folder holds all else the program
    // needs, so the TIFF failure below can only come from the absent library.
    const glmtest::RunResult exr = run("out.exr");
    EXPECT_EQ(exr.status, 0) << exr.err;
    const glmtest::RunResult tif = run("out.tif");
    EXPECT_EQ(tif.status, 1) << tif.err;
    EXPECT_TRUE(Contains(tif.err, dir.Path(GLM_FORMATS_NAME) + ": the library of image formats cannot be loaded"))
        << tif.err;
    EXPECT_TRUE(Contains(tif.err, "writing " + dir.Path("out.tif") + " needs it")) << tif.err;
}


TEST(FormatsLibrary, HeadersCrossItValueForValue) {
    // Attributes of every kind the image library keeps, read into the program's header and
    // written back from it: the file written is described as the source is.
    TempDir dir;
    OIIO::ImageSpec spec(6, 4, 5, OIIO::TypeHalf);
    spec.channelnames = {"R", "G", "B", "A", "Z"};
    // Mixed formats, so the list of one format a channel has to cross as well as the single
    // overall format.
    spec.channelformats = {OIIO::TypeHalf, OIIO::TypeHalf, OIIO::TypeHalf, OIIO::TypeHalf, OIIO::TypeFloat};
    spec.tile_width = spec.tile_height = 4;
    spec.x = 2;
    spec.full_width = 10;
    spec.full_height = 8;
    spec.attribute("compression", "piz");
    spec.attribute("DateTime", "2001:02:03 04:05:06");
    spec.attribute("Copyright", "someone");
    spec.attribute("intValue", 7);
    spec.attribute("floatValue", 2.5f);
    // The temporary vector lives until the end of this statement, which is enough because the spec
    // keeps its own copy of the value.
    spec.attribute("doubleValue", OIIO::TypeDesc::DOUBLE, std::vector<double>{0.125}.data());
    const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    spec.attribute("worldToCamera", OIIO::TypeMatrix44, m);
    const float v[3] = {1.5f, -2, 3};
    spec.attribute("aVector", OIIO::TypeVector, v);
    const int r[2] = {24000, 1001};
    spec.attribute("FramesPerSecond", OIIO::TypeRational, r);
    const OIIO::ustring names[2] = {OIIO::ustring("left"), OIIO::ustring("right")};
    // The data of a string attribute is pointers to text, not the text itself, so copying its raw
    // bytes across would not carry the names.
    spec.attribute("multiView", OIIO::TypeDesc(OIIO::TypeDesc::STRING, 2), names);
    const std::string source = dir.Path("source.exr");
    {
        auto out = OIIO::ImageOutput::create(source);
        ASSERT_TRUE(out->open(source, spec)) << out->geterror();
        std::vector<float> values(6 * 4 * 5, 0.5f);
        ASSERT_TRUE(out->write_image(OIIO::TypeFloat, values.data()) && out->close());
    }
    const FrameHeader header = LibraryHeader(source);
    std::vector<float> values(6 * 4 * 5, 0.5f);
    {
        // The sink writes to the temporary path, and copy.exr appears under its own name only with
        // Commit, so the commit has to come before the file is described below. An empty string
        // from Write means no error.
        PendingOutput pending(dir.Path("copy.exr"));
        PendingSink sink(pending);
        EXPECT_EQ(Formats("the test")
                      .Write(dir.Path("copy.exr"), pending.TempPath(), sink, header, ValueType::Float, values.data(), 0),
                  "");
        pending.Commit();
    }
    // Reads with the image library directly, not through the program's header type, so that a
    // value lost in that type cannot be missing from both descriptions.
    auto described = [](const std::string& path) {
        auto in = OIIO::ImageInput::open(path);
        return in ? in->spec().serialize(OIIO::ImageSpec::SerialText, OIIO::ImageSpec::SerialDetailedHuman)
                  : std::string("unreadable");
    };
    EXPECT_EQ(described(dir.Path("copy.exr")), described(source));
    // Guards the comparison above: two unreadable files would also compare equal, and so would two
    // that had both lost the string array.
    EXPECT_TRUE(Contains(described(source), "multiView")) << described(source);
}

}  // namespace
}  // namespace glmapp
