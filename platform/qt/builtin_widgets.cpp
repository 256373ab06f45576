/*
 * Builds the Qt widget for a window from its class and style and wraps it in a MirrorWidget that
 * keeps the two in step. Window state arrives through Show, which gets the new view and the one
 * shown before, and through PixelsChanged for windows that draw themselves. The person's actions
 * go the other way as calls queued for the window, so what a widget shows after a click is
 * provisional until a later Show. Lists and sliders raise a flag while they are being written to,
 * which keeps an update from the window from being sent back to it as an action.
 */
#include "platform/qt/builtin_widgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <algorithm>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/input.h"

namespace platform::qt {

namespace {

// A widget that shows the window's own picture and hands clicks to the window. Top-level
// windows are such widgets too, with their caption, close box and the dialog keys.
class Surface : public QWidget {
public:
    Surface(HWND window, QWidget* parent) : QWidget(parent), window_(window) {
        if (!parent) {
            setWindowFlag(GetClassName(window) == kDialogClass ? Qt::Dialog : Qt::Window);
            // Closing must not delete the widget: its mirror holds it and deletes it in its
            // destructor.
            setAttribute(Qt::WA_DeleteOnClose, false);
        }
    }
    // Keeps a copy of the window's picture, so that repaints caused by Qt alone draw from the copy
    // without asking the window again. Until the first picture arrives, paintEvent leaves the
    // background as it is.
    void Refresh() {
        picture_ = WindowImage(window_);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (picture_.isNull()) return;
        QPainter painter(this);
        painter.drawImage(0, 0, picture_);
    }
    // A press on a widget that stands for a window as a whole: a click there.
    void mousePressEvent(QMouseEvent* event) override {
        ForwardClick(window_, event->position().toPoint(), event->button());
    }
    void closeEvent(QCloseEvent* event) override {
        // The window decides: a dialog turns its close box into Cancel.
        event->ignore();
        // The queued action captures a copy of the handle rather than this, because it runs later,
        // when the widget may already be gone.
        const HWND window = window_;
        PostInput(window, [window] { CloseWindow(window); });
    }
    // Return, Enter and Escape become key presses of the window, but only on a top-level surface.
    // A child surface hands them to QWidget, which leaves the event unaccepted, so Qt offers it to
    // the parent until it reaches the top. An Escape typed in a child is thus posted once, for the
    // top-level window.
    void keyPressEvent(QKeyEvent* event) override {
        WPARAM key = 0;
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) key = VK_RETURN;
        if (event->key() == Qt::Key_Escape) key = VK_ESCAPE;
        if (key == 0 || parentWidget()) {
            QWidget::keyPressEvent(event);
            return;
        }
        const HWND window = window_;
        PostInput(window, [window, key] { PressKey(window, key); });
    }

private:
    HWND window_;
    QImage picture_;
};

class SurfaceMirror final : public MirrorWidget {
public:
    SurfaceMirror(HWND window, QWidget* parent)
        : MirrorWidget(window, new Surface(window, parent)) {}
    // Only a top-level surface takes anything from the view, namely its caption. The look of a
    // child surface comes entirely from its picture.
    void Show(const WindowView& view, const WindowView* previous) override {
        if (!widget()->parentWidget() && (!previous || previous->text != view.text)) {
            widget()->setWindowTitle(QString::fromStdString(view.text));
        }
    }
    // The cast relies on the constructor, which creates the widget as a Surface.
    void PixelsChanged() override { static_cast<Surface*>(widget())->Refresh(); }
};

// Push buttons (also push-like check boxes), check boxes, radio buttons.
class ButtonMirror final : public MirrorWidget {
public:
    ButtonMirror(HWND window, QAbstractButton* button)
        : MirrorWidget(window, button), button_(button) {
        // The signal is clicked and not toggled: clicked comes from the person's use of the
        // button, while toggled would also follow the setChecked in Show and send the window's own
        // state back to it as a click.
        QObject::connect(button, &QAbstractButton::clicked, [this] {
            const HWND control = this->window();
            Forward([control] { ClickControl(control); });
        });
    }
    void Show(const WindowView& view, const WindowView* previous) override {
        if (!previous || previous->text != view.text) button_->setText(QString::fromStdString(view.text));
        if (button_->isCheckable()) {
            // Always the window's check: a click the window ignored must not stay shown.
            const QSignalBlocker quiet(button_);
            button_->setChecked(view.look.check == BST_CHECKED);
            // setChecked knows two states only, so a check box gets its state again in full. For
            // BST_INDETERMINATE the line above clears the check and this one then sets it to
            // partially checked.
            if (auto* box = qobject_cast<QCheckBox*>(button_)) {
                box->setCheckState(view.look.check == BST_CHECKED         ? Qt::Checked
                                   : view.look.check == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                                          : Qt::Unchecked);
            }
        }
        if (!previous || previous->look.image != view.look.image) {
            const QPixmap picture = PixmapOf(static_cast<const ImageResource*>(view.look.image));
            button_->setIcon(picture.isNull() ? QIcon() : QIcon(picture));
            // Without its own size here, Qt would fit the picture to the style's default icon size
            // and shrink larger ones.
            if (!picture.isNull()) button_->setIconSize(picture.size());
        }
    }

private:
    QAbstractButton* button_;
};

// A group box as dialogs draw one: the frame's top line runs through the middle of the title,
// which sits on the line near its left end. The title takes no room of its own, so controls
// placed on the line (a check box beside the title) show over it, as the templates mean.
class GroupFrame final : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    // Draws an etched frame from two rectangles, the light one a pixel to the right of and below
    // the darker one. With a font height of 14 the top line lies at y = 7; in a box of 100 by 50
    // the dark rectangle runs from (0, 7) to (98, 48) and the light one from (1, 8) to (99, 49),
    // the last pixel of the widget.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        const int top = metrics.height() / 2;
        const QRect frame = rect().adjusted(0, top, -1, -1);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::Light));
        painter.drawRect(frame.adjusted(1, 1, 0, 0));
        if (title().isEmpty()) return;
        const int left = metrics.averageCharWidth() + 2;
        // The title's patch is limited to the room right of its start. With an average character
        // width of 6 it starts at 8; in a box 100 wide a title of 40 pixels gets 44, and one of
        // 200 gets only 90.
        const QRect text(left, 0, std::min(metrics.horizontalAdvance(title()) + 4, width() - left - 2),
                         metrics.height());
        // Filled with the window's background first, or the frame lines drawn above would run
        // through the letters.
        painter.fillRect(text, palette().window());
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, title());
    }
};

