// Frame files in and out: channel layouts, conversions, the header's transform, bad input, and
// writing back in kind through a temporary file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>
#include <Imath/half.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include "app/common/errors.h"
#include "app/frames/frame_reader.h"
#include "app/frames/frame_writer.h"

#include "app/frames/exr_pixels.h"
#include "app/frames/output_file.h"
#include "app/scene/renderer.h"
#include "app/scene/scene.h"
#include "app_test_util.h"

namespace glmapp {
namespace {

using glmtest::Contains;
using glmtest::TempDir;

// Reads in binary mode so that comparisons are byte for byte. A file that cannot be opened gives
// an empty string, which TempFileHoldsAChunk relies on when a temporary file vanishes between the
// folder listing and the read.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The frame's kept channels as the writer takes them, pixel after pixel.
std::vector<float> CarriedValues(const Frame& frame) {
    // CarriedLine hands out one line of one kept channel, so the values are interleaved here:
    // channel k of pixel (x, y) lands at (y * width + x) * count + k. With two kept channels and a
    // width of 32, the second channel of pixel (3, 1) is at (32 + 3) * 2 + 1 = 71. Going through
    // CarriedLine instead of the buffer also covers lines that are not stored but formed again
    // from the planes.
    const size_t count = frame.carriedIndex.size(), width = static_cast<size_t>(frame.width);
    std::vector<float> values(count * width * frame.height), line(width);
    for (int y = 0; y < frame.height; ++y)
        for (size_t k = 0; k < count; ++k) {
            frame.CarriedLine(static_cast<int>(k), y, line.data());
            for (size_t x = 0; x < width; ++x) values[(y * width + x) * count + k] = line[x];
        }
    return values;
}

TEST(FrameRead, LayoutAGivesCameraZAndIds) {
    TempDir dir;
    glmtest::WriteLayoutA(dir.Path("a.exr"), 32, 16);
    const Frame frame = ReadFrame(dir.Path("a.exr"), ReadOptions());
    ASSERT_EQ(frame.width, 32);
    ASSERT_EQ(frame.height, 16);
    // The planes run line by line from the top left, so index 31 is the right end of the first
    // line and 16 * 32 - 1 the last pixel of the last line.
    EXPECT_EQ(frame.zPlane[0], -2.0f);
    EXPECT_EQ(frame.zPlane[31], -20.0f);
    EXPECT_EQ(frame.idPlane[0], 1);
    EXPECT_EQ(frame.idPlane[16 * 32 - 1], 2);
    // Colour: x / 32 in red, y / 16 in green.
    const BMM_Color_64 p = frame.Row(8)[16];
    // Column 16 of 32 and row 8 of 16 both give 0.5, and 0.5 * 65535 = 32767.5 is rounded up to
    // 32768. A conversion that truncated would give 32767.
    EXPECT_EQ(p.r, 32768);
    EXPECT_EQ(p.g, 32768);
    EXPECT_EQ(p.b, UnitTo16(0.2f));
    EXPECT_EQ(p.a, 65535);
    EXPECT_TRUE(frame.linear);
    EXPECT_FALSE(frame.headerWorldToCamera);
    // The entries are channel numbers in the file: behind R, G, B and A, depth is number 4 and the
    // object ID number 5.
    EXPECT_EQ(frame.carriedIndex, (std::vector<int>{4, 5}));  // kept for an EXR
}

TEST(FrameRead, RealMultiLayerFrameGivesCameraZAndBackground) {
    const Frame frame = ReadFrame(glmtest::RealCrop(), ReadOptions());
    OIIO::ImageSpec spec;
    const std::vector<float> values = glmtest::ReadImage(glmtest::RealCrop(), &spec);
    // The index arithmetic below steps 6 values per pixel, with depth at offset 4 and the ID at
    // offset 5, so another channel count must end the test here.
    ASSERT_EQ(spec.nchannels, 6);
    const size_t pixels = static_cast<size_t>(spec.width) * spec.height;
    size_t background = 0, objects = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const float depth = values[i * 6 + 4];
        const float id = values[i * 6 + 5];
        // The crop stores positive distances with 1e10 or more for the sky, while the frame holds
        // camera z, negative in front of the camera. A distance of 5 is therefore expected as -5,
        // and the sky as BMM_BACKGROUND_Z with ID 0.
        if (depth >= 1e10f) {
            ++background;
            ASSERT_EQ(frame.zPlane[i], BMM_BACKGROUND_Z) << i;
            ASSERT_EQ(frame.idPlane[i], 0) << i;
        } else {
            ++objects;
            ASSERT_EQ(frame.zPlane[i], -depth) << i;
            ASSERT_EQ(frame.idPlane[i], static_cast<WORD>(id)) << i;
        }
    }
    EXPECT_GT(background, 0u);  // the crop holds sky and objects
    EXPECT_GT(objects, 0u);
}

TEST(FrameRead, HeaderWorldToCameraBecomesTheRenderInfoTransform) {
    // The camera of the bundled still, as its sidecar gives it for column vectors
    // (p_cam = M p); OpenEXR's attribute is the same transform for row vectors, so transposed.
    const double columnVector[4][4] = {{1.0, 0.0, 0.0, 0.0},
                                       {0.0, 0.05233597382903099, 0.9986295104026794, -0.6418957114219666},
                                       {0.0, -0.9986295104026794, 0.05233597382903099, -3.037757158279419},
                                       {0.0, 0.0, 0.0, 1.0}};
    float rowVector[16];
    // Swapping the indices moves the translation from the last column to the last row:
    // rowVector[13] becomes -0.6419 and rowVector[14] becomes -3.0378, where a row vector times a
    // matrix picks them up.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) rowVector[4 * i + j] = static_cast<float>(columnVector[j][i]);
    TempDir dir;
    const std::string path = dir.Path("cam.exr");
    {
        OIIO::ImageSpec spec(2, 2, 6, OIIO::TypeFloat);
        spec.channelnames = {"R", "G", "B", "A", "Z", "objectId"};
        spec.attribute("worldToCamera", OIIO::TypeMatrix44, rowVector);
        std::vector<float> pixels(2 * 2 * 6, -1.0f);
        // The fill of -1 is a valid camera z, but an object ID of -1 is refused by the reader, so
        // each sixth value is set to 0.
        for (size_t i = 5; i < pixels.size(); i += 6) pixels[i] = 0.0f;
        auto out = OIIO::ImageOutput::create(path);
        ASSERT_TRUE(out->open(path, spec));
        ASSERT_TRUE(out->write_image(OIIO::TypeFloat, pixels.data()));
        out->close();
    }
    const Frame frame = ReadFrame(path, ReadOptions());
    EXPECT_TRUE(frame.headerWorldToCamera);
    const RenderInfo* info = frame.info;
    ASSERT_NE(info, nullptr);
    // The Torus of that still stands 6.00 in front of the camera, slightly right.
    const Point3 torus = Point3{1.1f, 3.0f, 0.65f} * info->worldToCam;
    // By the matrix, z = 3.0 * -0.99863 + 0.65 * 0.05234 - 3.03776 = -5.9996 and y = 3.0 * 0.05234
    // + 0.65 * 0.99863 - 0.64190 = 0.1642. A transform left untransposed would miss both.
    EXPECT_NEAR(torus.z, -6.00, 0.01);
    EXPECT_NEAR(torus.x, 1.1, 1e-5);
    EXPECT_NEAR(torus.y, 0.164, 0.001);
}

// OpenEXR files are decoded chunk by chunk by the program itself: every compression, both
// float types, an offset data window and chunks stored uncompressed (noise does not compress)
// must give the values the general reader gives.
TEST(FrameRead, EveryExrCompressionReadsAsTheGeneralReaderReadsIt) {
    // One file to write and read back: the compression by the library's name for it, the type
    // stored in the file, and whether the values are noise, which makes chunks fall back to
    // uncompressed storage, or a smooth ramp.
    struct Case {
        const char* compression;
        OIIO::TypeDesc format;
        bool noise;
    };
    const Case cases[] = {{"none", OIIO::TypeFloat, false}, {"rle", OIIO::TypeHalf, false},
                          {"zips", OIIO::TypeFloat, true},  {"zip", OIIO::TypeHalf, false},
                          {"zip", OIIO::TypeFloat, true},   {"piz", OIIO::TypeFloat, false},
                          {"pxr24", OIIO::TypeFloat, false}, {"b44", OIIO::TypeHalf, false},
                          {"dwaa", OIIO::TypeHalf, false}};
    TempDir dir;
    // A ZIP chunk holds 16 lines, so 45 lines make chunks of 16, 16 and 13.
    const int width = 37, height = 45;  // three ZIP chunks, the last one short
    for (const Case& c : cases) {
        const std::string label = std::string(c.compression) + (c.format == OIIO::TypeHalf ? " half" : " float");
        const std::string path = dir.Path("c.exr");
        OIIO::ImageSpec spec(width, height, 6, c.format);
        spec.channelnames = {"R", "G", "B", "A", "Z", "objectId"};
        // The data window starts at (5, -3) instead of the origin. The frame still counts its
        // pixels from 0, so a decoder that took line numbers from the file as indexes would fail
        // the comparisons below.
        spec.x = 5;
        spec.y = -3;
        spec.attribute("compression", c.compression);
        std::vector<float> pixels(static_cast<size_t>(width) * height * 6);
        uint32_t seed = 12345;
        for (size_t i = 0; i < pixels.size(); ++i) {
            // A linear congruential generator in unsigned 32-bit arithmetic, where overflow wraps
            // by definition. The fixed seed gives the same noise on every run, so a failure can be
            // repeated.
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits divided by 2^24 give a value from 0 up to but not including 1, and
            // 24 bits are just what a float holds without rounding.
            const float noise = static_cast<float>(seed >> 8) / 16777216.0f;
            const size_t x = i / 6 % width, y = i / 6 / width;
            const float smooth = static_cast<float>(x + y) / (width + height);
            // Depth stays negative, between -11 and -1, so it reads as camera z in front of the
            // camera. IDs are whole numbers from 0 to 4, which half floats hold exactly: pixel
            // (17, 4) gets (17 / 8 + 4) % 5 = 1.
            switch (i % 6) {
                case 4: pixels[i] = -1.0f - 10.0f * (c.noise ? noise : smooth); break;
                case 5: pixels[i] = static_cast<float>((x / 8 + y) % 5); break;
                default: pixels[i] = c.noise ? noise : smooth;
            }
        }
        auto out = OIIO::ImageOutput::create(path);
        ASSERT_TRUE(out->open(path, spec)) << out->geterror();
        ASSERT_TRUE(out->write_image(OIIO::TypeFloat, pixels.data())) << out->geterror();
        ASSERT_TRUE(out->close());

        // The reference is what the general reader makes of the file, not the array that was
        // written. B44, DWAA and PXR24 lose precision, and half floats round, so pixels serves
        // only for the size check.
        const std::vector<float> expected = glmtest::ReadImage(path);
        ASSERT_EQ(expected.size(), pixels.size()) << label;
        const Frame frame = ReadFrame(path, ReadOptions());
        ASSERT_EQ(frame.width, width) << label;
        ASSERT_EQ(frame.height, height) << label;
        ASSERT_EQ(frame.carriedIndex, (std::vector<int>{4, 5})) << label;
        const std::vector<float> carried = CarriedValues(frame);
        // Colour is compared after the same conversion to 16 bits that the frame's pixels have
        // gone through, while depth and ID are compared as the planes hold them.
        for (size_t p = 0; p < expected.size() / 6; ++p) {
            const float* e = &expected[p * 6];
            const BMM_Color_64& pixel = frame.pixels[p];
            ASSERT_EQ(pixel.r, UnitTo16(e[0])) << label << " pixel " << p;
            ASSERT_EQ(pixel.g, UnitTo16(e[1])) << label << " pixel " << p;
            ASSERT_EQ(pixel.b, UnitTo16(e[2])) << label << " pixel " << p;
            ASSERT_EQ(pixel.a, UnitTo16(e[3])) << label << " pixel " << p;
            ASSERT_EQ(frame.zPlane[p], e[4]) << label << " pixel " << p;
            ASSERT_EQ(frame.idPlane[p], static_cast<WORD>(e[5])) << label << " pixel " << p;
            // The kept channels are compared as bits, because == would take -0.0 for 0.0. The two
            // floats from e + 4 are depth and ID, in the order of carriedIndex.
            ASSERT_EQ(std::memcmp(&carried[p * 2], e + 4, 2 * sizeof(float)), 0) << label << " pixel " << p;
        }
    }
}

TEST(FrameRead, DistanceConventionAndBackgroundDepthOptions) {
    TempDir dir;
    const std::string path = dir.Path("d.exr");
    // One line of three pixels at distances 2, 600 and 1e10, all with ID 1. The channel names are
    // not the usual ones, so the options have to name them.
    glmtest::WriteImage(path, 3, 1, {"R", "G", "B", "dist", "id"}, [](int x, int, int c) {
        const float d[] = {2.0f, 600.0f, 1e10f};
        return c == 3 ? d[x] : c == 4 ? 1.0f : 0.5f;
    });
    ReadOptions options;
    options.channels.depthChannel = "dist";
    options.channels.idChannel = "id";
    options.channels.depthConvention = DepthConvention::Distance;
    // With the limit at 500 the pixel at 600 counts as background as well as the one at 1e10, and
    // only the pixel at 2 keeps a depth, as -2.
    options.channels.backgroundDepth = 500;
    const Frame frame = ReadFrame(path, options);
    EXPECT_EQ(frame.zPlane[0], -2.0f);
    EXPECT_EQ(frame.zPlane[1], BMM_BACKGROUND_Z);
    EXPECT_EQ(frame.zPlane[2], BMM_BACKGROUND_Z);
    EXPECT_EQ(frame.colourCount, 3);
    // The file has no alpha channel, and the reader then fills in full opacity.
    EXPECT_EQ(frame.Row(0)[0].a, 65535);
}

TEST(FrameRead, BadFramesEndInAMessageNamingTheFile) {
    TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Writes a 4 x 3 frame whose pixels are all good (z = -3, ID 1) but for (2, 1), which gets the
    // given values. The reader therefore has to check each pixel, not just the first, and the
    // message can be held to an exact position.
    auto frameWith = [&](const std::string& name, float z, float id) {
        glmtest::WriteImage(dir.Path(name), 4, 3, {"R", "G", "B", "A", "Z", "objectId"}, [=](int x, int y, int c) {
            const bool odd = x == 2 && y == 1;
            return c == 4 ? (odd ? z : -3.0f) : c == 5 ? (odd ? id : 1.0f) : 0.5f;
        });
        return dir.Path(name);
    };
    glmtest::WriteImage(dir.Path("noz.exr"), 2, 2, {"R", "G", "B", "objectId"}, [](int, int, int) { return 0.0f; });
    glmtest::WriteImage(dir.Path("noid.exr"), 2, 2, {"R", "G", "B", "Z"}, [](int, int, int) { return 0.0f; });
    // A well-formed header for an image of 0 x 0 pixels: the file opens as an image, so the
    // refusal has to come from a check of the size.
    std::ofstream(dir.Path("zero.ppm")) << "P6\n0 0\n255\n";
    std::ofstream(dir.Path("text.exr")) << "not an image at all";
    {
        // A real frame cut short.
        std::ifstream in(glmtest::RealCrop(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Half of the file keeps its beginning, so it still looks like OpenEXR and has to be
        // refused for its missing data, not as an unknown format.
        std::ofstream(dir.Path("cut.exr"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    struct Case {
        std::string path;
        const char* says;
    };
    // Each case pairs a path with words its message must hold. The ID plane holds 16-bit whole
    // numbers, up to 65535, so 70000, 2.5 and -1 cannot be kept as they are and the message has to
    // quote them. The last path is the temporary folder itself.
    const Case cases[] = {
        {frameWith("nan.exr", nan, 1), "not a number at pixel (2, 1)"},
        {frameWith("inf.exr", inf, 1), "infinite"},  // behind the camera; -inf is far away
        {frameWith("bigid.exr", -3, 70000), "70000"},
        {frameWith("fracid.exr", -3, 2.5f), "2.5"},
        {frameWith("negid.exr", -3, -1), "-1"},
        {dir.Path("noz.exr"), "no depth channel"},
        {dir.Path("noid.exr"), "no object ID channel"},
        {dir.Path("zero.ppm"), "no pixels"},
        {dir.Path("text.exr"), "cannot be read"},
        {dir.Path("cut.exr"), "damaged or cut short"},
        {dir.Path("missing.exr"), "no such file"},
        {dir.Path(""), "folder"},
    };
    // A frame that is read without an exception is recorded as a failure, and so the loop goes on
    // to the next case. Only Failure is caught: another type of exception would leave the loop and
    // fail the whole test.
    for (const Case& c : cases) {
        try {
            ReadFrame(c.path, ReadOptions());
            ADD_FAILURE() << c.path << " was read";
        } catch (const Failure& e) {
            EXPECT_TRUE(Contains(e.what(), c.path)) << e.what();
            EXPECT_TRUE(Contains(e.what(), c.says)) << c.path << ": " << e.what();
        }
    }
}

TEST(FrameRead, InfinitelyFarDepthIsBackground) {
    // Half floats: the renderer's 1e10 for the sky is infinity there.
    TempDir dir;
    // The largest finite half float is 65504, so the 1e10 written here is infinity in the file.
    glmtest::WriteImage(dir.Path("half.exr"), 2, 1, {"R", "G", "B", "A", "dist", "id"}, [](int x, int, int c) {
        return c == 4 ? (x == 0 ? 2.0f : 1e10f) : c == 5 ? 1.0f : 0.5f;
    }, OIIO::TypeHalf);
    glmtest::WriteImage(dir.Path("camz.exr"), 2, 1, {"R", "G", "B", "A", "Z", "objectId"}, [](int x, int, int c) {
        return c == 4 ? (x == 0 ? -2.0f : -std::numeric_limits<float>::infinity()) : c == 5 ? 1.0f : 0.5f;
    });
    // The first file holds distances under names of its own and needs these options; the second
    // holds camera z under the usual names and is read with the defaults. Far away is plus
    // infinity in one and minus infinity in the other, and both must give the same planes.
    ReadOptions distance;
    distance.channels.depthChannel = "dist";
    distance.channels.idChannel = "id";
    distance.channels.depthConvention = DepthConvention::Distance;
    for (const auto& [name, options] : {std::pair{"half.exr", distance}, std::pair{"camz.exr", ReadOptions()}}) {
        const Frame frame = ReadFrame(dir.Path(name), options);
        EXPECT_EQ(frame.zPlane[0], -2.0f) << name;
        EXPECT_EQ(frame.zPlane[1], BMM_BACKGROUND_Z) << name;
    }
}

TEST(FrameRead, InfiniteColourIsReportedWithoutAnExposure) {
    TempDir dir;
    // Red is infinite in the first pixel, 3 in the second and 0.5 in the third, so that one pixel
    // falls into each class: infinite, clipped and within range.
    glmtest::WriteImage(dir.Path("hot.exr"), 3, 1, {"R", "G", "B", "A", "Z", "objectId"}, [](int x, int, int c) {
        if (c == 0) return x == 0 ? std::numeric_limits<float>::infinity() : x == 1 ? 3.0f : 0.5f;
        return c == 4 ? -2.0f : c == 5 ? 1.0f : 0.5f;
    });
    const Frame frame = ReadFrame(dir.Path("hot.exr"), ReadOptions());
    ::testing::internal::CaptureStderr();
    ReportClipping(frame);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The advice follows from the largest finite value: an exposure of -1 would leave 3 / 2 = 1.5,
    // still above 1.0, while -2 gives 3 / 4 = 0.75. The infinite pixel is counted apart, since no
    // exposure could bring it into range.
    EXPECT_TRUE(Contains(said, "1 pixels have colour above 1.0 (up to 3), which 16-bit pixels clip; --exposure -2 keeps them")) << said;
    EXPECT_TRUE(Contains(said, "1 pixels have infinite colour")) << said;
    EXPECT_FALSE(Contains(said, "2147483648")) << said;
}

// An EXR of w x h pixels by its header whose pixels are those of a small file: a few kilobytes
// that claim gigabytes.
void ClaimSize(const std::string& from, const std::string& to, int w, int h) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string name : {"dataWindow", "displayWindow"}) {
        // In the header an attribute is its name, a zero byte, its type, a zero byte, a 4-byte
        // size and then the value. The length 7 is given because the text holds zero bytes, at
        // which a plain C string would end.
        const std::string key = name + std::string("\0box2i\0", 7);
        const size_t at = bytes.find(key);
        ASSERT_NE(at, std::string::npos) << name;
        // A box2i holds the smallest x and y and then the largest, both ends included, hence w - 1
        // and h - 1: a side of 65535 gives 0, 0, 65534, 65534.
        const int32_t box[4] = {0, 0, w - 1, h - 1};
        // The 4 skips the size field between type and value. The box is overwritten in place, so
        // the file keeps its length and whatever follows stays at its offset.
        std::memcpy(bytes.data() + at + key.size() + 4, box, sizeof box);
    }
    std::ofstream(to, std::ios::binary) << bytes;
}

TEST(FrameRead, AFrameLargerThanTheMemoryIsRefusedBeforeItIsTaken) {
    TempDir dir;
    // Some 95 GiB to read: far beyond this machine's 24.
    for (const int side : {65535}) {
        const std::string path = dir.Path("claims" + std::to_string(side) + ".exr");
        ClaimSize(glmtest::RealCrop(), path, side, side);  // long enough for the chunk table
        try {
            ReadFrame(path, ReadOptions());
            ADD_FAILURE() << path << " was read";
        } catch (const OutOfMemory& e) {
            EXPECT_TRUE(Contains(e.what(), path + ": the frame (" + std::to_string(side) + " x ")) << e.what();
            EXPECT_TRUE(Contains(e.what(), "GiB of memory to be read")) << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << side << ": " << e.what();
        }
    }
}

TEST(FrameRead, AnUnreadableFileSaysWhyNotWhatItIsNot) {
    TempDir dir;
    glmtest::WriteLayoutA(dir.Path("locked.exr"), 4, 4);
    ASSERT_EQ(::chmod(dir.Path("locked.exr").c_str(), 0), 0);
    // Opens, but every read fails.
    std::filesystem::create_symlink("/proc/self/mem", dir.Path("eio.exr"));
    // Gives the text of the Failure, or "read" when no exception came, so that both outcomes can
    // be compared as strings, in the child process too.
    auto message = [](const std::string& path) -> std::string {
        try {
            ReadFrame(path, ReadOptions());
            return "read";
        } catch (const Failure& e) {
            return e.what();
        }
    };
    EXPECT_EQ(message(dir.Path("eio.exr")), dir.Path("eio.exr") + ": cannot be read (Input/output error)");
    // The permission bits are not applied to root, so the file with mode 0 can be tested directly
    // only under another user.
    if (::geteuid() != 0) {
        EXPECT_EQ(message(dir.Path("locked.exr")), dir.Path("locked.exr") + ": cannot be read (Permission denied)");
        return;
    }
    // Root reads everything: a user who may not is asked instead.
    const pid_t pid = ::fork();
    // The child leaves through _exit, which runs no destructors and no exit handlers: the
    // temporary folder and the test framework's state belong to the parent. Its exit code is the
    // only result it hands back.
    if (pid == 0) {
        // The group is changed first, because once the user is no longer root, setgid would be
        // refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const std::string expected = dir.Path("locked.exr") + ": cannot be read (Permission denied)";
        ::_exit(message(dir.Path("locked.exr")) == expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Exit status is defined only for a child that ended by itself; one killed by a signal must
    // fail here before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not become another user; 1: another message";
}

TEST(FrameRead, AMultiPartFileIsRefusedNamingItsParts) {
    TempDir dir;
    const std::string path = dir.Path("parts.exr");
    OIIO::ImageSpec specs[2] = {OIIO::ImageSpec(2, 2, 6, OIIO::TypeFloat), OIIO::ImageSpec(2, 2, 3, OIIO::TypeFloat)};
    specs[0].channelnames = {"R", "G", "B", "A", "Z", "objectId"};
    specs[0].attribute("name", "beauty");
    specs[1].attribute("name", "specular");
    // Large enough for either part: the second has 3 channels and uses only the first 12 of the 24
    // values. The object IDs are -1 too, which would be refused by itself, so the exact message
    // below also shows that the parts are checked before the pixels.
    const std::vector<float> pixels(2 * 2 * 6, -1.0f);
    auto out = OIIO::ImageOutput::create(path);
    // The library needs the specs of all the parts at the first open. The second open, with
    // AppendSubimage, only moves on to the next part.
    ASSERT_TRUE(out->open(path, 2, specs));
    ASSERT_TRUE(out->write_image(OIIO::TypeFloat, pixels.data()));
    ASSERT_TRUE(out->open(path, specs[1], OIIO::ImageOutput::AppendSubimage));
    ASSERT_TRUE(out->write_image(OIIO::TypeFloat, pixels.data()));
    ASSERT_TRUE(out->close());
    try {
        ReadFrame(path, ReadOptions());
        ADD_FAILURE() << "read";
    } catch (const Failure& e) {
        EXPECT_EQ(std::string(e.what()), path + ": the file holds 2 parts ('beauty', 'specular'); a frame is one "
                                                "part: write each part to a file of its own");
    }
}

TEST(FrameWrite, AMipMappedSourceGivesOneLevelAndNoneOfItsDerivedAttributes) {
    TempDir dir;
    glmtest::WriteLayoutA(dir.Path("flat.exr"), 32, 16);
    const std::string source = dir.Path("mip.exr");
    OIIO::ImageBuf flat(dir.Path("flat.exr"));
    // make_texture writes a tiled file with a chain of ever smaller levels and adds attributes
    // that describe it as a texture.
    ASSERT_TRUE(OIIO::ImageBufAlgo::make_texture(OIIO::ImageBufAlgo::MakeTxTexture, flat, source, OIIO::ImageSpec()))
        << OIIO::geterror();
    Frame frame = ReadFrame(source, ReadOptions());
    // Makes sure the attribute did reach the frame's header. Without this, its absence from the
    // output would prove nothing.
    ASSERT_EQ(frame.header.GetString("textureformat"), "Plain Texture");  // as made
    // Put in by hand so that there is a hash for the writer to drop. A hash of the source's pixels
    // would be wrong for an output whose colour may have changed.
    frame.header.SetString("oiio:SHA-1", "0123456789abcdef0123456789abcdef01234567");
    WriteFrame(frame, dir.Path("out.exr"));

    auto in = OIIO::ImageInput::open(dir.Path("out.exr"));
    ASSERT_TRUE(in);
    OIIO::ImageSpec level;
    // Level 1 is the second one, as levels count from 0, and seeking to it has to fail in a file
    // with a single level.
    EXPECT_FALSE(in->seek_subimage(0, 1, level)) << "a second MIP level is promised";
    const OIIO::ImageSpec& spec = in->spec();
    for (const char* derived : {"textureformat", "wrapmodes", "oiio:SHA-1", "oiio:AverageColor"})
        EXPECT_EQ(spec.find_attribute(derived), nullptr) << derived;
    std::vector<float> values(32 * 16 * 6);
    EXPECT_TRUE(in->read_image(0, 0, 0, 6, OIIO::TypeFloat, values.data())) << in->geterror();
    // Value 4 is the depth of the first pixel, so the kept channels come through a tiled,
    // many-level source unchanged.
    EXPECT_EQ(values[4], -2.0f);
}

TEST(FrameWrite, ExrCarriesEveryChannelWithTheColourReplaced) {
    TempDir dir;
    ReadOptions options;
    // An exposure of -5 divides by 32, and 26 / 32 = 0.81 fits below 1.0, where -4 would leave 26
    // / 16 = 1.63. With nothing clipped, the colour in the output can be compared with the source
    // within rounding.
    options.channels.exposureEv = -5;  // the crop's lamps reach 26
    Frame frame = ReadFrame(glmtest::RealCrop(), options);
    EXPECT_EQ(frame.clip.clippedPixels, 0u);
    frame.Row(0)[0] = {65535, 0, 32768, 65535};  // as if the filter wrote it
    WriteFrame(frame, dir.Path("out.exr"), true);
    EXPECT_EQ(frame.bitmap, nullptr);  // released once its colour was taken
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"out.exr"});  // no temporary file left

    OIIO::ImageSpec in, out;
    const std::vector<float> before = glmtest::ReadImage(glmtest::RealCrop(), &in);
    const std::vector<float> after = glmtest::ReadImage(dir.Path("out.exr"), &out);
    ASSERT_EQ(out.channelnames, in.channelnames);
    EXPECT_EQ(out.get_string_attribute("compression"), "zip");
    EXPECT_EQ(out.get_string_attribute("Camera"), "Camera");  // the header travels too
    ASSERT_EQ(after.size(), before.size());
    // The writer undoes the exposure, so a full 65535 comes back as 1.0 * 32 = 32 and 32768 as
    // about 16. Alpha is not exposed and stays at 1.0.
    EXPECT_FLOAT_EQ(after[0], 32.0f);
    EXPECT_EQ(after[1], 0.0f);
    EXPECT_FLOAT_EQ(after[2], 32768.0f / 65535.0f * 32.0f);
    EXPECT_EQ(after[3], 1.0f);
    // One step of the 16-bit colour once the exposure is undone, about 0.00049. Rounding to the
    // nearest step is off by at most half of it, and the factor 0.51 leaves a little room for
    // float arithmetic. Alpha has no factor of 32, so its bound is half a plain step.
    const float step = 32.0f / 65535.0f;
    // The first pixel's six values are skipped because its colour was replaced above.
    for (size_t i = 6; i < before.size(); ++i) {
        const size_t c = i % 6;
        if (c >= 4)
            ASSERT_EQ(after[i], before[i]) << i;  // depth and index exactly as they were
        else
            ASSERT_NEAR(after[i], before[i], c == 3 ? 0.5f / 65535.0f : step * 0.51f) << i;
    }
}

// The kept depth and IDs of a row are stored only where the planes do not give them back bit for
// bit; a third kept channel always is. Either way the output is byte for byte the one that storing
// every row gives, for both depth conventions and both readers (scanlines decoded here, tiles
// through the general reader).
TEST(FrameWrite, KeptDepthAndIdsAreStoredOnlyWhereThePlanesDoNotGiveThemBack) {
    const float inf = std::numeric_limits<float>::infinity();
    // One line of the test image: the pattern its pixels repeat, and whether the depth and the IDs
    // are expected to be formed again from the planes instead of being stored.
    struct Row {
        const char* name;
        std::vector<float> depth;  // distances; the pixels past the list repeat the pattern
        std::vector<float> ids;
        bool depthFormed, idFormed;
    };
    // The planes hold one background depth and 16-bit IDs. Background pixels that share one value
    // can be given back, whatever that value is, but 1e10 beside 3e10 cannot, since both become
    // BMM_BACKGROUND_Z. An ID of -0.0 becomes 0 and would return as 0.0, with other bits, while
    // the depth plane holds floats and keeps the sign of a zero.
    const Row rows[] = {
        {"objects only", {1.5f, 2.25f, 7.0f, 80.0f}, {1, 2, 3, 4}, true, true},
        {"background at 1e10", {1e10f, 3.0f, 1e10f}, {0, 5, 0}, true, true},
        {"background at another value", {2e10f, 4.0f}, {0, 6}, true, true},
        {"background infinitely far", {inf, 4.0f, 4.5f}, {0, 6, 6}, true, true},
        {"background values that disagree", {1e10f, 3.0f, 3e10f}, {0, 5, 0}, false, true},
        {"infinitely far beside 1e10", {1e10f, inf}, {0, 0}, false, true},
        {"an ID of -0.0", {1e10f, 3.0f}, {-0.0f, 5}, true, false},
        {"depths of -0.0 and 0.0", {-0.0f, 0.0f, 2.0f}, {1, 1, 1}, true, true},
        {"background throughout", {1e10f}, {0}, true, true},
        {"neither given back", {1e10f, 2e10f}, {0, -0.0f}, false, false},
    };
    // Each of the ten entries is one image line. Neither 13 nor 10 is a multiple of the tile size
    // 4 used below, so the tiled files also have incomplete tiles at the right and bottom edges.
    const int width = 13, height = static_cast<int>(std::size(rows));
    // Z, a channel of mist between, then the IDs: they are kept values 0, 1 and 2.
    const std::vector<std::string> channels = {"R", "G", "B", "A", "Z", "mist", "objectId"};
    TempDir dir;
    for (const DepthConvention convention : {DepthConvention::Distance, DepthConvention::CameraZ}) {
        for (const bool tiled : {false, true}) {
            const std::string label = std::string(DepthConventionName(convention)) + (tiled ? " tiled" : " scanlines");
            const std::string source = dir.Path("in.exr");
            {
                OIIO::ImageSpec spec(width, height, static_cast<int>(channels.size()), OIIO::TypeFloat);
                spec.channelnames = channels;
                if (tiled) spec.tile_width = spec.tile_height = 4;
                std::vector<float> pixels;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        const Row& r = rows[y];
                        // The pattern repeats along the line: with three values, column 12 gets
                        // value 12 % 3 = 0 again.
                        const float depth = r.depth[static_cast<size_t>(x) % r.depth.size()];
                        const float colour = 0.05f * static_cast<float>((x + y) % 17);
                        pixels.insert(pixels.end(), {colour, colour, 0.5f, 1.0f,
                                                     convention == DepthConvention::Distance ? depth : -depth,
                                                     0.1f * static_cast<float>(x) - static_cast<float>(y),
                                                     r.ids[static_cast<size_t>(x) % r.ids.size()]});
                    }
                auto out = OIIO::ImageOutput::create(source);
                ASSERT_TRUE(out->open(source, spec)) << out->geterror();
                ASSERT_TRUE(out->write_image(OIIO::TypeFloat, pixels.data())) << out->geterror();
                ASSERT_TRUE(out->close());
            }
            const std::vector<float> file = glmtest::ReadImage(source);
            ReadOptions options;
            options.channels.depthConvention = convention;
            options.channels.backgroundDepth = 1e10;
            Frame frame = ReadFrame(source, options);
            ASSERT_EQ(frame.carriedIndex, (std::vector<int>{4, 5, 6})) << label;
            // One entry for each kept channel and line, all the lines of channel 0 first: the
            // entry for channel k and line y is at k * height + y.
            ASSERT_EQ(frame.carriedAt.size(), static_cast<size_t>(3 * height)) << label;
            // Lines of kept channel k, stored (at or past 0) or formed again (-1).
            auto at = [&](int k, int y) { return frame.carriedAt[static_cast<size_t>(k * height + y)]; };
            std::vector<int64_t> stored;
            for (int y = 0; y < height; ++y) {
                EXPECT_EQ(at(0, y) < 0, rows[y].depthFormed) << label << ", " << rows[y].name;
                // Channel 1 is the mist, for which the frame has no plane, so it has nothing to be
                // formed from.
                EXPECT_GE(at(1, y), 0) << label << ", " << rows[y].name;
                EXPECT_EQ(at(2, y) < 0, rows[y].idFormed) << label << ", " << rows[y].name;
                for (int k = 0; k < 3; ++k)
                    if (at(k, y) >= 0) stored.push_back(at(k, y));
            }
            // The stored lines fill the start of the buffer, each once.
            std::sort(stored.begin(), stored.end());
            // Once sorted, the positions must read 0, 1, 2 and so on, which rules out both gaps
            // and two lines sharing a place. Here 3 depth lines, 10 mist lines and 2 ID lines are
            // stored, which makes 15 of the 30.
            for (size_t n = 0; n < stored.size(); ++n) ASSERT_EQ(stored[n], static_cast<int64_t>(n)) << label;
            const std::vector<float> carried = CarriedValues(frame);
            // The file has 7 values per pixel with the kept ones from offset 4, the frame's kept
            // values are 3 per pixel. Comparing bits lets a lost -0.0 show.
            for (size_t p = 0; p < carried.size() / 3; ++p)
                ASSERT_EQ(std::memcmp(&carried[p * 3], &file[p * 7 + 4], 3 * sizeof(float)), 0)
                    << label << ", " << rows[p / width].name << ", pixel " << p % width;

            WriteFrame(frame, dir.Path("formed.exr"));
            // Now the frame is changed by hand so that each line counts as stored, with its values
            // taken from the file. Line y = 3 of channel 2 goes to place 2 * 10 + 3 = 23, which
            // starts at value 23 * 13 = 299. This relies on the carried buffer having room for all
            // 30 lines, also when fewer are in use.
            for (int y = 0; y < height; ++y)
                for (int k = 0; k < 3; ++k) {
                    const size_t line = static_cast<size_t>(k * height + y);
                    frame.carriedAt[line] = static_cast<int64_t>(line);
                    for (int x = 0; x < width; ++x)
                        frame.carried[line * width + x] = file[(static_cast<size_t>(y) * width + x) * 7 + 4 + k];
                }
            WriteFrame(frame, dir.Path("stored.exr"));
            // Comparing whole files also covers headers and compressed chunks, so forming a line
            // again may not leave a trace in the output.
            EXPECT_EQ(FileBytes(dir.Path("formed.exr")), FileBytes(dir.Path("stored.exr"))) << label;
        }
    }
}

// The header of an OpenEXR file: its bytes up to the end of its attributes.
std::string ExrHeaderBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Skips the 4-byte magic number and the 4-byte version field.
    size_t at = 8;
    // A zero byte where a name should begin is an empty name, which ends the list of attributes.
    while (at < data.size() && data[at] != 0) {
        at = data.find('\0', at) + 1;  // name
        at = data.find('\0', at) + 1;  // type
        int32_t size = 0;
        // The size may stand at an address that is not a multiple of 4, so it is copied instead of
        // read through a pointer. An attribute "compression" of type "compression" with a 1-byte
        // value takes 12 + 12 + 4 + 1 = 29 bytes.
        std::memcpy(&size, data.data() + at, 4);
        at += 4 + static_cast<size_t>(size);
    }
    // The one extra byte takes in the closing zero, and the minimum keeps a header that runs to
    // the end of the data within its length.
    return data.substr(0, std::min(at + 1, data.size()));
}

// The program writes OpenEXR itself, chunks encoded on every thread: the header must come out
// byte for byte as the general library writes it (attributes sorted, no part type, long names
// flagged only when there are any, no time of writing), and the values must read back as the
// frame holds them, also where a chunk is stored uncompressed.
TEST(FrameWrite, ExrOutputIsWhatTheGeneralLibraryWritesForEveryCompression) {
    struct Case {
        const char* compression;
        OIIO::TypeDesc format;
        bool noise, longName;
    };
    const Case cases[] = {{"none", OIIO::TypeFloat, false, false}, {"zips", OIIO::TypeHalf, true, true},
                          {"zip", OIIO::TypeFloat, true, false},   {"zip", OIIO::TypeHalf, false, true}};
    TempDir dir;
    // Forty lines make ZIP chunks of 16, 16 and 8, so the last chunk is short here too.
    const int width = 29, height = 40;
    for (const Case& c : cases) {
        const std::string label = std::string(c.compression) + (c.format == OIIO::TypeHalf ? " half" : " float");
        const std::string source = dir.Path("in.exr"), target = dir.Path("out.exr"), general = dir.Path("general.exr");
        OIIO::ImageSpec spec(width, height, 6, c.format);
        spec.channelnames = {"R", "G", "B", "A", "Z", "objectId"};
        spec.attribute("compression", c.compression);
        spec.attribute("Camera", "Camera");
        // Names of more than 31 characters need a flag in the version field of the file, which is
        // inside the bytes that ExrHeaderBytes returns.
        if (c.longName) spec.attribute("an.attribute.whose.name.is.longer.than.31", "x");
        if (c.noise) spec.attribute("DateTime", "");  // else the source's time of writing, which is kept
        // Laid out for row vectors, so the translation (0.5, 0, -2) stands in the last row.
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, -2, 1};
        spec.attribute("worldToCamera", OIIO::TypeMatrix44, m);
        std::vector<float> pixels(static_cast<size_t>(width) * height * 6);
        uint32_t seed = 99;
        for (size_t i = 0; i < pixels.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float v = c.noise ? static_cast<float>(seed >> 8) / 16777216.0f : static_cast<float>(i % 97) / 97.0f;
            // Depth lies between -2 and -1 and IDs run from 0 to 6, so the reader accepts each
            // pixel and half floats hold the IDs exactly.
            pixels[i] = i % 6 == 4 ? -1.0f - v : i % 6 == 5 ? static_cast<float>(i / 6 % 7) : v;
        }
        {
            auto out = OIIO::ImageOutput::create(source);
            ASSERT_TRUE(out->open(source, spec)) << out->geterror();
            ASSERT_TRUE(out->write_image(OIIO::TypeFloat, pixels.data()));
            ASSERT_TRUE(out->close());
        }
        Frame frame = ReadFrame(source, ReadOptions());
        // The frame is not told to release its bitmap, because its pixels are the reference for
        // the colour check below.
        WriteFrame(frame, target);
        OIIO::ImageSpec written;
        const std::vector<float> values = glmtest::ReadImage(target, &written);
        ASSERT_EQ(values.size(), pixels.size()) << label;
        const std::vector<float> carried = CarriedValues(frame);
        for (size_t p = 0; p < values.size() / 6; ++p) {
            const float* v = &values[p * 6];
            const BMM_Color_64& colour = frame.pixels[p];
            const WORD expected[4] = {colour.r, colour.g, colour.b, colour.a};
            for (int k = 0; k < 4; ++k) {
                float e = Unit16ToFloat(expected[k]);
                // A half file rounds the colour once more, so the expected value takes the same
                // way: 32768 / 65535 = 0.5000076 is stored as 0.5.
                if (c.format == OIIO::TypeHalf) e = static_cast<float>(half(e));
                ASSERT_EQ(v[k], e) << label << " pixel " << p << " channel " << k;
            }
            ASSERT_EQ(std::memcmp(v + 4, &carried[p * 2], 2 * sizeof(float)), 0) << label << " pixel " << p;
        }

        // The same header through the general library.
        OIIO::ImageSpec read;
        glmtest::ReadImage(source, &read);
        // The suffix asks for deflate level 1 and is given only to zip and zips; "none" has no
        // level to set.
        read.attribute("compression", std::string(c.compression) + (c.compression[0] == 'z' ? ":1" : ""));
        // An empty value is not the same as no attribute: without one the library would put in the
        // time of writing, and the two headers would differ.
        if (read.get_string_attribute("DateTime").empty()) read.attribute("DateTime", "");
        // The reader adds this entry to describe the file it opened. Left in, it would be written
        // into the header as an attribute.
        read.erase_attribute("oiio:subimages");
        auto out = OIIO::ImageOutput::create(general);
        ASSERT_TRUE(out->open(general, read)) << out->geterror();
        // Only the headers are compared, so the pixels just have to make a complete file.
        ASSERT_TRUE(out->write_image(OIIO::TypeFloat, values.data()));
        ASSERT_TRUE(out->close());
        EXPECT_EQ(ExrHeaderBytes(target), ExrHeaderBytes(general)) << label;
    }
}

// Chunks that deflate cannot make smaller (random bits) are stored as they stand, beside chunks
// that it can, and read back bit for bit. (61 columns: the lines' bytes are not a whole number
// of the predictor's vectors.)
TEST(FrameWrite, ExrChunksThatDoNotCompressAreStoredAsTheyStand) {
    TempDir dir;
    const int width = 61, height = 40;
    // The value depends on nothing but the position, so the writer's callback and the check below
    // can both call it, in whatever order the lines are asked for.
    auto value = [](int y, int x, int c) {
        if (y >= 16 && y < 24) return static_cast<float>(x + c) / 61.0f;  // a chunk that compresses
        uint32_t bits = static_cast<uint32_t>(y * 7919 + x * 104729 + c * 15485863);
        // Each round folds the high bits into the low ones and multiplies by a large odd number,
        // so that neighbouring positions get unrelated bits and deflate finds nothing to repeat.
        for (int k = 0; k < 3; ++k) bits = (bits ^ (bits >> 15)) * 2654435761u;
        // Bit 30 is the top bit of a float's exponent. With it cleared the exponent field is at
        // most 127, so the size of a value stays below 2.
        bits &= ~(1u << 30);  // no infinity or NaN
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    };
    for (const char* compression : {"zip", "zips"}) {
        const std::string target = dir.Path(std::string(compression) + ".exr");
        // Here the writer is driven directly, without a frame, so the values need not be colour,
        // depth or IDs and can be random bits.
        ExrOutput output;
        output.width = width;
        output.height = height;
        output.channels = {{"u", false}, {"v", false}, {"w", false}};
        output.compression = compression;
        // The chunks go to the pending output's temporary file, and the target is made only by
        // Commit. The file has to be read after that call, not before.
        PendingOutput pending(target);
        WriteExr(output, [&](int y, int c, float* values) {
            for (int x = 0; x < width; ++x) values[x] = value(y, x, c);
        }, pending, target);
        pending.Commit();
        OIIO::ImageSpec spec;
        const std::vector<float> read = glmtest::ReadImage(target, &spec);
        ASSERT_EQ(spec.get_string_attribute("compression"), compression);
        ASSERT_EQ(read.size(), static_cast<size_t>(width) * height * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float expected = value(y, x, c);
                    // Bits are compared, as the random values include very small numbers and both
                    // signs of zero could occur.
                    ASSERT_EQ(std::memcmp(&read[(static_cast<size_t>(y) * width + x) * 3 + c], &expected, 4), 0)
                        << compression << " line " << y << " column " << x << " channel " << c;
                }
    }
}

// An output of several megabytes, flushed to the disk in steps while it is written, reads back
// whole; the old file it replaces is released.
TEST(FrameWrite, ALargeOutputReadsBackWhole) {
    TempDir dir;
    const int width = 1024, height = 768;
    uint32_t state = 7;
    glmtest::WriteImage(dir.Path("in.exr"), width, height, {"R", "G", "B", "A", "Z", "objectId"}, [&](int, int, int c) {
        // The generator's state lives outside the lambda, so the values depend on the order of the
        // calls. That does no harm, since the output is compared with the frame as it was read and
        // not with a second run of the generator.
        state = state * 1664525u + 1013904223u;
        const float u = static_cast<float>(state >> 8) / 16777216.0f;
        return c == 4 ? -1.0f - u * 10.0f : c == 5 ? 2.0f : u;
    });
    ReadOptions options;
    options.keepChannels = true;
    Frame frame = ReadFrame(dir.Path("in.exr"), options);
    const std::string target = dir.Path("out.exr");
    WriteFrame(frame, target);
    // A second write needs the frame's colour again, which works because the first was not asked
    // to release the bitmap.
    WriteFrame(frame, target);  // replacing the first
    // The raw values take 1024 * 768 * 6 * 4 bytes = 18 MiB, and noise hardly compresses, so more
    // than 8 MiB must be left. A smaller file would not be the large output this test is about.
    ASSERT_GT(std::filesystem::file_size(target), size_t{8} << 20);
    const std::vector<float> values = glmtest::ReadImage(target);
    ASSERT_EQ(values.size(), static_cast<size_t>(width) * height * 6);
    const std::vector<float> carried = CarriedValues(frame);
    for (size_t p = 0; p < values.size() / 6; ++p) {
        const BMM_Color_64& colour = frame.pixels[p];
        const WORD expected[4] = {colour.r, colour.g, colour.b, colour.a};
        for (int k = 0; k < 4; ++k) ASSERT_EQ(values[p * 6 + k], Unit16ToFloat(expected[k])) << "pixel " << p;
        ASSERT_EQ(std::memcmp(&values[p * 6 + 4], &carried[p * 2], 2 * sizeof(float)), 0) << "pixel " << p;
    }
    // Besides the source and the output nothing may remain: neither write leaves its temporary
    // file.
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"in.exr", "out.exr"}));
}

