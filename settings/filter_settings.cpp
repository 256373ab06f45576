#include "settings/filter_settings.h"

#include <cstdlib>
#include <cstring>

namespace glimmerlens {

uint16_t TintTo16(float x) {
    // The product stays in single precision; 1.0 must give 65535 and 0.5 must give 32767.
    const float product = x * 65535.0f;
    // Outside the 32-bit range (and for NaN) a truncating conversion has no value; those give 0,
    // as the processor's own 32-bit conversion leaves nothing in the low 16 bits.
    if (!(product > -2147483648.0f && product < 2147483648.0f)) return 0;
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(product)) & 0xFFFFu);
}

uint8_t Tint16ToSwatch(uint16_t c16) { return static_cast<uint8_t>(c16 >> 8); }

uint16_t SwatchToTint16(uint8_t c8) { return static_cast<uint16_t>(c8 * 256 + 255); }

float Tint16ToFloat(uint16_t c16) { return static_cast<float>(c16) * unit16; }

uint32_t TintToSwatchColour(const float tint[3], uint16_t tint16[3]) {
    uint32_t colour = 0;
    for (int i = 0; i < 3; ++i) {
        tint16[i] = TintTo16(tint[i]);
        colour |= static_cast<uint32_t>(Tint16ToSwatch(tint16[i])) << (8 * i);
    }
    return colour;
}

void SwatchColourToTint(uint32_t colour, uint16_t tint16[3], float tint[3]) {
    for (int i = 0; i < 3; ++i) {
        tint16[i] = SwatchToTint16(static_cast<uint8_t>(colour >> (8 * i)));
        tint[i] = Tint16ToFloat(tint16[i]);
    }
}

bool SetLinkedNodeNames(FilterSettings& settings, const char* const* names, int count) {
    // The new list is built before the old one goes, so names may point into the old list.
    NodeName* copy = nullptr;
    bool ok = count >= 0 && (count == 0 || names != nullptr);
    if (ok && count > 0) {
        copy = static_cast<NodeName*>(std::malloc(static_cast<size_t>(count) * sizeof(NodeName)));
        ok = copy != nullptr;
    }
    if (ok) {
        for (int i = 0; i < count; ++i) {
            // Zero-filled behind the name, so a saved block does not carry stale memory.
            std::memset(copy[i], 0, sizeof(NodeName));
            if (names[i] != nullptr)
                std::memcpy(copy[i], names[i], strnlen(names[i], nodeNameSize - 1));
        }
    }
    ClearLinkedNodeNames(settings);
    if (!ok) return false;
    settings.linkedNodeNames = copy;
    settings.linkedNodeCount = count;
    return true;
}

void ClearLinkedNodeNames(FilterSettings& settings) {
    std::free(settings.linkedNodeNames);
    settings.linkedNodeNames = nullptr;
    settings.linkedNodeCount = 0;
}

}  // namespace glimmerlens
