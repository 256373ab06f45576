// The running host as the kit and the filters reach it: the HostServices the program installs,
// and the core interface of runs without a scene.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_services.h"
#include "host/interface.h"

namespace glmapp {

// A node the host offers where a scene has none: a point on the camera's view axis, `distance`
// scene units before the camera of the frame whose world-to-camera transform is given, so that
// the filter's node lock focuses at that distance.
class FocusNode : public INode {
public:
    FocusNode(std::string name, double distance) : name_(std::move(name)), distance_(distance) {}
    const char* GetName() override { return name_.c_str(); }
    Matrix3 GetNodeTM(TimeValue t, Interval* valid) override;
    void SetWorldToCamera(const Matrix3& worldToCamera) { worldToCamera_ = worldToCamera; }

private:
    std::string name_;
    double distance_;
    Matrix3 worldToCamera_;  // identity until set
};

// The core interface of `filter`, which has frames but no scene: no nodes but the focus nodes
// it is told to offer (else a node lock finds none), the current frame's time, no main window,
// the help folder.
class FramesInterface : public Interface {
public:
    explicit FramesInterface(std::string helpDir);
    INode* GetINodeByName(const char* name) override;
    // Offers a focus node of this name at this distance (FocusNode).
    void OfferFocusNode(const std::string& name, double distance);
    // The frame whose camera the focus nodes stand before.
    void SetWorldToCamera(const Matrix3& worldToCamera);
    TimeValue GetTime() override { return time_.load(); }
    HWND GetMAXHWnd() override { return nullptr; }
    const char* GetDir(int which) override;
    BOOL DoHitByNameDialog(HitByNameDlgCallback*) override { return FALSE; }
    void SetTime(TimeValue t) { time_.store(t); }

private:
    std::string helpDir_;
    std::atomic<TimeValue> time_{0};
    std::vector<std::unique_ptr<FocusNode>> focusNodes_;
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