// Waits (up to 5 s) until the temporary file in folder whose name starts so holds a chunk past
// its header and its table of chunks chunks: the writing ahead has taken the rows put so far.
bool TempFileHoldsAChunk(const std::string& folder, const std::string& start, int chunks) {
    // 5000 rounds with a pause of 1 ms each give the 5 s. The writing runs beside the test, so its
    // progress can only be waited for.
    for (int k = 0; k < 5000; ++k) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // rfind with position 0 looks at the beginning of the name alone, so a result other
            // than 0 means that the name does not start with these letters.
            if (entry.path().filename().string().rfind(start, 0) != 0) continue;
            // The file is read anew in each round and may end anywhere while it is being written,
            // so each step of the walk checks its position against the size.
            const std::string bytes = FileBytes(entry.path().string());
            // The header: the magic number and version, then attributes (name, type, size,
            // value) up to an empty name.
            size_t at = 8;
            while (at < bytes.size() && bytes[at] != '\0') {
                // The position moves to the zero after the name and then to the zero after the
                // type. The size field begins one byte later, and the next attribute 5 bytes plus
                // the size further on.
                at = bytes.find('\0', at);
                at = at == std::string::npos ? bytes.size() : bytes.find('\0', at + 1);
                // Stops when the type's end or the whole size field is not there yet. The test
                // after the loop is then false as well, and the next round tries again.
                if (at == std::string::npos || at + 5 > bytes.size()) break;
                int32_t size = 0;
                std::memcpy(&size, bytes.data() + at + 1, 4);
                at += 5 + static_cast<size_t>(size);
            }
            // The closing zero is 1 byte and the table takes 8 bytes per chunk, 56 for seven
            // chunks. Bytes beyond that can only belong to a chunk.
            if (at < bytes.size() && bytes.size() > at + 1 + 8 * static_cast<size_t>(chunks)) return true;
        }
        usleep(1000);
    }
    return false;
}

