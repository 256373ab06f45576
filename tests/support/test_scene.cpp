// The test host's scene: named nodes, the core interface and the installed host services.
#include <cstring>

#include "tests/support/test_host.h"

namespace testhost {

// Plays the host's part for the code under test: nodes that compute their position on request, an
// interface that looks nodes up and acts out the pick dialog, and a services object that is
// installed for as long as it lives. A test fills the scene, queues dialog answers with
// ScriptNodePick or ScriptNodeCancel, runs the code and then reads what was asked. The logs and
// the answer queue are guarded by mutexes. The node and directory lists are not, so fill them
// before other threads use the scene.
TestNode::TestNode(std::string name, std::function<Point3(TimeValue)> position)
    : name_(std::move(name)), position_(std::move(position)) {}

Matrix3 TestNode::GetNodeTM(TimeValue t, Interval* valid) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        timesAsked_.push_back(t);
    }
    // Valid for this one instant only, so a caller that honours the interval asks again for every
    // other time.
    if (valid) {
        *valid = Interval{t, t};
    }
    // position_ runs after the lock is released, so it may itself call TimesAsked.
    return TransMatrix(position_(t));
}

std::vector<TimeValue> TestNode::TimesAsked() const {
    std::lock_guard<std::mutex> hold(lock_);
    return timesAsked_;
}

TestNode* TestInterface::AddNode(const std::string& name, Point3 position) {
    return AddNode(name, [position](TimeValue) { return position; });
}

TestNode* TestInterface::AddNode(const std::string& name,
                                 std::function<Point3(TimeValue)> position) {
    // The interface owns the node. Holding it by pointer keeps the returned address good when the
    // vector grows.
    nodes_.push_back(std::make_unique<TestNode>(name, std::move(position)));
    return nodes_.back().get();
}

void TestInterface::SetDir(int which, const std::string& dir) {
    for (auto& entry : dirs_) {
        if (entry.first == which) {
            entry.second = dir;
            return;
        }
    }
    dirs_.emplace_back(which, dir);
}

INode* TestInterface::GetINodeByName(const char* name) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Null can't be stored as a string, so it is logged as an empty name.
        namesLookedUp_.emplace_back(name ? name : "");
    }
    if (!name) {
        return nullptr;
    }
    for (auto& node : nodes_) {
        // The match is exact, including case; among nodes of the same name the first one added
        // wins.
        if (std::strcmp(node->GetName(), name) == 0) {
            return node.get();
        }
    }
    return nullptr;
}

const char* TestInterface::GetDir(int which) {
    for (const auto& entry : dirs_) {
        if (entry.first == which) {
            // Points into the stored string, so use it before the next SetDir.
            return entry.second.c_str();
        }
    }
    return "";
}

BOOL TestInterface::DoHitByNameDialog(HitByNameDlgCallback* callback) {
    hitByNameCalls_.fetch_add(1);
    if (!callback) {
        return FALSE;
    }
    NodeDialogRecord record;
    const char* title = callback->dialogTitle();
    const char* button = callback->buttonText();
    record.title = title ? title : "";
    record.buttonText = button ? button : "";
    record.singleSelect = callback->singleSelect() != FALSE;
    callback->showHiddenAndFrozen();  // no test node is hidden or frozen
    // Asked once per dialog. If the callback wants no filter, filter() is not called and every
    // node is listed.
    const bool filtered = callback->useFilter() != FALSE;
    const bool hilite = callback->doCustomHilite() != FALSE;
    std::vector<INode*> listed;
    for (auto& node : nodes_) {
        if (filtered && !callback->filter(node.get())) {
            continue;
        }
        listed.push_back(node.get());
        record.listed.emplace_back(node->GetName());
        if (hilite && callback->doHilite(node.get())) {
            record.hilited.emplace_back(node->GetName());
        }
    }

    std::optional<std::vector<std::string>> answer;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Each dialog uses up one queued answer, oldest first. An empty queue leaves answer unset,
        // which is also what a scripted cancel gives.
        if (!nodeScript_.empty()) {
            answer = std::move(nodeScript_.front());
            nodeScript_.erase(nodeScript_.begin());
        }
    }
    INodeTab chosen;
    if (answer) {
        // Lets each listed node be chosen once. With two nodes named "Box", the script {"Box",
        // "Box"} picks both in list order; a name that is not listed is passed over.
        std::vector<bool> taken(listed.size(), false);
        for (const std::string& name : *answer) {
            if (record.singleSelect && chosen.Count() == 1) {
                break;
            }
            for (size_t i = 0; i < listed.size(); ++i) {
                if (!taken[i] && name == listed[i]->GetName()) {
                    taken[i] = true;
                    chosen.Append(listed[i]);
                    break;
                }
            }
        }
    }
    // useProc is asked only when something was chosen, so a cancelled or empty choice never
    // reaches proc.
    const bool handOver = chosen.Count() > 0 && callback->useProc();
    if (handOver) {
        record.procCalled = true;
        for (int i = 0; i < chosen.Count(); ++i) {
            record.handed.emplace_back(chosen[i]->GetName());
        }
    }
    {
        // Recorded before proc runs, and with the lock released again, so proc may call
        // NodeDialogs and find this dialog in it.
        std::lock_guard<std::mutex> hold(lock_);
        nodeDialogs_.push_back(record);
    }
    if (handOver) {
        callback->proc(chosen);
    }
    return chosen.Count() > 0 ? TRUE : FALSE;
}

void TestInterface::ScriptNodePick(std::vector<std::string> names) {
    std::lock_guard<std::mutex> hold(lock_);
    nodeScript_.emplace_back(std::move(names));
}

void TestInterface::ScriptNodeCancel() {
    std::lock_guard<std::mutex> hold(lock_);
    // An unset answer means cancel, whereas ScriptNodePick({}) means confirmed with no choice.
    // Both make the dialog return FALSE.
    nodeScript_.emplace_back(std::nullopt);
}

std::vector<TestInterface::NodeDialogRecord> TestInterface::NodeDialogs() const {
    std::lock_guard<std::mutex> hold(lock_);
    return nodeDialogs_;
}

std::vector<std::string> TestInterface::NamesLookedUp() const {
    std::lock_guard<std::mutex> hold(lock_);
    return namesLookedUp_;
}

TestHostServices::TestHostServices() : previous_(InstallHostServices(this)) {}

// Puts back what was installed before, so nested objects must be destroyed in reverse order of
// creation.
TestHostServices::~TestHostServices() { InstallHostServices(previous_); }

Interface* TestHostServices::CoreInterface() {
    // The separate flag lets a test override the interface with null, which a null check on the
    // pointer could not tell from no override.
    return useOverride_ ? coreOverride_ : &core_;
}

int TestHostServices::CreatePreview(ImageFilter* filter, HWND window, Bitmap** map, int frame,
                                    int width, int height, float aspect, Bitmap** foreground,
                                    DWORD flags) {
    previewCalls_.fetch_add(1);
    return previewHandler_ ? previewHandler_(filter, window, map, frame, width, height, aspect,
                                             foreground, flags)
                           : 0;
}

void TestHostServices::FilterUpdate(ImageFilter*) { filterUpdateCalls_.fetch_add(1); }

}  // namespace testhost
