// Writing outputs when things go wrong: a full disk, long names, replaced files' permissions,
// the temporaries of killed runs, a closed standard output, a sequence over missing frames.
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/frames/frame_reader.h"
#include "app/frames/frame_writer.h"
#include "app/frames/output_file.h"
#include "app_test_util.h"

namespace glmapp {
namespace {

using glmtest::Contains;
using glmtest::TempDir;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A folder where only `room` more bytes fit while armed: a small file system of its own (tmpfs)
// when the tests may mount one (root), else a file size limit on this process and the programs
// it starts (RLIMIT_FSIZE, with SIGXFSZ ignored so that writes fail instead).
class FullDisk {
public:
    // size: the file system's, in megabytes.
    explicit FullDisk(size_t room, int size = 4) : room_(room), folder_(dir_.Path("disk")) {
        std::filesystem::create_directory(folder_);
        const std::string options = "size=" + std::to_string(size) + "m";
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~FullDisk() {
        Disarm();
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    const char* Kind() const { return mounted_ ? "a full tmpfs" : "RLIMIT_FSIZE"; }

    void Arm() {
        if (armed_) return;
        armed_ = true;
        if (mounted_) {
            struct statvfs fs {};
            ASSERT_EQ(::statvfs(folder_.c_str(), &fs), 0);
            const size_t free = static_cast<size_t>(fs.f_bavail) * fs.f_bsize;
            ASSERT_GT(free, room_);
            std::ofstream filler(Path(".filler"), std::ios::binary);
            const std::string block(free - room_, '\0');
            filler << block;
        } else {
            ::getrlimit(RLIMIT_FSIZE, &old_);
            oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit = old_;
            limit.rlim_cur = room_;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
    }
    void Disarm() {
        if (!armed_) return;
        armed_ = false;
        if (mounted_) {
            std::filesystem::remove(Path(".filler"));
        } else {
            ::setrlimit(RLIMIT_FSIZE, &old_);
            std::signal(SIGXFSZ, oldHandler_);
        }
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            if (entry.path().filename() != ".filler") names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    TempDir dir_;
    size_t room_;
    std::string folder_;
    bool mounted_ = false;
    bool armed_ = false;
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

// A frame of noise, so that no format's compression makes it small.
void WriteNoise(const std::string& path, int width, int height) {
    uint32_t state = 12345;
    glmtest::WriteImage(path, width, height, {"R", "G", "B", "A", "Z", "objectId"}, [&](int, int, int c) {
        state = state * 1664525u + 1013904223u;
        const float u = static_cast<float>(state >> 8) / 16777216.0f;
        return c == 4 ? -1.0f - u * 10.0f : c == 5 ? 1.0f : u;
    });
}

TEST(OutputFault, AFullDiskKeepsTheOldOutputAndNamesTheFile) {
    TempDir source;
    WriteNoise(source.Path("noise.exr"), 128, 128);
    WriteNoise(source.Path("tiny.exr"), 1, 1);
    WriteNoise(source.Path("large.exr"), 1024, 768);
    struct Case {
        const char* source;
        const char* target;
        size_t room;
        int size = 4;
    };
    // A 1 x 1 frame to a disk with no room at all; a frame whose output fills the disk after
    // the first megabytes were flushed while it was written.
    const Case cases[] = {{"noise.exr", "keep.exr", 8192}, {"noise.exr", "keep.png", 8192},
                          {"noise.exr", "keep.tif", 8192}, {"noise.exr", "keep.jpg", 8192},
                          {"tiny.exr", "keep.exr", 0},     {"large.exr", "keep.exr", 6 << 20, 10}};
    for (const Case& c : cases) {
        FullDisk disk(c.room, c.size);
        SCOPED_TRACE(std::string(c.target) + " on " + disk.Kind());
        const std::string target = disk.Path(c.target);
        std::ofstream(target) << "the old frame";
        ReadOptions options;
        options.keepChannels = OutputKindOf(target).carriesChannels;
        Frame frame = ReadFrame(source.Path(c.source), options);
        disk.Arm();
        try {
            WriteFrame(frame, target, true);
            ADD_FAILURE() << "the write was reported done";
        } catch (const Failure& e) {
            EXPECT_TRUE(Contains(e.what(), "cannot write " + target + ": ")) << e.what();
        }
        disk.Disarm();
        EXPECT_TRUE(ReadText(target) == "the old frame") << "the old output was replaced";
        EXPECT_EQ(disk.Files(), std::vector<std::string>{c.target});  // no temporary left
    }
}

TEST(OutputFault, ASequenceOnAFullDiskGoesOnAndFailsNamingEachFile) {
    TempDir dir;
    for (const char* name : {"in.0001.exr", "in.0002.exr", "in.0003.exr"}) WriteNoise(dir.Path(name), 128, 128);
    FullDisk disk(8192);
    std::ofstream(disk.Path("out.0002.jpg")) << "the old frame";
    disk.Arm();
    // JPEG: its library's own file output ends the process on a write error.
    const glmtest::RunResult run =
        glmtest::RunProgram({"filter", dir.Path("in.####.exr"), "-o", disk.Path("out.####.jpg"), "--frames", "1-3"});
    disk.Disarm();
    EXPECT_EQ(run.status, 1) << run.err;
    for (const char* name : {"out.0001.jpg", "out.0002.jpg", "out.0003.jpg"})
        EXPECT_TRUE(Contains(run.err, "cannot write " + disk.Path(name) + ": ")) << disk.Kind() << "\n" << run.err;
    EXPECT_TRUE(Contains(run.err, "3 of 3 frames were not written")) << run.err;
    EXPECT_FALSE(Contains(run.out, "Wrote")) << run.out;
    EXPECT_TRUE(ReadText(disk.Path("out.0002.jpg")) == "the old frame") << "the old output was replaced";
    EXPECT_EQ(disk.Files(), std::vector<std::string>{"out.0002.jpg"});
}

TEST(OutputFault, RenderOnAFullDiskFailsNamingTheFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path("frames"));
    WriteNoise(dir.Path("frames/s.0001.exr"), 1, 1);  // all of it held back until the file closes
    const std::string scene = dir.Path("shot.glmscene.json");
    ASSERT_EQ(glmtest::RunProgram({"scene", "new", scene, "--from", dir.Path("frames/s.####.exr")}).status, 0);
    FullDisk disk(0);
    std::ofstream(disk.Path("r.0001.exr")) << "the old frame";
    disk.Arm();
    const glmtest::RunResult run = glmtest::RunProgram({"render", scene, "-o", disk.Path("r.####.exr")});
    disk.Disarm();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "cannot write " + disk.Path("r.0001.exr") + ": ")) << disk.Kind() << "\n" << run.err;
    EXPECT_TRUE(ReadText(disk.Path("r.0001.exr")) == "the old frame") << "the old output was replaced";
    EXPECT_EQ(disk.Files(), std::vector<std::string>{"r.0001.exr"});
}

TEST(OutputFault, ALongNameIsWrittenAndAReplacedFileKeepsItsPermissions) {
    TempDir dir;
    glmtest::WriteLayoutA(dir.Path("a.exr"), 8, 4);
    // 249 characters and the extension: the longest name the file system takes is 255 bytes,
    // so the temporary name must be shorter than the target's.
    const std::string longName = std::string(245, 'n') + ".exr";
    Frame frame = ReadFrame(dir.Path("a.exr"), ReadOptions());
    WriteFrame(frame, dir.Path(longName));
    EXPECT_TRUE(glmtest::Exists(dir.Path(longName)));
    std::string multiByte = "x";
    for (int i = 0; i < 83; ++i) multiByte += "\xC3\xA9";  // e acute, two bytes
    multiByte += ".exr";
    WriteFrame(frame, dir.Path(multiByte));
    EXPECT_TRUE(glmtest::Exists(dir.Path(multiByte)));

    const std::string shared = dir.Path("shared.exr");
    std::ofstream(shared) << "the old frame";
    ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);
    WriteFrame(frame, shared);
    struct stat st {};
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"a.exr", longName, "shared.exr", multiByte}));
}