// A filter's puts into a frame begun to be written: each row put once, in order (the writing
// ahead takes them) or not (it gives up and the frame is written after the filter). Either way
// the file is byte for byte the one written after the filter alone.
TEST(FrameWrite, WritingAheadOfTheFilterMakesTheSameFile) {
    TempDir dir;
    const int width = 70, height = 100;  // 7 chunks of 16 lines, the last one short
    const std::vector<std::string> channels = {"R", "G", "B", "A", "Z", "objectId"};
    glmtest::WriteImage(dir.Path("in.exr"), width, height, channels, [](int x, int y, int c) {
        return c == 4 ? -1.0f - x : c == 5 ? static_cast<float>(y % 7) : 0.01f * static_cast<float>((x * y + c) % 97);
    });
    // Puts a whole line whose colour depends on its position and on tint, so a line put again
    // differs from the first time. The products stay within 16 bits: at most 69 * 900 = 62100 and
    // 99 * 600 = 59400, with a tint of at most 5 here.
    auto put = [&](Frame& frame, int y, int tint) {
        std::vector<BMM_Color_64> row(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x)
            row[static_cast<size_t>(x)] = {static_cast<WORD>(x * 900 + tint), static_cast<WORD>(y * 600), 77, 65535};
        ASSERT_EQ(frame.bitmap->PutPixels(0, y, width, row.data()), 1);
    };
    struct Case {
        const char* name;
        std::vector<int> rows;  // puts in order (a row again: a second tint)
        int partAt = -1;        // a row put in two parts at this place of the list
    };
    std::vector<int> inOrder(height), twice(height), late;
    for (int y = 0; y < height; ++y) inOrder[y] = twice[y] = y;
    // By then rows 0 to 39 have been put, so row 3 changes the chunk of rows 0 to 15, which may be
    // in the file already. The final file must show the second colour.
    twice.insert(twice.begin() + 40, 3);  // a row of a chunk already written
    // Row 50 is held back to the very end, which leaves the chunk of rows 48 to 63 incomplete
    // while later chunks fill up.
    for (int y = 0; y < height; ++y)
        if (y != 50) late.push_back(y);
    late.push_back(50);
    const Case cases[] = {
        {"in order", inOrder}, {"a row twice", twice}, {"a row late", late}, {"in parts", inOrder, 20}};
    for (const Case& c : cases) {
        Frame plain = ReadFrame(dir.Path("in.exr"), ReadOptions());
        Frame ahead = ReadFrame(dir.Path("in.exr"), ReadOptions());
        // The writing has to be started before the first put, since it takes the rows as the
        // filter puts them into the bitmap.
        WriteAheadPtr writing = StartWrite(ahead, dir.Path("ahead.exr"));
        ASSERT_TRUE(writing) << c.name;
        std::vector<int> seen(height, 0);
        for (size_t k = 0; k < c.rows.size(); ++k) {
            const int y = c.rows[k];
            // Rows 0 to 38 have been put at this point, in order in each list, so the chunks of
            // rows 0 to 15 and 16 to 31 are complete. The case with a row in parts is left out: it
            // departs from whole rows at place 20, so there is no promise of a chunk in the file.
            if (k == 39 && c.partAt < 0) {
                // Chunks 0 and 1 are in: the writing ahead has written at least the first.
                EXPECT_TRUE(TempFileHoldsAChunk(dir.Path(""), ".ahead.glm-", 7)) << c.name;
            }
            // Both frames get exactly the same puts, so a difference between the files can only
            // come from the writing ahead.
            for (Frame* frame : {&plain, &ahead}) {
                // Ten pixels from column 5 are put first, and the whole row right after covers
                // them. The final pixels equal those of the case in order; only the way they
                // arrived differs.
                if (static_cast<int>(k) == c.partAt) {
                    std::vector<BMM_Color_64> part(10, BMM_Color_64{1, 2, 3, 4});
                    ASSERT_EQ(frame->bitmap->PutPixels(5, y, 10, part.data()), 1);
                }
                // The tint is 0 the first time a row is put and 5 the second time.
                put(*frame, y, seen[y] * 5);
            }
            ++seen[y];
        }
        WriteFrame(plain, dir.Path("plain.exr"));
        // The handle is moved in, so WriteFrame now owns the writing begun ahead and finishes it,
        // or writes the frame anew if it gave up.
        WriteFrame(ahead, dir.Path("ahead.exr"), false, std::move(writing));
        EXPECT_EQ(FileBytes(dir.Path("ahead.exr")), FileBytes(dir.Path("plain.exr"))) << c.name;
        EXPECT_EQ(dir.Files(), (std::vector<std::string>{"ahead.exr", "in.exr", "plain.exr"})) << c.name;
    }
}

