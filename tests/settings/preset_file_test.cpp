// The preset codec and the preset file on disk.
#include "settings/preset_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings_test_util.h"

namespace glimmerlens::test {
namespace {

namespace fs = std::filesystem;

// Callers compare all the bytes, so the vector starts zeroed at layout::presetSize and the length
// that EncodePreset returns is not used. It has room for layout::presetSize bytes only, not the
// presetMaxSize that the layout version tests allocate, so settings passed here must not need a
// longer preset.
std::vector<uint8_t> Encode(const FilterSettings& s) {
    std::vector<uint8_t> bytes(layout::presetSize);
    EncodePreset(s, bytes.data());
    return bytes;
}

// Source fields that the preset carries are expected in `loaded`; all others must still be
// what `before` had.
void ExpectPresetApplied(const FilterSettings& loaded, const FilterSettings& source,
                         const FilterSettings& before) {
    // Floats are compared as bit patterns because FillUnusual gives apertureSize -0.0f, which ==
    // would accept as equal to 0.0f.
    EXPECT_EQ(Bits(loaded.apertureSize), Bits(source.apertureSize));
    EXPECT_EQ(Bits(loaded.maxObjectDefocus), Bits(source.maxObjectDefocus));
    EXPECT_EQ(Bits(loaded.maxEnvironmentDefocus), Bits(source.maxEnvironmentDefocus));
    EXPECT_EQ(loaded.useTint, source.useTint);
    // The raw integer has to survive: FillUnusual stores 2 here, so a loader that turned it into 1
    // would fail.
    EXPECT_EQ(loaded.disableDefocus, source.disableDefocus);
    EXPECT_EQ(Bits(loaded.tintPercent), Bits(source.tintPercent));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Bits(loaded.defocusTint[i]), Bits(source.defocusTint[i]));
        EXPECT_EQ(Bits(loaded.focusTint[i]), Bits(source.focusTint[i]));
        EXPECT_EQ(Bits(loaded.planeOffset[i]), Bits(source.planeOffset[i]));
    }
    EXPECT_EQ(loaded.useChannelOffsets, source.useChannelOffsets);
    EXPECT_EQ(loaded.useForceFocus, source.useForceFocus);
    EXPECT_EQ(loaded.forceFocusAsMask, source.forceFocusAsMask);
    EXPECT_EQ(loaded.linkId, source.linkId);
    // Only the first four of the six ids travel in a preset. Entries 4 and 5 are checked against
    // `before` below.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(loaded.forceFocusIds[i], source.forceFocusIds[i]);

    EXPECT_EQ(loaded.forceFocusIds[4], before.forceFocusIds[4]);
    EXPECT_EQ(loaded.forceFocusIds[5], before.forceFocusIds[5]);
    EXPECT_EQ(loaded.speedMode, before.speedMode);
    EXPECT_EQ(loaded.speedLevel, before.speedLevel);
    EXPECT_EQ(Bits(loaded.splatCutoff), Bits(before.splatCutoff));
    EXPECT_EQ(loaded.reservedOne, before.reservedOne);
    // NamesOf takes each name field at its full size, so a change behind a terminator would show
    // up too.
    EXPECT_EQ(NamesOf(loaded), NamesOf(before));
    ExpectUnstoredEqual(loaded, before);
}

