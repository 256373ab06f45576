// Newer layout versions: a field that only a newer version carries is written in that version,
// with its own magic, only while it is away from its default; otherwise every byte is the
// first version's. Readers of the first version refuse the newer one by its magic, and a
// first-version block or preset gives the newer fields their defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/config_block.h"
#include "settings/preset_file.h"
#include "settings/settings_fields.h"
#include "settings/stored_check.h"
#include "settings_test_util.h"

namespace glimmerlens::test {
namespace {

// The fields of newer versions; none until a release adds one.
std::vector<int> NewerFields() {
    std::vector<int> found;
    for (int i = 0; i < layout::fieldCount; ++i)
        if (layout::fields[i].since > 1) found.push_back(i);
    return found;
}

// A stored value away from the field's default that its readers take.
uint32_t OtherValue(const layout::FieldLayout& f) {
    if (f.type == layout::FieldType::Float32) return Bits(static_cast<float>(f.defaultValue + 1));
    return layout::DefaultBits(f) == 0 ? 1u : 0u;
}

void Set(FilterSettings& s, int field, uint32_t bits) {
    std::memcpy(FieldAddress(s, field), &bits, sizeof bits);
}

std::vector<uint8_t> Save(const FilterSettings& s) {
    std::vector<uint8_t> block(SaveConfigBlock(s, nullptr));
    EXPECT_EQ(SaveConfigBlock(s, block.data()), block.size());
    return block;
}

std::vector<uint8_t> Encode(const FilterSettings& s) {
    std::vector<uint8_t> bytes(layout::presetMaxSize);
    bytes.resize(EncodePreset(s, bytes.data()));
    return bytes;
}

TEST(LayoutVersion, ANewerFieldIsStoredInItsVersionOnlyWhileItIsNotAtItsDefault) {
    const std::vector<int> newer = NewerFields();
    if (newer.empty()) GTEST_SKIP() << "every field is of the first layout";
    OwnedSettings first;
    FillUnusual(first);
    first.SetNames({"Box01", "Box02"});
    const std::vector<uint8_t> firstBlock = Save(first);
    const std::vector<uint8_t> firstPreset = Encode(first);
    ASSERT_EQ(firstBlock.size(), layout::BlockLength(2, 1));
    ASSERT_EQ(firstPreset.size(), 104u);

    for (int field : newer) {
        const layout::FieldLayout& f = layout::fields[field];
        const int v = f.since;
        SCOPED_TRACE(f.name);
        OwnedSettings s;
        FillUnusual(s);
        s.SetNames({"Box01", "Box02"});
        Set(s, field, OtherValue(f));

        const std::vector<uint8_t> block = Save(s);
        ASSERT_EQ(block.size(), layout::BlockLength(2, v));
        EXPECT_EQ(std::memcmp(block.data(), layout::blockMagics[v - 1], 6), 0);
        // A reader of the first version compares these six bytes and so refuses the block.
        EXPECT_NE(std::memcmp(block.data(), "MLG200", 6), 0);
        // Every field of the first version is where it was, the newer one behind them.
        EXPECT_EQ(std::vector<uint8_t>(block.begin() + 6, block.begin() + firstBlock.size()),
                  std::vector<uint8_t>(firstBlock.begin() + 6, firstBlock.end()));
        EXPECT_EQ(ReadU32(block.data(), layout::BlockSettingsOffset(2) + f.blockOffset), OtherValue(f));

        OwnedSettings back;
        ASSERT_TRUE(LoadConfigBlock(back, block.data()));
        EXPECT_EQ(FieldBits(back, field), OtherValue(f));
        EXPECT_EQ(Save(back), block);

        // Loading a first-version block puts the newer field back to its default, and at its
        // default every byte is the first version's again.
        ASSERT_TRUE(LoadConfigBlock(back, firstBlock.data()));
        EXPECT_EQ(FieldBits(back, field), layout::DefaultBits(f));
        EXPECT_EQ(Save(back), firstBlock);

        if (f.presetOffset == layout::none) continue;
        const std::vector<uint8_t> preset = Encode(s);
        ASSERT_EQ(preset.size(), layout::PresetSize(v));
        EXPECT_EQ(std::memcmp(preset.data(), layout::presetMagics[v - 1], 12), 0);
        EXPECT_NE(std::memcmp(preset.data(), "GLM-LNS-120", 12), 0);
        EXPECT_EQ(std::vector<uint8_t>(preset.begin() + 12, preset.begin() + 104),
                  std::vector<uint8_t>(firstPreset.begin() + 12, firstPreset.end()));
        FilterSettings fromPreset;
        ASSERT_EQ(DecodePreset(preset.data(), preset.size(), fromPreset), PresetStatus::Ok);
        EXPECT_EQ(FieldBits(fromPreset, field), OtherValue(f));
        ASSERT_EQ(DecodePreset(firstPreset.data(), firstPreset.size(), fromPreset), PresetStatus::Ok);
        EXPECT_EQ(FieldBits(fromPreset, field), layout::DefaultBits(f));
        // Cut to the first version's length, the newer preset is incomplete, not a first one.
        EXPECT_EQ(DecodePreset(preset.data(), 104, fromPreset), PresetStatus::TooShort);
    }
}

}  // namespace
}  // namespace glimmerlens::test
