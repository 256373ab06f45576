// Memory over a long sequence, as a farm task runs one: the peak of each frame, measured in the
// running program, must not grow from frame to frame.
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app_test_util.h"
#include "tests/support/real_faults.h"  // GLM_SANITIZED_BUILD

extern char** environ;

namespace glmtest {
namespace {

// A field of /proc/PID/status in kB; -1 when the process is gone.
long StatusKb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Runs the program; at each "Wrote" line reads its peak resident memory and starts the peak
// afresh (clear_refs 5), so each figure is the peak of one frame. The last frame's figure is
// missing when the program ends before it is read.
std::vector<double> PeakPerFrameMb(const std::vector<std::string>& args, int& status) {
    const std::string program = BinDir() + "/glimmerlens";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::vector<double> peaks;
    if (spawned != 0) {
        ::close(out[0]);
        return peaks;
    }
    FILE* lines = ::fdopen(out[0], "r");
    char line[4096];
    while (std::fgets(line, sizeof line, lines)) {
        if (std::string(line).rfind("Wrote ", 0) != 0) continue;
        const long peak = StatusKb(pid, "VmHWM");
        if (peak < 0 || !(std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5")) continue;
        peaks.push_back(peak / 1024.0);
    }
    std::fclose(lines);
    int wait = 0;
    ::waitpid(pid, &wait, 0);
    status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    return peaks;
}

// Least-squares slope of values[from...] against their positions.
double Slope(const std::vector<double>& values, size_t from) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t k = from; k < values.size(); ++k) {
        n += 1, sx += k, sy += values[k], sxx += double(k) * k, sxy += k * values[k];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// Forty frames of 640 x 360 through a farm task's loop (result lines, the manifest rewritten
// after every frame). The first two frames may take a little more (code paged in, the pool's
// threads' heaps); after them a growth of 50 kB a frame, 100 MB over a 2000-frame task, fails,
// where the frames' own scatter (which worker holds what at the peak) is a few kB a frame.
TEST(SequenceMemory, PeakPerFrameStaysFlat) {
    // A sanitizer holds freed blocks back and adds its own shadow pages.
    if (GLM_SANITIZED_BUILD) GTEST_SKIP() << "memory is measured in the build without sanitizers";
    if (!(std::ofstream("/proc/self/clear_refs") << "5" << std::flush))
        GTEST_SKIP() << "this system does not let a process start its peak memory afresh (clear_refs)";
    TempDir dir;
    WriteLayoutA(dir.Path("still.exr"), 640, 360);
    constexpr int kFrames = 40;
    for (int k = 1; k <= kFrames; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "in.%04d.exr", k);
        std::filesystem::create_symlink(dir.Path("still.exr"), dir.Path(name));
    }
    int status = -1;
    const std::vector<double> peaks =
        PeakPerFrameMb({"filter", dir.Path("in.####.exr"), "-o", dir.Path("out.####.exr"), "--frames",
                        "1-" + std::to_string(kFrames), "--focus-id", "1", "--threads", "4", "--task", "0/1",
                        "--manifest", dir.Path("share.json")},
                       status);
    ASSERT_EQ(status, 0);
    ASSERT_GE(peaks.size(), static_cast<size_t>(kFrames - 1));
    std::string figures;
    for (const double p : peaks) {
        char figure[16];
        std::snprintf(figure, sizeof figure, " %.2f", p);
        figures += figure;
    }
    EXPECT_LT(Slope(peaks, 2), 0.05) << "MB a frame; peaks:" << figures;
    const double early = *std::max_element(peaks.begin() + 2, peaks.begin() + 7);
    const double late = *std::max_element(peaks.end() - 5, peaks.end());
    EXPECT_LT(late - early, 1.0) << "MB; peaks:" << figures;
}

}  // namespace
}  // namespace glmtest
