#include "app/frames/output_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/common/errors.h"
#include "app/common/interrupt.h"

namespace glmapp {

namespace {

constexpr size_t kNameMax = 255;  // bytes in one path component on the usual file systems

// Eight hex digits for this host: a temporary file names the host its process runs on, so
// that a cleanup never takes a file of a process it cannot see (other hosts sharing a folder).
const std::string& HostTag() {
    static const std::string tag = [] {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
        uint32_t hash = 2166136261u;  // FNV-1a
        for (const char* p = name; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
        char text[9];
        std::snprintf(text, sizeof text, "%08x", hash);
        return std::string(text);
    }();
    return tag;
}

// ".<stem>.glm-<host>-<pid><ext>", the stem cut (at a character's start) to keep the whole
// within one path component.
std::string TempName(const std::string& name, const std::string& ext) {
    std::string stem = name.substr(0, name.size() - ext.size());
    const std::string suffix = ".glm-" + HostTag() + "-" + std::to_string(::getpid()) + ext;
    const size_t room = kNameMax > suffix.size() + 1 ? kNameMax - suffix.size() - 1 : 0;
    if (stem.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    return "." + stem + suffix;
}

struct TempOwner {
    std::string host;
    pid_t pid;
};

// The host and process of a name TempName made; nothing for any other name.
std::optional<TempOwner> ParseTempName(const std::string& name) {
    if (name.size() < 2 || name[0] != '.') return std::nullopt;
    const size_t at = name.rfind(".glm-");
    if (at == std::string::npos || at == 0) return std::nullopt;
    size_t p = at + 5;
    if (name.size() < p + 10 || name[p + 8] != '-') return std::nullopt;
    const std::string host = name.substr(p, 8);
    if (!std::all_of(host.begin(), host.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    p += 9;
    const size_t digits = p;
    long long pid = 0;
    while (p < name.size() && std::isdigit(static_cast<unsigned char>(name[p])) && pid <= INT_MAX)
        pid = pid * 10 + (name[p++] - '0');
    if (p == digits || pid <= 0 || pid > INT_MAX) return std::nullopt;
    // What follows is the target's extension, or nothing.
    if (p < name.size() && (name[p] != '.' || name.find('.', p + 1) != std::string::npos)) return std::nullopt;
    return TempOwner{host, static_cast<pid_t>(pid)};
}

void CleanFolderOnce(const std::filesystem::path& folder) {
    static std::mutex mutex;
    static std::set<std::string> done;
    std::error_code ec;
    const std::string key = std::filesystem::absolute(folder.empty() ? "." : folder, ec).lexically_normal().string();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!done.insert(key).second) return;
    }
    RemoveStaleTemporaries(folder.string());
}

// Brings a file being written to the disk in steps while it is written, so that the flush
// before the rename waits for the last few megabytes only. What a flush costs on a disk with a
// cache of its own is the disk writing out that cache, so the steps are flushes, not hints to
// start writing back: each one overlaps with the writer making the next megabytes.
class BackgroundFlush {
public:
    explicit BackgroundFlush(int fd) : fd_(fd) {}
    ~BackgroundFlush() { Stop(); }
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;

    // bytes more were written. A flush starts once kStep bytes wait. The flushing thread is
    // started on the first write (the header, before the writer's workers take every
    // processor): started at the first step, it waited milliseconds for a processor.
    void Wrote(size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Serve(); });
            } catch (const std::system_error&) {
                stopped_ = true;  // the flush before the rename does it all
                return;
            }
        }
        waiting_ += bytes;
        if (waiting_ >= kStep) wake_.notify_one();
    }

    // Waits for the flush in progress and starts no other. Returns the errno of the first
    // flush that failed, 0 when none did: the system reports a failure once, so it is kept
    // here for the flush before the rename.
    int Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }

private:
    static constexpr size_t kStep = size_t{2} << 20;

    void Serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopped_ || waiting_ >= kStep; });
            if (stopped_) return;
            waiting_ = 0;
            lock.unlock();
            const int failed = ::fdatasync(fd_) != 0 ? errno : 0;
            lock.lock();
            // A file that cannot be flushed (EINVAL) is left to the flush before the rename,
            // which passes over that too.
            if (failed == EINVAL) {
                stopped_ = true;
            } else if (failed != 0) {
                error_ = failed;
                stopped_ = true;
            }
        }
    }

    const int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    size_t waiting_ = 0;
    bool stopped_ = false;
    int error_ = 0;
};

