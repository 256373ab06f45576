// The host's node selection dialog, built on the platform's dialogs: a list of the scene's
// nodes, OK (the callback's button text) and Cancel. A host's Interface::DoHitByNameDialog
// runs it with the nodes of its scene.
#pragma once

#include <vector>

#include "host/hit_by_name.h"
#include "host/max_types.h"

namespace hostkit {

// Control ids of the dialog.
constexpr int kNodeListId = 1000;  // LISTBOX, one line per listed node, in the nodes' order

// Runs the dialog modally on the calling thread, owned by owner (may be null). The callback
// shapes it: the caption is dialogTitle, the OK button reads buttonText, the list allows
// several chosen lines unless singleSelect, lists only the nodes filter lets through when
// useFilter, and starts with the doHilite nodes chosen when doCustomHilite. Double-clicking a
// line confirms the choice as it then stands. After the dialog has closed with OK and at least
// one chosen node, proc gets the chosen nodes in list order if useProc. TRUE for OK with a
// choice; FALSE for Cancel, OK with nothing chosen, or a dialog that could not be created.
// core is the interface whose nodes these are (the hosts here keep no selection of their own,
// so a choice without useProc goes nowhere). Without doCustomHilite the dialog starts with the
// host's selection chosen, as a host starts with the nodes selected in its scene: selected,
// those of nodes that are listed (a host with no selection passes none).
GLM_HOST_API BOOL RunNodeSelectionDialog(HWND owner, Interface& core,
                                         HitByNameDlgCallback& callback,
                                         const std::vector<INode*>& nodes,
                                         const std::vector<INode*>& selected = {});

}  // namespace hostkit
