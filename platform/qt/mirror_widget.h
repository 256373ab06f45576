// The widget that shows one platform window, and what every such widget shares: handing the
// person's action to the window's thread, and the pictures and cursors of the layer as Qt's.
#pragma once

#include <QCursor>
#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

#include "platform/display_view.h"
#include "platform/graphics.h"

namespace platform::qt {

class MirrorWidget {
public:
    MirrorWidget(HWND window, QWidget* widget);
    virtual ~MirrorWidget();
    MirrorWidget(const MirrorWidget&) = delete;
    MirrorWidget& operator=(const MirrorWidget&) = delete;

    HWND window() const { return window_; }
    QWidget* widget() const { return widget_; }

    // Shows the window's state. previous is what was shown before (null the first time):
    // what the person may have changed in the widget since (a half-typed text, a dragged
    // slider) is kept until the window itself changes.
    virtual void Show(const WindowView& view, const WindowView* previous) = 0;
    // The window's picture changed (GetWindowPixels); widgets that show it repaint.
    virtual void PixelsChanged() {}

protected:
    // Queues the action for the window's thread (PostInput).
    void Forward(std::function<void()> action) const;

private:
    HWND window_;
    QPointer<QWidget> widget_;
};

// A click of the person at (x, y) in the window's client coordinates, with that mouse
// button (the right one, or else the left), queued for the window's thread.
void ForwardClick(HWND window, QPoint at, Qt::MouseButton button);

// The window a widget (or one of its inner widgets) shows; null for none.
HWND WindowOfWidget(const QWidget* widget);

// Qt's picture of a layer image (0xAARRGGBB rows; 24-bit images are opaque).
QPixmap PixmapOf(const ImageResource* image);
// Qt's cursor of a layer cursor (the masks as a bitmap and its mask; inverted pixels are
// drawn black); the arrow for null.
QCursor CursorOf(HCURSOR cursor);
// The picture a window drew of itself (SetWindowPixels); null when it never drew.
QImage WindowImage(HWND window);
// The font of a dialog template: the face at the point size on a 96-dot-per-inch screen.
QFont DialogFont(const std::string& fontName, int pointSize);

// Readies a dialog the display shows for a window (a message box, a file or colour dialog):
// modal, in front of the owner's window and centred over it, in the font of the dialogs, but no
// Qt child of the owner's widget. The platform disables the owner while such a dialog runs, and
// a child would be disabled with it (and take on its style sheet). owner may be null.
void PrepareDialogFor(QDialog& dialog, QWidget* owner);
// The font of the dialog templates shown last (what a dialog without an owner takes).
void NoteDialogsFont(const QFont& font);

}  // namespace platform::qt
