// The scene file: round trip, refusals with the file named, and saves that fail safely.
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "app/scene/base64.h"
#include "app/scene/scene_json.h"
#include "scene_test_util.h"
#include "tests/support/config_blocks.h"

namespace glmapp {
namespace {

using testing::ReadText;
using testing::TempDir;
using testing::WriteText;
using Shape = SceneObject::Shape;

// Bit patterns, so that -0.0 and odd floats count as different from their neighbours.
bool SameFloat(float a, float b) {
    // Comparing the bits as integers also makes a NaN equal to a NaN with the same payload, which
    // == on floats would not.
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// The three components share one non-fatal check, so a mismatch reports the point by its name and
// the comparison of the remaining fields goes on.
void ExpectSamePoint(Point3 a, Point3 b, const std::string& what) {
    EXPECT_TRUE(SameFloat(a.x, b.x) && SameFloat(a.y, b.y) && SameFloat(a.z, b.z)) << what;
}

// Both pointers must lead to at least three floats. Each channel is checked on its own, so the
// message gives the index, as in background[1].
void ExpectSameColour(const float* a, const float* b, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(SameFloat(a[i], b[i])) << what << "[" << i << "]";
}

// Compares two scenes field by field. A field added to the scene has to be added here and given a
// non-default value in FullScene, or its loss in a round trip can pass unseen. The ASSERT lines
// leave only this helper when they fail; the calling test carries on after it.
void ExpectSameScene(const Scene& a, const Scene& b) {
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.fieldRendering, b.fieldRendering);
    EXPECT_EQ(a.startFrame, b.startFrame);
    EXPECT_EQ(a.endFrame, b.endFrame);
    EXPECT_EQ(a.fps, b.fps);
    ExpectSamePoint(a.camera.position, b.camera.position, "camera.position");
    ExpectSamePoint(a.camera.target, b.camera.target, "camera.target");
    ExpectSamePoint(a.camera.up, b.camera.up, "camera.up");
    EXPECT_EQ(a.camera.lensMm, b.camera.lensMm);
    EXPECT_EQ(a.camera.sensorWidthMm, b.camera.sensorWidthMm);
    ExpectSameColour(a.background, b.background, "background");
    // The loop below indexes both lists with one counter, so unequal lengths must stop the
    // comparison here.
    ASSERT_EQ(a.objects.size(), b.objects.size());
    for (size_t i = 0; i < a.objects.size(); ++i) {
        const SceneObject& x = a.objects[i];
        const SceneObject& y = b.objects[i];
        // The trace puts the object's name into failures below it. Names need not be unique:
        // FullScene has two objects called Box, which the shape check then tells apart.
        SCOPED_TRACE(x.name);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.shape, y.shape);
        EXPECT_TRUE(SameFloat(x.radius, y.radius));
        EXPECT_TRUE(SameFloat(x.height, y.height));
        ExpectSamePoint(x.size, y.size, "size");
        ExpectSamePoint(x.normal, y.normal, "normal");
        EXPECT_TRUE(SameFloat(x.planeSize[0], y.planeSize[0]));
        EXPECT_TRUE(SameFloat(x.planeSize[1], y.planeSize[1]));
        ExpectSameColour(x.colour, y.colour, "colour");
        EXPECT_EQ(x.checker, y.checker);
        ExpectSameColour(x.checkerColour, y.checkerColour, "checkerColour");
        EXPECT_TRUE(SameFloat(x.checkerSize, y.checkerSize));
        EXPECT_EQ(x.objectId, y.objectId);
        // This is fatal for the same reason as the object count: the keys of y are read at indices
        // taken from x.
        ASSERT_EQ(x.keys.size(), y.keys.size());
        for (size_t k = 0; k < x.keys.size(); ++k) {
            EXPECT_EQ(x.keys[k].frame, y.keys[k].frame);
            ExpectSamePoint(x.keys[k].position, y.keys[k].position, "key");
        }
    }
    // Once both sides are known to agree on having a frame source, testing a.frames alone is
    // enough before reading through b.frames.
    ASSERT_EQ(a.frames.has_value(), b.frames.has_value());
    if (a.frames) {
        EXPECT_EQ(a.frames->pattern, b.frames->pattern);
        EXPECT_EQ(a.frames->depthChannel, b.frames->depthChannel);
        EXPECT_EQ(a.frames->idChannel, b.frames->idChannel);
        EXPECT_EQ(a.frames->depthConvention, b.frames->depthConvention);
        EXPECT_EQ(a.frames->backgroundDepth, b.frames->backgroundDepth);
    }
    ASSERT_EQ(a.queue.size(), b.queue.size());
    for (size_t i = 0; i < a.queue.size(); ++i) {
        EXPECT_EQ(a.queue[i].name, b.queue[i].name);
        // The block is compared as a whole byte vector, so its length and any bytes without
        // meaning to the filter count too.
        EXPECT_EQ(a.queue[i].configBlock, b.queue[i].configBlock);
        EXPECT_EQ(a.queue[i].maskFile, b.queue[i].maskFile);
    }
}

// A scene in which every field differs from its default, with awkward floats.
Scene FullScene() {
    Scene s;
    s.width = 1921;
    s.height = 7;
    s.fieldRendering = true;
    // A negative start frame checks that the sign survives and that frame numbers need not begin
    // at zero.
    s.startFrame = -3;
    s.endFrame = 250;
    s.fps = 29.97;
    // These values have no short exact decimal form, so a writer that printed too few digits would
    // bring back a neighbouring float and fail the bit comparison.
    s.camera.position = {0.1f, -1e-7f, 123456.79f};
    s.camera.target = {3, 4, -5};
    s.camera.up = {0, 1, 0.25f};
    s.camera.lensMm = 50.5;
    s.camera.sensorWidthMm = 24.89;
    s.background[0] = 0.1f;
    s.background[1] = 1.0f / 3.0f;
    s.background[2] = 7.5f;

    // The quotation marks in the name have to be escaped in the JSON text. The ID 65535 is the
    // largest one the loader accepts, and the box below uses the smallest, 0.
    SceneObject sphere = testing::StillObject("Ball \"one\"", Shape::Sphere, 65535, {1, 2, 3});
    sphere.radius = 0.3f;
    sphere.colour[0] = 0.9f;
    // These keys replace the single one from StillObject. They stand in ascending frame order
    // because loading sorts them; out of order they would no longer match index by index. The last
    // one ends in -0.0f, whose sign must survive as well.
    sphere.keys = {Key{-2.5, {1, 2, 3}}, Key{10, {-4, 5.5f, 1e30f}}, Key{11.25, {0, 0, -0.0f}}};
    SceneObject box = testing::StillObject("Box", Shape::Box, 0, {0, 0, 0.5f});
    box.size = {1, 2.5f, 0.001f};
    box.checker = true;
    box.checkerColour[1] = 0.75f;
    box.checkerSize = 0.125f;
    SceneObject plane = testing::StillObject("Floor", Shape::Plane, 7, {0, 0, -1});
    // The normal is deliberately not of unit length: it has to come back as given, so neither
    // saving nor loading may normalise it.
    plane.normal = {0, 0.5f, 2};
    plane.planeSize[0] = 40;
    // A plane size of zero is a legal value and must load again.
    plane.planeSize[1] = 0;
    // This repeats both the name of the box and the ID of the plane, since neither has to be
    // unique in a scene.
    SceneObject cylinder = testing::StillObject("Box", Shape::Cylinder, 7, {9, 9, 9});
    cylinder.radius = 2;
    cylinder.height = 0.6f;
    s.objects = {sphere, box, plane, cylinder};

    // The background depth is held as text, so it is the spelling 1e10 that has to come back, not
    // merely an equal number.
    s.frames = FrameSource{"renders/shot.####.exr", "ViewLayer.Depth.Z", std::string("id"),
                           "distance", "1e10"};

    // With two linked names the block is 130 + 2 * 256 = 642 bytes long. Inside the lambda, s is
    // the filter's settings and hides the scene of the same name.
    std::vector<uint8_t> block = glmtest::SavedBlock({"Box", "Floor"}, [](glimmerlens::FilterSettings& s) {
        // This is the lowest finite float. Values that are not finite are refused, so this is as
        // far as a block's number can go.
        s.apertureSize = -std::numeric_limits<float>::max();
        // The 65535 limit applies to the objectId of scene objects; a larger ID inside the block
        // is carried along unchanged.
        s.forceFocusIds[5] = 123456;
    });
    // The host keeps blocks as opaque bytes: junk behind a name's terminator and in the magic's
    // padding must come back too.
    block[8] = 0xAB;
    // The linked names start at byte 14, after the four-byte count at bytes 10 to 13. Byte 200 of
    // the first name lies far behind the end of "Box".
    block[14 + 200] = 0xFF;
    // The second event is empty throughout. It shows that an empty block is accepted and is not
    // measured against the 130-byte minimum of a filled one.
    s.queue = {FilterEvent{"Glimmerlens", block, "mattes/fg.png"},
               FilterEvent{"", {}, ""}};
    return s;
}

// The two halves catch different mistakes. The field comparison finds values that are lost or
// altered, while the text comparison also finds a field that is saved but not read back, because
// the second save would then write its default instead.
TEST(SceneFile, RoundTripKeepsEveryFieldAndBlocksBitForBit) {
    TempDir dir;
    const std::string path = dir.File("full.glmscene.json");
    const Scene original = FullScene();
    SaveScene(path, original);
    const Scene loaded = LoadScene(path);
    ExpectSameScene(original, loaded);

    // Saving what was loaded writes the same text: nothing drifts from one save to the next.
    const std::string first = ReadText(path);
    SaveScene(path, loaded);
    EXPECT_EQ(ReadText(path), first);
}

TEST(SceneFile, ObjectsMayShareIdsAndStillObjectsMayGiveOnePosition) {
    TempDir dir;
    const std::string path = dir.File("s.json");
    // The text is written by hand rather than through SaveScene because it leaves out optional
    // fields and uses forms such as a bare position. It therefore shows what a minimal scene may
    // omit: endFrame, fps, the camera's up, the queue and the frames.
    WriteText(path, R"({"version": 1, "width": 4, "height": 3, "startFrame": 5,
        "camera": {"position": [0, -5, 0], "target": [0, 0, 0]},
        "objects": [
          {"name": "a", "shape": "sphere", "radius": 1, "objectId": 3, "position": [1, 2, 3]},
          {"name": "b", "shape": "box", "size": [1, 1, 1], "objectId": 3,
           "keys": [{"frame": 9, "position": [0, 0, 9]}, {"frame": 1, "position": [0, 0, 1]}],
           "_note": "fields starting with an underscore are comments"}]})");
    const Scene s = LoadScene(path);
    ASSERT_EQ(s.objects.size(), 2u);
    EXPECT_EQ(s.objects[0].objectId, s.objects[1].objectId);
    ASSERT_EQ(s.objects[0].keys.size(), 1u);
    // A bare position turns into one key at the scene's startFrame, here 5.
    EXPECT_EQ(s.objects[0].keys[0].frame, 5.0);
    EXPECT_EQ(s.objects[1].keys.front().frame, 1.0);  // sorted on load
    EXPECT_EQ(s.endFrame, 5);                         // defaults to the start
    EXPECT_TRUE(s.queue.empty());
    EXPECT_FALSE(s.frames.has_value());
}

