// Writing a file so that nothing is lost when the writing fails or is interrupted: the data goes
// to a temporary file beside the target (same folder, so the final rename cannot cross file
// systems), which is renamed over the target only when complete.
#pragma once

#include <string>

namespace glmapp {

class PendingOutput {
public:
    // Chooses the temporary name: a hidden file in the target's folder, with the target's
    // extension (image writers choose their format by it).
    explicit PendingOutput(std::string target);
    ~PendingOutput();  // removes the temporary file unless committed
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const std::string& TempPath() const { return temp_; }
    const std::string& Target() const { return target_; }
    // Renames the temporary file over the target. Throws Interrupted (removing the temporary
    // file) when the user asked to stop meanwhile, Failure when the rename fails.
    void Commit();

private:
    std::string target_;
    std::string temp_;
    bool committed_ = false;
};

// Throws UsageError when the folder a file is to be written in does not exist.
void CheckOutputFolder(const std::string& path);

}  // namespace glmapp