// The old file of a replaced output, released on a thread of its own: the file system frees
// its blocks and cached pages when the last reference goes (about 10 ms for a 15 MB frame),
// which need not hold up the program. The next output waits for it, so that a nearly full disk
// has the old file's room back before anything more is written.
class OldFileRelease {
public:
    static OldFileRelease& Get() {
        static OldFileRelease* release = new OldFileRelease;  // never destroyed: a release may run at exit
        return *release;
    }

    // Closes fd, the last reference to a file just replaced, in the background.
    void Release(int fd) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++running_;
        }
        try {
            std::thread([this, fd] { CloseAndCount(fd); }).detach();
        } catch (const std::system_error&) {
            CloseAndCount(fd);
        }
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return running_ == 0; });
    }

private:
    void CloseAndCount(int fd) {
        ::close(fd);
        std::lock_guard<std::mutex> lock(mutex_);
        if (--running_ == 0) done_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable done_;
    int running_ = 0;
};

// The file a target names: the target itself or, where it is a symbolic link, the file its
// links lead to (which need not exist yet). That file is replaced and the link kept, as a
// program writing the file in place would do.
std::string ThroughLinks(const std::string& target) {
    namespace fs = std::filesystem;
    fs::path path(target);
    for (int hops = 0; hops < 40; ++hops) {  // the system's own limit on a chain of links
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) break;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path.string();
}

}  // namespace

// The temporary file. Writes are gathered into large blocks (writers hand over a few kilobytes
// at a time); every block written is checked.
class PendingOutput::File {
public:
    explicit File(int fd) : fd_(fd), flush_(fd) {}
    ~File() {
        flush_.Stop();
        if (fd_ >= 0) ::close(fd_);
    }

    size_t Write(const void* data, size_t size, int64_t offset) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!buffer_.empty() && bufferAt_ + static_cast<int64_t>(buffer_.size()) != offset) FlushLocked();
        if (buffer_.empty()) bufferAt_ = offset;
        if (size >= kBlock) {
            FlushLocked();
            WriteAt(data, size, offset);
        } else {
            const char* bytes = static_cast<const char*>(data);
            buffer_.insert(buffer_.end(), bytes, bytes + size);
            if (buffer_.size() >= kBlock) FlushLocked();
        }
        end_ = std::max(end_, offset + static_cast<int64_t>(size));
        return size;
    }
    size_t PWrite(const void* data, size_t size, int64_t offset) {
        std::lock_guard<std::mutex> lock(mutex_);
        FlushLocked();
        WriteAt(data, size, offset);
        end_ = std::max(end_, offset + static_cast<int64_t>(size));
        return size;
    }
    size_t PRead(void* data, size_t size, int64_t offset) {
        std::lock_guard<std::mutex> lock(mutex_);
        FlushLocked();
        if (error_ != 0) return 0;
        const ssize_t n = ::pread(fd_, data, size, offset);
        return n < 0 ? 0 : static_cast<size_t>(n);
    }
    size_t Size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<size_t>(end_);
    }
    void Flush() {
        std::lock_guard<std::mutex> lock(mutex_);
        FlushLocked();
    }

    int Descriptor() const { return fd_; }
    // Ends the flushes made while writing: the errno of one that failed, else 0.
    int StopFlushing() { return flush_.Stop(); }
    // The first write's errno that failed, 0 while all went well.
    int Error() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }
    // Closes the file, 0 or the errno of a failed close (some file systems report a full disk
    // only there).
    int Close() {
        Flush();
        flush_.Stop();
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    static constexpr size_t kBlock = size_t{1} << 20;

    void FlushLocked() {
        if (buffer_.empty()) return;
        WriteAt(buffer_.data(), buffer_.size(), bufferAt_);
        buffer_.clear();
    }
    void WriteAt(const void* data, size_t size, int64_t offset) {
        const char* p = static_cast<const char*>(data);
        while (size > 0 && error_ == 0) {
            const ssize_t n = ::pwrite(fd_, p, size, offset);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : ENOSPC;
                break;
            }
            p += n;
            size -= static_cast<size_t>(n);
            offset += n;
            flush_.Wrote(static_cast<size_t>(n));
        }
    }

    int fd_;
    mutable std::mutex mutex_;
    std::vector<char> buffer_;
    int64_t bufferAt_ = 0;  // the file offset of buffer_[0]
    int64_t end_ = 0;
    int error_ = 0;
    BackgroundFlush flush_;
};