// One way to spoil a valid scene. The change edits a fresh copy of the JSON in place, and the
// message is searched for as a substring, so it need only hold the part that identifies the
// refusal.
struct Refusal {
    const char* name;
    std::function<void(SceneJson&)> change;
    const char* message;  // a part of the expected message
};

// Each case breaks one thing in a scene that is otherwise valid, so the error can be traced to
// that edit.
TEST(SceneFile, RefusesBadScenesNamingTheFileAndTheField) {
    Scene base = FullScene();
    // The queue is cut down to one event whose block links no names, which gives the block cases a
    // known start of 130 bytes. The cases also rely on the object order in FullScene: objects[0]
    // is the sphere, objects[1] the box and objects[2] the plane.
    base.queue = {FilterEvent{"F", glmtest::SavedBlock(), ""}};
    const SceneJson good = SceneToJson(base);
    const Refusal cases[] = {
        {"version 2", [](SceneJson& j) { j["version"] = 2; },
         "scene version 2 is not supported (this program reads version 1)"},
        {"version as text", [](SceneJson& j) { j["version"] = "1"; },
         "field 'version' must be an integer"},
        {"no version", [](SceneJson& j) { j.erase("version"); }, "missing field 'version'"},
        {"bad base64", [](SceneJson& j) { j["queue"][0]["configBlock"] = "TUxH*jAw"; },
         "field 'queue[0].configBlock' is not valid base64"},
        {"base64 with bits after the last byte",
         [](SceneJson& j) { j["queue"][0]["configBlock"] = "TUxHMjAwAB=="; },
         "is not valid base64"},
        {"block one byte too long",
         [](SceneJson& j) {
             std::vector<uint8_t> block = glmtest::SavedBlock();
             // The count still says 0 names, which calls for 130 bytes, and the extra byte makes
             // 131.
             block.push_back(0);
             j["queue"][0]["configBlock"] = EncodeBase64(block);
         },
         "is 131 bytes long; with 0 linked names it must be 130 bytes"},
        {"block counting 3 names holding 2",
         [](SceneJson& j) {
             std::vector<uint8_t> block = glmtest::SavedBlock({"a", "b"});
             // Byte 10 is the lowest byte of the count. Two names give 130 + 2 * 256 = 642 bytes,
             // while a count of 3 calls for 130 + 3 * 256 = 898.
             block[10] = 3;
             j["queue"][0]["configBlock"] = EncodeBase64(block);
         },
         "is 642 bytes long; with 3 linked names it must be 898 bytes"},
        {"block with a negative count",
         [](SceneJson& j) {
             std::vector<uint8_t> block = glmtest::SavedBlock();
             // Byte 13 is the highest byte of the little-endian count, so 0x80 sets its sign bit.
             block[13] = 0x80;
             j["queue"][0]["configBlock"] = EncodeBase64(block);
         },
         "negative count of linked names"},
        {"block too short for its count",
         [](SceneJson& j) {
             const std::vector<uint8_t> block = glmtest::SavedBlock();
             j["queue"][0]["configBlock"] =
                 EncodeBase64(std::vector<uint8_t>(block.begin(), block.begin() + 13));
         },
         "is 13 bytes long, too short to hold its count of linked names"},
        // What the filter would refuse, the scene refuses, so that showing a scene and rendering
        // it agree.
        {"block with another magic",
         [](SceneJson& j) {
             std::vector<uint8_t> block = glmtest::SavedBlock();
             // Byte 5 is the last character of the six-character magic, so a check of only its
             // beginning would let this block through.
             block[5] = '9';
             j["queue"][0]["configBlock"] = EncodeBase64(block);
         },
         "field 'queue[0].configBlock': the configuration block does not start with \"MLG200\""},
        {"block counting 4097 names",
         [](SceneJson& j) {
             std::vector<uint8_t> block = glmtest::SavedBlock();
             // The low byte 0x01 and the next byte 0x10 make 1 + 16 * 256 = 4097.
             block[10] = 0x01;
             block[11] = 0x10;
             // The length is made to fit the count, so that the limit of 4096 names is what
             // refuses the block and not the length check.
             block.resize(130 + 256 * 4097);
             j["queue"][0]["configBlock"] = EncodeBase64(block);
         },
         "gives a count of 4097 linked names, more than the 4096 a filter takes"},
        {"block with a tint that is not a number",
         [](SceneJson& j) {
             // A NaN has the usual length and layout, so only a look at the decoded settings can
             // find it.
             j["queue"][0]["configBlock"] = EncodeBase64(glmtest::SavedBlock(
                 {}, [](glimmerlens::FilterSettings& s) { s.focusTint[1] = std::nanf(""); }));
         },
         "the configuration block holds focusTint[1] = nan, not a finite number"},
        {"ID 70000", [](SceneJson& j) { j["objects"][2]["objectId"] = 70000; },
         "field 'objects[2].objectId' must be an object ID from 0 to 65535 (it is 70000)"},
        {"negative ID", [](SceneJson& j) { j["objects"][2]["objectId"] = -1; },
         "objects[2].objectId"},
        {"missing field", [](SceneJson& j) { j["camera"].erase("target"); },
         "missing field 'camera.target'"},
        {"wrong type", [](SceneJson& j) { j["objects"][0]["radius"] = "big"; },
         "field 'objects[0].radius' must be a number (it is the text \"big\")"},
        {"a box's field on a sphere", [](SceneJson& j) { j["objects"][0]["size"] = 1; },
         "unknown field 'objects[0].size' (not used by a sphere)"},
        {"misspelt field", [](SceneJson& j) { j["camera"]["lens"] = 50; },
         "unknown field 'camera.lens'"},
        {"unknown shape", [](SceneJson& j) { j["objects"][1]["shape"] = "cone"; },
         "field 'objects[1].shape' must be one of"},
        {"zero width", [](SceneJson& j) { j["width"] = 0; },
         "field 'width' must be an integer from 1 to 65535 (it is 0)"},
        {"camera on its target",
         [](SceneJson& j) { j["camera"]["target"] = j["camera"]["position"]; },
         "are the same point"},
        {"end before start", [](SceneJson& j) { j["endFrame"] = -10; },
         "must not lie before 'startFrame'"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("bad.glmscene.json");
        // The copy keeps one case's edit from reaching the next.
        SceneJson j = good;
        c.change(j);
        // The text is written directly because SaveScene itself refuses scenes that would not load
        // back.
        WriteText(path, j.dump());
        try {
            LoadScene(path);
            // This is reached only when LoadScene returns. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const SceneError& e) {
            const std::string message = e.what();
            // Searching backwards from position 0 can only match at the very start, so this checks
            // that the message begins with the path.
            EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
}

TEST(SceneFile, RefusesFilesThatAreNotScenes) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* text;  // null: no file at all
        const char* message;
    };
    // These cases fail before any scene field is looked at: while the file is read, while it is
    // parsed, or at the check that the top value is an object.
    const Case cases[] = {
        {"missing", nullptr, "cannot read the scene file (No such file or directory)"},
        {"not JSON", "version: 1", "not a valid JSON file (parse error at line 1, column 1"},
        {"cut short", "{\"version\": 1, \"width\": ", "not a valid JSON file"},
        {"empty", "", "not a valid JSON file"},
        {"number too large", "{\"version\": 1e999999}", "not a valid JSON file (number overflow"},
        {"a list", "[1, 2]", "the scene must be a JSON object (it is an array)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one folder, so the names must differ; otherwise the missing case could
        // find a file written by another.
        const std::string path = dir.File(std::string(c.name) + ".json");
        // Null and "" are different cases: null leaves the file uncreated, while "" creates an
        // empty one.
        if (c.text) WriteText(path, c.text);
        try {
            LoadScene(path);
            ADD_FAILURE() << "accepted";
        } catch (const SceneError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
    try {
        // Opening a folder for reading can succeed on some systems, so it gets a message of its
        // own.
        LoadScene(dir.path().string());
        ADD_FAILURE() << "a folder was accepted";
    } catch (const SceneError& e) {
        EXPECT_NE(std::string(e.what()).find("is a folder"), std::string::npos) << e.what();
    }
    // A device that never ends and a sparse file of gigabytes are refused, not read into memory.
    const std::string sparse = dir.File("sparse.json");
    WriteText(sparse, "{");
    // Growing the file adds zeros without writing them, where the file system supports sparse
    // files. The size is 3 * 2^30 bytes, and size_t is needed because that does not fit in an int.
    std::filesystem::resize_file(sparse, size_t{3} << 30);
    // The device reports a size of 0, so a check of the reported size alone would not stop it; the
    // limit has to hold for the bytes actually read.
    for (const std::string& path : {std::string("/dev/zero"), sparse}) {
        try {
            LoadScene(path);
            ADD_FAILURE() << path << " was accepted";
        } catch (const SceneError& e) {
            EXPECT_EQ(std::string(e.what()), path + ": is larger than 64 MB, which no scene file is");
        }
    }
}

// Text nested this deep overflowed the stack while the JSON library read it (exit 139); it is
// refused before it is parsed, wherever it stands. Brackets inside texts are not nesting.
TEST(SceneFile, DeepNestingIsRefusedNotACrash) {
    Scene base = FullScene();
    base.queue = {FilterEvent{"F", glmtest::SavedBlock(), ""}};
    const std::string good = FormatSceneJson(SceneToJson(base));
    // The brackets are balanced, so the depth is the only thing wrong with the text.
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Inserts text right behind the first place where the given marker occurs in the good scene.
    // The markers must match the spacing that FormatSceneJson writes, such as the single space
    // after a colon.
    auto with = [&](const std::string& after, const std::string& insert) {
        std::string text = good;
        const size_t at = text.find(after);
        EXPECT_NE(at, std::string::npos) << after;
        return text.insert(at + after.size(), insert);
    };
    struct Case {
        const char* name;
        std::string text;
    };
    // The scene object is level 1 and the camera level 2, so 63 more levels reach 65, one past the
    // limit of 64. In the block case the original value moves to the key "_old", which keeps the
    // text well formed.
    const Case refused[] = {
        {"in the camera", with("\"camera\": {", "\"_deep\": " + nested(400000) + ", ")},
        {"as a configuration block", with("\"configBlock\": ", nested(400000) + ", \"_old\": ")},
        {"just past the limit", with("\"camera\": {", "\"_deep\": " + nested(63) + ", ")},
    };
    TempDir dir;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("deep.glmscene.json");
        WriteText(path, c.text);
        try {
            LoadScene(path);
            ADD_FAILURE() << "accepted";
        } catch (const SceneError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(path + ": values nested more than 64 deep at line ", 0), 0u) << message;
        }
    }
    const std::string path = dir.File("fine.glmscene.json");
    // Here 2 + 62 levels reach exactly 64, which is still allowed. The note then holds 1000
    // brackets and an escaped quotation mark followed by a brace, so a scan that took that mark
    // for the end of the text would go wrong.
    WriteText(path, with("\"camera\": {", "\"_deep\": " + nested(62) + ", \"_note\": \"" +
                                                std::string(1000, '[') + "\\\"{\", "));
    EXPECT_NO_THROW(LoadScene(path));
}

// The names in a folder, to see that a failed save left nothing behind.
std::vector<std::string> Listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no fixed order, so they are sorted to make two
    // listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Expects SaveScene to throw a SceneError that begins with the target path and contains the given
// part of the reason. It does not look at the disk; callers check that the old content and the
// folder are unchanged.
void ExpectSaveFails(const std::string& path, const Scene& scene, const std::string& part) {
    try {
        SaveScene(path, scene);
        ADD_FAILURE() << "saved";
    } catch (const SceneError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind(path + ": cannot save the scene", 0), 0u) << message;
        EXPECT_NE(message.find(part), std::string::npos) << message;
    }
}

TEST(SceneFile, FailedSaveKeepsWhatWasThereAndLeavesNoTemporaryFile) {
    TempDir dir;
    const Scene scene = FullScene();

    // The rename fails: the target is a folder holding a file.
    const std::string folderTarget = dir.File("taken");
    // A file cannot be renamed over a folder, so the save gets as far as its last step and fails
    // there, when the temporary file already exists.
    std::filesystem::create_directory(folderTarget);
    WriteText(folderTarget + "/inside.txt", "keep me");
    // A scene that would not load back is not written over a good one.
    const std::string good = dir.File("good.json");
    SaveScene(good, scene);
    const std::string goodText = ReadText(good);
    // The listing is taken after the setup and before the first failure, so anything extra at the
    // end was left by a failed save.
    const auto before = Listing(dir.path());

    ExpectSaveFails(folderTarget, scene, "replacing the file failed");
    EXPECT_EQ(ReadText(folderTarget + "/inside.txt"), "keep me");

    Scene broken = scene;
    broken.objects[0].radius = std::nanf("");
    ExpectSaveFails(good, broken, "objects[0].radius");
    // Starting again from the intact scene removes the NaN radius, which would otherwise be
    // reported in place of the block.
    broken = scene;
    // One byte less makes 641, while the two linked names call for 642.
    broken.queue[0].configBlock.pop_back();
    ExpectSaveFails(good, broken, "queue[0].configBlock");
    EXPECT_EQ(ReadText(good), goodText);

    // No folder to put the temporary file in.
    ExpectSaveFails(dir.File("missing/scene.json"), scene, "no temporary file can be made");

    // This also shows that the folder "missing" was not created by the attempt to save into it.
    EXPECT_EQ(Listing(dir.path()), before);
}

TEST(SceneFile, FailedSaveInReadOnlyFolderKeepsTheOldFile) {
    // Permission bits do not hold back the superuser, so the save would succeed and the expected
    // failure would not come.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "the superuser writes into read-only folders";
    }
    TempDir dir;
    const std::string path = dir.File("scene.json");
    // The first save has to happen while the folder can still be written to.
    SaveScene(path, FullScene());
    const std::string old = ReadText(path);
    // Without write permission no entry can be created in the folder, though the file in it stays
    // writable. Overwriting the file in place would therefore succeed; the expected failure shows
    // that a save goes through a temporary file.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    Scene other = FullScene();
    // The different width makes the text differ, so an overwritten file could not pass for the old
    // one.
    other.width = 99;
    ExpectSaveFails(path, other, "no temporary file can be made");
    // Write permission is given back so that the folder's contents can be deleted afterwards.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(ReadText(path), old);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"scene.json"});
}

