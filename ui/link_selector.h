// The object link selector: "Set Link" of the settings dialog opens the host's node selection
// dialog, and the nodes the user chooses there become the filter's linked node names.
#pragma once

#include "host/hit_by_name.h"
#include "host/max_types.h"
#include "settings/filter_settings.h"

namespace glimmerlens {

constexpr const char* linkSelectorTitle = "Glimmerlens V1.20 Object(s) Link Selector";
constexpr const char* linkSelectorButton = "Select";

// What the host's node dialog asks while it runs for one "Set Link": every node is offered,
// several may be chosen, and the chosen ones replace the settings' linked names. Made for one
// use of the dialog and destroyed right after it.
class NodeLinkCallback final : public HitByNameDlgCallback {
public:
    explicit NodeLinkCallback(FilterSettings& settings) : settings_(settings) {}

    const char* dialogTitle() override { return linkSelectorTitle; }
    const char* buttonText() override { return linkSelectorButton; }
    BOOL singleSelect() override { return FALSE; }
    BOOL useFilter() override { return FALSE; }
    BOOL filter(INode*) override { return TRUE; }
    BOOL useProc() override { return TRUE; }
    // Replaces the linked names with the nodes' names in table order (old storage released
    // first, each name cut to 255 bytes); an empty table leaves no names and no storage.
    void proc(INodeTab& nodes) override;
    BOOL doCustomHilite() override { return FALSE; }
    BOOL doHilite(INode*) override { return FALSE; }
    BOOL showHiddenAndFrozen() override { return FALSE; }

private:
    FilterSettings& settings_;
};

// The host's part of "Set Link": disables dialog (when given) while the host's node dialog
// runs with a NodeLinkCallback over settings, enables it again, and clears linkId whatever the
// user did there: after "Set Link" the focus is never locked on an ID. The names change only if
// the host handed over a choice. While the host's dialog is open *activeCallback (when given)
// refers to the callback, null before and after. Pressing and releasing the button and
// refreshing the dialog are the caller's. TRUE when the host's dialog ran; FALSE, with nothing
// changed, for a host without a core interface.
BOOL RunLinkSelector(HWND dialog, FilterSettings& settings,
                     NodeLinkCallback** activeCallback = nullptr);

}  // namespace glimmerlens
