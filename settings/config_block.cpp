#include "settings/config_block.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "settings/block_layout.h"
#include "settings/settings_fields.h"
#include "settings/stored_check.h"

namespace glimmerlens {

// The stored fields are the record's own bytes; that is the little-endian form only here.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(NodeName) == layout::blockNameSize);

uint32_t SaveConfigBlock(const FilterSettings& settings, void* target) {
    const int32_t count = settings.linkedNodeCount > 0 ? settings.linkedNodeCount : 0;
    const int version = LayoutVersionFor(settings, &layout::FieldLayout::blockOffset);
    const uint32_t length = static_cast<uint32_t>(layout::BlockLength(count, version));
    if (target == nullptr) return length;

    // Each piece goes straight into the target, so a fault while writing happens here, under
    // the caller's fault guard, and not in a later copy.
    unsigned char* out = static_cast<unsigned char*>(target);
    std::memset(out, 0, layout::blockMagicSize);
    std::memcpy(out, layout::blockMagics[version - 1], layout::blockMagicCompared);
    std::memcpy(out + layout::blockCountOffset, &count, sizeof count);
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(out + layout::BlockSettingsOffset(i), settings.linkedNodeNames[i],
                    layout::blockNameSize);
    unsigned char* fields = out + layout::BlockSettingsOffset(count);
    for (int field : layout::BlockOrder(version))
        StoreField(settings, field, fields + layout::fields[field].blockOffset);
    return length;
}

bool LoadConfigBlock(FilterSettings& settings, const void* source) {
    if (source == nullptr) return false;
    const unsigned char* in = static_cast<const unsigned char*>(source);
    // No length comes with the block: the host hands back exactly what was saved.
    const layout::StoredCheck check = layout::CheckBlockBytes(in, layout::unknownLength);
    if (!check.Ok()) return false;
    const int32_t count = check.nameCount;

    // The new list is had before the old one is let go, so a failed allocation changes nothing.
    NodeName* names = nullptr;
    if (count > 0) {
        names = static_cast<NodeName*>(std::malloc(static_cast<size_t>(count) * sizeof(NodeName)));
        if (names == nullptr) return false;
        std::memcpy(names, in + layout::blockNamesOffset, static_cast<size_t>(count) * sizeof(NodeName));
    }
    ClearLinkedNodeNames(settings);
    settings.linkedNodeNames = names;
    settings.linkedNodeCount = count;

    const unsigned char* fields = in + layout::BlockSettingsOffset(count);
    for (int field : layout::BlockOrder(layout::latestVersion))
        LoadFieldOfVersion(settings, field, fields, check.version, &layout::FieldLayout::blockOffset);
    return true;
}

}  // namespace glimmerlens