TEST(SceneFile, SaveReplacesTheFileAndKeepsItsPermissions) {
    TempDir dir;
    const std::string path = dir.File("scene.json");
    // The old content is not a scene, and saving must not depend on being able to read it.
    WriteText(path, "old");
    ::chmod(path.c_str(), 0640);
    SaveScene(path, FullScene());
    EXPECT_EQ(LoadScene(path).width, 1921);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits. Renaming a new file into place brings that file's own
    // mode along, so the old mode has to be carried over; 0640 differs from the common 0600 and
    // 0644.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"scene.json"});
}

TEST(SceneFile, InnerPathsResolveAgainstTheScenesFolder) {
    EXPECT_EQ(ResolveScenePath("shots/a/scene.json", "frames/f.####.exr"),
              "shots/a/frames/f.####.exr");
    // The ".." is resolved in the text and takes away the folder "a"; none of these folders has to
    // exist.
    EXPECT_EQ(ResolveScenePath("shots/a/scene.json", "../mattes/m.png"), "shots/mattes/m.png");
    EXPECT_EQ(ResolveScenePath("/abs/scene.json", "m.png"), "/abs/m.png");
    // An absolute inner path stands by itself and ignores the scene's folder.
    EXPECT_EQ(ResolveScenePath("shots/scene.json", "/elsewhere/m.png"), "/elsewhere/m.png");
    EXPECT_EQ(ResolveScenePath("scene.json", "m.png"), "m.png");
    // An empty path stays empty instead of becoming the scene's folder, so a mask that is not set
    // remains so.
    EXPECT_EQ(ResolveScenePath("shots/scene.json", ""), "");
}

