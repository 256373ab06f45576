/*
 * Holds the shared state behind the fuzz targets: the list they register in and the scratch paths
 * they use. Registration objects append to the list during static initialisation, and Targets()
 * hands out a sorted copy of it. Fail() ends a broken check by aborting or throwing, as the build
 * selects.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "fuzz/fuzz_target.h"

namespace glmfuzz {

namespace {
// A function-local static is built on first use, so a Registration in another source file can
// append whatever the order of static initialisation.
std::vector<Target>& Registry() {
    static std::vector<Target> targets;
    return targets;
}
}  // namespace

void Fail(const char* file, int line, const std::string& what) {
#ifdef GLM_LIBFUZZER
    std::fprintf(stderr, "%s:%d: %s\n", file, line, what.c_str());
    std::abort();
#else
    throw CheckFailed{std::string(file) + ":" + std::to_string(line) + ": " + what};
#endif
}

std::vector<Target> Targets() {
    std::vector<Target> sorted = Registry();
    std::sort(sorted.begin(), sorted.end(), [](const Target& a, const Target& b) { return a.name < b.name; });
    return sorted;
}

Registration::Registration(const char* name, TargetFn run) { Registry().push_back({name, run}); }

namespace {
// The scratch files go when the process ends normally (libFuzzer's time limit included).
struct ScratchFiles {
    std::vector<std::string> paths;
    ~ScratchFiles() {
        for (const std::string& path : paths) std::remove(path.c_str());
    }
};
ScratchFiles& Scratch() {
    static ScratchFiles files;
    return files;
}
}  // namespace

std::string ScratchPath(const std::string& extension) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string path = (folder / ("glm-fuzz-" + std::to_string(::getpid()) + extension)).string();
    auto& paths = Scratch().paths;
    // Repeated calls with one extension give the same path, which is listed once for removal.
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    return path;
}

}  // namespace glmfuzz
