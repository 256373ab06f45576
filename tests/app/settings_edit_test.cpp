// Settings from the command line, through the stored byte layouts.
#include <algorithm>
#include <filesystem>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/cli/settings_edit.h"
#include "app_test_util.h"
#include "settings/settings_fields.h"
#include "settings/stored_check.h"
#include "tests/support/config_blocks.h"

namespace glmapp {
namespace {

using glmtest::SavedBlock;

namespace layout = glimmerlens::layout;

// A new filter's block, as the filter saves it, with names "Node0", "Node1" ... linked.
std::vector<uint8_t> Block(int names) {
    // The list's length becomes the block's name count, and so decides where the settings begin.
    std::vector<std::string> list;
    for (int k = 0; k < names; ++k) list.push_back("Node" + std::to_string(k));
    return SavedBlock(list);
}

// Returns a setting's raw 32 bits, whatever its type. The name must be one the layout table knows,
// with the index for an array element, as in "forceFocusIds[0]", because the result of FindField
// is used as an index unchecked.
uint32_t FieldBits(const std::vector<uint8_t>& block, const char* name) {
    // Byte 10 holds the number of linked names. The names lie ahead of the settings, 256 bytes
    // each from byte 14 on, so a field's place moves with this count.
    const int n = block[10];
    uint32_t bits;
    // Copied rather than read through a cast pointer, which keeps alignment and aliasing out of
    // the matter.
    std::memcpy(&bits, block.data() + layout::BlockSettingsOffset(n) + layout::fields[layout::FindField(name)].blockOffset, 4);
    return bits;
}

float FieldFloat(const std::vector<uint8_t>& block, const char* name) {
    const uint32_t bits = FieldBits(block, name);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Applies each text to the same block in turn, so a value written to the wrong offset can also
// show up as damage to an earlier one. The texts cover single elements, whole arrays, spaces
// around the separators, a leading plus, an exponent and the word forms of a switch.
TEST(SettingsEdit, ParsesFieldsElementsAndWholeArrays) {
    std::vector<uint8_t> block = Block(2);  // the fields sit behind the linked names
    for (const char* text : {"apertureSize=40", "forceFocusIds[0]=7", "forceFocusIds[5]=-1",
                             "useTint=1", "useForceFocus=on", "defocusTint=1,0.5,0",
                             "planeOffset = 1.5, 2 ,-3e-1", "speedLevel=+3", "disableDefocus=false"})
        ApplyFieldValues(block, ParseSetting(text));
    EXPECT_EQ(FieldFloat(block, "apertureSize"), 40.0f);
    EXPECT_EQ(FieldBits(block, "forceFocusIds[0]"), 7u);
    // -1 is stored as a signed 32-bit number, so all its bits are set.
    EXPECT_EQ(FieldBits(block, "forceFocusIds[5]"), 0xFFFFFFFFu);
    EXPECT_EQ(FieldBits(block, "useTint"), 1u);
    EXPECT_EQ(FieldBits(block, "useForceFocus"), 1u);
    EXPECT_EQ(FieldFloat(block, "defocusTint[0]"), 1.0f);
    EXPECT_EQ(FieldFloat(block, "defocusTint[1]"), 0.5f);
    EXPECT_EQ(FieldFloat(block, "defocusTint[2]"), 0.0f);
    EXPECT_EQ(FieldFloat(block, "planeOffset[2]"), -0.3f);
    EXPECT_EQ(FieldBits(block, "speedLevel"), 3u);
    EXPECT_EQ(FieldBits(block, "disableDefocus"), 0u);
    // The names are untouched.
    EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + 14 + 256), "Node1");
}

TEST(SettingsEdit, RefusesUnknownFieldsAndBadValues) {
    struct Case {
        const char* text;
        const char* says;
    };
    // The index cases sit outside 0 to 5, or are no number at all. 1e99 is beyond the range of a
    // float and 99999999999 beyond 32 bits, so both must be refused rather than clipped or
    // wrapped.
    const Case cases[] = {
        {"aperture=40", "no setting 'aperture'"},
        {"apertureSize", "FIELD=VALUE"},
        {"apertureSize=abc", "a number"},
        {"apertureSize=", "a number"},
        {"apertureSize=1e99", "a number"},
        {"apertureSize=nan", "a number"},
        {"apertureSize=4 0", "a number"},
        {"apertureSize[0]=1", "single value"},
        {"forceFocusIds[7]=1", "6 elements"},
        {"forceFocusIds[x]=1", "6 elements"},
        {"forceFocusIds[0]=1.5", "whole number"},
        {"forceFocusIds[0]=99999999999", "whole number"},
        {"defocusTint=1,0.5", "3 comma-separated values, not 2"},
        {"defocusTint=1,0.5,0,0", "not 4"},
        {"useTint=2", "0 or 1"},
        {"useTint=maybe", "0 or 1"},
    };
    for (const Case& c : cases) {
        try {
            // Parsing alone must refuse the text, before any block is involved. An exception of
            // another type is not caught here and fails the test.
            ParseSetting(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const UsageError& e) {
            EXPECT_TRUE(glmtest::Contains(e.what(), c.says)) << c.text << ": " << e.what();
        }
    }
}

TEST(SettingsEdit, PresetFieldsGoToTheBlockFieldsOfTheSameName) {
    PresetBytes preset(layout::presetSize);
    // Twelve bytes take in the literal's terminating zero, which is part of the magic.
    std::memcpy(preset.data(), "GLM-LNS-120", 12);
    // Every preset field holds a distinct value: 1000 + its offset.
    for (const int i : layout::presetOrder) {
        // A field at preset offset 20, say, would hold 1020, so a value that lands in the wrong
        // block field tells where it came from. Only bits are compared, so it doesn't matter that
        // 1020 is no sensible float or switch.
        const uint32_t v = 1000 + layout::fields[i].presetOffset;
        std::memcpy(preset.data() + layout::fields[i].presetOffset, &v, 4);
    }
    std::vector<uint8_t> block = Block(1);
    ApplyPreset(block, preset);
    ASSERT_EQ(block.size(), layout::BlockLength(1, 1));  // a first-version preset keeps the block so
    for (const int i : layout::BlockOrder(1)) {
        const uint32_t bits = FieldBits(block, layout::fields[i].name);
        // A block field without a place in the preset can't be set by it and must keep its
        // default.
        if (layout::fields[i].presetOffset == layout::none)
            EXPECT_EQ(bits, layout::DefaultBits(layout::fields[i])) << layout::fields[i].name;  // untouched
        else
            EXPECT_EQ(bits, 1000u + layout::fields[i].presetOffset) << layout::fields[i].name;
    }
}

// Walks the layout table instead of naming fields, so a field added later is tested without a
// change here. Each one is set first to its default, then away from it, on a fresh block with two
// names.
TEST(SettingsEdit, ANewerFieldTakesTheBlockToItsLayoutOnlyAwayFromItsDefault) {
    bool any = false;
    for (int i = 0; i < layout::fieldCount; ++i) {
        const layout::FieldLayout& f = layout::fields[i];
        // Float fields are left out because the default is written below as its bits in decimal:
        // 1.0 would become the text 1065353216.
        if (f.since == 1 || f.type == layout::FieldType::Float32) continue;
        any = true;
        SCOPED_TRACE(f.name);
        const std::string name = f.name;
        std::vector<uint8_t> block = Block(2);
        // Kept for both comparisons: the whole block at the default, and the part that must stay
        // in place once the layout grows.
        const std::vector<uint8_t> first = block;
        ApplyFieldValues(block, ParseSetting(name + "=" + std::to_string(layout::DefaultBits(f))));
        EXPECT_EQ(block, first);  // at its default the block stays as it was

        // Picks the opposite of the default: 1 where it is 0, otherwise 0.
        ApplyFieldValues(block, ParseSetting(name + "=" + (layout::DefaultBits(f) == 0 ? "1" : "0")));
        const layout::StoredCheck check = layout::CheckBlockBytes(block.data(), block.size());
        ASSERT_TRUE(check.Ok()) << BlockProblem(block);
        EXPECT_EQ(check.version, f.since);
        // The first six bytes are the magic, which changes with the version. All the old bytes
        // after it must stay where they were, so the new field can only come behind them.
        EXPECT_EQ(std::vector<uint8_t>(block.begin() + 6, block.begin() + first.size()),
                  std::vector<uint8_t>(first.begin() + 6, first.end()));
        // Reads the block back through the loading side too, so the check doesn't rest on the
        // layout table alone.
        const glmtest::LoadedBlock loaded = glmtest::LoadBlock(block);
        ASSERT_TRUE(loaded.loaded);
        EXPECT_EQ(glimmerlens::FieldBits(loaded.settings, i), layout::DefaultBits(f) == 0 ? 1u : 0u);
        EXPECT_EQ(loaded.names, (std::vector<std::string>{"Node0", "Node1"}));
        const std::vector<std::string> lines = DescribeBlock(block);
        EXPECT_NE(std::find(lines.begin(), lines.end(), name + " = " + (layout::DefaultBits(f) == 0 ? "1" : "0")),
                  lines.end());
    }
    // Without a newer field the loop checks nothing, and a skip says so where a pass would not.
    if (!any) GTEST_SKIP() << "every field is of the first layout";
}

// A preset of the newer version carries the occlusion-aware mode into the block, which so
// takes the newer version too.
TEST(SettingsEdit, ANewerPresetCarriesItsFieldIntoTheBlock) {
    PresetBytes preset(layout::PresetSize(2));
    std::memcpy(preset.data(), "GLM-LNS-130", 12);
    const uint32_t on = 1;
    std::memcpy(preset.data() + layout::fields[layout::FindField("occlusionAware")].presetOffset, &on, 4);
    std::vector<uint8_t> block = Block(0);
    ApplyPreset(block, preset);
    EXPECT_EQ(block.size(), layout::BlockLength(0, 2));
    // The magic must change along with the length, since the two together mark the version.
    EXPECT_EQ(std::memcmp(block.data(), "MLG210", 6), 0);
    EXPECT_EQ(FieldBits(block, "occlusionAware"), 1u);
}

TEST(SettingsEdit, RefusesFilesThatAreNotPresets) {
    glmtest::TempDir dir;
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir.Path(name), std::ios::binary) << bytes;
        return dir.Path(name);
    };
    // The explicit length keeps the zero at the end, which a plain literal would lose.
    std::string good("GLM-LNS-120\0", 12);
    good.resize(104, '\0');
    EXPECT_NO_THROW(ReadPresetFile(write("good.glm", good)));
    std::string noTerminator = good;
    // Index 11 is the terminating zero, so the visible text still matches and only the terminator
    // is wrong.
    noTerminator[11] = 'X';
    EXPECT_THROW(ReadPresetFile(write("magic.glm", noTerminator)), UsageError);
    EXPECT_THROW(ReadPresetFile(write("short.glm", good.substr(0, 60))), UsageError);
    EXPECT_THROW(ReadPresetFile(write("long.glm", good + "x")), UsageError);
    EXPECT_THROW(ReadPresetFile(write("tiny.glm", "GLM")), UsageError);
    EXPECT_THROW(ReadPresetFile(dir.Path("missing.glm")), UsageError);
    // The newer version is four bytes longer; each version's length goes with its magic.
    std::string newer("GLM-LNS-130\0", 12);
    newer.resize(108, '\0');
    EXPECT_NO_THROW(ReadPresetFile(write("newer.glm", newer)));
    EXPECT_THROW(ReadPresetFile(write("newer-short.glm", newer.substr(0, 104))), UsageError);
    // 104 + 4 = 108 bytes: the newer version's length under the older magic.
    EXPECT_THROW(ReadPresetFile(write("older-long.glm", good + std::string(4, '\0'))), UsageError);
    // Byte 104 is the first of the four that the newer version adds, so the length and magic stay
    // right and only the value is bad.
    newer[104] = 2;  // occlusionAware holds 0 or 1
    EXPECT_THROW(ReadPresetFile(write("newer-bad.glm", newer)), UsageError);
}