class GroupMirror final : public MirrorWidget {
public:
    GroupMirror(HWND window, QGroupBox* box) : MirrorWidget(window, box), box_(box) {
        // Drawn behind the controls it frames, and never in their way.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->lower();
    }
    void Show(const WindowView& view, const WindowView* previous) override {
        if (!previous || previous->text != view.text) box_->setTitle(QString::fromStdString(view.text));
        // Repeated with each update, as the order of the siblings may have changed since. The box
        // goes under all of them, other group boxes included, so the one shown last lies lowest.
        box_->lower();
    }

private:
    QGroupBox* box_;
};

class ClickableLabel : public QLabel {
public:
    ClickableLabel(HWND window, QWidget* parent) : QLabel(parent), window_(window) {}

    // A text longer than its control (a caption of many linked names) ends in an ellipsis
    // within the control, and the whole text is its tooltip.
    void SetFullText(const QString& text) {
        // The whole text is kept apart from the label's own, which may be the shortened form.
        // Measuring text() again after the control grew could never bring the lost part back.
        full_ = text;
        Fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Fit();
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // The font decides the line height and the wrapping just as the size does, so a new font
        // needs a new fit.
        if (event->type() == QEvent::FontChange) Fit();
    }
    // A press on a widget that stands for a window as a whole: a click there.
    void mousePressEvent(QMouseEvent* event) override {
        ForwardClick(window_, event->position().toPoint(), event->button());
    }

private:
    // Measures the text wrapped to the control's width, with height practically unlimited, and
    // compares it with the whole lines the control can hold. In a room 30 high with a line spacing
    // of 14 that is 2 lines, so up to 29 pixels of text are shown in full, while three lines of 42
    // are cut.
    void Fit() {
        const QFontMetrics metrics(font());
        const QRect room = contentsRect();
        // A control lower than one line still counts as holding one, so a single-line text is not
        // cut merely for its height. The inner maximum avoids a division by zero.
        const int lines = std::max(1, room.height() / std::max(1, metrics.lineSpacing()));
        const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 100000),
                                                  Qt::AlignLeft | Qt::TextWordWrap, full_);
        // A width of zero, as before the control has been laid out, says nothing about the fit.
        // The text is then set whole, and resizeEvent measures again.
        if (room.width() <= 0 || (needed.width() <= room.width() &&
                                  needed.height() <= lines * metrics.lineSpacing() + 1)) {
            setText(full_);
            setToolTip(QString());
            return;
        }
        // The shortened text is a single line as wide as the control, even where several lines
        // would have fitted.
        setText(metrics.elidedText(full_, Qt::ElideRight, room.width()));
        setToolTip(full_);
    }

    HWND window_;
    QString full_;
};

