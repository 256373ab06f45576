// The Qt display: real windows for the platform's windows.
//
// Qt wants its widgets on one thread, while our windows live on several. So the display runs
// on the process's main thread as a mirror: it makes a widget for every window, keeps it in
// step with the window's state (ViewWindows, whenever a window changed), paints windows that
// draw their own pixels, and hands what the person does to the window's own thread
// (PostInput), so that the main thread never waits for a busy thread. Message boxes and file
// dialogs asked for by any thread are shown as real modal dialogs by the main thread while
// the asking thread keeps answering its messages.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/desktop.h"
#include "platform/dialog.h"
#include "platform/display_view.h"
#include "platform/message_box.h"

namespace platform::qt {

class MirrorWidget;
class HelpWindow;

// Makes the widget of a window class the display does not know itself (a host's custom
// controls). The widget is a child of parent; the display positions, shows and enables it.
using WidgetFactory = std::function<MirrorWidget*(const WindowView& view, QWidget* parent)>;

class QtDisplay final : public QObject, public Display {
    Q_OBJECT
public:
    // Needs the QApplication; made and used on the main thread. Becomes the current display
    // (SetDisplay) until it is destroyed.
    QtDisplay();
    ~QtDisplay() override;

    // Widgets for windows of this class from now on.
    void RegisterClassWidget(const std::string& className, WidgetFactory factory);

    // Brings every widget in step with its window now (the display also does it on its own).
    void Sync();
    // The widget that shows the window; null when there is none (yet). Main thread.
    QWidget* WidgetOf(HWND window) const;
    // The dialog's template as it was created (null for a window that is no dialog); valid
    // while the dialog is shown.
    const DialogTemplate* TemplateOf(HWND dialog) const;
    // The help window, once a desktop open showed the guide's pages in it; null before. Main
    // thread.
    QWidget* Help() const { return help_; }
    // The base units the dialogs' font measures (dialog.h), measured with Qt.
    DialogBaseUnits MeasuredUnits(const std::string& fontName, int pointSize);

    // Display, from any thread.
    int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption,
                       UINT type) override;
    bool ChooseFile(const FileDialogRequest& request, std::string* path) override;
    intptr_t OpenWithDesktop(const DesktopOpenRequest& request) override;
    void DialogCreated(HWND dialog, const DialogTemplate& dialogTemplate, HWND owner,
                       bool modal) override;
    bool MeasureDialogFont(const std::string& fontName, int pointSize, int* baseX,
                           int* baseY) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Mirrored;
    static void WindowsChanged(void* context);
    // Runs work on the main thread and waits for it, answering the calling thread's messages
    // meanwhile (as a modal loop would). On the main thread it runs at once.
    void RunOnMainThread(const std::function<void()>& work);
    // The same for a dialog: start shows it on the main thread and returns at once, and the
    // dialog calls finish when the person is done with it. The main thread never waits in a
    // dialog's own loop, so the display keeps following the windows meanwhile.
    void RunModal(const std::function<void(const std::function<void()>& finish)>& start);
    MirrorWidget* MakeWidget(const WindowView& view, QWidget* parent);
    void Remove(HWND window);
    void ShowHelp(const QString& page);

    Display* previous_ = nullptr;
    // Set when the display goes: threads still waiting for the main thread stop waiting.
    std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
    // Runs after every Sync (RunDisplay watches for the end of the session with it).
    std::function<void()> afterSync_;
    friend int RunDisplay(int, char**, const std::function<int()>&,
                          const std::function<void(QtDisplay&)>&);
    std::map<HWND, std::unique_ptr<Mirrored>> mirrored_;
    std::map<std::string, WidgetFactory> factories_;
    QPointer<QWidget> help_;  // a HelpWindow

    mutable std::mutex lock_;  // guards what threads other than the main one touch
    std::map<HWND, DialogTemplate> templates_;
    std::map<std::pair<std::string, int>, DialogBaseUnits> units_;
};

// Drops Qt's notes about the session that mean nothing to a person (no runtime folder, a
// platform without window raising); everything else still goes to standard error.
void QuietenQtNotes();

// Creates the application on the calling thread (the process's main thread), starts uiThread
// on a new thread and serves the display until it has returned and its windows are gone.
// Answers what uiThread answered. setup, when given, runs on the main thread before uiThread
// starts (to register widgets of more classes).
int RunDisplay(int argc, char** argv, const std::function<int()>& uiThread,
               const std::function<void(QtDisplay&)>& setup = nullptr);

}  // namespace platform::qt
