// The display's help window: the user guide's HTML pages in a text browser of its own, so that
// no program outside this one is needed to read them.
#pragma once

#include <QWidget>

class QTextBrowser;
class QPushButton;

namespace platform::qt {

class HelpWindow final : public QWidget {
public:
    HelpWindow();
    // Shows the page (a local HTML file) and brings the window to the front.
    void Open(const QString& page);
    QTextBrowser* browser() const { return browser_; }

private:
    QTextBrowser* browser_;
    QPushButton* back_;
    QPushButton* forward_;
    QPushButton* contents_;
    QString home_;
};

}  // namespace platform::qt
