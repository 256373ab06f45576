// The scene configuration block: its bytes, the round trip, and the blocks it refuses.
#include "settings/config_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "settings_test_util.h"

namespace glimmerlens::test {
namespace {

// The first call passes no buffer and only learns the size; the second writes into a vector of
// exactly that size. Both must report the same number, or the write would not fit its buffer. The
// check is an EXPECT because gtest's ASSERT macros need a function that returns void.
std::vector<uint8_t> Save(const FilterSettings& settings) {
    std::vector<uint8_t> block(SaveConfigBlock(settings, nullptr));
    EXPECT_EQ(SaveConfigBlock(settings, block.data()), block.size());
    return block;
}

// A 256-byte name field whose bytes behind the terminator are not zero.
std::string FieldWithGarbage(const std::string& name, char garbage) {
    // The whole field is filled first and the name laid over its start, so its length stays 256. A
    // name may have at most 255 characters: its terminator then lands on index 255, the last byte,
    // and no garbage is left.
    std::string field(sizeof(NodeName), garbage);
    field.replace(0, name.size(), name);
    field[name.size()] = '\0';
    return field;
}

// Overwrites whole fields in place and neither allocates nor sets the count, so SetNames must
// already have made at least as many names. Each string must hold a full field of 256 bytes.
void PutNameFields(FilterSettings& s, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i)
        std::memcpy(s.linkedNodeNames[i], fields[i].data(), sizeof(NodeName));
}

TEST(ConfigBlock, DefaultSettingsGiveTheDocumentedBytes) {
    const FilterSettings defaults;
    // 14 bytes stand before the settings: 6 of magic, 4 that a load ignores and the 4-byte name
    // count. The 29 settings of 4 bytes each add 116, which gives 130.
    ASSERT_EQ(SaveConfigBlock(defaults, nullptr), 130u);

    // Written into a larger buffer: nothing behind the 130 bytes may be touched.
    std::vector<uint8_t> buffer(130 + 16, 0xCD);
    ASSERT_EQ(SaveConfigBlock(defaults, buffer.data()), 130u);
    EXPECT_EQ(std::memcmp(buffer.data(), "MLG200", 6), 0);
    // Bytes 6 to 9 are the ignored ones; bytes 10 to 13 are the name count, zero here because the
    // defaults link no nodes.
    for (int i = 6; i < 14; ++i) EXPECT_EQ(buffer[i], 0) << "byte " << i;
    for (size_t i = 130; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xCD) << "byte " << i;

    struct Expected { size_t offset; uint32_t bits; const char* what; };
    const Expected expected[] = {
        {14, 0, "disableDefocus"},
        {18, 1, "reservedOne"},
        {22, 0xFFFFFFFFu, "forceFocusIds[0]"},
        {26, 0xFFFFFFFFu, "forceFocusIds[1]"},
        {30, 0xFFFFFFFFu, "forceFocusIds[2]"},
        {34, 0xFFFFFFFFu, "forceFocusIds[3]"},
        {38, 0xFFFFFFFFu, "forceFocusIds[4]"},
        {42, 0xFFFFFFFFu, "forceFocusIds[5]"},
        {46, 0, "forceFocusAsMask"},
        {50, 0, "linkId"},
        {54, 0, "useChannelOffsets"},
        {58, 0, "useTint"},
        {62, 0, "useForceFocus"},
        {66, Bits(1.0f), "planeOffset red"},
        {70, Bits(1.0f), "planeOffset green"},
        {74, Bits(1.0f), "planeOffset blue"},
        {78, Bits(25.0f), "maxEnvironmentDefocus"},
        {82, Bits(0.00390625f), "splatCutoff"},
        {86, Bits(25.0f), "maxObjectDefocus"},
        {90, Bits(25.0f), "apertureSize"},
        {94, Bits(100.0f), "tintPercent"},
        {98, Bits(1.0f), "defocusTint red"},
        {102, Bits(0.0f), "defocusTint green"},
        {106, Bits(0.0f), "defocusTint blue"},
        {110, Bits(1.0f), "focusTint red"},
        {114, Bits(1.0f), "focusTint green"},
        {118, Bits(1.0f), "focusTint blue"},
        {122, 0, "speedMode"},
        {126, 1, "speedLevel"},
    };
    // Comparing stored bits lets one table cover integers and floats, and tells 0.0 from -0.0.
    for (const Expected& e : expected)
        EXPECT_EQ(ReadU32(buffer.data(), e.offset), e.bits) << e.what << " at " << e.offset;
}

TEST(ConfigBlock, NamesComeBeforeTheSettingsAndShiftThem) {
    OwnedSettings s;
    // Three names take 3 * 256 = 768 bytes, so the block grows from 130 to 898 and speedLevel
    // moves from offset 126 to 894.
    s.SetNames({"Camera01.Target", "Teapot", "Box02"});
    s.speedLevel = 3;
    s.disableDefocus = 1;

    const std::vector<uint8_t> block = Save(s);
    ASSERT_EQ(block.size(), 898u);
    EXPECT_EQ(ReadU32(block.data(), 10), 3u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&block[14]), "Camera01.Target");
    EXPECT_STREQ(reinterpret_cast<const char*>(&block[14 + 256]), "Teapot");
    EXPECT_STREQ(reinterpret_cast<const char*>(&block[14 + 512]), "Box02");
    EXPECT_EQ(ReadU32(block.data(), 14 + 768), 1u);  // disableDefocus right behind the names
    EXPECT_EQ(ReadU32(block.data(), 894), 3u);       // speedLevel in the last four bytes
}

