// The preset file: the filter's reader (the settings dialog's Load) on the bytes and on a file
// holding them, and the program's reader (--preset) on the same file.
#include <cstdio>
#include <cstring>

#include "app/common/errors.h"
#include "app/cli/settings_edit.h"
#include "fuzz/fuzz_target.h"
#include "settings/config_block.h"
#include "settings/preset_file.h"
#include "settings/stored_check.h"

namespace {

using glimmerlens::FilterSettings;
using glimmerlens::PresetStatus;
namespace layout = glimmerlens::layout;

// The first save, with null, only gives the length; the second fills a block of that length.
// Settings are compared here through these bytes, so a change to a setting the block leaves out
// would not show.
std::vector<uint8_t> Saved(const FilterSettings& settings) {
    std::vector<uint8_t> block(glimmerlens::SaveConfigBlock(settings, nullptr));
    glimmerlens::SaveConfigBlock(settings, block.data());
    return block;
}

// Values set before a load, so that a reader which resets settings the preset does not carry is
// caught: speedLevel 3, speedMode 1, splatCutoff 0.5 and forceFocusIds[5] 9 must still be there
// after a successful load.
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
        const layout::StoredCheck check = layout::CheckPresetBytes(data, size);
        GLM_FUZZ_CHECK(size >= layout::PresetSize(check.version), "a short preset was taken");
        // Written back the same, in the oldest version that holds the values: a newer preset
        // whose newer fields are at their defaults is written as the older one.
        uint8_t again[layout::presetMaxSize];
        const size_t length = glimmerlens::EncodePreset(settings, again);
        const layout::StoredCheck written = layout::CheckPresetBytes(again, length);
        GLM_FUZZ_CHECK(written.Ok() && written.version <= check.version, "a written preset is refused");
        // The body is compared over the written length only and without the magic, which may
        // differ when an older version is written; with equal versions the magic must match too.
        // Stored fields beyond that length are left to the loop below.
        GLM_FUZZ_CHECK(std::memcmp(again + layout::presetMagicSize, data + layout::presetMagicSize,
                                   length - layout::presetMagicSize) == 0 &&
                           (written.version < check.version || std::memcmp(again, data, length) == 0),
                       "a loaded preset does not write back as it was");
        // Fields that the read version carries and the written one does not are lost on saving.
        // That is allowed only if the input holds their defaults, compared as bits rather than as
        // numbers.
        for (int i : layout::PresetOrder(check.version))
            if (!layout::Carries(layout::fields[i], &layout::FieldLayout::presetOffset, written.version))
                GLM_FUZZ_CHECK(layout::ReadBits(data + layout::fields[i].presetOffset) ==
                                   layout::DefaultBits(layout::fields[i]),
                               "a newer field away from its default was dropped");
        const FilterSettings other = Other();
        GLM_FUZZ_CHECK(settings.speedLevel == other.speedLevel && settings.speedMode == other.speedMode &&
                           settings.splatCutoff == other.splatCutoff &&
                           settings.forceFocusIds[5] == other.forceFocusIds[5],
                       "a preset changed a setting it does not carry");
    }

    const std::string path = glmfuzz::ScratchPath(".glm");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    GLM_FUZZ_CHECK(file != nullptr, "cannot write the scratch file");
    // fclose is part of the check because buffered bytes may reach the file only there. An empty
    // input passes: fwrite returns 0, which equals size.
    GLM_FUZZ_CHECK(std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0,
                   "cannot write the scratch file");

    // The same start as for the bytes, so the result can be compared with after whether the preset
    // was taken or refused.
    FilterSettings fromFile = Other();
    std::string error;
    const PresetStatus fileStatus = glimmerlens::ReadPresetFile(path.c_str(), fromFile, &error);
    GLM_FUZZ_CHECK(fileStatus == status, "the file and its bytes read differently");
    GLM_FUZZ_CHECK((status == PresetStatus::Ok) == error.empty(), "a refusal without a message");
    GLM_FUZZ_CHECK(Saved(fromFile) == after, "the file and its bytes load different settings");

    try {
        const glmapp::PresetBytes preset = glmapp::ReadPresetFile(path);
        // Agreement is asked in one direction only: the checks above let DecodePreset take more
        // bytes than the version needs, while the program may take only the exact size. A refusal
        // here with status Ok is therefore no failure.
        GLM_FUZZ_CHECK(status == PresetStatus::Ok &&
                           size == layout::PresetSize(layout::CheckPresetBytes(data, size).version),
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