TEST(PresetCodec, DefaultSettingsGiveTheDocumentedBytes) {
    const std::vector<uint8_t> bytes = Encode(FilterSettings{});
    // The literal spells out a zero after its 11 characters because the twelfth byte belongs to
    // the magic and is compared as well.
    EXPECT_EQ(std::memcmp(bytes.data(), "GLM-LNS-120\0", 12), 0);
    const uint32_t expected[23] = {
        Bits(25.0f), Bits(25.0f), Bits(25.0f),  // aperture, object, environment
        0, 0, Bits(100.0f),                     // useTint, disableDefocus, tintPercent
        Bits(1.0f), Bits(0.0f), Bits(0.0f),     // defocusTint
        Bits(1.0f), Bits(1.0f), Bits(1.0f),     // focusTint
        0, Bits(1.0f), Bits(1.0f), Bits(1.0f),  // useChannelOffsets, planeOffset
        0, 0, 0,                                // useForceFocus, forceFocusAsMask, linkId
        0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
    };
    // The values follow the 12-byte magic without gaps, four bytes each: field 0 is at 12 and
    // field 22 at 100, so the last one ends at byte 104.
    for (int i = 0; i < 23; ++i) EXPECT_EQ(ReadU32(bytes.data(), 12 + 4 * i), expected[i]) << "field " << i;
}

TEST(PresetCodec, DecodeAppliesTheOpticalFieldsOnly) {
    FilterSettings source;
    FillUnusual(source);
    std::vector<uint8_t> bytes = Encode(source);
    bytes.push_back(0x55);  // bytes behind the 104th are ignored

    // Fields the preset does not carry, away from their defaults.
    auto prepare = [](OwnedSettings& s) {
        s.SetNames({"Linked"});
        s.speedLevel = 3;
        s.speedMode = 1;
        s.forceFocusIds[4] = 12;
        s.autoUpdate = 1;
        // The preset holds the float tint only. A decoder that also refreshed this 16-bit copy
        // would change 999 and fail ExpectUnstoredEqual.
        s.defocusTint16[0] = 999;
    };
    // OwnedSettings cannot be copied, so the reference record is built by running the same
    // preparation a second time.
    OwnedSettings target, before;
    prepare(target);
    prepare(before);

    ASSERT_EQ(DecodePreset(bytes.data(), bytes.size(), target), PresetStatus::Ok);
    ExpectPresetApplied(target, source, before);
}

