#include "app/frames/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "app/common/errors.h"
#include "app/common/interrupt.h"

namespace glmapp {

PendingOutput::PendingOutput(std::string target) : target_(std::move(target)) {
    const std::filesystem::path path(target_);
    const std::string name = path.filename().string();
    const std::string ext = path.extension().string();
    const std::string stem = name.substr(0, name.size() - ext.size());
    const std::filesystem::path folder = path.parent_path();
    const std::string tempName = "." + stem + ".glm-" + std::to_string(::getpid()) + ext;
    temp_ = folder.empty() ? tempName : (folder / tempName).string();
    SetPendingTempFile(temp_.c_str());
}

PendingOutput::~PendingOutput() {
    if (!committed_) std::remove(temp_.c_str());
    SetPendingTempFile(nullptr);
}

void PendingOutput::Commit() {
    if (InterruptRequested()) {
        std::remove(temp_.c_str());
        throw Interrupted{};
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        std::remove(temp_.c_str());
        throw Failure("cannot write " + target_ + ": " + std::strerror(error));
    }
    committed_ = true;
    SetPendingTempFile(nullptr);
}

void CheckOutputFolder(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
        throw UsageError(path + ": the folder " + folder.string() + " does not exist");
}

}  // namespace glmapp