// A write begun ahead and then dropped (the filter failed) leaves no file, and the target it
// would have replaced as it was; one whose file cannot be made fails after the filter as the
// write alone does.
TEST(FrameWrite, WritingAheadLeavesNothingWhenDropped) {
    TempDir dir;
    glmtest::WriteLayoutA(dir.Path("in.exr"), 40, 20);
    Frame frame = ReadFrame(dir.Path("in.exr"), ReadOptions());
    std::ofstream(dir.Path("out.exr")) << "old";
    {
        WriteAheadPtr writing = StartWrite(frame, dir.Path("out.exr"));
        ASSERT_TRUE(writing);
        std::vector<BMM_Color_64> row(40);
        // Seventeen rows are one full chunk of 16 lines and the start of the next, so there can be
        // data in the temporary file when the writing is dropped.
        for (int y = 0; y < 17; ++y) frame.bitmap->PutPixels(0, y, 40, row.data());
    }
    EXPECT_EQ(FileBytes(dir.Path("out.exr")), "old");
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"in.exr", "out.exr"}));
    // The folder "gone" does not exist, so no temporary file can be made beside the target.
    const std::string missing = dir.Path("gone") + "/out.exr";
    std::string alone;
    try {
        WriteFrame(frame, missing);
    } catch (const Failure& e) {
        alone = e.what();
    }
    // Without a message from the plain write there would be nothing to compare the second one
    // with.
    ASSERT_FALSE(alone.empty());
    // Stands outside the try block: starting must not throw for a file that cannot be made. The
    // failure is kept for WriteFrame, where it has to carry the same text as that of the plain
    // write.
    WriteAheadPtr writing = StartWrite(frame, missing);
    try {
        WriteFrame(frame, missing, false, std::move(writing));
        ADD_FAILURE() << "written";
    } catch (const Failure& e) {
        EXPECT_EQ(std::string(e.what()), alone);
    }
    // Only outputs the program's own writer makes from the pixels and kept channels.
    EXPECT_FALSE(StartWrite(frame, dir.Path("out.tif")));
}