TEST(PresetCodec, IncompleteOrForeignBytesAreRefusedAndChangeNothing) {
    const std::vector<uint8_t> good = Encode(FilterSettings{});
    // `length` is what the decoder is told, while the vector itself always keeps its full size. A
    // negative `pokeAt` leaves the bytes as encoded.
    struct Case { const char* name; size_t length; int pokeAt; uint8_t value; PresetStatus expected; };
    // The expected results also fix the order of the checks: 11 bytes cannot hold the magic and
    // count as WrongMagic, while 12 bytes with the right magic get as far as TooShort.
    const Case cases[] = {
        {"twelfth byte not zero", 104, 11, '0', PresetStatus::WrongMagic},
        {"first byte differs", 104, 0, 'g', PresetStatus::WrongMagic},
        {"older release", 104, 9, '1', PresetStatus::WrongMagic},
        {"shorter than the magic", 11, -1, 0, PresetStatus::WrongMagic},
        {"magic only", 12, -1, 0, PresetStatus::TooShort},
        {"last byte missing", 103, -1, 0, PresetStatus::TooShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        if (c.pokeAt >= 0) bytes[c.pokeAt] = c.value;
        OwnedSettings target;
        FillUnusual(target);
        // The snapshot covers the raw record, so even a partial decode before the refusal would be
        // noticed.
        const std::vector<uint8_t> before = Snapshot(target);
        EXPECT_EQ(DecodePreset(bytes.data(), c.length, target), c.expected);
        EXPECT_EQ(Snapshot(target), before);
    }
}

// Gives each test its own new folder, so that a listing of it shows exactly what the preset
// functions left there.
class PresetFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, and
        // `dir` can be set only after the call.
        std::string pattern = (fs::temp_directory_path() / "glm-preset-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The iteration order of a directory is unspecified. The tests expect at most one entry; a
    // longer expected list would need sorting first.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        return names;
    }
    // A file that cannot be opened gives an empty vector, not an error.
    static std::vector<uint8_t> Contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Put(const fs::path& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path dir;
};

TEST_F(PresetFileTest, WrittenFileHoldsExactlyTheEncodedBytesAndReadsBack) {
    FilterSettings source;
    FillUnusual(source);
    const fs::path path = dir / "lens.glm";
    Put(path, std::vector<uint8_t>(500, 0xEE));  // an existing, longer file is replaced

    std::string error;
    ASSERT_TRUE(WritePresetFile(path.c_str(), source, &error)) << error;
    EXPECT_EQ(Contents(path), Encode(source));
    EXPECT_EQ(Entries(), std::vector<std::string>{"lens.glm"});  // no temporary file left

    OwnedSettings target;
    target.SetNames({"Kept"});
    OwnedSettings before;
    before.SetNames({"Kept"});
    ASSERT_EQ(ReadPresetFile(path.c_str(), target, &error), PresetStatus::Ok) << error;
    ExpectPresetApplied(target, source, before);
}

TEST_F(PresetFileTest, FilesThatCannotBeReadOrAreCutShortChangeNothing) {
    std::vector<uint8_t> cut = Encode(FilterSettings{});
    // 50 bytes keep the whole magic, so the file is refused for its length and not as a foreign
    // one.
    cut.resize(50);
    Put(dir / "cut.glm", cut);
    std::vector<uint8_t> foreign = Encode(FilterSettings{});
    foreign[11] = '!';
    Put(dir / "foreign.glm", foreign);
    // A folder can be opened for reading on Linux but yields no bytes, which is why this case
    // expects "cannot read" and not "cannot open".
    fs::create_directory(dir / "folder.glm");
    FilterSettings damaged;
    // Encoding does not reject the value, so the file has the right magic and length and only the
    // check of the values can refuse it.
    damaged.focusTint[2] = std::nanf("");
    Put(dir / "nan.glm", Encode(damaged));

    struct Case { const char* file; PresetStatus expected; const char* says; };
    const Case cases[] = {
        {"missing.glm", PresetStatus::Unreadable, "cannot open"},
        {"folder.glm", PresetStatus::Unreadable, "cannot read"},
        {"cut.glm", PresetStatus::TooShort, "ends after 50 of 104 bytes"},
        {"foreign.glm", PresetStatus::WrongMagic, "is not a settings file of this release"},
        {"nan.glm", PresetStatus::BadValue, "nan.glm\" holds focusTint[2] = nan, not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OwnedSettings target;
        FillUnusual(target);
        const std::vector<uint8_t> before = Snapshot(target);
        std::string error;
        EXPECT_EQ(ReadPresetFile((dir / c.file).c_str(), target, &error), c.expected);
        // Only a part of the message is searched for, since the full text may also hold the path
        // of the temporary folder, which differs on each run.
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(Snapshot(target), before);
    }
}

TEST_F(PresetFileTest, FailedWritesLeaveNothingBehind) {
    const FilterSettings settings;
    std::string error;

    // The folder does not exist: not even the temporary file can be made.
    EXPECT_FALSE(WritePresetFile((dir / "absent" / "lens.glm").c_str(), settings, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(Entries().empty());

    // The target is a folder: the bytes are written but cannot take its place.
    fs::create_directory(dir / "taken.glm");
    // Without this, the message of the first failure would satisfy the check for a non-empty error
    // below.
    error.clear();
    EXPECT_FALSE(WritePresetFile((dir / "taken.glm").c_str(), settings, &error));
    EXPECT_FALSE(error.empty());
    // The listing shows that the temporary file is gone from beside the target, and the two checks
    // after it that the folder was neither replaced nor written into.
    EXPECT_EQ(Entries(), std::vector<std::string>{"taken.glm"});
    EXPECT_TRUE(fs::is_directory(dir / "taken.glm"));
    EXPECT_TRUE(fs::is_empty(dir / "taken.glm"));

    // The error pointer is optional: a failing write must also cope with null.
    EXPECT_FALSE(WritePresetFile("", settings, nullptr));
}

}  // namespace
}  // namespace glimmerlens::test
