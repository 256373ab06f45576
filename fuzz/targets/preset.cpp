// The preset file: the filter's reader (the settings dialog's Load) on the bytes and on a file
// holding them, and the program's reader (--preset) on the same file.
#include <cstdio>
#include <cstring>

#include "app/common/errors.h"
#include "app/cli/settings_edit.h"
#include "fuzz/fuzz_target.h"
#include "settings/config_block.h"
#include "settings/preset_file.h"

namespace {

using glimmerlens::FilterSettings;
using glimmerlens::PresetStatus;
namespace layout = glimmerlens::layout;

std::vector<uint8_t> Saved(const FilterSettings& settings) {
    std::vector<uint8_t> block(glimmerlens::SaveConfigBlock(settings, nullptr));
    glimmerlens::SaveConfigBlock(settings, block.data());
    return block;
}

FilterSettings Other() {
    FilterSettings settings;
    settings.apertureSize = 7.0f;
    settings.speedLevel = 3;
    settings.speedMode = 1;
    settings.splatCutoff = 0.5f;
    settings.forceFocusIds[5] = 9;
    return settings;
}

}  // namespace

GLM_FUZZ_TARGET(preset) {
    FilterSettings settings = Other();
    const std::vector<uint8_t> before = Saved(settings);
    const PresetStatus status = glimmerlens::DecodePreset(data, size, settings);
    const std::vector<uint8_t> after = Saved(settings);
    if (status != PresetStatus::Ok) {
        GLM_FUZZ_CHECK(after == before, "a refused preset changed the settings");
    } else {
        GLM_FUZZ_CHECK(size >= layout::presetSize, "a short preset was taken");
        uint8_t again[layout::presetSize];
        glimmerlens::EncodePreset(settings, again);
        GLM_FUZZ_CHECK(std::memcmp(again, data, layout::presetSize) == 0,
                       "a loaded preset does not write back as it was");
        const FilterSettings other = Other();
        GLM_FUZZ_CHECK(settings.speedLevel == other.speedLevel && settings.speedMode == other.speedMode &&
                           settings.splatCutoff == other.splatCutoff &&
                           settings.forceFocusIds[5] == other.forceFocusIds[5],
                       "a preset changed a setting it does not carry");
    }

    const std::string path = glmfuzz::ScratchPath(".glm");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    GLM_FUZZ_CHECK(file != nullptr, "cannot write the scratch file");
    GLM_FUZZ_CHECK(std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0,
                   "cannot write the scratch file");

    FilterSettings fromFile = Other();
    std::string error;
    const PresetStatus fileStatus = glimmerlens::ReadPresetFile(path.c_str(), fromFile, &error);
    GLM_FUZZ_CHECK(fileStatus == status, "the file and its bytes read differently");
    GLM_FUZZ_CHECK((status == PresetStatus::Ok) == error.empty(), "a refusal without a message");
    GLM_FUZZ_CHECK(Saved(fromFile) == after, "the file and its bytes load different settings");

    try {
        const glmapp::PresetBytes preset = glmapp::ReadPresetFile(path);
        GLM_FUZZ_CHECK(status == PresetStatus::Ok && size == layout::presetSize,
                       "the program takes a preset the filter refuses");
        std::vector<uint8_t> block = Saved(FilterSettings{});
        glmapp::ApplyPreset(block, preset);
        GLM_FUZZ_CHECK(glmapp::BlockProblem(block).empty(), "a preset spoilt the block");
    } catch (const glmapp::UsageError& refused) {
        GLM_FUZZ_CHECK(std::string(refused.what()).find(path) != std::string::npos,
                       "the message does not name the file");
    }
    return 0;
}
