/*
 * Links widgets to window handles and turns the layer's images, cursors and fonts into Qt's. Each
 * mirrored widget carries its handle as a dynamic property, which WindowOfWidget reads back, while
 * actions go out through PostInput. Pictures are copied pixel by pixel, so the results do not
 * depend on how long their sources live.
 */
#include <QBitmap>
#include <QImage>
#include <QVariant>
#include <QWindow>

#include <map>

#include "platform/qt/mirror_widget.h"

#include "platform/input.h"

namespace platform::qt {

namespace {
constexpr const char* kWindowProperty = "glmWindow";
}

MirrorWidget::MirrorWidget(HWND window, QWidget* widget) : window_(window), widget_(widget) {
    widget->setProperty(kWindowProperty, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(window)));
}

// The QPointer is null if Qt has already deleted the widget along with its parent, and deleting
// null does nothing, so either may go first.
MirrorWidget::~MirrorWidget() { delete widget_.data(); }

void MirrorWidget::Forward(std::function<void()> action) const {
    PostInput(window_, std::move(action));
}

void ForwardClick(HWND window, QPoint at, Qt::MouseButton button) {
    const MouseButton which = button == Qt::RightButton ? MouseButton::Right : MouseButton::Left;
    PostInput(window, [window, at, which] { ClickAt(window, at.x(), at.y(), which); });
}

// Climbs from inner widgets, such as a list's viewport, which have no property of their own, to
// the nearest ancestor that has one.
HWND WindowOfWidget(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget()) {
        const QVariant value = widget->property(kWindowProperty);
        if (value.isValid()) return reinterpret_cast<HWND>(value.value<quintptr>());
    }
    return nullptr;
}

QPixmap PixmapOf(const ImageResource* image) {
    if (!image || image->width <= 0 || image->height <= 0) return QPixmap();
    QImage picture(image->width, image->height,
                   image->bitsPerPixel == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < image->height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(picture.scanLine(y));
        for (int x = 0; x < image->width; ++x) {
            const uint32_t pixel = image->pixels[static_cast<size_t>(y) * image->width + x];
            // The top byte of a pixel without alpha is forced to opaque: 0x00102030 becomes
            // 0xFF102030.
            line[x] = image->bitsPerPixel == 32 ? pixel : (pixel | 0xFF000000u);
        }
    }
    return QPixmap::fromImage(picture);
}

QCursor CursorOf(HCURSOR cursor) {
    if (!cursor) return QCursor(Qt::ArrowCursor);
    // Cursors are resources that live as long as their module's table: convert each once.
    static std::map<HCURSOR, QCursor> made;
    // The cache has no lock, so this belongs on the GUI thread, where QPixmap has to be used
    // anyway.
    auto found = made.find(cursor);
    if (found != made.end()) return found->second;
    const int size = CursorResource::kSize;
    QImage shape(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            uint32_t pixel = 0;
            switch (cursor->PixelKind(x, y)) {
                case 0: pixel = 0xFF000000u; break;
                case 1: pixel = 0xFFFFFFFFu; break;
                case 3: pixel = 0xFF000000u; break;  // inverted: no inversion on every screen
                default: pixel = 0; break;
            }
            shape.setPixel(x, y, pixel);
        }
    }
    QCursor converted(QPixmap::fromImage(shape), cursor->hotX, cursor->hotY);
    made.emplace(cursor, converted);
    return converted;
}

QImage WindowImage(HWND window) {
    const WindowPixels pixels = GetWindowPixels(window);
    if (pixels.version == 0 || pixels.width <= 0 || pixels.height <= 0) return QImage();
    QImage picture(pixels.width, pixels.height, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(picture.scanLine(y));
        const uint32_t* source = pixels.pixels.data() + static_cast<size_t>(y) * pixels.width;
        for (int x = 0; x < pixels.width; ++x) line[x] = source[x] | 0xFF000000u;
    }
    return picture;
}

// Converts points to pixels, rounding to the nearest by adding half of 72: 8 points give (768 +
// 36) / 72 = 11, and 9 points give 12. The result is at least 1, since Qt rejects a pixel size of
// zero.
QFont DialogFont(const std::string& fontName, int pointSize) {
    QFont font(QString::fromStdString(fontName));
    // Dialog units follow the font in pixels as the dialogs were laid out for: 96 dots per inch.
    font.setPixelSize(std::max(1, (pointSize * 96 + 36) / 72));
    font.setStyleHint(QFont::SansSerif);
    return font;
}

namespace {
QFont& DialogsFont() {
    // Built on first use and returned by reference, so NoteDialogsFont can assign a new font to
    // it.
    static QFont font = DialogFont("Arial", 8);
    return font;
}
}  // namespace

void NoteDialogsFont(const QFont& font) { DialogsFont() = font; }

// The order matters: the font and the style must be in place before adjustSize measures the
// contents, and the size must be final before the dialog is centred. Without an owner the position
// is left to Qt.
void PrepareDialogFor(QDialog& dialog, QWidget* owner) {
    QWidget* top = owner ? owner->window() : nullptr;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setFont(top ? top->font() : DialogsFont());
    dialog.ensurePolished();
    dialog.adjustSize();
    if (top) {
        // Asking for the id forces the native window into being; before that windowHandle() would
        // be null. The transient parent keeps the dialog in front of the owner without making it a
        // child.
        dialog.winId();
        if (top->windowHandle()) dialog.windowHandle()->setTransientParent(top->windowHandle());
        QRect place = dialog.frameGeometry();
        place.moveCenter(top->frameGeometry().center());
        dialog.move(place.topLeft());
    }
}
}  // namespace platform::qt
