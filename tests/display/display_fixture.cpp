#include "tests/display/display_fixture.h"

#include <filesystem>

namespace displaytest {

std::string DisplayTest::Screenshot(QWidget* widget, const std::string& name) {
    const std::filesystem::path folder = GLM_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    const std::string path = (folder / (name + ".png")).string();
    EXPECT_TRUE(widget->grab().save(QString::fromStdString(path))) << path;
    return path;
}

}  // namespace displaytest