// A static is in one of three states: wrapped text, a picture given by its image handle, or a
// picture it drew itself. The style settles the first two for good in the constructor; the third
// takes over with the first drawn picture.
class StaticMirror final : public MirrorWidget {
public:
    StaticMirror(HWND window, QLabel* label, DWORD style)
        : MirrorWidget(window, label), label_(label), style_(style) {
        const DWORD type = style & SS_TYPEMASK;
        picture_ = type == SS_BITMAP || type == SS_ICON;
        // Left to detect the format, QLabel would read a text containing tags as rich text.
        label->setTextFormat(Qt::PlainText);
        if (!picture_) {
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignTop | (type == SS_CENTER  ? Qt::AlignHCenter
                                                : type == SS_RIGHT ? Qt::AlignRight
                                                                   : Qt::AlignLeft));
        } else {
            label->setAlignment((style & SS_CENTERIMAGE) ? Qt::AlignCenter
                                                         : Qt::AlignLeft | Qt::AlignTop);
        }
        // Without SS_NOTIFY the label lets mouse events through to the widget beneath it, usually
        // the parent, which then gets the click.
        if (!(style & SS_NOTIFY)) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // A static that draws its own picture (a preview) shows that picture and takes clicks.
    void PixelsChanged() override {
        const QImage drawn = WindowImage(window());
        if (drawn.isNull()) return;
        // Never reset: from here on Show returns at once, so a later text or image in the view
        // does not replace the drawn picture.
        drawn_ = true;
        label_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        label_->setPixmap(QPixmap::fromImage(drawn));
    }
    void Show(const WindowView& view, const WindowView* previous) override {
        if (drawn_) return;
        if (picture_) {
            if (!previous || previous->look.image != view.look.image) {
                QPixmap picture = PixmapOf(static_cast<const ImageResource*>(view.look.image));
                // An icon fits its control, as a dialog shows it; a bitmap keeps its pixels.
                if ((style_ & SS_TYPEMASK) == SS_ICON && !picture.isNull() &&
                    (picture.width() > view.width || picture.height() > view.height)) {
                    // Scales down only, keeping the proportions: a 32 by 32 icon in a control of
                    // 20 by 16 becomes 16 by 16, and a smaller icon keeps its size.
                    picture = picture.scaled(view.width, view.height, Qt::KeepAspectRatio,
                                             Qt::SmoothTransformation);
                }
                label_->setPixmap(picture);
            }
        } else if (!previous || previous->text != view.text) {
            // '&' marks a mnemonic in a dialog's texts, "&&" an ampersand.
            QString text = QString::fromStdString(view.text);
            // The doubled marks are parked as a control character first, since removing single
            // ones would take both halves of a pair. "Save && E&xit" thus ends as "Save & Exit".
            text.replace("&&", QString(QChar(0x1)));
            text.remove('&');
            text.replace(QChar(0x1), "&");
            // The constructor accepts any QLabel, but for text statics this cast requires a
            // ClickableLabel, which MakeBuiltinWidget passes.
            static_cast<ClickableLabel*>(label_)->SetFullText(text);
        }
    }

private:
    QLabel* label_;
    DWORD style_;
    bool picture_ = false;
    bool drawn_ = false;
};