TEST(FrameWrite, RendererFramesBecomeLayoutAWithTheirCamera) {
    TempDir dir;
    const Scene scene = LoadScene(std::string(GLM_SOURCE_DIR) + "/examples/demo.glmscene.json");
    Frame rendered = FrameFromBitmap(RenderFrame(scene, scene.startFrame, 64, 36, 2), "demo");
    WriteFrame(rendered, dir.Path("demo.exr"));
    const Frame read = ReadFrame(dir.Path("demo.exr"), ReadOptions());
    ASSERT_EQ(read.width, 64);
    ASSERT_EQ(read.header.channelNames, (std::vector<std::string>{"R", "G", "B", "A", "Z", "objectId"}));
    EXPECT_TRUE(read.headerWorldToCamera);
    // Row 3 holds the translation. The header stores the matrix as floats, so the rows can be
    // compared exactly, without a tolerance.
    for (int r = 0; r < 4; ++r) {
        const Point3 a = rendered.info->worldToCam.GetRow(r), b = read.info->worldToCam.GetRow(r);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
    }
    // Exact equality is right for the colour as well: a float has 24 bits of precision, enough to
    // tell all 65536 steps apart.
    for (size_t i = 0; i < size_t{64} * 36; ++i) {
        ASSERT_EQ(read.zPlane[i], rendered.zPlane[i]) << i;
        ASSERT_EQ(read.idPlane[i], rendered.idPlane[i]) << i;
        ASSERT_EQ(read.pixels[i], rendered.pixels[i]) << i;  // the 16 bits survive the floats
    }
}