TEST(ConfigBlock, RoundTripReproducesEveryStoredValueBitForBit) {
    OwnedSettings source;
    FillUnusual(source);
    // These short names only provide three fields of storage; their bytes are replaced just below.
    source.SetNames({"a", "b", "c"});
    // The bytes behind a terminator belong to the field and travel with it.
    const std::vector<std::string> fields = {FieldWithGarbage("Sphere01", '\x7F'),
                                             FieldWithGarbage("", 'x'),
                                             FieldWithGarbage(std::string(255, 'n'), '?')};
    PutNameFields(source, fields);
    source.autoUpdate = 1;

    // The target starts with a list of another length and with the opposite autoUpdate, so names
    // left over or a flag wrongly taken from the source would show.
    OwnedSettings target;
    target.SetNames({"Old1", "Old2"});
    target.autoUpdate = 0;
    target.defocusTint16[1] = 1234;  // derived forms are not recomputed by a load
    target.focusTint16[2] = 4321;
    // Holds what the target's members outside the block must still be after the load.
    OwnedSettings unstored;
    std::memcpy(unstored.defocusTint16, target.defocusTint16, sizeof target.defocusTint16);
    std::memcpy(unstored.focusTint16, target.focusTint16, sizeof target.focusTint16);

    const std::vector<uint8_t> block = Save(source);
    ASSERT_TRUE(LoadConfigBlock(target, block.data()));

    ExpectBlockFieldsEqual(target, source);
    ExpectUnstoredEqual(target, unstored);  // autoUpdate 0 and the 16-bit tints kept
    EXPECT_EQ(NamesOf(target), fields);
    // Saving the loaded record again also compares the header and every byte behind the names'
    // terminators.
    EXPECT_EQ(Save(target), block);
}

