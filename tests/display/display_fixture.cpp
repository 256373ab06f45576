/*
 * Sends clicks and keys to Qt widgets only where a person could send them, and saves pictures of
 * widgets. Click, Type and Key first ask Unreachable about a point: an empty answer lets the QTest
 * event go out, any other text becomes the failure message and no event is sent. Widgets are
 * touched directly, so the calls belong on the QApplication's thread.
 */
#include "tests/display/display_fixture.h"

#include <QMessageBox>
#include <QTest>

#include <filesystem>

namespace displaytest {

std::string DisplayTest::Screenshot(QWidget* widget, const std::string& name) {
    const std::filesystem::path folder = GLM_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    const std::string path = (folder / (name + ".png")).string();
    EXPECT_TRUE(widget->grab().save(QString::fromStdString(path))) << path;
    return path;
}

std::string DisplayTest::Unreachable(QWidget* widget, QPoint at) {
    if (!widget) return "there is no such widget";
    const std::string name = widget->metaObject()->className();
    if (!widget->isVisible()) return "the " + name + " is not shown";
    if (!widget->isEnabled()) return "the " + name + " is disabled";
    if (!widget->rect().contains(at)) return "the point lies outside the " + name;
    QWidget* modal = QApplication::activeModalWidget();
    // The modal's own window stays reachable; widgets of other windows count as blocked while it
    // is up.
    if (modal && modal != widget->window() && !modal->isAncestorOf(widget))
        return "the " + name + " is behind the modal " + modal->metaObject()->className() + " \"" +
               modal->windowTitle().toStdString() + "\"" +
               (qobject_cast<QMessageBox*>(modal)
                    ? ": " + qobject_cast<QMessageBox*>(modal)->text().toStdString()
                    : std::string());
    QWidget* top = widget->window();
    if (top != widget) {
        // childAt yields the topmost visible child there, or null. A hit inside the widget itself,
        // such as a child of it, still counts as reaching it.
        QWidget* hit = top->childAt(widget->mapTo(top, at));
        if (hit && hit != widget && !widget->isAncestorOf(hit))
            return "the " + name + " is covered there by a " + hit->metaObject()->className();
    }
    return "";
}

::testing::AssertionResult DisplayTest::Click(QWidget* widget, QPoint at, Qt::MouseButton button) {
    // (-1, -1) stands for the middle. A null widget passes on unchanged, for Unreachable to
    // report.
    if (widget && at == QPoint(-1, -1)) at = widget->rect().center();
    const std::string why = Unreachable(widget, at);
    if (!why.empty()) return ::testing::AssertionFailure() << "a click cannot reach it: " << why;
    QTest::mouseClick(widget, button, {}, at);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult DisplayTest::Type(QWidget* widget, const QString& text) {
    // The argument is evaluated before Unreachable can test for null, hence the guard here.
    const std::string why = Unreachable(widget, widget ? widget->rect().center() : QPoint());
    if (!why.empty()) return ::testing::AssertionFailure() << "typing cannot reach it: " << why;
    QTest::keyClicks(widget, text);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult DisplayTest::Key(QWidget* widget, Qt::Key key) {
    const std::string why = Unreachable(widget, widget ? widget->rect().center() : QPoint());
    if (!why.empty()) return ::testing::AssertionFailure() << "a key cannot reach it: " << why;
    QTest::keyClick(widget, key);
    return ::testing::AssertionSuccess();
}

}  // namespace displaytest
