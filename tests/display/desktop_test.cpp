// The desktop calls in real dialogs: a message box and a file dialog asked for by another
// thread, shown modally by the display while the asking thread keeps answering its messages,
// and files opened with the desktop's opener, the path handed over as one argument.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/desktop.h"
#include "platform/message_box.h"
#include "tests/display/display_fixture.h"
#include "tests/platform/platform_test_util.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

class DesktopDisplayTest : public displaytest::DisplayTest {
protected:
    // Acts on the modal dialog once it is shown: from inside its own loop, which runs on the
    // main thread until the dialog closes.
    template <typename T>
    void WhenModal(std::function<void(T*)> act) {
        auto* timer = new QTimer();
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
                timer->stop();
                timer->deleteLater();
                act(dialog);
            }
        });
        timer->start(10);
    }
};

TEST_F(DesktopDisplayTest, MessageBoxOfAnotherThreadIsModalAndItsOwnerDisabled) {
    std::atomic<HWND> owner{nullptr};
    std::atomic<int> answer{0};
    std::atomic<int> answeredMeanwhile{0};
    RunUi([&] {
        owner = platformtest::CreateRecordingWindow(nullptr);
        answer = MessageBox(owner, "Overwrite the preset?", "Save Preset",
                            MB_OKCANCEL | MB_ICONQUESTION);
        DestroyWindow(owner);
        MarkUiDone();
    });
    bool acted = false;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        acted = true;
        EXPECT_EQ(box->windowTitle().toStdString(), "Save Preset");
        EXPECT_EQ(box->text().toStdString(), "Overwrite the preset?");
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_FALSE(IsWindowEnabled(owner));
        // The asking thread answers messages sent to its windows while its box is open.
        std::thread sender([&] { answeredMeanwhile = SendMessage(owner, WM_GETTEXTLENGTH, 0, 0) + 1; });
        sender.join();
        EXPECT_EQ(answeredMeanwhile.load(), 1);
        EXPECT_TRUE(Click(box->button(QMessageBox::Cancel)));
    });
    JoinUi();
    EXPECT_TRUE(acted);
    EXPECT_EQ(answer.load(), IDCANCEL);
}

TEST_F(DesktopDisplayTest, SaveDialogFinishesTheTypedNameWithTheDefaultExtension) {
    const fs::path folder = fs::temp_directory_path() / "glm_display_save";
    fs::create_directories(folder);
    std::atomic<BOOL> chosen{-1};
    std::string path;
    RunUi([&] {
        char file[512] = "";
        OPENFILENAME dialog;
        dialog.filter = "Glimmerlens preset (*.glm)\0*.glm\0\0";
        dialog.file = file;
        dialog.maxFile = sizeof file;
        dialog.initialDir = folder.c_str();
        dialog.title = "Save Preset";
        dialog.defaultExtension = "glm";
        dialog.flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
        chosen = GetSaveFileName(&dialog);
        path = file;
        MarkUiDone();
    });
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Save Preset");
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), fs::canonical(folder).string());
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        EXPECT_TRUE(Type(name, "portrait"));
        EXPECT_TRUE(Key(name, Qt::Key_Return));
    });
    JoinUi();
    EXPECT_EQ(chosen.load(), TRUE);
    EXPECT_EQ(fs::path(path).filename(), "portrait.glm");
    fs::remove_all(folder);
}

// The opener is looked up on PATH: a stand-in records the arguments it was given.
TEST_F(DesktopDisplayTest, OpeningAFileHandsThePathToTheOpenerAsOneArgument) {
    const fs::path folder = fs::temp_directory_path() / "glm_display_open";
    fs::remove_all(folder);
    fs::create_directories(folder / "bin");
    const fs::path record = folder / "arguments.txt";
    {
        std::ofstream opener(folder / "bin" / "xdg-open");
        opener << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" << record.string()
               << "'\n";
    }
    fs::permissions(folder / "bin" / "xdg-open", fs::perms::owner_all);
    const fs::path guide = folder / "help; rm -rf $HOME" / "glmUserGuide.chm";
    fs::create_directories(guide.parent_path());
    std::ofstream(guide) << "guide";
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((folder / "bin").string() + ":" + oldPath).c_str(), 1);

    EXPECT_EQ(OpenWithDesktop(nullptr, "open", (folder / "missing.chm").c_str(), nullptr, nullptr,
                              SW_SHOWNORMAL), 2);
    EXPECT_GT(OpenWithDesktop(nullptr, "open", guide.c_str(), nullptr,
                              guide.parent_path().c_str(), SW_SHOWNORMAL), 32);
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(platformtest::WaitUntil([&] { return fs::exists(record) && fs::file_size(record) > 0; }));
    std::ifstream recorded(record);
    std::stringstream text;
    text << recorded.rdbuf();
    EXPECT_EQ(text.str(), "[" + guide.string() + "]\n");

    // An opener that starts but finds no program for the file is no success.
    {
        std::ofstream opener(folder / "bin" / "xdg-open");
        opener << "#!/bin/sh\nexit 3\n";
    }
    setenv("PATH", ((folder / "bin").string() + ":" + oldPath).c_str(), 1);
    EXPECT_LE(OpenWithDesktop(nullptr, "open", guide.c_str(), nullptr, nullptr, SW_SHOWNORMAL), 32);
    setenv("PATH", oldPath.c_str(), 1);
    fs::remove_all(folder);
}

}  // namespace
