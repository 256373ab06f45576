// Helpers shared by the settings tests: bit patterns, an owning settings wrapper, a record full
// of unusual values, and a field-by-field comparison written out member by member (so it does
// not lean on the field table it is meant to check).
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "settings/filter_settings.h"

namespace glimmerlens::test {

inline uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }
inline uint32_t Bits(int32_t value) { return static_cast<uint32_t>(value); }

inline uint32_t ReadU32(const uint8_t* bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

inline void WriteU32(uint8_t* bytes, size_t offset, uint32_t value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

// Releases the linked names at the end of a test.
struct OwnedSettings : FilterSettings {
    OwnedSettings() = default;
    OwnedSettings(const OwnedSettings&) = delete;
    OwnedSettings& operator=(const OwnedSettings&) = delete;
    ~OwnedSettings() { ClearLinkedNodeNames(*this); }

    void SetNames(const std::vector<std::string>& names) {
        std::vector<const char*> texts;
        for (const std::string& name : names) texts.push_back(name.c_str());
        ASSERT_TRUE(SetLinkedNodeNames(*this, texts.data(), static_cast<int>(texts.size())));
    }
};

// Every stored field away from its default, with values no dialog would produce but every
// loader takes: the largest floats, negative zero, a denormal, huge and negative numbers,
// bool32 fields holding 2 and -1, and the two force-focus entries and the reserved field that
// only the block carries.
inline void FillUnusual(FilterSettings& s) {
    s.disableDefocus = 2;
    s.speedMode = 1;
    s.speedLevel = 9;
    s.maxEnvironmentDefocus = std::numeric_limits<float>::max();
    s.reservedOne = -7;
    s.splatCutoff = -std::numeric_limits<float>::max();
    s.maxObjectDefocus = 1e30f;
    s.apertureSize = -0.0f;
    s.tintPercent = 37.9f;
    s.defocusTint[0] = 0.25f;
    s.defocusTint[1] = -3.5f;
    s.defocusTint[2] = -1e30f;
    s.focusTint[0] = std::numeric_limits<float>::denorm_min();
    s.focusTint[1] = 2.0f;
    s.focusTint[2] = 0.0038910506f;
    s.forceFocusIds[0] = -1;
    s.forceFocusIds[1] = 65535;
    s.forceFocusIds[2] = 70000;
    s.forceFocusIds[3] = std::numeric_limits<int32_t>::min();
    s.forceFocusIds[4] = 44;
    s.forceFocusIds[5] = -2;
    s.useForceFocus = 1;
    s.forceFocusAsMask = -1;
    s.linkId = 9;
    s.planeOffset[0] = 0.5f;
    s.planeOffset[1] = 1.75f;
    s.planeOffset[2] = -100.0f;
    s.useChannelOffsets = 1;
    s.useTint = 1;
}

// Compares the values the block carries, bit for bit.
inline void ExpectBlockFieldsEqual(const FilterSettings& a, const FilterSettings& b) {
    EXPECT_EQ(a.disableDefocus, b.disableDefocus);
    EXPECT_EQ(a.speedMode, b.speedMode);
    EXPECT_EQ(a.speedLevel, b.speedLevel);
    EXPECT_EQ(Bits(a.maxEnvironmentDefocus), Bits(b.maxEnvironmentDefocus));
    EXPECT_EQ(a.reservedOne, b.reservedOne);
    EXPECT_EQ(Bits(a.splatCutoff), Bits(b.splatCutoff));
    EXPECT_EQ(Bits(a.maxObjectDefocus), Bits(b.maxObjectDefocus));
    EXPECT_EQ(Bits(a.apertureSize), Bits(b.apertureSize));
    EXPECT_EQ(Bits(a.tintPercent), Bits(b.tintPercent));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Bits(a.defocusTint[i]), Bits(b.defocusTint[i])) << "defocusTint " << i;
        EXPECT_EQ(Bits(a.focusTint[i]), Bits(b.focusTint[i])) << "focusTint " << i;
        EXPECT_EQ(Bits(a.planeOffset[i]), Bits(b.planeOffset[i])) << "planeOffset " << i;
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a.forceFocusIds[i], b.forceFocusIds[i]) << "id " << i;
    EXPECT_EQ(a.useForceFocus, b.useForceFocus);
    EXPECT_EQ(a.forceFocusAsMask, b.forceFocusAsMask);
    EXPECT_EQ(a.linkId, b.linkId);
    EXPECT_EQ(a.useChannelOffsets, b.useChannelOffsets);
    EXPECT_EQ(a.useTint, b.useTint);
}

// Everything that neither stored form carries.
inline void ExpectUnstoredEqual(const FilterSettings& a, const FilterSettings& b) {
    EXPECT_EQ(a.autoUpdate, b.autoUpdate);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.defocusTint16[i], b.defocusTint16[i]);
        EXPECT_EQ(a.focusTint16[i], b.focusTint16[i]);
    }
}

inline std::vector<std::string> NamesOf(const FilterSettings& s) {
    std::vector<std::string> names;
    for (int i = 0; i < s.linkedNodeCount; ++i)
        names.emplace_back(s.linkedNodeNames[i], sizeof(NodeName));  // whole fields
    return names;
}

// The record's whole state as bytes: the stored fields, the unstored ones and the names.
inline std::vector<uint8_t> Snapshot(const FilterSettings& s) {
    std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(&s),
                               reinterpret_cast<const uint8_t*>(&s) + sizeof s);
    // The name pointer itself may be compared; the names are appended in full.
    for (int i = 0; i < s.linkedNodeCount; ++i)
        bytes.insert(bytes.end(), s.linkedNodeNames[i], s.linkedNodeNames[i] + sizeof(NodeName));
    return bytes;
}

}  // namespace glimmerlens::test