TEST(SceneObjectKeys, PositionsAreInterpolatedAndClampedOutsideTheKeys) {
    SceneObject o;
    // Deliberately out of order: the program may build keys in any order.
    o.keys = {Key{9, {4, 0, 0}}, Key{1, {0, 0, 0}}, Key{5, {4, 8, -4}}};
    struct Case {
        double frame;
        Point3 expected;
    };
    // Frame 5.5 lies 0.5 / 4 = 0.125 of the way from key 5 to key 9, so y is 8 - 8 * 0.125 = 7 and
    // z is -4 + 4 * 0.125 = -3.5. Frames -100 and 1e9 take the first and last key by frame, not by
    // place in the list.
    const Case cases[] = {
        {-100, {0, 0, 0}}, {1, {0, 0, 0}},  {3, {2, 4, -2}}, {5, {4, 8, -4}},
        {5.5, {4, 7, -3.5}}, {7, {4, 4, -2}}, {9, {4, 0, 0}},  {1e9, {4, 0, 0}},
    };
    for (const Case& c : cases) {
        const Point3 p = o.PositionAt(c.frame);
        EXPECT_FLOAT_EQ(p.x, c.expected.x) << "frame " << c.frame;
        EXPECT_FLOAT_EQ(p.y, c.expected.y) << "frame " << c.frame;
        EXPECT_FLOAT_EQ(p.z, c.expected.z) << "frame " << c.frame;
    }
    // Two keys at one frame: the first in the list holds there.
    o.keys = {Key{2, {1, 1, 1}}, Key{2, {5, 5, 5}}};
    EXPECT_FLOAT_EQ(o.PositionAt(2).x, 1);
    o.keys.clear();
    // An object without keys sits at the origin.
    EXPECT_FLOAT_EQ(o.PositionAt(3).x, 0);
}

}  // namespace
}  // namespace glmapp