PendingOutput::PendingOutput(std::string target) : target_(std::move(target)), path_(ThroughLinks(target_)) {
    const std::filesystem::path path(target_);
    const std::string name = path.filename().string();
    const std::string ext = path.extension().string();
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    CleanFolderOnce(folder);
    OldFileRelease::Get().Wait();
    const std::string tempName = TempName(name, ext);
    temp_ = folder.empty() ? tempName : (folder / tempName).string();
    SetPendingTempFile(temp_.c_str());
    const int fd = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        SetPendingTempFile(nullptr);
        throw Failure("cannot write " + target_ + ": the temporary file " + temp_ + " cannot be made (" +
                      std::strerror(error) + ")");
    }
    file_ = std::make_unique<File>(fd);
}

PendingOutput::~PendingOutput() {
    file_.reset();
    if (!committed_) std::remove(temp_.c_str());
    SetPendingTempFile(nullptr);
}

size_t PendingOutput::Write(const void* data, size_t size, int64_t offset) { return file_->Write(data, size, offset); }

void PendingOutput::WriteAt(const void* data, size_t size, int64_t offset) { file_->PWrite(data, size, offset); }

size_t PendingOutput::ReadAt(void* data, size_t size, int64_t offset) { return file_->PRead(data, size, offset); }

size_t PendingOutput::Size() const { return file_->Size(); }

void PendingOutput::Flush() { file_->Flush(); }

void PendingOutput::Commit() {
    auto fail = [&](const std::string& what, int error) {
        file_.reset();
        std::remove(temp_.c_str());
        throw Failure("cannot write " + target_ + ": " + what + std::strerror(error));
    };
    file_->Flush();
    if (const int error = file_->Error()) fail("", error);
    // A replaced output keeps its permissions: a farm's group-writable frames stay so.
    struct stat old {};
    if (::stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(file_->Descriptor(), old.st_mode & 07777) != 0)
        fail("setting its permissions failed: ", errno);
    // On the disk before the rename: a crash after it must not leave a renamed empty file.
    if (const int error = file_->StopFlushing()) fail("flushing to the disk failed: ", error);
    if (::fsync(file_->Descriptor()) != 0 && errno != EINVAL) fail("flushing to the disk failed: ", errno);
    if (const int error = file_->Close()) fail("", error);
    file_.reset();
    if (InterruptRequested()) {
        std::remove(temp_.c_str());
        throw Interrupted{};
    }
    // The file replaced, held open so that the rename does not wait for its release.
    const int replaced = S_ISREG(old.st_mode) ? ::open(path_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        if (replaced >= 0) ::close(replaced);
        fail("", error);
    }
    committed_ = true;
    SetPendingTempFile(nullptr);
    // The rename itself made durable; a failure here still leaves a complete file. The old file
    // is released only after: the folder's flush commits the file system's journal, and freed
    // blocks in that commit are discarded by it (on a disk mounted to discard), 2 - 10 ms.
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    if (replaced >= 0) OldFileRelease::Get().Release(replaced);
}

int RemoveStaleTemporaries(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? "." : folder, ec), end;
    int removed = 0;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::optional<TempOwner> owner = ParseTempName(name);
        if (!owner || owner->host != HostTag() || owner->pid == ::getpid()) continue;
        std::error_code statError;
        if (!fs::is_regular_file(it->symlink_status(statError))) continue;
        // Only a process that is gone for sure: EPERM means it runs under another user.
        if (::kill(owner->pid, 0) == 0 || errno != ESRCH) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

void CheckOutputFolder(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
        throw UsageError(path + ": the folder " + folder.string() + " does not exist");
}

}  // namespace glmapp