TEST(ConfigBlock, BlocksWithABadMagicOrCountAreRefusedAndChangeNothing) {
    OwnedSettings other;
    FillUnusual(other);
    const std::vector<uint8_t> good = Save(other);

    // With wholeWord set, the value replaces four bytes at the offset; otherwise it replaces one
    // byte and leaves its neighbours valid. Each case damages a fresh copy of the good block in
    // one place only, so nothing else can cause the refusal. 4097 is one more than the largest
    // count a load accepts.
    struct Case { const char* name; size_t offset; uint32_t value; bool wholeWord; };
    const Case cases[] = {
        {"sixth magic byte", 5, '9', false},
        {"first magic byte", 0, 'm', false},
        {"count -1", 10, static_cast<uint32_t>(-1), true},
        {"count 4097", 10, 4097, true},
        {"count INT32_MIN", 10, 0x80000000u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> block = good;
        if (c.wholeWord) WriteU32(block.data(), c.offset, c.value);
        else block[c.offset] = static_cast<uint8_t>(c.value);

        OwnedSettings target;
        target.SetNames({"KeepMe", "AndMe"});
        const std::vector<uint8_t> before = Snapshot(target);
        EXPECT_FALSE(LoadConfigBlock(target, block.data()));
        EXPECT_EQ(Snapshot(target), before);
        // An ASSERT, because the next line reads the second name and needs it to exist.
        ASSERT_EQ(target.linkedNodeCount, 2);
        EXPECT_STREQ(target.linkedNodeNames[1], "AndMe");
    }
    // A null block is refused through the return value, like a damaged one.
    FilterSettings untouched;
    EXPECT_FALSE(LoadConfigBlock(untouched, nullptr));
}

TEST(ConfigBlock, TheFourBytesBehindTheMagicAreNotExamined) {
    OwnedSettings other;
    other.linkId = 77;
    std::vector<uint8_t> block = Save(other);
    // Writes A6, A7, A8 and A9, so none of the four bytes keeps the zero that a save puts there.
    for (int i = 6; i < 10; ++i) block[i] = static_cast<uint8_t>(0xA0 + i);

    FilterSettings target;
    ASSERT_TRUE(LoadConfigBlock(target, block.data()));
    EXPECT_EQ(target.linkId, 77);
}

TEST(ConfigBlock, AnEmptyListReplacesExistingNamesAndSavesAsEmpty) {
    OwnedSettings target;
    target.SetNames({"One", "Two"});
    const std::vector<uint8_t> empty = Save(FilterSettings{});

    ASSERT_TRUE(LoadConfigBlock(target, empty.data()));
    EXPECT_EQ(target.linkedNodeCount, 0);
    // Count and pointer must be cleared together; a pointer left behind would still refer to the
    // replaced list.
    EXPECT_EQ(target.linkedNodeNames, nullptr);
    const std::vector<uint8_t> again = Save(target);
    ASSERT_EQ(again.size(), 130u);
    EXPECT_EQ(ReadU32(again.data(), 10), 0u);
}

TEST(ConfigBlock, LargestAcceptedCountLoads) {
    OwnedSettings source;
    std::vector<std::string> names(4096);
    for (size_t i = 0; i < names.size(); ++i) names[i] = "Node" + std::to_string(i);
    source.SetNames(names);
    // speedLevel is the last field, here at 126 + 4096 * 256 = 1048702. Getting 2 back instead of
    // the default 1 shows that the settings were read from behind all the names.
    source.speedLevel = 2;
    const std::vector<uint8_t> block = Save(source);
    ASSERT_EQ(block.size(), 130u + 256u * 4096u);

    OwnedSettings target;
    ASSERT_TRUE(LoadConfigBlock(target, block.data()));
    ASSERT_EQ(target.linkedNodeCount, 4096);
    EXPECT_STREQ(target.linkedNodeNames[4095], "Node4095");
    EXPECT_EQ(target.speedLevel, 2);
}

TEST(ConfigBlock, ANameFieldWithoutTerminatorTravelsUnchanged) {
    // Readers of a name bound it by its field, so the block keeps even such a field as it is.
    OwnedSettings source;
    // The name only provides the field; the memset then overwrites all 256 bytes, terminator
    // included. From here on the field must be compared by length, since a string comparison would
    // run past its end.
    source.SetNames({"x"});
    std::memset(source.linkedNodeNames[0], 'z', sizeof(NodeName));
    const std::vector<uint8_t> block = Save(source);

    OwnedSettings target;
    ASSERT_TRUE(LoadConfigBlock(target, block.data()));
    EXPECT_EQ(std::memcmp(target.linkedNodeNames[0], source.linkedNodeNames[0], sizeof(NodeName)), 0);
    EXPECT_EQ(Save(target), block);
}

TEST(ConfigBlock, ANegativeCountInTheRecordSavesAsAnEmptyList) {
    FilterSettings broken;
    // Taken literally, -3 names would give a size of 130 - 768 = -638, which is huge once
    // unsigned. The stored count must become 0 as well, because a load refuses negative counts and
    // could not read the block back.
    broken.linkedNodeCount = -3;
    const std::vector<uint8_t> block = Save(broken);
    ASSERT_EQ(block.size(), 130u);
    EXPECT_EQ(ReadU32(block.data(), 10), 0u);
}

}  // namespace
}  // namespace glimmerlens::test
