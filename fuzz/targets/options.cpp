// The values the command line takes: frame lists (--frames), file patterns (IN, -o, --mask),
// settings (--set FIELD=VALUE) and depth conventions. The first byte picks the parser, the rest
// is the text. A refusal is a UsageError with a message; what is accepted keeps the parser's
// promises.
#include <algorithm>
#include <set>

#include "app/frames/channel_layout.h"
#include "app/common/errors.h"
#include "app/frames/frame_list.h"
#include "app/cli/settings_edit.h"
#include "fuzz/fuzz_target.h"
#include "settings/config_block.h"

namespace {

void FrameList(const std::string& text) {
    const std::vector<int> frames = glmapp::ParseFrameList(text);
    GLM_FUZZ_CHECK(frames.size() <= glmapp::kMaxFrameCount, "more frames than the limit");
    std::set<int> seen;
    for (int frame : frames) {
        GLM_FUZZ_CHECK(frame >= 0, "a negative frame");
        GLM_FUZZ_CHECK(seen.insert(frame).second, "a frame listed twice");
    }
}

void Pattern(const std::string& text) {
    const glmapp::FramePattern pattern(text);
    GLM_FUZZ_CHECK(glmapp::FramePattern::IsPattern(text), "a pattern that IsPattern refuses");
    for (int frame : {0, 7, 12345, 99999999}) {
        const std::string name = pattern.Expand(frame);
        const size_t slash = name.rfind('/');
        const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
        // A frame field only in the folder part never matches; otherwise the file a pattern
        // names must be recognised as that frame.
        const size_t textSlash = text.rfind('/');
        const std::string lastOfText = textSlash == std::string::npos ? text : text.substr(textSlash + 1);
        const std::string folderOfText = textSlash == std::string::npos ? "" : text.substr(0, textSlash);
        if (glmapp::FramePattern::IsPattern(lastOfText) && !glmapp::FramePattern::IsPattern(folderOfText)) {
            const std::optional<int> found = pattern.MatchFileName(last);
            GLM_FUZZ_CHECK(found && *found == frame,
                           "\"" + text + "\" does not recognise its own frame " + std::to_string(frame) +
                               " in \"" + last + "\"");
        }
    }
}

void Setting(const std::string& text) {
    const std::vector<glmapp::FieldValue> values = glmapp::ParseSetting(text);
    GLM_FUZZ_CHECK(!values.empty(), "a setting that sets nothing");
    for (const glmapp::FieldValue& value : values)
        GLM_FUZZ_CHECK(value.field >= 0 && value.field < int(std::size(glimmerlens::layout::fields)),
                       "a setting of no field");
    const glimmerlens::FilterSettings defaults;
    std::vector<uint8_t> block(glimmerlens::SaveConfigBlock(defaults, nullptr));
    glimmerlens::SaveConfigBlock(defaults, block.data());
    glmapp::ApplyFieldValues(block, values);
    GLM_FUZZ_CHECK(glmapp::BlockProblem(block).empty(), "a setting spoilt the block");
    glimmerlens::FilterSettings loaded;
    GLM_FUZZ_CHECK(glimmerlens::LoadConfigBlock(loaded, block.data()), "the filter refuses a setting");
}

}  // namespace

GLM_FUZZ_TARGET(options) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        switch (data[0] % 4) {
            case 0: FrameList(text); break;
            case 1: Pattern(text); break;
            case 2: Setting(text); break;
            default: glmapp::ParseDepthConvention(text); break;
        }
    } catch (const glmapp::UsageError& refused) {
        GLM_FUZZ_CHECK(*refused.what() != '\0', "a refusal without a message");
    }
    return 0;
}
