// Widgets for the layer's own window classes: top-level windows and dialogs, buttons, statics,
// list boxes, track bars, progress bars, and windows of any other class, which show the
// picture they draw of themselves and take mouse clicks.
#pragma once

#include "platform/qt/mirror_widget.h"

namespace platform::qt {

// A widget for the window: of its built-in class, or a picture surface for any other class.
// parent is null for top-level windows.
MirrorWidget* MakeBuiltinWidget(const WindowView& view, QWidget* parent);

}  // namespace platform::qt
