// The headless display's state, shared by message_box.cpp (boxes) and desktop.cpp (file
// dialogs, desktop opens, the record of dialogs). Not for users of the layer.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/dialog.h"
#include "platform/message_box.h"

namespace platform::detail {

class HeadlessDisplay final : public Display {
public:
    int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption,
                       UINT type) override;
    bool ChooseFile(const FileDialogRequest& request, std::string* path) override;
    intptr_t OpenWithDesktop(const DesktopOpenRequest& request) override;
    void DialogCreated(HWND dialog, const DialogTemplate& dialogTemplate, HWND owner,
                       bool modal) override;

    // One lock for all of it, held only to read or record; hooks run outside it.
    std::mutex lock;
    std::vector<headless::ShownBox> boxes;
    std::function<void(const headless::ShownBox&)> boxHook;
    int boxAnswer = IDOK;
    bool quiet = false;

    std::deque<std::optional<std::string>> fileAnswers;  // nullopt: cancel
    std::vector<headless::ShownFileDialog> fileDialogs;
    std::function<void(const FileDialogRequest&)> fileHook;
    std::vector<headless::DesktopOpen> opens;
    std::optional<intptr_t> desktopAnswer;
    std::vector<headless::ShownDialog> dialogs;
};

HeadlessDisplay& Headless();

}  // namespace platform::detail
