#include "ui/preview_pane.h"

namespace glimmerlens {

void AttachPreviewPane(HWND) {}
void UpdatePreview(HWND) {}
void DetachPreviewPane(HWND) {}

}  // namespace glimmerlens
