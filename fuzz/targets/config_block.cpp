// The configuration block as the host hands it back: the host judges the bytes it stored
// (layout::CheckBlockBytes with their length) and gives the filter exactly those bytes; the
// filter, which is handed no length, must then take exactly what the host's judgement took and
// refuse the rest untouched. The program's own decoders of stored blocks (scene show, --set)
// read the same bytes.
#include <cstdlib>
#include <cstring>

#include "app/cli/settings_edit.h"
#include "fuzz/fuzz_target.h"
#include "settings/config_block.h"
#include "settings/stored_check.h"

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
    const glimmerlens::layout::StoredCheck check = glimmerlens::layout::CheckBlockBytes(data, size);
    GLM_FUZZ_CHECK(check.Ok() == glimmerlens::layout::BlockFaultText(check).empty(),
                   "a refusal without a reason, or a reason for taking a block");

    // The program's decoders refuse what the host would not hand over, with a reason.
    const std::string blockProblem = glmapp::BlockProblem(bytes);
    GLM_FUZZ_CHECK(check.Ok() == blockProblem.empty(), "BlockProblem judges a block otherwise");
    const std::vector<std::string> lines = glmapp::DescribeBlock(bytes);
    GLM_FUZZ_CHECK(!lines.empty(), "a block described by nothing");
    // The host hands over only bytes of the length their count gives; what else it refuses
    // (the magic, the count, the values) the filter must refuse by itself.
    using glimmerlens::layout::Fault;
    if (check.fault == Fault::TooShort || check.fault == Fault::WrongLength) return 0;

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
    GLM_FUZZ_CHECK(loaded == check.Ok(), "the filter and the host judge a block otherwise");
    if (!loaded) {
        GLM_FUZZ_CHECK(after == before, "a refused block changed the settings");
    } else {
        // Taken unchanged: saving gives the same bytes, but for the four unread ones behind
        // the magic, which are written as zeros, and in the oldest layout version that holds
        // the values: a newer block whose newer fields are at their defaults saves as the
        // older one, the same bytes without those fields at its end.
        using namespace glimmerlens::layout;
        std::vector<uint8_t> expected = bytes;
        if (expected.size() >= 10) std::memset(expected.data() + 6, 0, 4);
        const StoredCheck saved = CheckBlockBytes(after.data(), after.size());
        GLM_FUZZ_CHECK(saved.Ok() && saved.version <= check.version, "a save the filter would refuse");
        if (saved.version < check.version) {
            const uint8_t* stored = bytes.data() + BlockSettingsOffset(check.nameCount);
            for (int i : BlockOrder(check.version))
                if (!Carries(fields[i], &FieldLayout::blockOffset, saved.version))
                    GLM_FUZZ_CHECK(ReadBits(stored + fields[i].blockOffset) == DefaultBits(fields[i]),
                                   "a newer field away from its default was dropped");
            std::memcpy(expected.data(), blockMagics[saved.version - 1], blockMagicCompared);
            expected.resize(after.size());
        }
        GLM_FUZZ_CHECK(after == expected, "a loaded block does not save back as it was");
    }
    glimmerlens::ClearLinkedNodeNames(settings);
    return 0;
}
