// A module's resources: its dialog templates, cursors, bitmaps and icons, by id.
//
// A module registers its table under its instance handle when it is loaded and removes it when
// it unloads; DialogBoxParam, LoadCursor, LoadBitmap and LoadIcon find resources there. The
// table is not copied: it must stay alive and unchanged while it is registered.
#pragma once

#include <map>

#include "platform/dialog.h"
#include "platform/graphics.h"

namespace platform {

struct ModuleResources {
    std::map<int, DialogTemplate> dialogs;
    std::map<int, CursorResource> cursors;
    std::map<int, ImageResource> bitmaps;
    std::map<int, ImageResource> icons;
};

// Replaces a table registered before for the same instance. FALSE for a null instance or table.
BOOL RegisterModuleResources(HINSTANCE instance, const ModuleResources* resources);
BOOL UnregisterModuleResources(HINSTANCE instance);
// The instance's table, null when none is registered.
const ModuleResources* FindModuleResources(HINSTANCE instance);
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, int id);

}  // namespace platform
