// Real widgets on the offscreen platform: the display on the test's main thread, the dialogs
// on a user-interface thread of their own, as the program runs them.
#pragma once

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <atomic>
#include <thread>

#include "app/display/host_control_widgets.h"
#include "gtest/gtest.h"
#include "platform/dialog.h"
#include "platform/display_view.h"
#include "platform/input.h"
#include "platform/qt/qt_display.h"

namespace displaytest {

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = std::make_unique<platform::qt::QtDisplay>();
        glmapp::RegisterHostControlWidgets(*display_);
    }
    void TearDown() override {
        if (ui_.joinable()) {
            // A failed test leaves its dialogs open: close them as a person would.
            if (!uiDone_) {
                PumpUntil([&] {
                    for (const platform::WindowView& view : platform::ViewWindows()) {
                        if (!view.parent) {
                            const platform::HWND window = view.handle;
                            platform::PostInput(window, [window] { platform::CloseWindow(window); });
                        }
                    }
                    Pump(20);
                    return uiDone_.load();
                }, 5000);
            }
            ui_.join();
        }
        display_.reset();
    }

    platform::qt::QtDisplay& display() { return *display_; }

    // Starts the user-interface thread.
    void RunUi(std::function<void()> body) { ui_ = std::thread(std::move(body)); }
    // Serves the display until the thread has returned.
    void JoinUi() {
        EXPECT_TRUE(PumpUntil([&] { return uiDone_.load(); }, 10000)) << "the dialog did not end";
        if (ui_.joinable()) ui_.join();
        Pump(30);
    }
    void MarkUiDone() { uiDone_ = true; }

    // Serves the display (events and the mirror) until the condition holds.
    bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            // The display follows the windows by itself: the test only serves its events.
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        QApplication::processEvents();
        return true;
    }
    void Pump(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        PumpUntil([&] { return std::chrono::steady_clock::now() > end; }, ms + 1000);
    }

    // The widget of a window once the display shows it (and it is visible).
    QWidget* Shown(platform::HWND window) {
        QWidget* widget = nullptr;
        PumpUntil([&] {
            widget = window ? display_->WidgetOf(window) : nullptr;
            return widget && widget->isVisible();
        });
        return widget;
    }

    // A person's click at the point (the middle by default): it reaches only a widget that is
    // shown, enabled, not behind a modal dialog and not covered there by another widget; any
    // other fails the test.
    ::testing::AssertionResult Click(QWidget* widget, QPoint at = QPoint(-1, -1),
                                     Qt::MouseButton button = Qt::LeftButton);
    // Typing into the widget, and one key, with the same checks.
    ::testing::AssertionResult Type(QWidget* widget, const QString& text);
    ::testing::AssertionResult Key(QWidget* widget, Qt::Key key);
    // Why a person could not reach the widget at the point ("" when they can).
    static std::string Unreachable(QWidget* widget, QPoint at);
    // The modal dialog of the type once the display shows it (null after a few seconds).
    template <typename T>
    T* WaitForModal() {
        T* found = nullptr;
        PumpUntil([&] {
            found = qobject_cast<T*>(QApplication::activeModalWidget());
            return found != nullptr && found->isVisible();
        });
        return found;
    }

    // Saves the widget's picture as <name>.png in the build's screenshot folder.
    std::string Screenshot(QWidget* widget, const std::string& name);

private:
    std::unique_ptr<platform::qt::QtDisplay> display_;
    std::thread ui_;
    std::atomic<bool> uiDone_{false};
};

}  // namespace displaytest
