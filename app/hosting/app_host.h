// The running host as the kit and the filters reach it: the HostServices the program installs,
// and the core interface of runs without a scene.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "host/host_services.h"
#include "host/interface.h"

namespace glmapp {

// The core interface of `filter`, which has frames but no scene: no nodes (a node lock finds
// none), the current frame's time, no main window, the help folder.
class FramesInterface : public Interface {
public:
    explicit FramesInterface(std::string helpDir);
    INode* GetINodeByName(const char*) override { return nullptr; }
    TimeValue GetTime() override { return time_.load(); }
    HWND GetMAXHWnd() override { return nullptr; }
    const char* GetDir(int which) override;
    BOOL DoHitByNameDialog(HitByNameDlgCallback*) override { return FALSE; }
    void SetTime(TimeValue t) { time_.store(t); }

private:
    std::string helpDir_;
    std::atomic<TimeValue> time_{0};
};

// Renders the host's queue up to (not including) filter into a new bitmap of width x height at
// a time; null when it cannot.
using PreviewRenderer = std::function<Bitmap*(ImageFilter* filter, TimeValue time, int width, int height)>;

// Installed for its lifetime (and removed after).
class AppHost : public HostServices {
public:
    explicit AppHost(Interface& core);
    ~AppHost() override;
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;

    Interface* CoreInterface() override { return &core_; }
    // Into *map: a new bitmap when *map is null, else copied into the bitmap there when it has
    // in-memory storage of the same size. 0 without a preview renderer or on failure.
    int CreatePreview(ImageFilter* filter, HWND window, Bitmap** map, int frame, int width,
                      int height, float aspect, Bitmap** foreground, DWORD flags) override;
    void SetPreviewRenderer(PreviewRenderer renderer) { preview_ = std::move(renderer); }

private:
    Interface& core_;
    HostServices* previous_;
    PreviewRenderer preview_;
};

// The help folder the filter's help button opens (the directory query's answer): the folder
// holding glmUserGuide.chm beside the program (help/), in the build tree (../help) or in an install
// tree (../share/glimmerlens/help), looked for from programFolder (default: the running
// program's). Without a compiled guide, the first of those folders that exists, else the source
// tree's docs/.
std::string HelpFolder(std::string_view programFolder = {});

}  // namespace glmapp