// Leaves the temporary file a process of this host makes for target, as a run killed outright
// leaves it. With alive, the process keeps running until Release (or this test's end).
struct LeftBy {
    pid_t pid = -1;
    int hold = -1;  // closing it ends the process
    void Release() {
        if (hold < 0) return;
        ::close(hold);
        hold = -1;
        ::waitpid(pid, nullptr, 0);
    }
};
LeftBy LeaveTemporary(const std::string& target, bool alive) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        new PendingOutput(target);  // never destroyed: a killed run's file
        const ssize_t ignored = ::write(ready[1], "x", 1);
        char c;
        if (alive) (void)::read(hold[0], &c, 1);
        (void)ignored;
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char c;
    (void)::read(ready[0], &c, 1);
    ::close(ready[0]);
    LeftBy left{pid, hold[1]};
    if (!alive) left.Release();
    return left;
}

TEST(OutputFault, TemporariesOfEndedProcessesAreRemovedOthersAreLeft) {
    TempDir dir;
    // The running one first: making a temporary file clears the folder of dead ones.
    LeftBy running = LeaveTemporary(dir.Path("running.exr"), true);
    LeaveTemporary(dir.Path("dead.exr"), false);
    std::ofstream(dir.Path(".dead.glm-00000000-1.exr")) << "another host's";
    std::ofstream(dir.Path(".notes.exr")) << "someone's own hidden file";
    const std::vector<std::string> before = dir.Files();
    ASSERT_EQ(before.size(), 4u);
    std::vector<std::string> kept;
    for (const std::string& name : before)
        if (name.rfind(".dead.glm-", 0) != 0 || name == ".dead.glm-00000000-1.exr") kept.push_back(name);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(RemoveStaleTemporaries(dir.Path()), 1);
    EXPECT_EQ(dir.Files(), kept);
    running.Release();
    EXPECT_EQ(RemoveStaleTemporaries(dir.Path()), 1);  // now that one is gone too

    // The next write into a folder clears what a killed process left there.
    glmtest::WriteLayoutA(dir.Path("a.exr"), 8, 4);
    Frame frame = ReadFrame(dir.Path("a.exr"), ReadOptions());
    TempDir other;
    LeaveTemporary(other.Path("out.exr"), false);
    ASSERT_EQ(other.Files().size(), 1u);
    WriteFrame(frame, other.Path("out.exr"));
    EXPECT_EQ(other.Files(), std::vector<std::string>{"out.exr"});
    EXPECT_EQ(RemoveStaleTemporaries(dir.Path("no such folder")), 0);
}

