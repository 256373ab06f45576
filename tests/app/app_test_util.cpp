/*
 * Runs a built program as a child process, captures what it prints, and makes and reads back the
 * files such runs work on. RunProgram spawns the child with its output streams on two pipes,
 * drains both until they close and only then collects the exit status. While it drains, finished
 * lines of standard error go to a callback that decides when a signal is sent. The image helpers
 * share one order of values: row by row, pixel by pixel, then channel by channel.
 */
#include "app_test_util.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace glmtest {

namespace fs = std::filesystem;

std::string BinDir() {
    // ctest names it; run by hand, the tests sit in the same folder as the program.
    if (const char* dir = std::getenv("GLM_BIN_DIR")) return dir;
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().string();
}

std::string DataDir() { return std::string(GLM_SOURCE_DIR) + "/tests/app/data"; }

std::string RealCrop() { return DataDir() + "/still_crop_160x90.exr"; }

namespace {

// The environment the program runs in. Under the address sanitizer the program's leak check
// leaves thread-local storage unscanned: the program loads the library of formats (and its
// libraries) at run time, and this toolchain's leak check then fails in its own scan of the
// thread-local storage those bring ("Tracer caught signal 11"), or not, with the memory's
// layout. What those libraries keep only there is named in tests/support/lsan_formats.supp.
std::vector<std::string> ProgramEnvironment() {
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) variables.emplace_back(*v);
#if defined(__SANITIZE_ADDRESS__)
    std::string options = "use_tls=0:print_suppressions=0:suppressions=" + std::string(GLM_SOURCE_DIR) +
                          "/tests/support/lsan_formats.supp";
    auto given = std::find_if(variables.begin(), variables.end(),
                              [](const std::string& v) { return v.rfind("LSAN_OPTIONS=", 0) == 0; });
    // Options already set stay, at the front: LSAN_OPTIONS=verbosity=1 becomes
    // LSAN_OPTIONS=verbosity=1:use_tls=0 and so on. The 13 is the length of LSAN_OPTIONS= itself.
    // The text is copied before erase, which makes the iterator invalid.
    if (given != variables.end()) {
        options = given->substr(13) + ":" + options;
        variables.erase(given);
    }
    variables.push_back("LSAN_OPTIONS=" + options);
#endif
    return variables;
}

}  // namespace

TempDir::TempDir() {
    // mkdtemp writes the unique name over the six X's in place, so path_ is taken only afterwards.
    std::string pattern = (fs::temp_directory_path() / "glm-app-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Lists one level only, folders included. Directory order is unspecified, so sorting lets tests
// compare with a fixed list.
std::vector<std::string> TempDir::Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

RunResult RunProgram(const std::vector<std::string>& args,
                     const std::function<bool(const std::string&)>& onErrorLine, int signal,
                     const std::string& programPath) {
    RunResult result;
    const std::string program = programPath.empty() ? BinDir() + "/glimmerlens" : programPath;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid = 0;
    std::vector<std::string> environment = ProgramEnvironment();
    std::vector<char*> envp;
    for (std::string& v : environment) envp.push_back(v.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent must close its own write ends now: while one stays open, read never reports the
    // end of the stream and the loop below would wait for ever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        result.err = "cannot run " + program;
        return result;
    }

    // Both pipes are watched together, because a child that fills one pipe while only the other is
    // read would block.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string pendingLine;
    bool signalled = false;
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up may come without POLLIN; the read then returns 0, which closes this end.
            // poll skips entries whose fd is -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            if (i == 1 && onErrorLine) {
                // A read can end inside a line: after "Prog" and then "ress: 5%" with a newline,
                // the callback gets "Progress: 5%" once. A last line without a newline reaches
                // result.err but not the callback.
                pendingLine.append(buffer, static_cast<size_t>(n));
                for (size_t eol; (eol = pendingLine.find('\n')) != std::string::npos;) {
                    const std::string line = pendingLine.substr(0, eol);
                    pendingLine.erase(0, eol + 1);
                    if (!signalled && onErrorLine(line)) {
                        ::kill(pid, signal);
                        signalled = true;
                    }
                }
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Follows the shell's convention: death by SIGTERM, 15, gives 143. A program that exits with
    // 143 itself looks the same.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// The checks return from this function only, so after a failure the caller goes on, with the test
// marked as failed.
void WriteImage(const std::string& path, int width, int height, const std::vector<std::string>& channels,
                const std::function<float(int, int, int)>& value, OIIO::TypeDesc format) {
    const int n = static_cast<int>(channels.size());
    OIIO::ImageSpec spec(width, height, n, format);
    spec.channelnames = channels;
    std::vector<float> pixels(static_cast<size_t>(width) * height * n);
    // With width 4 and 5 channels, channel 3 of pixel (1, 0) lands at (0 * 4 + 1) * 5 + 3 = 8.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < n; ++c) pixels[(static_cast<size_t>(y) * width + x) * n + c] = value(x, y, c);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out) << path;
    ASSERT_TRUE(out->open(path, spec)) << out->geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeFloat, pixels.data())) << out->geterror();
    ASSERT_TRUE(out->close());
}

void WriteLayoutA(const std::string& path, int width, int height) {
    WriteImage(path, width, height, {"R", "G", "B", "A", "Z", "objectId"}, [=](int x, int y, int c) {
        // At width 32 the left half is x 0 to 15, and red climbs from 0 to 31/32 without reaching
        // 1.
        const bool left = x < width / 2;
        switch (c) {
            case 0: return static_cast<float>(x) / width;
            case 1: return static_cast<float>(y) / height;
            case 2: return left ? 0.8f : 0.2f;
            case 3: return 1.0f;
            case 4: return left ? -2.0f : -20.0f;
            default: return left ? 1.0f : 2.0f;
        }
    });
}

std::vector<float> ReadImage(const std::string& path, OIIO::ImageSpec* spec) {
    auto in = OIIO::ImageInput::open(path);
    // A file that cannot be opened gives no values and leaves spec untouched.
    if (!in) return {};
    const OIIO::ImageSpec& s = in->spec();
    std::vector<float> values(static_cast<size_t>(s.width) * s.height * s.nchannels);
    in->read_image(0, 0, 0, s.nchannels, OIIO::TypeFloat, values.data());
    if (spec) *spec = s;
    return values;
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace glmtest
