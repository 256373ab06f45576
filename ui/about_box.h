// The About box (dialog 101) and the user guide behind the "HTML Help" buttons.
#pragma once

#include "host/max_types.h"

namespace glimmerlens {

constexpr const char* userGuideName = "glmUserGuide.chm";

// Runs dialog 101 of the module's resources modally, owned by parent: 1 after "Ok", 0 when
// closed otherwise (or when the dialog cannot be created).
int RunAboutBox(HWND parent);

// Opens the user guide from the host's help directory with the desktop; a warning box when the
// desktop cannot open it.
void OpenHelpFile();

}  // namespace glimmerlens
