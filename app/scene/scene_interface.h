// The host's core interface over a Scene, and the scene's camera and time in the host's terms.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/scene/scene.h"
#include "host/bitmap.h"
#include "host/interface.h"

namespace glmapp {

// Host time of a frame: frame * 4800 / fps ticks, rounded to the nearest tick (160 per frame at
// 30 fps, so frame 1 is tick 160 and its second field tick 240).
TimeValue FrameToTicks(double frame, double fps);
// Sets the render times of frame at fps in ticks; with fields, the second field half a frame
// later.
void SetFrameTimes(RenderInfo& info, int frame, double fps, bool fieldRendering);
// The frame (possibly fractional) at a host time.
double TicksToFrame(TimeValue ticks, double fps);

// World to camera space as a row-vector Matrix3 (p * M gives camera coordinates): the camera
// looks down its -Z towards the target, +X is to the right of the image, +Y up. Computed in
// double precision. An `up` parallel to the view direction is replaced by world Z (or world Y
// when the view is along Z); a camera on its own target gives a camera looking down world -Y.
Matrix3 WorldToCamera(const Camera& camera);

// Interface over a borrowed Scene. Every object of the scene is a node named by its name; its
// world transform at a time is a pure translation to its keyed position at that time (frames
// from ticks at the scene's fps). The scene must outlive the interface, and its list of objects
// must keep its length while the interface lives (keys and other values may change and are read
// at each call).
class SceneInterface : public Interface {
public:
    explicit SceneInterface(const Scene& scene, std::string helpDir = std::string());
    ~SceneInterface() override;

    // The first object of that name, null when none (or for a null name). The node stays valid
    // as long as the interface.
    INode* GetINodeByName(const char* name) override;
    TimeValue GetTime() override { return time_.load(); }
    HWND GetMAXHWnd() override { return mainWindow_.load(); }
    // APP_HELP_DIR: the help folder given (no trailing separator); empty for every other code.
    const char* GetDir(int which) override;
    // The host's node selection dialog over the scene's objects, in the scene's order, owned
    // by the main window (hostkit::RunNodeSelectionDialog), starting with the objects the
    // selection names chosen; FALSE for a null callback.
    BOOL DoHitByNameDialog(HitByNameDlgCallback* callback) override;
    // The names of the objects the host counts as selected, asked whenever the node dialog
    // opens (setup: the objects the filter is linked to, so that "Set Link" shows them).
    void SetSelection(std::function<std::vector<std::string>()> selection) { selection_ = std::move(selection); }

    void SetTime(TimeValue t) { time_.store(t); }
    void SetMAXHWnd(HWND window) { mainWindow_.store(window); }
    // Not to be called while the filter may read the directory.
    void SetHelpDir(std::string dir);

private:
    class Node;
    const Scene& scene_;
    std::vector<std::unique_ptr<Node>> nodes_;  // one per object, in the scene's order
    std::string helpDir_;
    std::function<std::vector<std::string>()> selection_;
    std::atomic<TimeValue> time_{0};
    std::atomic<HWND> mainWindow_{nullptr};
};

}  // namespace glmapp