TEST(FrameWrite, DisplayFormatsGetSrgbColour) {
    TempDir dir;
    glmtest::WriteLayoutA(dir.Path("a.exr"), 32, 16);
    ReadOptions options;
    // Formats for display have no place for depth and IDs, so the frame is read without keeping
    // those channels.
    options.keepChannels = false;
    Frame frame = ReadFrame(dir.Path("a.exr"), options);
    EXPECT_TRUE(frame.carried.empty());
    for (const char* name : {"out.png", "out.tif"}) {
        WriteFrame(frame, dir.Path(name));
        OIIO::ImageSpec spec;
        const std::vector<float> values = glmtest::ReadImage(dir.Path(name), &spec);
        EXPECT_EQ(spec.nchannels, 4) << name;
        EXPECT_EQ(spec.format, OIIO::TypeUInt16) << name;
        // Blue: 0.8 on the left and 0.2 on the right, linear; in sRGB 0.9063 and 0.4845.
        EXPECT_NEAR(values[2], 0.9063f, 0.002f) << name;
        // Index 31 * 4 + 2 is blue in the last pixel of the first line. The sRGB curve gives 1.055
        // * 0.2^(1 / 2.4) - 0.055 = 0.4845, and a linear output would show 0.2. Alpha takes no
        // curve and stays at 1.0.
        EXPECT_NEAR(values[(32 - 1) * 4 + 2], 0.4845f, 0.002f) << name;
        EXPECT_EQ(values[3], 1.0f) << name;
    }
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"a.exr", "out.png", "out.tif"}));
    // The kind follows from the name alone, as none of these files exists. An unknown extension is
    // a UsageError, which can be raised before a frame is read.
    EXPECT_THROW(OutputKindOf(dir.Path("out.nosuchformat")), UsageError);
    EXPECT_TRUE(OutputKindOf("x.exr").carriesChannels);
    EXPECT_FALSE(OutputKindOf("x.png").linear);
}

