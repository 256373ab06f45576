// Replays fuzz/corpus/<target>/ and fuzz/regressions/<target>/ through each target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_target.h"

namespace {

namespace fs = std::filesystem;

// Only these names become tests, so a new target must be added here too; a name that no linked
// target registered fails the ASSERT_NE below.
const char* const kTargets[] = {"config_block", "extent", "frame", "options", "preset", "scene"};

// A missing folder gives an empty list, so a target needs no regressions folder. Sorting fixes the
// replay order, which directory_iterator leaves unspecified.
std::vector<fs::path> Inputs(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Kept inputs too large to keep as files, made here: a target's name, the input's name, the
// bytes.
struct Generated {
    const char* target;
    const char* name;
    // A plain function pointer, so the lambda must capture nothing; the bytes are built only when
    // the target's own test runs.
    std::vector<uint8_t> (*make)();
};
const Generated kGenerated[] = {
    // Deep nesting overflowed the stack of the scene reader; the kept file nests too little
    // to crash it.
    {"scene", "deep_nesting x 400000", [] {
         std::ifstream file(fs::path(GLM_SOURCE_DIR) / "fuzz/regressions/scene/deep_nesting", std::ios::binary);
         std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
         const size_t at = text.find("[[");
         // Inserts between the first two brackets, and the added ones balance. With 2 in place of
         // 400000, "[[1]]" becomes "[[[]], [1]]": the outer array gains a deeply nested first
         // element and keeps its old content.
         if (at != std::string::npos) text.insert(at + 1, std::string(400000, '[') + std::string(400000, ']') + ", ");
         return std::vector<uint8_t>(text.begin(), text.end());
     }},
};

class FuzzReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(FuzzReplay, EveryKeptInputKeepsTheReadersPromises) {
    const std::string name = GetParam();
    glmfuzz::TargetFn run = nullptr;
    for (const glmfuzz::Target& target : glmfuzz::Targets())
        if (target.name == name) run = target.run;
    // ASSERT leaves the test here, so the null pointer is never called.
    ASSERT_NE(run, nullptr) << "no target " << name;

    const fs::path root = fs::path(GLM_SOURCE_DIR) / "fuzz";
    const std::vector<fs::path> seeds = Inputs(root / "corpus" / name);
    // EXPECT rather than ASSERT: without seeds the test fails, yet regressions and generated
    // inputs still run.
    EXPECT_FALSE(seeds.empty()) << "no seed corpus for " << name;
    std::vector<fs::path> inputs = seeds;
    for (const fs::path& kept : Inputs(root / "regressions" / name)) inputs.push_back(kept);

    for (const fs::path& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Caught per input, so one failure does not hide those after it. CheckFailed does not
        // derive from std::exception and needs its own handler.
        try {
            run(bytes.data(), bytes.size());
        } catch (const glmfuzz::CheckFailed& failed) {
            ADD_FAILURE() << input << ": " << failed.what;
        } catch (const std::exception& escaped) {
            ADD_FAILURE() << input << ": " << escaped.what();
        }
    }
    int generated = 0;
    for (const Generated& g : kGenerated) {
        if (name != g.target) continue;
        const std::vector<uint8_t> bytes = g.make();
        ++generated;
        try {
            run(bytes.data(), bytes.size());
        } catch (const glmfuzz::CheckFailed& failed) {
            ADD_FAILURE() << g.name << ": " << failed.what;
        } catch (const std::exception& escaped) {
            ADD_FAILURE() << g.name << ": " << escaped.what();
        }
    }
    RecordProperty("inputs", int(inputs.size()) + generated);
}

// The lambda names each test after its target instead of a number, so names in kTargets must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Readers, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
