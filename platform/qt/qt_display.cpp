#include "platform/qt/qt_display.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <thread>

#include "platform/input.h"
#include "platform/qt/builtin_widgets.h"
#include "platform/qt/help_window.h"
#include "platform/qt/mirror_widget.h"

namespace platform::qt {

namespace {
// The display the windows' changes wake: a thread may be telling a change while the display
// goes, so the call and the going exclude each other.
std::mutex wokenLock;
QtDisplay* wokenDisplay = nullptr;
}  // namespace

struct QtDisplay::Mirrored {
    std::unique_ptr<MirrorWidget> mirror;
    WindowView shown;
    bool hasFont = false;  // a dialog's widget, once it has its template's font
};

QtDisplay::QtDisplay() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        ScreenMetrics metrics;
        metrics.width = screen->geometry().width();
        metrics.height = screen->geometry().height();
        metrics.fullWidth = screen->availableGeometry().width();
        metrics.fullHeight = screen->availableGeometry().height();
        SetScreenMetrics(metrics);
    }
    qApp->installEventFilter(this);
    // Woken by the windows' changes, never by a timer: an idle dialog costs nothing.
    {
        std::lock_guard<std::mutex> hold(wokenLock);
        wokenDisplay = this;
    }
    SetWindowChangeListener(&QtDisplay::WindowsChanged, this);
    previous_ = SetDisplay(this);
    Sync();
}

QtDisplay::~QtDisplay() {
    SetWindowChangeListener(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> hold(wokenLock);
        wokenDisplay = nullptr;
    }
    SetDisplay(previous_);
    closed_->store(true);
    qApp->removeEventFilter(this);
    delete help_.data();
    // Children before their parents: a parent's widget deletes its children's.
    while (!mirrored_.empty()) Remove(std::prev(mirrored_.end())->first);
}

void QtDisplay::RegisterClassWidget(const std::string& className, WidgetFactory factory) {
    factories_[className] = std::move(factory);
}

MirrorWidget* QtDisplay::MakeWidget(const WindowView& view, QWidget* parent) {
    auto factory = factories_.find(view.className);
    if (parent && factory != factories_.end()) {
        if (MirrorWidget* made = factory->second(view, parent)) return made;
    }
    return MakeBuiltinWidget(view, parent);
}

void QtDisplay::Remove(HWND window) {
    auto found = mirrored_.find(window);
    if (found == mirrored_.end()) return;
    // Children first (their handles are larger than their parent's).
    for (auto child = std::prev(mirrored_.end()); child != found;) {
        auto current = child--;
        if (current->second->shown.parent == window) Remove(current->first);
    }
    mirrored_.erase(window);
    std::lock_guard<std::mutex> hold(lock_);
    templates_.erase(window);
}

void QtDisplay::WindowsChanged(void* context) {
    std::lock_guard<std::mutex> hold(wokenLock);
    if (context != wokenDisplay) return;
    QMetaObject::invokeMethod(wokenDisplay, &QtDisplay::Sync, Qt::QueuedConnection);
}

void QtDisplay::Sync() {
    const std::vector<WindowView> views = ViewWindows();
    std::map<HWND, const WindowView*> live;
    for (const WindowView& view : views) live[view.handle] = &view;
    std::vector<HWND> gone;
    for (const auto& [window, entry] : mirrored_) {
        auto now = live.find(window);
        if (now == live.end() || now->second->parent != entry->shown.parent) gone.push_back(window);
    }
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) Remove(*it);
    for (const WindowView& view : views) {
        auto found = mirrored_.find(view.handle);
        const bool made = found == mirrored_.end();
        if (made) {
            QWidget* parent = nullptr;
            if (view.parent) {
                auto parentEntry = mirrored_.find(view.parent);
                if (parentEntry == mirrored_.end()) continue;  // shown with its parent
                parent = parentEntry->second->mirror->widget();
            }
            auto entry = std::make_unique<Mirrored>();
            entry->mirror.reset(MakeWidget(view, parent));
            entry->hasFont = parent != nullptr;
            found = mirrored_.emplace(view.handle, std::move(entry)).first;
        }
        Mirrored& entry = *found->second;
        QWidget* widget = entry.mirror->widget();
        // The template may be told a moment after the window appears.
        if (!entry.hasFont) {
            if (const DialogTemplate* made = TemplateOf(view.handle)) {
                const QFont font = DialogFont(made->fontName, made->pointSize);
                widget->setFont(font);
                // Controls made before (a style sheet fixes a widget's font when it is
                // polished) take it too.
                for (QWidget* child : widget->findChildren<QWidget*>()) child->setFont(font);
                NoteDialogsFont(font);
                entry.hasFont = true;
            }
        }
        const WindowView* previous = made ? nullptr : &entry.shown;
        if (!previous || previous->x != view.x || previous->y != view.y ||
            previous->width != view.width || previous->height != view.height) {
            // A window has the size its template or its owner gives it: the person cannot
            // stretch it over empty space or cut off its buttons.
            if (!view.parent) widget->setFixedSize(view.width, view.height);
            widget->setGeometry(view.x, view.y, view.width, view.height);
        }
        entry.mirror->Show(view, previous);
        widget->setEnabled(!(view.style & WS_DISABLED));
        if (!previous || previous->pixelVersion != view.pixelVersion) entry.mirror->PixelsChanged();
        const bool visible = (view.style & WS_VISIBLE) != 0;
        if (!previous || ((previous->style ^ view.style) & WS_VISIBLE)) {
            widget->setVisible(visible);
            if (visible && !view.parent) {
                widget->raise();
                widget->activateWindow();
            }
        }
        if (!view.parent) widget->setCursor(CursorOf(GetThreadCursor(view.threadId)));
        entry.shown = view;
    }
    if (afterSync_) afterSync_();
}

