// The host's custom controls in real windows: the spinner, the custom edit and the colour
// swatch, as the display's widgets for their classes.
#pragma once

#include "platform/qt/qt_display.h"

namespace glmapp {

void RegisterHostControlWidgets(platform::qt::QtDisplay& display);

}  // namespace glmapp
