// Configuration blocks for the program's tests, made as a filter makes them: by the module's own
// save from a settings record, and read back by its own load.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "settings/config_block.h"
#include "settings/filter_settings.h"

namespace glmtest {

// The block of a new filter with these linked names, after `edit` has changed its settings.
inline std::vector<uint8_t> SavedBlock(const std::vector<std::string>& names = {},
                                       const std::function<void(glimmerlens::FilterSettings&)>& edit = {}) {
    glimmerlens::FilterSettings settings;
    std::vector<const char*> texts;
    for (const std::string& name : names) texts.push_back(name.c_str());
    glimmerlens::SetLinkedNodeNames(settings, texts.data(), static_cast<int>(texts.size()));
    if (edit) edit(settings);
    std::vector<uint8_t> block(glimmerlens::SaveConfigBlock(settings, nullptr));
    glimmerlens::SaveConfigBlock(settings, block.data());
    glimmerlens::ClearLinkedNodeNames(settings);
    return block;
}

// What a filter restores from a block; false when it refuses it.
struct LoadedBlock {
    bool loaded = false;
    glimmerlens::FilterSettings settings;
    std::vector<std::string> names;
};

inline LoadedBlock LoadBlock(std::vector<uint8_t> block) {
    LoadedBlock out;
    out.loaded = !block.empty() && glimmerlens::LoadConfigBlock(out.settings, block.data());
    for (int i = 0; i < out.settings.linkedNodeCount; ++i)
        out.names.emplace_back(out.settings.linkedNodeNames[i]);
    glimmerlens::ClearLinkedNodeNames(out.settings);
    return out;
}

}  // namespace glmtest