void QtDisplay::ShowHelp(const QString& page) {
    if (!help_) {
        help_ = new HelpWindow();
        help_->setFont(DialogFont("Arial", 9));
    }
    static_cast<HelpWindow*>(help_.data())->Open(page);
}

QWidget* QtDisplay::WidgetOf(HWND window) const {
    auto found = mirrored_.find(window);
    return found == mirrored_.end() ? nullptr : found->second->mirror->widget();
}

const DialogTemplate* QtDisplay::TemplateOf(HWND dialog) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = templates_.find(dialog);
    return found == templates_.end() ? nullptr : &found->second;
}

// While a window of a thread holds that thread's mouse capture, every click on the thread's
// windows goes to it, in its coordinates (the ID picker works so).
bool QtDisplay::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    const HWND window = WindowOfWidget(widget);
    if (!window) return false;
    const HWND holder = GetThreadCapture(GetWindowThreadId(window));
    if (!holder || holder == window) return false;
    QWidget* holderWidget = WidgetOf(holder);
    if (!holderWidget) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    ForwardClick(holder, holderWidget->mapFromGlobal(mouse->globalPosition().toPoint()),
                 mouse->button());
    return true;
}

void QtDisplay::RunOnMainThread(const std::function<void()>& work) {
    RunModal([work](const std::function<void()>& finish) {
        work();
        finish();
    });
}

void QtDisplay::RunModal(const std::function<void(const std::function<void()>& finish)>& start) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    if (QThread::currentThread() == qApp->thread()) {
        QEventLoop loop;
        start([done, &loop] {
            done->store(true);
            loop.quit();
        });
        if (!done->load()) loop.exec();
        return;
    }
    const std::shared_ptr<std::atomic<bool>> closed = closed_;
    QMetaObject::invokeMethod(this, [start, done] {
        start([done] { done->store(true); });
    }, Qt::QueuedConnection);
    // A modal loop of the asking thread: its windows keep answering meanwhile.
    bool quit = false;
    int quitCode = 0;
    // A display that closes meanwhile never finishes the work: the caller gets its defaults.
    while (!done->load() && !closed->load()) {
        MSG message;
        if (!quit && PeekMessage(&message, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(message.wParam);
            } else {
                DispatchMessage(&message);
            }
        } else if (!quit) {
            WaitMessage(20);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (quit) PostQuitMessage(quitCode);  // for the loop that waits for it
}

void QtDisplay::DialogCreated(HWND dialog, const DialogTemplate& dialogTemplate, HWND, bool) {
    std::lock_guard<std::mutex> hold(lock_);
    templates_[dialog] = dialogTemplate;
}

DialogBaseUnits QtDisplay::MeasuredUnits(const std::string& fontName, int pointSize) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto found = units_.find({fontName, pointSize});
        if (found != units_.end()) return found->second;
    }
    DialogBaseUnits units;
    RunOnMainThread([&] {
        // As a dialog manager measures: the average width of the 52 letters, rounded, and
        // the font's height.
        const QFontMetrics metrics(DialogFont(fontName, pointSize));
        const int letters = metrics.horizontalAdvance(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        units.x = (letters + 26) / 52;
        units.y = metrics.height();
    });
    std::lock_guard<std::mutex> hold(lock_);
    units_[{fontName, pointSize}] = units;
    return units;
}

bool QtDisplay::MeasureDialogFont(const std::string& fontName, int pointSize, int* baseX,
                                  int* baseY) {
    const DialogBaseUnits units = MeasuredUnits(fontName, pointSize);
    if (units.x <= 0 || units.y <= 0) return false;
    *baseX = units.x;
    *baseY = units.y;
    return true;
}

void QuietenQtNotes() {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        // Notes about the session that say nothing to the person at the program.
        static const char* const ignored[] = {"XDG_RUNTIME_DIR not set", "does not support raise()",
                                              "does not support propagateSizeHints()"};
        for (const char* note : ignored) {
            if (type != QtFatalMsg && text.contains(note)) return;
        }
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
}

int RunDisplay(int argc, char** argv, const std::function<int()>& uiThread,
               const std::function<void(QtDisplay&)>& setup) {
    QuietenQtNotes();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    int answer = 0;
    {
        QtDisplay display;
        if (setup) setup(display);
        std::atomic<bool> finished{false};
        // Until the thread is done and the windows it left to others (a progress window's
        // thread ends a moment later) are gone, or two seconds after the thread ended.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, &application, &QApplication::quit);
        display.afterSync_ = [&] {
            if (finished.load() && LiveWindowCount() == 0) application.quit();
        };
        std::thread thread([&] {
            answer = uiThread();
            finished.store(true);
            QMetaObject::invokeMethod(&display, [&] {
                giveUp.start(2000);
                display.Sync();
            }, Qt::QueuedConnection);
        });
        application.exec();
        display.afterSync_ = nullptr;
        thread.join();
    }
    return answer;
}

}  // namespace platform::qt