class ListMirror final : public MirrorWidget {
public:
    ListMirror(HWND window, QListWidget* list, DWORD style)
        : MirrorWidget(window, list), list_(list) {
        // LBS_EXTENDEDSEL is tested first and wins when both selection styles are set.
        list->setSelectionMode((style & LBS_EXTENDEDSEL)   ? QAbstractItemView::ExtendedSelection
                               : (style & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                           : QAbstractItemView::SingleSelection);
        // Sends the complete list of selected rows rather than the change, so the action does not
        // depend on what the window had selected before.
        QObject::connect(list, &QListWidget::itemSelectionChanged, [this] {
            if (syncing_) return;
            std::vector<int> picked;
            for (int i = 0; i < list_->count(); ++i) {
                if (list_->item(i)->isSelected()) picked.push_back(i);
            }
            const HWND control = this->window();
            Forward([control, picked] { SelectListItems(control, picked); });
        });
        QObject::connect(list, &QListWidget::itemDoubleClicked, [this](QListWidgetItem* item) {
            // The row is worked out now, because the item pointer may be dead by the time the
            // action runs: Show deletes the items when the list changes.
            const int index = list_->row(item);
            const HWND control = this->window();
            Forward([control, index] { DoubleClickListItem(control, index); });
        });
    }
    void Show(const WindowView& view, const WindowView*) override {
        // Raised for the whole update, since clearing the list and selecting items both emit
        // itemSelectionChanged.
        syncing_ = true;
        std::vector<std::string> shown;
        for (int i = 0; i < list_->count(); ++i) shown.push_back(list_->item(i)->text().toStdString());
        // Compared with what the widget really holds. An unchanged list is not rebuilt, which
        // would lose its scroll position and current item.
        if (shown != view.look.items) {
            list_->clear();
            for (const std::string& item : view.look.items) list_->addItem(QString::fromStdString(item));
        }
        for (int i = 0; i < list_->count(); ++i) {
            const bool selected = std::find(view.look.selection.begin(), view.look.selection.end(), i) !=
                                  view.look.selection.end();
            // Touches only the rows that differ. In a single-selection list, moving from row 4 to
            // row 1 selects 1, at which Qt drops 4 itself, and nothing is left to do when the loop
            // gets there.
            if (list_->item(i)->isSelected() != selected) list_->item(i)->setSelected(selected);
        }
        syncing_ = false;
    }

private:
    QListWidget* list_;
    bool syncing_ = false;
};

class TrackMirror final : public MirrorWidget {
public:
    TrackMirror(HWND window, QSlider* slider, DWORD style)
        : MirrorWidget(window, slider), slider_(slider) {
        slider->setTickPosition((style & TBS_NOTICKS) ? QSlider::NoTicks
                                : (style & TBS_BOTH)  ? QSlider::TicksBothSides
                                                      : QSlider::TicksBelow);
        QObject::connect(slider, &QSlider::valueChanged, [this](int position) {
            // valueChanged also fires for the setRange and setValue in Show, unlike a signal for
            // the person's moves alone.
            if (syncing_) return;
            const HWND control = this->window();
            Forward([control, position] { DragTrackBar(control, position); });
        });
    }
    void Show(const WindowView& view, const WindowView*) override {
        // Skipping a whole view loses nothing lasting: the next Show after the release writes
        // range and position without looking at the previous view.
        if (slider_->isSliderDown()) return;  // the person is dragging it
        syncing_ = true;
        // The range goes first, as setValue clamps to the range in force: moving from 0..10 to
        // 0..100 with position 50 would otherwise stop at 10. A high end below the low one
        // collapses, so 10 to 0 gives 10 to 10.
        slider_->setRange(view.look.rangeLow, std::max(view.look.rangeLow, view.look.rangeHigh));
        slider_->setValue(view.look.position);
        syncing_ = false;
    }

private:
    QSlider* slider_;
    bool syncing_ = false;
};

class ProgressMirror final : public MirrorWidget {
public:
    ProgressMirror(HWND window, QProgressBar* bar) : MirrorWidget(window, bar), bar_(bar) {
        bar->setTextVisible(false);
    }
    void Show(const WindowView& view, const WindowView*) override {
        // A reversed range is turned round here, not collapsed as for the slider: 100 to 0 becomes
        // 0 to 100. It must precede the value, because QProgressBar ignores a value outside its
        // range.
        bar_->setRange(std::min(view.look.rangeLow, view.look.rangeHigh),
                       std::max(view.look.rangeLow, view.look.rangeHigh));
        bar_->setValue(view.look.position);
    }

private:
    QProgressBar* bar_;
};

// Types that stand alone are settled first, then the BS_PUSHLIKE flag, which turns a check box or
// radio button into a button that stays down. A type matched by none of the tests becomes a check
// box.
MirrorWidget* MakeButton(const WindowView& view, QWidget* parent) {
    const DWORD type = view.style & BS_TYPEMASK;
    if (type == BS_GROUPBOX) return new GroupMirror(view.handle, new GroupFrame(parent));
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        auto* button = new QPushButton(parent);
        // With auto-default off, Return on an ordinary button is not taken by Qt as a click on it
        // but can travel up to the top-level surface, which posts VK_RETURN.
        button->setAutoDefault(false);
        button->setDefault(type == BS_DEFPUSHBUTTON);
        return new ButtonMirror(view.handle, button);
    }
    if (view.style & BS_PUSHLIKE) {
        auto* button = new QPushButton(parent);
        // Being checkable makes ButtonMirror::Show apply the window's check. There is no third
        // look here: BST_INDETERMINATE shows as not pressed.
        button->setCheckable(true);
        button->setAutoDefault(false);
        return new ButtonMirror(view.handle, button);
    }
    if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        auto* radio = new QRadioButton(parent);
        radio->setAutoExclusive(false);  // the window keeps the group's state
        return new ButtonMirror(view.handle, radio);
    }
    auto* box = new QCheckBox(parent);
    // A dialog's check box gives its text all but a small box's width; the box fits the
    // control's height, and the control covers a group's frame line it is placed on.
    const int side = std::clamp(view.height - 2, 8, 13);
    box->setStyleSheet(QString("QCheckBox { spacing: 4px; } QCheckBox::indicator { width: %1px; height: %1px; }")
                           .arg(side));
    box->setAutoFillBackground(true);
    box->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
    return new ButtonMirror(view.handle, box);
}

}  // namespace

// A window without a parent becomes a surface whatever its class, and so does a child of a class
// not listed here. The mirror is allocated with new and passes to the caller; deleting it deletes
// the widget too.
MirrorWidget* MakeBuiltinWidget(const WindowView& view, QWidget* parent) {
    if (parent) {
        if (view.className == kButtonClass) return MakeButton(view, parent);
        if (view.className == kStaticClass) {
            QLabel* label = new ClickableLabel(view.handle, parent);
            return new StaticMirror(view.handle, label, view.style);
        }
        if (view.className == kListBoxClass) {
            return new ListMirror(view.handle, new QListWidget(parent), view.style);
        }
        if (view.className == kTrackBarClass) {
            auto* slider = new QSlider((view.style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
            return new TrackMirror(view.handle, slider, view.style);
        }
        if (view.className == kProgressBarClass) {
            return new ProgressMirror(view.handle, new QProgressBar(parent));
        }
    }
    return new SurfaceMirror(view.handle, parent);
}

}  // namespace platform::qt
