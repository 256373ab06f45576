// The stored settings' table against the documented layouts, through the bytes the codecs
// produce, and what every loader makes of values no control or option produces.
#include "settings/settings_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "settings/config_block.h"
#include "settings/preset_file.h"
#include "settings/stored_check.h"
#include "settings_test_util.h"

namespace glimmerlens::test {
namespace {

using layout::FieldType;

// The documented layouts, written out here member by member so that a table entry bound to
// the wrong member, at the wrong offset or of the wrong type shows.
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
// field's place shows (the defaults repeat 25, 1, 0 and -1 and cannot show that).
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

TEST(FieldTable, EachRecordFieldHasItsDocumentedPlaceAndTypeInBothForms) {
    OwnedSettings s;
    FillDistinct(s);
    std::set<uint32_t> seen;
    for (const Documented& d : documented) ASSERT_TRUE(seen.insert(d.value(s)).second) << d.name;

    s.SetNames({"n0", "n1"});
    std::vector<uint8_t> block(SaveConfigBlock(s, nullptr));
    ASSERT_EQ(block.size(), 130u + 2 * 256);  // so every field of the block is listed above
    SaveConfigBlock(s, block.data());
    uint8_t preset[layout::presetMaxSize];
    ASSERT_EQ(EncodePreset(s, preset), 104u);

    int inPreset = 0;
    for (const Documented& d : documented) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(ReadU32(block.data(), d.blockOffset + 2 * 256), d.value(s));
        if (d.presetOffset >= 0) {
            EXPECT_EQ(ReadU32(preset, d.presetOffset), d.value(s));
            ++inPreset;
        }
        // The type decides what --set takes: a bool32 typed as an int32 would take 7.
        const int index = layout::FindField(d.name);
        ASSERT_GE(index, 0);
        EXPECT_EQ(layout::fields[index].type, d.type);
    }
    EXPECT_EQ(inPreset, 23);  // with the 104 bytes: every field of the preset is listed above
}

// A block or preset of default settings with one field's stored bits replaced.
std::vector<uint8_t> BlockWith(int field, uint32_t bits) {
    std::vector<uint8_t> block(SaveConfigBlock(FilterSettings{}, nullptr));
    SaveConfigBlock(FilterSettings{}, block.data());
    WriteU32(block.data(), layout::blockNamesOffset + layout::fields[field].blockOffset, bits);
    return block;
}
std::vector<uint8_t> PresetWith(int field, uint32_t bits) {
    std::vector<uint8_t> preset(layout::presetMaxSize);
    preset.resize(EncodePreset(FilterSettings{}, preset.data()));
    WriteU32(preset.data(), layout::fields[field].presetOffset, bits);
    return preset;
}

TEST(StoredValues, FloatsThatAreNotFiniteRefuseTheBlockAndThePresetAndChangeNothing) {
    // NaN (as the bits a damaged file holds, with a payload and signed) and both infinities:
    // the render would give black or undefined pixels, and the dialog could not show them.
    const uint32_t refused[] = {0x7FC00000u, 0x7F801234u, 0xFFC00001u, Bits(INFINITY), Bits(-INFINITY)};
    int floats = 0;
    for (int field = 0; field < layout::fieldCount; ++field) {
        if (layout::fields[field].type != FieldType::Float32) continue;
        ++floats;
        for (uint32_t bits : refused) {
            SCOPED_TRACE(std::string(layout::fields[field].name) + " bits " + std::to_string(bits));
            OwnedSettings target;
            FillUnusual(target);
            target.SetNames({"Kept"});
            const std::vector<uint8_t> before = Snapshot(target);

            std::vector<uint8_t> block = BlockWith(field, bits);
            const layout::StoredCheck check = layout::CheckBlockBytes(block.data(), block.size());
            EXPECT_EQ(check.fault, layout::Fault::BadValue);
            EXPECT_EQ(check.field, field);
            EXPECT_FALSE(LoadConfigBlock(target, block.data()));
            EXPECT_EQ(Snapshot(target), before);

            if (layout::fields[field].presetOffset == layout::none) continue;
            const std::vector<uint8_t> preset = PresetWith(field, bits);
            EXPECT_EQ(DecodePreset(preset.data(), preset.size(), target), PresetStatus::BadValue);
            EXPECT_EQ(Snapshot(target), before);
        }
    }
    EXPECT_EQ(floats, 14);
}

TEST(StoredValues, EverythingElseIsTakenAsItStands) {
    // Outside the dialog's ranges, but numbers all the same: the stored forms keep them.
    struct Case { const char* field; uint32_t bits; };
    const Case cases[] = {
        {"tintPercent", Bits(1e30f)},
        {"apertureSize", Bits(-std::numeric_limits<float>::max())},
        {"splatCutoff", Bits(0.0f)},
        {"planeOffset[1]", Bits(std::numeric_limits<float>::denorm_min())},
        {"focusTint[0]", Bits(-0.0f)},
        {"speedLevel", Bits(int32_t{-5})},
        {"useTint", 2},
        {"disableDefocus", 0xFFFFFFFFu},
        {"forceFocusIds[3]", 0x80000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const int field = layout::FindField(c.field);
        ASSERT_GE(field, 0);
        FilterSettings target;
        std::vector<uint8_t> block = BlockWith(field, c.bits);
        ASSERT_TRUE(LoadConfigBlock(target, block.data()));
        EXPECT_EQ(FieldBits(target, field), c.bits);
        if (layout::fields[field].presetOffset == layout::none) continue;
        FilterSettings fromPreset;
        const std::vector<uint8_t> preset = PresetWith(field, c.bits);
        ASSERT_EQ(DecodePreset(preset.data(), preset.size(), fromPreset), PresetStatus::Ok);
        EXPECT_EQ(FieldBits(fromPreset, field), c.bits);
    }
}

TEST(StoredValues, RefusalsSayWhichFieldHoldsWhat) {
    std::vector<uint8_t> block = BlockWith(layout::FindField("defocusTint[1]"), Bits(NAN));
    EXPECT_EQ(layout::BlockFaultText(layout::CheckBlockBytes(block.data(), block.size())),
              "the configuration block holds defocusTint[1] = nan, not a finite number");
    const std::vector<uint8_t> preset = PresetWith(layout::FindField("tintPercent"), Bits(-INFINITY));
    EXPECT_EQ(layout::ValueFaultText(layout::CheckPresetBytes(preset.data(), preset.size())),
              "tintPercent = -inf, not a finite number");
}

}  // namespace
}  // namespace glimmerlens::test
