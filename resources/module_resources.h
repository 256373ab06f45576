// The module's resource table (dialogs 101, 106, 382; cursor 104; icons 149, 150; bitmap 145)
// and its registration with the platform under the module's instance handle.
#pragma once

#include "platform/resources.h"
#include "resources/resource_ids.h"

namespace glimmerlens {

// Built on first use and kept for the process's life (it is never changed afterwards, so it
// may be registered under any number of instances). Safe to call from any thread.
const platform::ModuleResources& ModuleResourceTable();

// Registers the table under the instance (the module's moduleHandle when it is loaded) and
// keeps the instance for ModuleResourceInstance. FALSE for a null instance.
platform::BOOL RegisterModuleResourceTable(platform::HINSTANCE instance);
// Removes the registration made above, if any.
void UnregisterModuleResourceTable();
// The instance the table is registered under; null while it is not registered. The module's
// dialogs are created from it.
platform::HINSTANCE ModuleResourceInstance();

// Pieces of the table, also used by the tests.
platform::DialogTemplate AboutDialogTemplate();
platform::DialogTemplate SettingsDialogTemplate();
platform::DialogTemplate ProgressDialogTemplate();
platform::CursorResource PickCursor();
platform::ImageResource QualityIcon();
platform::ImageResource SpeedIcon();
// Decoded from the embedded PNG; an empty image if it cannot be read.
platform::ImageResource AboutPicture();

}  // namespace glimmerlens
