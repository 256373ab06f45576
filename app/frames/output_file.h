// Writing a file so that nothing is lost when the writing fails or is interrupted: the data goes
// to a temporary file beside the target (same folder, so the final rename cannot cross file
// systems), which is renamed over the target only when complete and on the disk.
#pragma once

#include <memory>
#include <string>

#include <cstdint>

#include "app/frames/general_formats.h"

namespace glmapp {

class PendingOutput {
public:
    // Makes the temporary file: a hidden file in the target's folder, named for this host and
    // process, with the target's extension (image writers choose their format by it), short
    // enough for the file system whatever the target's name. Temporary files that killed runs
    // of this host left in that folder are removed first (once per folder and process).
    // Throws Failure naming the target when the file cannot be made.
    explicit PendingOutput(std::string target);
    ~PendingOutput();  // removes the temporary file unless committed
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const std::string& TempPath() const { return temp_; }
    const std::string& Target() const { return target_; }
    // Writing the temporary file: every write is checked, and the first failure (a full disk, a
    // file size limit) is kept for Commit; later writes are dropped but reported done, so that
    // no writer stops the process over them.
    // Write gathers writes that follow one another into large blocks; WriteAt writes at once.
    size_t Write(const void* data, size_t size, int64_t offset);
    void WriteAt(const void* data, size_t size, int64_t offset);
    // What the file holds at offset (0 bytes after a failed write), its size, and the gathered
    // writes written out.
    size_t ReadAt(void* data, size_t size, int64_t offset);
    size_t Size() const;
    void Flush();

    // Gives the temporary file the permissions of the target it replaces, flushes it to the
    // disk and renames it over the target. Throws Failure naming the target (removing the
    // temporary file) when any write failed or the flush or the rename fails, Interrupted when
    // the user asked to stop meanwhile.
    void Commit();

private:
    class File;
    std::string target_;
    std::string path_;  // the file replaced: the target, or the file its symbolic links lead to
    std::string temp_;
    std::unique_ptr<File> file_;
    bool committed_ = false;
};

// The pending file as the library of formats writes it.
class PendingSink final : public OutputSink {
public:
    explicit PendingSink(PendingOutput& out) : out_(out) {}
    size_t Write(const void* data, size_t size, int64_t offset) override { return out_.Write(data, size, offset); }
    size_t WriteAt(const void* data, size_t size, int64_t offset) override {
        out_.WriteAt(data, size, offset);
        return size;
    }
    size_t ReadAt(void* data, size_t size, int64_t offset) override { return out_.ReadAt(data, size, offset); }
    size_t Size() const override { return out_.Size(); }
    void Flush() override { out_.Flush(); }

private:
    PendingOutput& out_;
};

// Removes from folder ("" for the current one) the temporary files of PendingOutput whose
// process, on this host, has ended: what a run killed outright (SIGKILL, a power cut) leaves.
// Files of other hosts (a shared folder of a render farm) and of running processes are left.
// Returns how many were removed; a folder that cannot be listed is not an error.
int RemoveStaleTemporaries(const std::string& folder);

// Throws UsageError when the folder a file is to be written in does not exist.
void CheckOutputFolder(const std::string& path);

}  // namespace glmapp
