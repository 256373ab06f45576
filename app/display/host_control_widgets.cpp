/*
 * Builds Qt widgets for three of the host's control classes and pairs each with a mirror. State
 * flows in through the mirror's Show, which copies the window's view into the widget. User actions
 * flow out as closures, sent with PostInput or Forward, that call the matching hostkit function
 * for the window. The closures carry copies of handles and values, so they do not depend on the
 * event that made them. RegisterHostControlWidgets ties each class name to a factory for its pair.
 */
#include "app/display/host_control_widgets.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "host/custom_controls.h"
#include "platform/input.h"
#include "platform/qt/mirror_widget.h"

namespace glmapp {

namespace {

using platform::HWND;
using platform::WindowView;
using platform::qt::MirrorWidget;

// Two arrows, up above down. A click steps the value (the right button resets it), a drag up
// or down changes it by a step every two pixels, the wheel steps it.
class SpinnerArrows : public QWidget {
public:
    SpinnerArrows(HWND window, QWidget* parent) : QWidget(parent), window_(window) {
        setCursor(Qt::SizeVerCursor);
    }
    void SetLook(const platform::WindowLook& look) { look_ = look; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        const int half = height() / 2;
        for (int part = 0; part < 2; ++part) {
            // The lower part takes the odd pixel: a height of 21 gives the up arrow 10 rows and
            // the down arrow 11.
            option.rect = QRect(0, part * half, width(), part ? height() - half : half);
            style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
            style()->drawPrimitive(part ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowUp,
                                   &option, &painter, this);
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        pressY_ = event->position().toPoint().y();
        pressAt_ = event->position().toPoint();
        button_ = event->button();
        dragging_ = false;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (button_ != Qt::LeftButton) return;
        const int moved = pressY_ - event->position().toPoint().y();
        // Once the pointer has moved more than 3 pixels the press stays a drag, even if it comes
        // back; a move of exactly 3 still counts as a click. Only the left button gets this far,
        // so the other buttons end as clicks.
        if (std::abs(moved) > 3) dragging_ = true;
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const HWND window = window_;
        if (dragging_) {
            const double step = look_.step > 0 ? look_.step : 1.0;
            const int moved = pressY_ - event->position().toPoint().y();
            // The whole drag is applied once, on release, to the value last shown. Pressing at y
            // 50 and releasing at 39 moves 11 pixels, which the integer division makes 5 steps;
            // from 2.0 with a step of 0.5 that gives 4.5.
            const float value = static_cast<float>(look_.value + (moved / 2) * step);
            PostInput(window, [window, value] { hostkit::UserSetSpinner(window, value, TRUE); });
        } else {
            platform::qt::ForwardClick(window, pressAt_, button_);
        }
        dragging_ = false;
        button_ = Qt::NoButton;
    }
    void wheelEvent(QWheelEvent* event) override {
        const double step = look_.step > 0 ? look_.step : 1.0;
        // Qt reports 120 for one notch of a common wheel, so 240 gives two steps. A purely
        // horizontal scroll gives 0 and posts nothing.
        const int notches = event->angleDelta().y() / 120;
        if (notches == 0) return;
        const HWND window = window_;
        const float value = static_cast<float>(look_.value + notches * step);
        PostInput(window, [window, value] { hostkit::UserSetSpinner(window, value, TRUE); });
    }

private:
    HWND window_;
    // The look from the latest Show; drags and wheel turns start from its value and step.
    platform::WindowLook look_;
    int pressY_ = 0;
    QPoint pressAt_;
    Qt::MouseButton button_ = Qt::NoButton;
    bool dragging_ = false;
};

class SpinnerMirror final : public MirrorWidget {
public:
    SpinnerMirror(HWND window, SpinnerArrows* arrows) : MirrorWidget(window, arrows), arrows_(arrows) {}
    // No repaint is needed, because paintEvent draws nothing that depends on the look.
    void Show(const WindowView& view, const WindowView*) override { arrows_->SetLook(view.look); }

private:
    SpinnerArrows* arrows_;
};

// Enter takes the typed text, as leaving the field does; the dialog never sees that Enter.
class EditField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The base class goes first because it emits editingFinished on Enter; accepting the event
        // after it has the last word on whether the key travels on to the parent.
        QLineEdit::keyPressEvent(event);
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) event->accept();
    }
};

