// The host's core interface: its scene nodes, current time, main window and directories.
// The running host installs its implementation (host_services.h); GetCOREInterface returns it.
#pragma once

#include "host/max_types.h"

class GLM_HOST_API INode {
public:
    virtual ~INode() = default;
    virtual const char* GetName() = 0;
    // The node's world transform at time t; its fourth row is the node's world position.
    // valid, when given, is narrowed to the interval over which the transform holds.
    virtual Matrix3 GetNodeTM(TimeValue t, Interval* valid) = 0;
};

class HitByNameDlgCallback;

// Directory codes for GetDir.
constexpr int APP_HELP_DIR = 4;

class GLM_HOST_API Interface {
public:
    virtual ~Interface() = default;
    // The node of that name, or null. Several nodes of one name: the host's choice.
    virtual INode* GetINodeByName(const char* name) = 0;
    virtual TimeValue GetTime() = 0;
    virtual HWND GetMAXHWnd() = 0;
    // A directory of the host (APP_HELP_DIR and others), without a trailing separator;
    // an empty text when the host has none.
    virtual const char* GetDir(int which) = 0;
    // Runs the modal node selection dialog with the callback (TRUE when the user chose OK).
    virtual BOOL DoHitByNameDialog(HitByNameDlgCallback* callback) = 0;
};

// The interface installed by the running host, or null when none is.
GLM_HOST_API Interface* GetCOREInterface();

#include "host/hit_by_name.h"
