// The desktop calls as real dialogs: message boxes, the open and save file dialogs, and
// opening a file with the desktop's program for it.
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "platform/qt/mirror_widget.h"
#include "platform/qt/qt_display.h"

extern char** environ;

namespace platform::qt {

namespace {
// Why the calling thread's last desktop open showed nothing; the next message box of that
// thread (the module's own "could not open" box) names it below its text.
thread_local std::string lastOpenFailure;
}  // namespace

int QtDisplay::ShowMessageBox(HWND owner, const std::string& text, const std::string& caption,
                              UINT type) {
    auto answer = std::make_shared<std::atomic<int>>(IDOK);
    const std::string details = std::exchange(lastOpenFailure, std::string());
    RunModal([=, this](const std::function<void()>& finish) {
        auto* box = new QMessageBox();
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowTitle(QString::fromStdString(caption));
        box->setText(QString::fromStdString(text));
        if (!details.empty()) box->setInformativeText(QString::fromStdString(details));
        switch (type & 0xF0u) {
            case MB_ICONERROR: box->setIcon(QMessageBox::Critical); break;
            case MB_ICONWARNING: box->setIcon(QMessageBox::Warning); break;
            case MB_ICONQUESTION: box->setIcon(QMessageBox::Question); break;
            case MB_ICONINFORMATION: box->setIcon(QMessageBox::Information); break;
            default: break;
        }
        switch (type & 0x0Fu) {
            case MB_OKCANCEL:
                box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
                break;
            case MB_YESNO:
                box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                break;
            default:
                box->setStandardButtons(QMessageBox::Ok);
                break;
        }
        PrepareDialogFor(*box, WidgetOf(owner));
        QObject::connect(box, &QMessageBox::finished, [box, answer, finish](int) {
            switch (box->standardButton(box->clickedButton())) {
                case QMessageBox::Cancel: answer->store(IDCANCEL); break;
                case QMessageBox::Yes: answer->store(IDYES); break;
                case QMessageBox::No: answer->store(IDNO); break;
                default: answer->store(IDOK); break;
            }
            finish();
        });
        box->show();
    });
    return answer->load();
}

namespace {

// What a file dialog of another thread hands back.
struct FileChoice {
    std::atomic<bool> chosen{false};
    std::string path;
};

}  // namespace

bool QtDisplay::ChooseFile(const FileDialogRequest& request, std::string* path) {
    auto choice = std::make_shared<FileChoice>();
    RunModal([=, this](const std::function<void()>& finish) {
        auto* dialog = new QFileDialog(nullptr, QString::fromStdString(request.title));
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog->setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!(request.flags & OFN_OVERWRITEPROMPT)) dialog->setOption(QFileDialog::DontConfirmOverwrite);
        QStringList filters;
        for (const auto& [label, pattern] : request.filters) {
            QString patterns = QString::fromStdString(pattern);
            patterns.replace(';', ' ');
            filters << QString::fromStdString(label) + " (" + patterns + ")";
        }
        if (!filters.isEmpty()) {
            dialog->setNameFilters(filters);
            const int index = request.filterIndex > 0 ? static_cast<int>(request.filterIndex) - 1 : 0;
            if (index < filters.size()) dialog->selectNameFilter(filters[index]);
        }
        if (!request.initialDir.empty()) dialog->setDirectory(QString::fromStdString(request.initialDir));
        if (!request.initialFile.empty()) dialog->selectFile(QString::fromStdString(request.initialFile));
        PrepareDialogFor(*dialog, WidgetOf(request.owner));
        QObject::connect(dialog, &QFileDialog::finished, [=](int result) {
            if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
                const std::string typed = dialog->selectedFiles().front().toStdString();
                std::optional<std::string> finished = FinishFileName(request, typed);
                if (!finished) {
                    // Refused: said so, and the dialog waits for another name.
                    auto* refusal = new QMessageBox(
                        QMessageBox::Warning, dialog->windowTitle(),
                        QString::fromStdString(typed + "\nThe file or its folder does not exist."));
                    refusal->setAttribute(Qt::WA_DeleteOnClose);
                    PrepareDialogFor(*refusal, dialog);
                    QObject::connect(refusal, &QMessageBox::finished, dialog, [dialog] { dialog->show(); });
                    refusal->show();
                    return;
                }
                choice->path = *finished;
                choice->chosen.store(true);
            }
            dialog->deleteLater();
            finish();
        });
        dialog->show();
    });
    if (!choice->chosen.load()) return false;
    *path = choice->path;
    return true;
}

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The guide's pages as this display shows them: an HTML page itself, or for the compiled guide
// the pages the build puts beside it (html/index.html).
fs::path PageToShow(const fs::path& path) {
    const std::string type = Lower(path.extension().string());
    if ((type == ".html" || type == ".htm") && IsFile(path)) return path;
    if (type == ".chm") {
        const fs::path pages = path.parent_path() / "html" / "index.html";
        if (IsFile(pages)) return pages;
    }
    return {};
}

// The desktop's opener, given the path as an argument (never through a shell). Success is the
// opener's own answer: it ends once it has handed the file to a program (or failed to); one
// still running after a few seconds is showing it itself. A child that runs on is reaped on a
// thread of its own so that it never stays a zombie.
intptr_t RunOpener(const DesktopOpenRequest& request) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!request.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.directory.c_str());
    std::string program = "xdg-open";
    std::string target = request.path;
    char* arguments[] = {program.data(), target.data(), nullptr};
    pid_t child = 0;
    const int failed = posix_spawnp(&child, "xdg-open", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        lastOpenFailure = "No program to open " + request.path + " was found (xdg-open is not installed).";
        return 31;  // no program is associated
    }
    int status = 0;
    for (int waited = 0; waited < 5000; waited += 10) {
        if (waitpid(child, &status, WNOHANG) == child) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 42;
            lastOpenFailure = "xdg-open could not open " + request.path + " (it answered " +
                              std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ").";
            return 31;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::thread([child] {
        int ended = 0;
        waitpid(child, &ended, 0);
    }).detach();
    return 42;
}

}  // namespace

// The guide's pages go to the display's own help window; any other file to the desktop's
// opener.
intptr_t QtDisplay::OpenWithDesktop(const DesktopOpenRequest& request) {
    lastOpenFailure.clear();
    if (request.path.empty()) return 2;
    const fs::path path = request.path;
    const fs::path page = PageToShow(path);
    if (!page.empty()) {
        RunOnMainThread([&] { ShowHelp(QString::fromStdString(page.string())); });
        return 42;
    }
    if (Lower(path.extension().string()) == ".chm") {
        const std::string pages = (path.parent_path() / "html" / "index.html").string();
        if (!IsFile(path)) {
            lastOpenFailure = "Neither the guide " + request.path + " nor its pages " + pages + " exist.";
            return 2;
        }
        lastOpenFailure = "The guide's pages " + pages + " are missing.";
    } else if (!IsFile(path)) {
        lastOpenFailure = request.path + " does not exist.";
        return 2;
    }
    const std::string missingPages = lastOpenFailure;
    const intptr_t result = RunOpener(request);
    if (result <= 32 && !missingPages.empty()) lastOpenFailure = missingPages + " " + lastOpenFailure;
    return result;
}

}  // namespace platform::qt
