// The object link selector: the callback the host's node dialog calls, and "Set Link"'s run.
#include "ui/link_selector.h"

#include <vector>

#include "host/interface.h"
#include "platform/window.h"

namespace glimmerlens {

void NodeLinkCallback::proc(INodeTab& nodes) {
    std::vector<const char*> names;
    names.reserve(static_cast<size_t>(nodes.Count()));
    for (int i = 0; i < nodes.Count(); ++i) {
        INode* node = nodes[i];
        names.push_back(node != nullptr ? node->GetName() : nullptr);  // null: an empty name
    }
    // Releases the old list first and cuts each name to its field.
    SetLinkedNodeNames(settings_, names.data(), static_cast<int>(names.size()));
}

BOOL RunLinkSelector(HWND dialog, FilterSettings& settings, NodeLinkCallback** activeCallback) {
    Interface* core = GetCOREInterface();
    if (core == nullptr) return FALSE;
    NodeLinkCallback callback(settings);
    if (activeCallback != nullptr) *activeCallback = &callback;
    // The settings dialog takes no input while the host's dialog is open.
    const bool disable = dialog != nullptr && platform::IsWindowEnabled(dialog);
    if (disable) platform::EnableWindow(dialog, FALSE);
    core->DoHitByNameDialog(&callback);  // its answer does not matter: the names tell
    if (disable) platform::EnableWindow(dialog, TRUE);
    if (activeCallback != nullptr) *activeCallback = nullptr;
    settings.linkId = 0;
    return TRUE;
}

}  // namespace glimmerlens