TEST(SettingsEdit, APresetsSizeIsJudgedWithoutReadingTheFile) {
    // Once the whole file was read first: an endless device grew without bound and a sparse
    // file of 3 GB took 4.3 GB before it was refused.
    glmtest::TempDir dir;
    const std::string sparse = dir.Path("sparse.glm");
    {
        // The stream's scope ends before the resize, so the magic is on disk by then. With a valid
        // magic, the size is what remains to refuse.
        std::ofstream out(sparse, std::ios::binary);
        out.write("GLM-LNS-120\0", 12);
    }
    // Extends the file with a hole, which takes almost no disk space where the file system
    // supports sparse files.
    std::filesystem::resize_file(sparse, 3'000'000'000ull);
    struct Case { std::string path; const char* says; };
    // /dev/zero has no end and no useful size, so it must be turned down by its first bytes. A
    // reader that went on to the end would hang here.
    const Case cases[] = {
        {sparse, "sparse.glm: a Glimmerlens preset is 104 bytes, this file 3000000000"},
        {"/dev/zero", "/dev/zero: not a Glimmerlens preset file"},
        {dir.Path(""), "cannot read the preset file"},
    };
    for (const Case& c : cases) {
        try {
            ReadPresetFile(c.path);
            ADD_FAILURE() << c.path << " was taken";
        } catch (const UsageError& e) {
            EXPECT_TRUE(glmtest::Contains(e.what(), c.says)) << e.what();
        }
    }
}

TEST(SettingsEdit, DescribesABlockInTheSyntaxSetReads) {
    std::vector<uint8_t> block = Block(2);
    ApplyFieldValues(block, ParseSetting("apertureSize=12.5"));
    ApplyFieldValues(block, ParseSetting("forceFocusIds=1,2,3,4,5,-1"));
    const std::vector<std::string> lines = DescribeBlock(block);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "linkedNodeNames = [\"Node0\", \"Node1\"]");
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("apertureSize = 12.5"));
    EXPECT_TRUE(has("forceFocusIds = 1, 2, 3, 4, 5, -1"));
    EXPECT_TRUE(has("defocusTint = 1, 0, 0"));
    EXPECT_TRUE(has("occlusionAware = 0"));  // not in a documented block: its default
    // Every line but the names' reads back through --set.
    for (size_t k = 1; k < lines.size(); ++k) {
        const size_t equals = lines[k].find(" = ");
        ASSERT_NE(equals, std::string::npos) << lines[k];
        EXPECT_NO_THROW(ParseSetting(lines[k].substr(0, equals) + "=" + lines[k].substr(equals + 3)))
            << lines[k];
    }
}

TEST(SettingsEdit, ABlockTheFilterRefusesIsDescribedByWhy) {
    // An empty string means that the filter would read the block.
    EXPECT_EQ(BlockProblem(Block(3)), "");
    std::vector<uint8_t> cut = Block(1);
    // One name makes 130 + 256 = 386 bytes, so dropping one leaves the 385 in the message.
    // DescribeBlock answers with that reason as its single line instead of throwing.
    cut.pop_back();
    EXPECT_EQ(DescribeBlock(cut), std::vector<std::string>{
        "(not a configuration block the filter reads: the configuration block is 385 bytes long; "
        "with 1 linked name it must be 386 bytes (130 + 256 per name))"});
}

}  // namespace
}  // namespace glmapp