TEST(FrameWrite, AnUnfinishedOutputLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const std::string target = dir.Path("keep.exr");
    std::ofstream(target) << "the old frame";
    {
        PendingOutput pending(target);
        std::ofstream(pending.TempPath()) << "half a new frame";
        // The temporary file has to be on the same file system as the target to be renamed onto
        // it, and the same folder gives that. The extension is kept too, so code that chooses a
        // format by name finds the right one.
        EXPECT_EQ(std::filesystem::path(pending.TempPath()).parent_path(), std::filesystem::path(dir.Path()));
        EXPECT_EQ(std::filesystem::path(pending.TempPath()).extension(), ".exr");
    }  // never committed
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"keep.exr"});
    // Read after the block, when the pending output has been destroyed without a Commit.
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "the old frame");
}

// An output that is a symbolic link (a farm's frames linked into their storage) is written
// through it: the file the links lead to is replaced, keeping its permissions, or made when it
// does not exist yet, and the links stay; the temporary file goes beside that file.
TEST(FrameWrite, ALinkedOutputReplacesTheFileItNames) {
    namespace fs = std::filesystem;
    TempDir dir;
    fs::create_directory(dir.Path("store"));
    glmtest::WriteLayoutA(dir.Path("a.exr"), 32, 16);
    std::ofstream(dir.Path("store/old.exr")) << "the old frame";
    ::chmod(dir.Path("store/old.exr").c_str(), 0640);
    fs::create_symlink("store/old.exr", dir.Path("old.exr"));             // relative
    fs::create_symlink(dir.Path("old.exr"), dir.Path("chain.exr"));       // to the link above
    fs::create_symlink(dir.Path("store/new.exr"), dir.Path("new.exr"));   // to no file yet
    fs::create_symlink("store/old.png", dir.Path("display.png"));
    ReadOptions options;
    Frame frame = ReadFrame(dir.Path("a.exr"), options);
    // The first write passes through two links to store/old.exr, the second makes store/new.exr,
    // and the third follows a relative link to a display format.
    for (const char* name : {"chain.exr", "new.exr", "display.png"}) WriteFrame(frame, dir.Path(name));
    const std::vector<std::pair<std::string, std::string>> links = {{"old.exr", "store/old.exr"},
                                                                    {"chain.exr", dir.Path("old.exr")},
                                                                    {"new.exr", dir.Path("store/new.exr")},
                                                                    {"display.png", "store/old.png"}};
    for (const auto& [link, file] : links) {
        // symlink_status looks at the link itself, where status would follow it to the file. An
        // output renamed over the link would leave a plain file here.
        ASSERT_TRUE(fs::is_symlink(fs::symlink_status(dir.Path(link)))) << link;
        // read_symlink gives the path as it is stored in the link, so a relative link has to be
        // still relative.
        EXPECT_EQ(fs::read_symlink(dir.Path(link)), fs::path(file)) << link;
    }
    OIIO::ImageSpec spec;
    for (const char* name : {"store/old.exr", "store/new.exr", "store/old.png"}) {
        EXPECT_FALSE(glmtest::ReadImage(dir.Path(name), &spec).empty()) << name;
        EXPECT_EQ(spec.width, 32) << name;
    }
    struct stat st {};
    ASSERT_EQ(::stat(dir.Path("store/old.exr").c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode also holds. The
    // file was replaced by a new one, so 0640 has to be carried over on purpose.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::vector<std::string> stored;
    // A folder is listed in no particular order, so the names are sorted before the comparison. A
    // temporary file left beside the real files would show up here, one left beside the links in
    // the check after it.
    for (const auto& entry : fs::directory_iterator(dir.Path("store"))) stored.push_back(entry.path().filename());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"new.exr", "old.exr", "old.png"}));
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"a.exr", "chain.exr", "display.png", "new.exr", "old.exr", "store"}));
}