class EditMirror final : public MirrorWidget {
public:
    EditMirror(HWND window, EditField* field) : MirrorWidget(window, field), field_(field) {
        QObject::connect(field, &QLineEdit::editingFinished, [this] {
            // editingFinished also fires when focus leaves an untouched field. Clearing the flag
            // below means that Enter followed by leaving the field sends the text once, not twice.
            if (!field_->isModified()) return;
            field_->setModified(false);
            const HWND edit = this->window();
            const std::string typed = field_->text().toStdString();
            Forward([edit, typed] { hostkit::UserTypeEdit(edit, typed.c_str(), TRUE); });
        });
    }
    void Show(const WindowView& view, const WindowView*) override {
        // Overwriting now would lose what the user has typed. Once the text has been forwarded the
        // flag is clear, and the window's text is taken again.
        if (field_->hasFocus() && field_->isModified()) return;  // being typed
        const QString text = QString::fromStdString(view.text);
        // Setting an equal text would still move the cursor to the end and drop the selection.
        if (field_->text() != text) field_->setText(text);
        field_->setModified(false);
    }

private:
    EditField* field_;
};

// Red sits in the lowest byte: 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
QColor ColourOf(uint32_t colorref) {
    return QColor(colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
}

// The swatch shows its colour whether or not it is enabled (a disabled one only gets a pale,
// dotted border), so the colours can be seen before the tint is switched on.
class SwatchButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Button));
        painter.setPen(QPen(isEnabled() ? QColor(0x55, 0x55, 0x55) : QColor(0xAA, 0xAA, 0xAA), 1,
                            isEnabled() ? Qt::SolidLine : Qt::DotLine));
        // A one-pixel outline reaches one pixel past the rectangle's width and height, so the
        // right and bottom edges are pulled in by one to stay visible. The focus frame below keeps
        // the same two-pixel gap on all four sides.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
            painter.drawRect(rect().adjusted(2, 2, -3, -3));
        }
    }
};

class SwatchMirror final : public MirrorWidget {
public:
    SwatchMirror(HWND window, QPushButton* button) : MirrorWidget(window, button), button_(button) {
        QObject::connect(button, &QPushButton::clicked, [this] {
            // The picker's title lives with the swatch on its thread; the picker opens here.
            const HWND swatch = this->window();
            // Becomes null if the button is destroyed while the title is being fetched; the check
            // inside the queued call then skips the picker.
            QPointer<QPushButton> shown = button_;
            Forward([swatch, shown] {
                const std::string title = hostkit::ColorSwatchTitle(swatch);
                // Queued to the button's own thread, since Qt widgets may only be created and used
                // on the user-interface thread.
                QMetaObject::invokeMethod(shown.data(), [swatch, shown, title] {
                    if (shown) OpenPicker(swatch, shown, title);
                }, Qt::QueuedConnection);
            });
        });
    }
    void Show(const WindowView& view, const WindowView*) override {
        QPalette palette = button_->palette();
        // The palette's Button colour is where the swatch keeps its colour: paintEvent fills with
        // it and OpenPicker starts the dialog from it.
        palette.setColor(QPalette::Button, ColourOf(view.look.colour));
        button_->setPalette(palette);
        button_->update();
    }

private:
    // The colour dialog, modal in front of the swatch's dialog but no child of the swatch
    // (whose look it would take).
    static void OpenPicker(HWND swatch, QPushButton* shown, const std::string& title) {
        auto* picker = new QColorDialog(shown->palette().color(QPalette::Button));
        // The dialog owns itself: show() returns at once, and closing the dialog deletes it.
        picker->setAttribute(Qt::WA_DeleteOnClose);
        picker->setWindowTitle(QString::fromStdString(title));
        platform::qt::PrepareDialogFor(*picker, shown);
        // Emitted only when a colour is accepted, so cancelling posts nothing. Only the window
        // handle is captured, which leaves the handler independent of the button. The packing is
        // the reverse of ColourOf.
        QObject::connect(picker, &QColorDialog::colorSelected, [swatch](const QColor& picked) {
            const COLORREF colour = static_cast<COLORREF>(picked.red()) |
                                    (static_cast<COLORREF>(picked.green()) << 8) |
                                    (static_cast<COLORREF>(picked.blue()) << 16);
            PostInput(swatch, [swatch, colour] { hostkit::UserPickColour(swatch, colour); });
        });
        picker->show();
    }

private:
    QPushButton* button_;
};

}  // namespace

void RegisterHostControlWidgets(platform::qt::QtDisplay& display) {
    // The arrows get the handle too because they post their input themselves; the edit field and
    // the swatch button leave that to their mirrors.
    display.RegisterClassWidget(kSpinnerClassName, [](const WindowView& view, QWidget* parent) {
        return new SpinnerMirror(view.handle, new SpinnerArrows(view.handle, parent));
    });
    display.RegisterClassWidget(kCustEditClassName, [](const WindowView& view, QWidget* parent) {
        return new EditMirror(view.handle, new EditField(parent));
    });
    display.RegisterClassWidget(kColorSwatchClassName, [](const WindowView& view, QWidget* parent) {
        return new SwatchMirror(view.handle, new SwatchButton(parent));
    });
}

}  // namespace glmapp
