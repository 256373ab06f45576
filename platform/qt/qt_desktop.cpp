// The desktop calls as real dialogs: message boxes, the open and save file dialogs, and
// opening a file with the desktop's program for it.
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/qt/qt_display.h"

extern char** environ;

namespace platform::qt {

int QtDisplay::ShowMessageBox(HWND owner, const std::string& text, const std::string& caption,
                              UINT type) {
    int answer = IDOK;
    RunOnMainThread([&] {
        QMessageBox box(WidgetOf(owner));
        box.setWindowTitle(QString::fromStdString(caption));
        box.setText(QString::fromStdString(text));
        switch (type & 0xF0u) {
            case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
            case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
            case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
            case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
            default: break;
        }
        switch (type & 0x0Fu) {
            case MB_OKCANCEL:
                box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
                break;
            case MB_YESNO:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                break;
            default:
                box.setStandardButtons(QMessageBox::Ok);
                break;
        }
        switch (box.exec()) {
            case QMessageBox::Cancel: answer = IDCANCEL; break;
            case QMessageBox::Yes: answer = IDYES; break;
            case QMessageBox::No: answer = IDNO; break;
            default: answer = IDOK; break;
        }
    });
    return answer;
}

bool QtDisplay::ChooseFile(const FileDialogRequest& request, std::string* path) {
    bool chosen = false;
    RunOnMainThread([&] {
        QFileDialog dialog(WidgetOf(request.owner), QString::fromStdString(request.title));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!(request.flags & OFN_OVERWRITEPROMPT)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        QStringList filters;
        for (const auto& [label, pattern] : request.filters) {
            QString patterns = QString::fromStdString(pattern);
            patterns.replace(';', ' ');
            filters << QString::fromStdString(label) + " (" + patterns + ")";
        }
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            const int index = request.filterIndex > 0 ? static_cast<int>(request.filterIndex) - 1 : 0;
            if (index < filters.size()) dialog.selectNameFilter(filters[index]);
        }
        if (!request.initialDir.empty()) dialog.setDirectory(QString::fromStdString(request.initialDir));
        if (!request.initialFile.empty()) dialog.selectFile(QString::fromStdString(request.initialFile));
        while (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            const std::string typed = dialog.selectedFiles().front().toStdString();
            if (std::optional<std::string> finished = FinishFileName(request, typed)) {
                *path = *finished;
                chosen = true;
                return;
            }
            QMessageBox::warning(&dialog, dialog.windowTitle(),
                                 QString::fromStdString(typed + "\nThe file or its folder does not exist."));
        }
    });
    return chosen;
}

// The desktop's opener, given the path as an argument (never through a shell); the child is
// reaped on a thread of its own so that it never stays a zombie.
intptr_t QtDisplay::OpenWithDesktop(const DesktopOpenRequest& request) {
    std::error_code error;
    if (request.path.empty() || !std::filesystem::exists(request.path, error)) return 2;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!request.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.directory.c_str());
    std::string program = "xdg-open";
    std::string target = request.path;
    char* arguments[] = {program.data(), target.data(), nullptr};
    pid_t child = 0;
    const int failed = posix_spawnp(&child, "xdg-open", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return 31;  // no program is associated
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return 42;
}

}  // namespace platform::qt
