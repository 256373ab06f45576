/*
 * Answers what a filter asks of its host when there is no scene: nodes by name, folders and
 * preview bitmaps. FramesInterface owns the focus nodes and passes them the current camera, from
 * which each works out its world position on request. AppHost installs itself as the host services
 * on construction and puts the earlier ones back on destruction. Its previews come from the
 * renderer set on it, so without one a preview request yields 0.
 */
#include "app/hosting/app_host.h"

#include <cstring>
#include <filesystem>
#include <string_view>

#include "app/hosting/module_loader.h"
#include "host/bitmap.h"

namespace glmapp {

Matrix3 FocusNode::GetNodeTM(TimeValue, Interval*) {
    // The point (0, 0, -distance) of camera space, taken back to the world.
    Matrix3 tm;
    // The inverse of world-to-camera leads from camera to world. With an identity camera and a
    // distance of 5 the node stands at (0, 0, -5).
    tm.SetTrans(Point3{0.0f, 0.0f, static_cast<float>(-distance_)} * Inverse(worldToCamera_));
    return tm;
}

FramesInterface::FramesInterface(std::string helpDir) : helpDir_(std::move(helpDir)) {}

INode* FramesInterface::GetINodeByName(const char* name) {
    if (!name) return nullptr;
    // The match is exact, case included, and the first of two equal names wins. The node stays
    // owned by this object.
    for (const auto& node : focusNodes_)
        if (std::strcmp(node->GetName(), name) == 0) return node.get();
    return nullptr;
}

void FramesInterface::OfferFocusNode(const std::string& name, double distance) {
    focusNodes_.push_back(std::make_unique<FocusNode>(name, distance));
}

void FramesInterface::SetWorldToCamera(const Matrix3& worldToCamera) {
    // Reaches only the nodes offered so far; one offered later keeps an identity camera until the
    // next call.
    for (const auto& node : focusNodes_) node->SetWorldToCamera(worldToCamera);
}

const char* FramesInterface::GetDir(int which) {
    return which == APP_HELP_DIR ? helpDir_.c_str() : "";
}

// What was installed before is kept for the destructor, so nested hosts must end in the reverse
// order of their creation.
AppHost::AppHost(Interface& core) : core_(core), previous_(InstallHostServices(this)) {}

AppHost::~AppHost() { InstallHostServices(previous_); }

int AppHost::CreatePreview(ImageFilter* filter, HWND, Bitmap** map, int frame, int width,
                           int height, float, Bitmap**, DWORD) {
    if (!preview_ || !map || width <= 0 || height <= 0) return 0;
    Bitmap* rendered = nullptr;
    try {
        rendered = preview_(filter, frame, width, height);
    } catch (...) {
        return 0;  // the preview pane shows nothing; the render itself reports its failures
    }
    if (!rendered) return 0;
    // With no bitmap to fill, the rendered one passes to the caller and must not be deleted here.
    if (!*map) {
        *map = rendered;
        return 1;
    }
    // Copying needs direct access to both bitmaps' memory; any other kind of storage gives null
    // here and the result stays 0.
    auto* from = dynamic_cast<MemoryBitmapStorage*>(rendered->Storage());
    auto* to = dynamic_cast<MemoryBitmapStorage*>((*map)->Storage());
    int ok = 0;
    if (from && to && from->Width() == to->Width() && from->Height() == to->Height()) {
        for (int y = 0; y < from->Height(); ++y) to->PutPixels(0, y, from->Width(), from->Row(y));
        // The target's planes must exist before the copies below write into them.
        to->CreateChannels(from->ChannelsPresent());
        const size_t cells = static_cast<size_t>(from->Width()) * from->Height();
        if (from->ZPlane() && cells) std::memcpy(to->ZPlane(), from->ZPlane(), cells * sizeof(float));
        if (from->IdPlane() && cells) std::memcpy(to->IdPlane(), from->IdPlane(), cells * sizeof(WORD));
        if (const RenderInfo* info = from->GetRenderInfo()) *to->AllocRenderInfo() = *info;
        ok = 1;
    }
    // Reached after a copy and after a mismatch alike: the rendered bitmap was only a source and
    // is still owned here.
    rendered->DeleteThis();
    return ok;
}

std::string HelpFolder(std::string_view programFolder) {
    namespace fs = std::filesystem;
    const fs::path folder = programFolder.empty() ? fs::path(ProgramFolder()) : fs::path(programFolder);
    const fs::path candidates[] = {
        folder / "help",                                  // beside the program
        folder / ".." / "help",                           // the build tree: bin/ and help/
        folder / ".." / "share" / "glimmerlens" / "help"  // an install tree
    };
    // With an error code, a folder that cannot be examined counts as absent instead of throwing.
    // All candidates are tried for the guide first, so a guide in ../help wins over a help folder
    // beside the program that lacks it.
    std::error_code ec;
    for (const fs::path& candidate : candidates)
        if (fs::is_regular_file(candidate / "glmUserGuide.chm", ec))
            return fs::weakly_canonical(candidate, ec).string();
    // No compiled guide: a folder with the plain pages still helps a reader, and the button then
    // reports the missing file as it should.
    for (const fs::path& candidate : candidates)
        if (fs::is_directory(candidate, ec)) return fs::weakly_canonical(candidate, ec).string();
#ifdef GLM_DOCS_DIR
    return GLM_DOCS_DIR;
#else
    return folder.string();
#endif
}

}  // namespace glmapp
