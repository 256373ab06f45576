// The configuration block as the host hands it back: the host checks the length it stored
// against the block's count of names (ConfigBlockLengthProblem) and gives the filter exactly
// those bytes; the filter then restores them or refuses them untouched. The program's own
// decoders of stored blocks (scene show, --set) read the same bytes.
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/scene/filter_block.h"
#include "app/cli/settings_edit.h"
#include "fuzz/fuzz_target.h"
#include "settings/config_block.h"

namespace {

using glimmerlens::FilterSettings;

std::vector<uint8_t> Saved(const FilterSettings& settings) {
    std::vector<uint8_t> block(glimmerlens::SaveConfigBlock(settings, nullptr));
    GLM_FUZZ_CHECK(glimmerlens::SaveConfigBlock(settings, block.data()) == block.size(),
                   "the save wrote another length than it announced");
    return block;
}

}  // namespace

GLM_FUZZ_TARGET(config_block) {
    const std::vector<uint8_t> bytes(data, data + size);
    const std::string problem = glmapp::ConfigBlockLengthProblem(bytes);

    // The program's decoders refuse what the host would not hand over, with a reason.
    const std::string blockProblem = glmapp::BlockProblem(bytes);
    GLM_FUZZ_CHECK(problem.empty() || !blockProblem.empty(), "BlockProblem accepts a block of the wrong length");
    try {
        glmapp::DecodeConfigBlock(bytes);
        GLM_FUZZ_CHECK(problem.empty(), "DecodeConfigBlock accepts a block of the wrong length");
    } catch (const std::invalid_argument& error) {
        GLM_FUZZ_CHECK(*error.what() != '\0', "a refusal without a reason");
    }
    const std::vector<std::string> lines = glmapp::DescribeBlock(bytes);
    GLM_FUZZ_CHECK(!lines.empty(), "a block described by nothing");
    if (!problem.empty()) return 0;

    // A filter with names and settings of its own, as when a scene is opened over another.
    FilterSettings settings;
    const char* names[] = {"Camera.Target", "Lamp"};
    GLM_FUZZ_CHECK(glimmerlens::SetLinkedNodeNames(settings, names, 2), "no storage for two names");
    settings.apertureSize = 3.5f;
    settings.speedLevel = 2;
    settings.autoUpdate = 1;
    const std::vector<uint8_t> before = Saved(settings);

    // Exactly the stored bytes, in storage of their own: a read past them is a fault.
    auto* copy = static_cast<uint8_t*>(std::malloc(size));
    std::memcpy(copy, data, size);
    const bool loaded = glimmerlens::LoadConfigBlock(settings, copy);
    std::free(copy);

    const std::vector<uint8_t> after = Saved(settings);
    GLM_FUZZ_CHECK(settings.autoUpdate == 1, "autoUpdate is not in the block");
    if (!loaded) {
        GLM_FUZZ_CHECK(after == before, "a refused block changed the settings");
    } else {
        // Taken unchanged: saving gives the same bytes, but for the four unread ones behind
        // the magic, which are written as zeros.
        std::vector<uint8_t> expected = bytes;
        if (expected.size() >= 10) std::memset(expected.data() + 6, 0, 4);
        GLM_FUZZ_CHECK(after == expected, "a loaded block does not save back as it was");
        glmapp::DecodeConfigBlock(bytes);  // the program reads what the filter took
    }
    glimmerlens::ClearLinkedNodeNames(settings);
    return 0;
}