TEST(FrameWrite, SameFileSeesThroughSpellingsAndLinks) {
    TempDir dir;
    glmtest::WriteLayoutA(dir.Path("a.exr"));
    EXPECT_TRUE(SameFile(dir.Path("a.exr"), dir.Path("./a.exr")));
    // There is no folder "sub", so the system could not open this spelling. The ".." has to be
    // resolved in the path itself.
    EXPECT_TRUE(SameFile(dir.Path("a.exr"), dir.Path("sub/../a.exr")));
    std::filesystem::create_symlink(dir.Path("a.exr"), dir.Path("link.exr"));
    EXPECT_TRUE(SameFile(dir.Path("a.exr"), dir.Path("link.exr")));
    EXPECT_FALSE(SameFile(dir.Path("a.exr"), dir.Path("b.exr")));
    // Neither spelling names an existing file, so there is no file identity to compare and the
    // paths have to decide. This matters for an output that is yet to be made.
    EXPECT_TRUE(SameFile(dir.Path("new.exr"), dir.Path("./new.exr")));
}

TEST(FrameRead, MaskMustMatchTheFrame) {
    // The same mask through the general reader and through the program's own OpenEXR decoder.
    TempDir dir;
    // The columns hold 0, 1/3, 2/3 and 1. In 8 bits 1/3 is exactly 85 of 255, so the PNG and the
    // float file must give the same 16-bit value, 65535 / 3 = 21845.
    glmtest::WriteImage(dir.Path("m.png"), 4, 2, {"Y"}, [](int x, int, int) { return x / 3.0f; },
                        OIIO::TypeUInt8);
    glmtest::WriteImage(dir.Path("m.exr"), 4, 2, {"Y"}, [](int x, int, int) { return x / 3.0f; });
    for (const std::string name : {"m.png", "m.exr"}) {
        const BitmapPtr mask = ReadMask(dir.Path(name), 4, 2);
        BMM_Color_64 row[4];
        ASSERT_EQ(mask->GetLinearPixels(0, 1, 4, row), 1);
        // One grey channel is spread over red, green and blue, and alpha is filled in as opaque.
        EXPECT_EQ(row[3], (BMM_Color_64{65535, 65535, 65535, 65535})) << name;
        EXPECT_EQ(row[0].r, 0) << name;
        EXPECT_EQ(row[1].r, 21845) << name;
        WORD grey[4];
        ASSERT_EQ(mask->Storage()->Get16Gray(0, 1, 4, grey), 1);
        EXPECT_EQ(grey[3], 65535) << name;
        EXPECT_EQ(grey[1], row[1].r) << name;  // grey pixels keep their value
        try {
            // The same file with the wrong width asked for: it has to be refused, not scaled, and
            // the message has to give the size the mask really has.
            ReadMask(dir.Path(name), 8, 2);
            ADD_FAILURE();
        } catch (const Failure& e) {
            EXPECT_TRUE(Contains(e.what(), "4 x 2")) << e.what();
        }
    }
    // Masks cut short, through the library of formats: it reads such a TIFF file without a
    // complaint, and had libpng print its own before the message of such a PNG file.
    for (const std::string ext : {".png", ".tif"}) {
        const std::string whole = dir.Path("whole" + ext), cut = dir.Path("cut" + ext);
        glmtest::WriteImage(whole, 64, 64, {"Y"}, [](int x, int y, int) { return (x * y % 11) / 11.0f; },
                            OIIO::TypeUInt8);
        std::ifstream in(whole, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        // The whole file must be read first. Only then does the refusal of the cut one show that
        // the missing half is the reason.
        EXPECT_TRUE(ReadMask(whole, 64, 64)) << whole;
        try {
            ReadMask(cut, 64, 64);
            ADD_FAILURE() << cut << " was read";
        } catch (const Failure& e) {
            // The text is compared in full and is the same for both formats, so it has to come
            // from the program's own check of the file's structure and not from the library.
            EXPECT_EQ(std::string(e.what()),
                      cut + ": the file is damaged or cut short (its structure runs past the end of the file)");
        }
    }
}

}  // namespace
}  // namespace glmapp
