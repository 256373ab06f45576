// The field table against the documented layouts of both stored forms, and against the bytes
// the codecs actually produce for a record whose every field has a value of its own.
#include "settings/settings_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "settings/config_block.h"
#include "settings/preset_file.h"
#include "settings_test_util.h"

namespace glimmerlens::test {
namespace {

using layout::FieldType;

struct Documented {
    const char* name;
    FieldType type;
    int blockOffset;   // absolute, for a block without names
    int presetOffset;  // -1: not in the preset
    uint32_t (*value)(const FilterSettings&);
};

#define VALUE(expr) [](const FilterSettings& s) { return Bits(s.expr); }
const Documented documented[] = {
    {"disableDefocus", FieldType::Bool32, 14, 28, VALUE(disableDefocus)},
    {"reservedOne", FieldType::Int32, 18, -1, VALUE(reservedOne)},
    {"forceFocusIds[0]", FieldType::Int32, 22, 88, VALUE(forceFocusIds[0])},
    {"forceFocusIds[1]", FieldType::Int32, 26, 92, VALUE(forceFocusIds[1])},
    {"forceFocusIds[2]", FieldType::Int32, 30, 96, VALUE(forceFocusIds[2])},
    {"forceFocusIds[3]", FieldType::Int32, 34, 100, VALUE(forceFocusIds[3])},
    {"forceFocusIds[4]", FieldType::Int32, 38, -1, VALUE(forceFocusIds[4])},
    {"forceFocusIds[5]", FieldType::Int32, 42, -1, VALUE(forceFocusIds[5])},
    {"forceFocusAsMask", FieldType::Bool32, 46, 80, VALUE(forceFocusAsMask)},
    {"linkId", FieldType::Int32, 50, 84, VALUE(linkId)},
    {"useChannelOffsets", FieldType::Bool32, 54, 60, VALUE(useChannelOffsets)},
    {"useTint", FieldType::Bool32, 58, 24, VALUE(useTint)},
    {"useForceFocus", FieldType::Bool32, 62, 76, VALUE(useForceFocus)},
    {"planeOffset[0]", FieldType::Float32, 66, 64, VALUE(planeOffset[0])},
    {"planeOffset[1]", FieldType::Float32, 70, 68, VALUE(planeOffset[1])},
    {"planeOffset[2]", FieldType::Float32, 74, 72, VALUE(planeOffset[2])},
    {"maxEnvironmentDefocus", FieldType::Float32, 78, 20, VALUE(maxEnvironmentDefocus)},
    {"splatCutoff", FieldType::Float32, 82, -1, VALUE(splatCutoff)},
    {"maxObjectDefocus", FieldType::Float32, 86, 16, VALUE(maxObjectDefocus)},
    {"apertureSize", FieldType::Float32, 90, 12, VALUE(apertureSize)},
    {"tintPercent", FieldType::Float32, 94, 32, VALUE(tintPercent)},
    {"defocusTint[0]", FieldType::Float32, 98, 36, VALUE(defocusTint[0])},
    {"defocusTint[1]", FieldType::Float32, 102, 40, VALUE(defocusTint[1])},
    {"defocusTint[2]", FieldType::Float32, 106, 44, VALUE(defocusTint[2])},
    {"focusTint[0]", FieldType::Float32, 110, 48, VALUE(focusTint[0])},
    {"focusTint[1]", FieldType::Float32, 114, 52, VALUE(focusTint[1])},
    {"focusTint[2]", FieldType::Float32, 118, 56, VALUE(focusTint[2])},
    {"speedMode", FieldType::Bool32, 122, -1, VALUE(speedMode)},
    {"speedLevel", FieldType::Int32, 126, -1, VALUE(speedLevel)},
};
#undef VALUE

// Every stored field with a value that no other field holds, so a field written to another
// field's place shows.
void FillDistinct(FilterSettings& s) {
    int32_t next = 1000;
    s.disableDefocus = next++;
    s.speedMode = next++;
    s.speedLevel = next++;
    s.reservedOne = next++;
    for (int32_t& id : s.forceFocusIds) id = next++;
    s.useForceFocus = next++;
    s.forceFocusAsMask = next++;
    s.linkId = next++;
    s.useChannelOffsets = next++;
    s.useTint = next++;
    float f = 0.5f;
    for (float* v : {&s.maxEnvironmentDefocus, &s.splatCutoff, &s.maxObjectDefocus, &s.apertureSize,
                     &s.tintPercent, &s.defocusTint[0], &s.defocusTint[1], &s.defocusTint[2],
                     &s.focusTint[0], &s.focusTint[1], &s.focusTint[2], &s.planeOffset[0],
                     &s.planeOffset[1], &s.planeOffset[2]})
        *v = (f += 1.25f);
}

TEST(FieldTable, MatchesTheDocumentedLayoutsEntryByEntry) {
    ASSERT_EQ(layout::fieldCount, static_cast<int>(std::size(documented)));
    int inPreset = 0;
    for (const Documented& d : documented) {
        SCOPED_TRACE(d.name);
        const int index = layout::FindField(d.name);
        ASSERT_GE(index, 0);
        const layout::FieldLayout& f = layout::fields[index];
        EXPECT_EQ(f.type, d.type);
        EXPECT_EQ(f.blockOffset + 14, d.blockOffset);
        EXPECT_EQ(f.presetOffset, d.presetOffset);
        EXPECT_STREQ(fieldBindings[index].name, d.name);
        inPreset += d.presetOffset >= 0;
    }
    EXPECT_EQ(layout::blockOrder.count, 29);
    EXPECT_EQ(inPreset, 23);
    EXPECT_EQ(layout::presetOrder.count, 23);
    EXPECT_EQ(layout::FindField("autoUpdate"), -1);
    EXPECT_EQ(layout::FindField("forceFocusIds"), -1);
}

TEST(FieldTable, BothCodecsPutEachRecordFieldAtItsDocumentedOffset) {
    OwnedSettings s;
    FillDistinct(s);
    std::set<uint32_t> seen;
    for (const Documented& d : documented) ASSERT_TRUE(seen.insert(d.value(s)).second) << d.name;

    s.SetNames({"n0", "n1"});
    std::vector<uint8_t> block(SaveConfigBlock(s, nullptr));
    SaveConfigBlock(s, block.data());
    uint8_t preset[layout::presetSize];
    EncodePreset(s, preset);

    for (const Documented& d : documented) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(ReadU32(block.data(), d.blockOffset + 2 * 256), d.value(s));
        if (d.presetOffset >= 0) {
            EXPECT_EQ(ReadU32(preset, d.presetOffset), d.value(s));
        }
    }
}

TEST(FieldTable, FileOrderWalksThePresetFromFrontToBack) {
    // The dialog applies preset fields one by one in this order and updates its controls as it
    // goes; the first is apertureSize, the last forceFocusIds[3].
    ASSERT_EQ(layout::presetOrder.count, 23);
    EXPECT_STREQ(layout::fields[layout::presetOrder.index[0]].name, "apertureSize");
    EXPECT_STREQ(layout::fields[layout::presetOrder.index[22]].name, "forceFocusIds[3]");
    EXPECT_STREQ(layout::fields[layout::blockOrder.index[0]].name, "disableDefocus");
    EXPECT_STREQ(layout::fields[layout::blockOrder.index[28]].name, "speedLevel");
}

}  // namespace
}  // namespace glimmerlens::test
