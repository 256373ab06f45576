// The node selection dialog: the template is made per call from the callback's answers.
#include "host/node_dialog.h"

#include <algorithm>
#include <string>

#include "platform/controls.h"
#include "platform/dialog.h"

namespace hostkit {

namespace {

using namespace platform;

// Shows the nodes as lines of a list box and turns the chosen lines back into nodes.
// RunNodeSelectionDialog fills a state on its stack, passes its address to the dialog procedure
// and reads the result when the modal loop returns. Line i of the list box stands for listed[i],
// so the box must stay unsorted and listed must not change while the dialog is open. Confirm fills
// chosen, and the callback's proc runs on that after the window has closed.
struct NodeDialogState {
    HitByNameDlgCallback* callback = nullptr;
    std::vector<INode*> listed;   // the lines of the list, in order
    std::vector<INode*> selected; // the host's selection, chosen at the start without custom hilite
    std::vector<INode*> chosen;   // filled when the user confirms
};

// Collects the chosen lines and ends the dialog: IDOK with a choice, IDCANCEL without one.
void Confirm(HWND dialog, NodeDialogState& state) {
    HWND list = GetDlgItem(dialog, kNodeListId);
    std::vector<int> lines;
    // An LBS_EXTENDEDSEL box reports its selection by LB_GETSELITEMS, a single-choice one by
    // LB_GETCURSEL, so singleSelect must answer here as it did when the template was made.
    if (state.callback->singleSelect()) {
        const LRESULT line = SendMessage(list, LB_GETCURSEL, 0, 0);
        if (line != LB_ERR) lines.push_back(static_cast<int>(line));
    } else if (!state.listed.empty()) {
        lines.resize(state.listed.size());
        const LRESULT count = SendMessage(list, LB_GETSELITEMS, static_cast<WPARAM>(lines.size()),
                                          reinterpret_cast<LPARAM>(lines.data()));
        lines.resize(count > 0 ? static_cast<size_t>(count) : 0);
    }
    for (int line : lines) {
        if (line >= 0 && static_cast<size_t>(line) < state.listed.size()) {
            state.chosen.push_back(state.listed[static_cast<size_t>(line)]);
        }
    }
    EndDialog(dialog, state.chosen.empty() ? IDCANCEL : IDOK);
}

INT_PTR NodeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtr(dialog, DWLP_USER, lParam);
    }
    auto* state = reinterpret_cast<NodeDialogState*>(GetWindowLongPtr(dialog, DWLP_USER));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG has stored the pointer; FALSE leaves
    // them to the default handling.
    if (state == nullptr) return FALSE;
    HitByNameDlgCallback& callback = *state->callback;
    if (message == WM_INITDIALOG) {
        HWND list = GetDlgItem(dialog, kNodeListId);
        const bool hilite = callback.doCustomHilite() != FALSE;
        const bool single = callback.singleSelect() != FALSE;
        for (size_t line = 0; line < state->listed.size(); ++line) {
            INode* node = state->listed[line];
            const char* name = node->GetName();
            SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name ? name : ""));
            const bool chosen =
                hilite ? callback.doHilite(node) != FALSE
                       : std::find(state->selected.begin(), state->selected.end(), node) != state->selected.end();
            if (chosen) {
                if (single) {
                    SendMessage(list, LB_SETCURSEL, line, 0);
                } else {
                    SendMessage(list, LB_SETSEL, TRUE, static_cast<LPARAM>(line));
                }
            }
        }
        return TRUE;
    }
    if (message == WM_COMMAND) {
        const int id = LOWORD(wParam);
        const WORD code = HIWORD(wParam);
        if (id == IDOK) {
            Confirm(dialog, *state);
            return TRUE;
        }
        if (id == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        if (id == kNodeListId && code == LBN_DBLCLK) {
            // The click has just chosen the line: confirm what is chosen now.
            Confirm(dialog, *state);
            return TRUE;
        }
    }
    return FALSE;
}

DialogTemplate NodeDialogTemplate(HitByNameDlgCallback& callback) {
    const char* title = callback.dialogTitle();
    const char* button = callback.buttonText();
    // Without LBS_NOTIFY the box would send no LBN_DBLCLK, and a double click would not confirm.
    DWORD listStyle = LBS_NOTIFY | WS_BORDER | WS_TABSTOP;
    if (!callback.singleSelect()) listStyle |= LBS_EXTENDEDSEL;
    DialogTemplate dialog;
    dialog.width = 200;
    dialog.height = 180;
    dialog.fontName = "MS Shell Dlg";
    dialog.pointSize = 8;
    dialog.caption = title ? title : "";
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    // Margins of 7 fit the 200 by 180 size: the list spans 7 to 193, Cancel ends at 141 + 52 =
    // 193, and the buttons end at 159 + 14 = 173.
    dialog.items = {
        {kNodeListId, kListBoxClass, "", 7, 7, 186, 144, listStyle},
        {IDOK, kButtonClass, button && *button ? button : "OK", 83, 159, 52, 14,
         BS_DEFPUSHBUTTON | WS_TABSTOP},
        {IDCANCEL, kButtonClass, "Cancel", 141, 159, 52, 14, BS_PUSHBUTTON | WS_TABSTOP},
    };
    return dialog;
}

}  // namespace

BOOL RunNodeSelectionDialog(HWND owner, Interface& /*core*/, HitByNameDlgCallback& callback,
                            const std::vector<INode*>& nodes, const std::vector<INode*>& selected) {
    NodeDialogState state;
    state.callback = &callback;
    state.selected = selected;
    const bool filtered = callback.useFilter() != FALSE;
    callback.showHiddenAndFrozen();  // asked as the host does; no node here is hidden or frozen
    for (INode* node : nodes) {
        // Null entries are dropped first, so filter and the later GetName get real nodes.
        if (node != nullptr && (!filtered || callback.filter(node))) state.listed.push_back(node);
    }
    const INT_PTR result = DialogBoxParam(nullptr, NodeDialogTemplate(callback), owner,
                                          &NodeDialogProc, reinterpret_cast<LPARAM>(&state));
    // A dialog that fails to open returns 0 or -1, not IDOK, and so counts as no choice.
    if (result != IDOK || state.chosen.empty()) return FALSE;
    if (callback.useProc()) {
        INodeTab table;
        for (INode* node : state.chosen) table.Append(node);
        callback.proc(table);
    }
    return TRUE;
}

}  // namespace hostkit
