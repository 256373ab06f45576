/*
 * Shows local HTML pages in a text browser with Back, Forward and Contents buttons. The
 * constructor builds and connects everything once; Open can then be called again and again, and
 * the page it was last given is the one Contents returns to. Escape or the close box only hides
 * the window, so its history is still there next time.
 */
#include "platform/qt/help_window.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace platform::qt {

HelpWindow::HelpWindow() {
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose, false);
    back_ = new QPushButton("Back", this);
    forward_ = new QPushButton("Forward", this);
    contents_ = new QPushButton("Contents", this);
    browser_ = new QTextBrowser(this);
    // Pages of the guide open here; a link that leaves the guide goes to the desktop.
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back_);
    buttons->addWidget(forward_);
    buttons->addWidget(contents_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(buttons);
    layout->addWidget(browser_, 1);
    // Disabled by hand at the start, as the browser has no history yet and reports availability
    // only when it changes.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(contents_, &QPushButton::clicked, this, [this] { browser_->setSource(QUrl::fromLocalFile(home_)); });
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QPushButton::setEnabled);
    // The title is read after each change of page; a page without one gets the general caption.
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? QString("Glimmerlens Help") : title);
    });
    auto* leave = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(leave, &QShortcut::activated, this, &QWidget::close);
    resize(760, 600);
}

void HelpWindow::Open(const QString& page) {
    // The Contents button reads this when clicked, so it follows the latest call.
    home_ = page;
    browser_->setSource(QUrl::fromLocalFile(page));
    show();
    // show() does nothing for a window that is already visible behind others; these two calls
    // bring it forward.
    raise();
    activateWindow();
}

}  // namespace platform::qt