TEST(OutputFault, AClosedStandardOutputDoesNotStopASequence) {
    TempDir dir;
    for (const char* name : {"in.0001.exr", "in.0002.exr", "in.0003.exr"}) glmtest::WriteLayoutA(dir.Path(name), 8, 4);
    // `glimmerlens filter ... | true`: the reader is gone before the first "Wrote".
    const pid_t pid = ::fork();
    if (pid == 0) {
        int fds[2];
        if (::pipe(fds) != 0) ::_exit(99);
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        std::signal(SIGPIPE, SIG_DFL);
        const std::string program = glmtest::BinDir() + "/glimmerlens";
        const std::string in = dir.Path("in.####.exr"), out = dir.Path("out.####.exr");
        ::execl(program.c_str(), program.c_str(), "filter", in.c_str(), "-o", out.c_str(), "--frames", "1-3",
                static_cast<char*>(nullptr));
        ::_exit(98);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* name : {"out.0001.exr", "out.0002.exr", "out.0003.exr"})
        EXPECT_TRUE(glmtest::Exists(dir.Path(name))) << name;
}

TEST(SequenceFault, ARunOfMissingFramesIsOneLineAndEndsTheSequence) {
    TempDir dir;
    for (const char* name : {"in.0001.exr", "in.0003.exr"}) glmtest::WriteLayoutA(dir.Path(name), 8, 4);
    const glmtest::RunResult run =
        glmtest::RunProgram({"filter", dir.Path("in.####.exr"), "-o", dir.Path("out.####.exr"), "--frames", "1-2000"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(glmtest::Exists(dir.Path("out.0001.exr")));
    EXPECT_TRUE(glmtest::Exists(dir.Path("out.0003.exr")));
    // Frame 2 alone, then 4 and the 99 after it in one line, then the stop.
    const std::vector<std::string> expected = {
        "glimmerlens: " + dir.Path("in.0002.exr") + ": no such file",
        "glimmerlens: " + dir.Path("in.0004.exr") + ": no such file",
        "glimmerlens: " + dir.Path("in.0005.exr") + " ... " + dir.Path("in.0103.exr") +
            ": no such files either (99 frames, 5 to 103)",
        "glimmerlens: stopping after 100 missing frames in a row; the 1897 frames after frame 103 were not tried",
        "glimmerlens: 1998 of 2000 frames were not written",
    };
    std::vector<std::string> lines;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);)
        if (line.rfind("glimmerlens: ", 0) == 0) lines.push_back(line);
    EXPECT_EQ(lines, expected) << run.err.substr(0, 2000);
}

}  // namespace
}  // namespace glmapp
