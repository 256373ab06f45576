// The node selection callback: what the host's node selection dialog (Interface::
// DoHitByNameDialog) asks of the caller, and the table of nodes it hands back.
//
// The dialog calls the slots on the thread that opened it, while it runs. The base answers
// are the host's own defaults, so a caller overrides only what it wants to change. The slot
// order is part of the kit's binary interface: new slots go at the end.
#pragma once

#include <cstddef>
#include <vector>

#include "host/interface.h"
#include "host/max_types.h"

// The nodes the user chose, in the order the dialog lists them. The table belongs to the host
// and lives only during the call that hands it over.
class INodeTab {
public:
    int Count() const { return static_cast<int>(nodes_.size()); }
    INode* operator[](int i) const { return nodes_[static_cast<std::size_t>(i)]; }
    void Append(INode* node) { nodes_.push_back(node); }

private:
    std::vector<INode*> nodes_;
};

class HitByNameDlgCallback {
public:
    // The dialog's title.
    virtual const char* dialogTitle() { return "Select Objects"; }
    // The text of the button that confirms the choice.
    virtual const char* buttonText() { return "Select"; }
    // TRUE: at most one node may be chosen; FALSE: several.
    virtual BOOL singleSelect() { return FALSE; }
    // TRUE: only nodes for which filter answers TRUE are listed; FALSE: every node is.
    virtual BOOL useFilter() { return FALSE; }
    virtual BOOL filter(INode* /*node*/) { return TRUE; }
    // TRUE: the chosen nodes go to proc when the user confirms a choice of at least one node;
    // FALSE: the host keeps the choice to itself.
    virtual BOOL useProc() { return FALSE; }
    virtual void proc(INodeTab& /*nodes*/) {}
    // TRUE: the dialog starts with the nodes for which doHilite answers TRUE chosen; FALSE:
    // with none.
    virtual BOOL doCustomHilite() { return FALSE; }
    virtual BOOL doHilite(INode* /*node*/) { return FALSE; }
    // TRUE: hidden and frozen nodes are listed too (the hosts here have none of either).
    virtual BOOL showHiddenAndFrozen() { return FALSE; }

protected:
    // Owned and destroyed by whoever made it, never through this base.
    ~HitByNameDlgCallback() = default;
};
