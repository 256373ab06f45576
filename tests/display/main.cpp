// The display tests need a QApplication on the main thread; they never need a screen.
#include <QApplication>

#include <cstdlib>

#include "gtest/gtest.h"
#include "platform/qt/qt_display.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::qt::QuietenQtNotes();
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
