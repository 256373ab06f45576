// The scene file, read by LoadScene. A refusal is a SceneError naming the file; a scene that
// loads writes back to a document that loads again and writes the same text.
#include <cstdio>

#include "app/scene/scene.h"
#include "app/scene/scene_json.h"
#include "app/cli/settings_edit.h"
#include "fuzz/fuzz_target.h"
#include "settings/config_block.h"
#include "settings/stored_check.h"

namespace {
// Stands in messages for a document that is parsed from memory and has no path.
constexpr const char* kName = "shot.glmscene.json";
}  // namespace

GLM_FUZZ_TARGET(scene) {
    const std::string path = glmfuzz::ScratchPath(".glmscene.json");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    GLM_FUZZ_CHECK(file != nullptr, "cannot write the scratch file");
    GLM_FUZZ_CHECK(std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0,
                   "cannot write the scratch file");
    glmapp::Scene scene;
    try {
        scene = glmapp::LoadScene(path);
    } catch (const glmapp::SceneError& error) {
        // rfind with position 0 tries only the start of the message, so this is a prefix test: the
        // path further along does not count.
        GLM_FUZZ_CHECK(std::string(error.what()).rfind(path + ": ", 0) == 0,
                       std::string("the message does not start with the file: ") + error.what());
        return 0;
    }

    // The first written text is the reference, not the input, which may be laid out differently
    // and still load.
    const std::string written = glmapp::FormatSceneJson(glmapp::SceneToJson(scene));
    glmapp::Scene again;
    try {
        // The text comes from the program's own writer, so any standard exception, from the parser
        // or from the scene reader, is a failure here and not a refusal.
        again = glmapp::SceneFromJson(glmapp::SceneJson::parse(written), kName);
    } catch (const std::exception& error) {
        glmfuzz::Fail(__FILE__, __LINE__, std::string("a loaded scene does not load back: ") + error.what());
    }
    GLM_FUZZ_CHECK(glmapp::FormatSceneJson(glmapp::SceneToJson(again)) == written,
                   "a scene written twice gives two texts");
    for (const glmapp::FilterEvent& event : scene.queue) {
        if (event.configBlock.empty()) continue;
        // This must come before the load: LoadConfigBlock is given no length, so only this check
        // ties the block's size to what its content claims.
        GLM_FUZZ_CHECK(glimmerlens::layout::CheckBlockBytes(event.configBlock.data(),
                                                            event.configBlock.size()).Ok(),
                       "a scene took a block the filter refuses");
        // Loading from a copy keeps the scene's own bytes out of reach, so DescribeBlock below
        // sees them as the scene holds them.
        std::vector<uint8_t> copy = event.configBlock;
        glimmerlens::FilterSettings settings;
        GLM_FUZZ_CHECK(glimmerlens::LoadConfigBlock(settings, copy.data()),
                       "a scene took a block the filter refuses");
        // The settings are new for each event, so node names taken from the block are cleared
        // before the settings go out of scope.
        glimmerlens::ClearLinkedNodeNames(settings);
        GLM_FUZZ_CHECK(!glmapp::DescribeBlock(event.configBlock).empty(), "a block described by nothing");
    }
    return 0;
}
