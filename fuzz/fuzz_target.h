// One fuzz target per reader of outside bytes. Each file of targets/ defines its entry with
// GLM_FUZZ_TARGET(name) { ... }: built with GLM_LIBFUZZER it is libFuzzer's entry point (one
// program per target), otherwise it registers itself under its name, so that the normal test
// run replays every kept input through every target (replay_test.cpp).
//
// A target calls its reader as the program does and checks what the reader promises: a refusal
// is the reader's own error with a message, an acceptance holds what was read. A broken promise
// goes through GLM_FUZZ_CHECK, which aborts under libFuzzer (the input is kept as a crash) and
// throws CheckFailed in the replay (the test names the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace glmfuzz {

using TargetFn = int (*)(const uint8_t* data, size_t size);

struct CheckFailed {
    std::string what;
};

[[noreturn]] void Fail(const char* file, int line, const std::string& what);

struct Target {
    std::string name;
    TargetFn run;
};
// The registered targets, in name order.
std::vector<Target> Targets();

struct Registration {
    Registration(const char* name, TargetFn run);
};

// A private file name for targets whose reader takes a path: the same name for every input of
// one process, so nothing piles up; extension includes the dot.
std::string ScratchPath(const std::string& extension);

}  // namespace glmfuzz

#define GLM_FUZZ_CHECK(condition, what)                                           \
    do {                                                                          \
        if (!(condition)) ::glmfuzz::Fail(__FILE__, __LINE__, std::string(what)); \
    } while (0)

#ifdef GLM_LIBFUZZER
#define GLM_FUZZ_TARGET(name)                                                     \
    static int GlmFuzzOne(const uint8_t* data, size_t size);                      \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {     \
        return GlmFuzzOne(data, size);                                            \
    }                                                                             \
    static int GlmFuzzOne(const uint8_t* data, size_t size)
#else
#define GLM_FUZZ_TARGET(name)                                                     \
    static int GlmFuzzOne(const uint8_t* data, size_t size);                      \
    static const ::glmfuzz::Registration glmFuzzRegistration(#name, &GlmFuzzOne); \
    static int GlmFuzzOne(const uint8_t* data, size_t size)
#endif
