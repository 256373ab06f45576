// A sequence as a render farm runs it: shares of the frame list, frames already written left
// alone, result lines and the manifest, progress over a share, and the exit status a
// scheduler requeues on.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/cli/farm.h"
#include "app/common/errors.h"
#include "app/frames/output_file.h"
#include "app_test_util.h"

namespace glmtest {
namespace {

using glmapp::FarmRun;
using glmapp::SharePositions;
using glmapp::TaskShare;

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Every task's share together takes each frame once, and no share is more than one frame
// longer than another.
TEST(Farm, SharesCoverTheListOnceAndBalance) {
    for (const bool chunk : {false, true}) {
        for (const auto& [frames, tasks] : std::vector<std::pair<int, int>>{{12, 4}, {13, 4}, {3, 5}, {1, 1}, {0, 3}, {100, 7}}) {
            std::multiset<int> seen;
            size_t shortest = 1000, longest = 0;
            for (int i = 0; i < tasks; ++i) {
                const std::vector<int> share = SharePositions(frames, {i, tasks}, chunk);
                shortest = std::min(shortest, share.size());
                longest = std::max(longest, share.size());
                for (size_t k = 1; k < share.size(); ++k) ASSERT_LT(share[k - 1], share[k]) << "list order";
                if (chunk && !share.empty()) {
                    EXPECT_EQ(share.back() - share.front() + 1, static_cast<int>(share.size()));
                }
                seen.insert(share.begin(), share.end());
            }
            ASSERT_EQ(seen.size(), static_cast<size_t>(frames)) << frames << " frames, " << tasks << " tasks";
            for (int p = 0; p < frames; ++p) EXPECT_EQ(seen.count(p), 1u) << p;
            EXPECT_LE(longest - shortest, 1u) << frames << " frames, " << tasks << " tasks";
        }
    }
    EXPECT_EQ(SharePositions(10, {1, 4}, false), (std::vector<int>{1, 5, 9}));
    EXPECT_EQ(SharePositions(10, {1, 4}, true), (std::vector<int>{3, 4, 5}));
}

TEST(Farm, TaskFromTheCommandLineOrTheJobArray) {
    EXPECT_EQ(glmapp::ParseTask("2/5").index, 2);
    EXPECT_EQ(glmapp::ParseTask("2/5").count, 5);
    for (const char* bad : {"5/5", "-1/4", "1/0", "1", "a/b", "1/2/3", ""})
        EXPECT_THROW(glmapp::ParseTask(bad), glmapp::UsageError) << bad;

    ::unsetenv("SLURM_ARRAY_TASK_ID");
    EXPECT_THROW(glmapp::ParseTask("slurm"), glmapp::UsageError) << "outside a job array";
    // sbatch --array=10-18:4 has tasks 10, 14 and 18.
    ::setenv("SLURM_ARRAY_TASK_ID", "14", 1);
    ::setenv("SLURM_ARRAY_TASK_COUNT", "3", 1);
    ::setenv("SLURM_ARRAY_TASK_MIN", "10", 1);
    ::setenv("SLURM_ARRAY_TASK_STEP", "4", 1);
    EXPECT_EQ(glmapp::ParseTask("slurm").index, 1);
    EXPECT_EQ(glmapp::ParseTask("slurm").count, 3);
    ::setenv("SLURM_ARRAY_TASK_ID", "15", 1);
    EXPECT_THROW(glmapp::ParseTask("slurm"), glmapp::UsageError) << "not a task of that array";
    for (const char* name : {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_STEP"})
        ::unsetenv(name);

    ::setenv("SLURM_CPUS_PER_TASK", "3", 1);
    EXPECT_EQ(glmapp::SchedulerThreads(0), 3);
    EXPECT_EQ(glmapp::SchedulerThreads(5), 5) << "--threads wins";
    ::setenv("SLURM_CPUS_PER_TASK", "many", 1);
    EXPECT_EQ(glmapp::SchedulerThreads(0), 0);
    ::unsetenv("SLURM_CPUS_PER_TASK");
}

TEST(Farm, CompleteMeansTheWholeImageReads) {
    TempDir dir;
    // OpenEXR lines (decoded by the program); OpenEXR tiles, TIFF strips (compressed or not),
    // tiles, BigTIFF and big-endian, and PNG (by the library of formats), each cut short in a few places:
    // through the data, and by its last byte.
    WriteLayoutA(dir.Path("a.exr"), 64, 256);
    auto spec = [](OIIO::TypeDesc type, const char* compression, int tile, bool big) {
        OIIO::ImageSpec s(64, 256, 3, type);
        s.attribute("compression", compression);
        s.tile_width = s.tile_height = tile;
        if (big) s.attribute("tiff:bigtiff", 1);
        return s;
    };
    std::vector<float> values(64 * 256 * 3);
    for (size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>((k * 7919) % 1000) / 1000.0f;
    for (const auto& [name, s] : {std::pair{"tiled.exr", spec(OIIO::TypeHalf, "zip", 32, false)},
                                  std::pair{"a.tif", spec(OIIO::TypeUInt16, "zip", 0, false)},
                                  std::pair{"plain.tif", spec(OIIO::TypeUInt8, "none", 0, false)},
                                  std::pair{"tiles.tif", spec(OIIO::TypeUInt16, "zip", 32, false)},
                                  std::pair{"big.tif", spec(OIIO::TypeUInt16, "zip", 0, true)},
                                  std::pair{"a.png", spec(OIIO::TypeUInt8, "zip", 0, false)}}) {
        auto out = OIIO::ImageOutput::create(dir.Path(name));
        ASSERT_TRUE(out->open(dir.Path(name), s) && out->write_image(OIIO::TypeFloat, values.data()) && out->close());
    }
    // Big-endian TIFF, which the library does not write: 64 x 48 lines of 8 bits, not compressed.
    std::filesystem::copy_file(DataDir() + "/checker_big_endian.tif", dir.Path("mm.tif"));
    for (const std::string name : {"a.exr", "tiled.exr", "a.tif", "plain.tif", "tiles.tif", "big.tif", "mm.tif", "a.png"}) {
        EXPECT_TRUE(glmapp::OutputComplete(dir.Path(name))) << name;
        const std::string bytes = ReadBytes(dir.Path(name));
        for (const size_t size : {bytes.size() / 3, bytes.size() * 2 / 3, bytes.size() - 1}) {
            const std::string cut = dir.Path("cut." + name);
            std::ofstream(cut, std::ios::binary | std::ios::trunc) << bytes.substr(0, size);
            EXPECT_FALSE(glmapp::OutputComplete(cut)) << name << " cut to " << size << " of " << bytes.size();
        }
    }
    EXPECT_FALSE(glmapp::OutputComplete(dir.Path("none.exr")));
    std::filesystem::create_directory(dir.Path("folder.exr"));
    EXPECT_FALSE(glmapp::OutputComplete(dir.Path("folder.exr")));
}

// Two tasks of one sequence, on one and on three processors, write what one run on all the
// machine's processors writes, byte for byte; a second try of a task leaves its frames alone,
// and redoes one that was cut short.
TEST(Farm, TasksWriteWhatOneRunWritesAndResume) {
    TempDir dir;
    for (int f = 1; f <= 5; ++f) WriteLayoutA(dir.Path("in." + std::to_string(f) + ".exr"), 48, 24);
    const std::vector<std::string> common = {"filter", dir.Path("in.%d.exr"), "--frames", "1-5", "--focus-id", "1",
                                             "--set", "apertureSize=50"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const RunResult local = RunProgram(with({"-o", dir.Path("local/o.%d.exr"), "--create-folders"}));
    ASSERT_EQ(local.status, 0) << local.err;
    EXPECT_TRUE(Lines(local.out, "Result:").empty()) << "no farm lines without --task";

    std::set<int> written;
    for (const std::string task : {"0/2", "1/2"}) {
        const std::string manifest = dir.Path("farm/manifest." + task.substr(0, 1) + ".json");
        const RunResult run = RunProgram(with({"-o", dir.Path("farm/shots/o.%d.exr"), "--task", task, "--create-folders",
                                               "--manifest", manifest, "--threads", task == "0/2" ? "1" : "3"}));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> results = Lines(run.out, "Result: ");
        ASSERT_EQ(results.size(), task == "0/2" ? 3u : 2u) << run.out;
        const nlohmann::json doc = nlohmann::json::parse(ReadBytes(manifest));
        EXPECT_EQ(doc["task"]["count"], 2);
        ASSERT_EQ(doc["frames"].size(), results.size());
        for (size_t k = 0; k < results.size(); ++k) {
            const nlohmann::json& entry = doc["frames"][k];
            const int f = entry["frame"];
            EXPECT_TRUE(written.insert(f).second) << "frame " << f << " twice";
            EXPECT_EQ(entry["status"], "done");
            EXPECT_EQ(entry["input"], dir.Path("in." + std::to_string(f) + ".exr"));
            EXPECT_EQ(entry["output"], dir.Path("farm/shots/o." + std::to_string(f) + ".exr"));
            EXPECT_GE(entry["seconds"].get<double>(), 0.0);
            EXPECT_EQ(results[k].rfind("Result: " + std::to_string(f) + " done ", 0), 0u) << results[k];
        }
        // Progress runs once from the share's start to its end.
        int last = -1;
        for (const std::string& line : Lines(run.err, "Progress: ")) {
            const int percent = std::atoi(line.c_str() + 10);
            EXPECT_GE(percent, last) << run.err;
            last = percent;
        }
        EXPECT_EQ(last, 100);
    }
    EXPECT_EQ(written, (std::set<int>{1, 2, 3, 4, 5}));
    for (int f = 1; f <= 5; ++f) {
        const std::string name = "o." + std::to_string(f) + ".exr";
        EXPECT_EQ(ReadBytes(dir.Path("farm/shots/" + name)), ReadBytes(dir.Path("local/" + name))) << name;
    }

    // Frame 3 cut short, as a copy from a killed task would be: only it is written again.
    const std::string three = ReadBytes(dir.Path("local/o.3.exr"));
    std::ofstream(dir.Path("farm/shots/o.3.exr"), std::ios::binary | std::ios::trunc) << three.substr(0, three.size() / 2);
    const RunResult again = RunProgram(with({"-o", dir.Path("farm/shots/o.%d.exr"), "--task", "0/1", "--skip-existing"}));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Lines(again.out, "Result: ").size(), 5u);
    for (const int f : {1, 2, 4, 5}) EXPECT_TRUE(Contains(again.out, "Result: " + std::to_string(f) + " skipped ")) << again.out;
    EXPECT_TRUE(Contains(again.out, "Result: 3 done ")) << again.out;
    EXPECT_EQ(ReadBytes(dir.Path("farm/shots/o.3.exr")), three);
}

// A frame not yet on disk may be there on the next try: the task asks for a requeue. A frame
// that is there and cannot be read will not read better: the task fails.
TEST(Farm, ExitStatusSaysWhetherARetryMayHelp) {
    TempDir dir;
    WriteLayoutA(dir.Path("in.1.exr"));
    WriteLayoutA(dir.Path("in.3.exr"));
    const RunResult missing = RunProgram({"filter", dir.Path("in.%d.exr"), "-o", dir.Path("o.%d.exr"), "--frames", "1-3",
                                          "--task", "0/1", "--manifest", dir.Path("m.json")});
    EXPECT_EQ(missing.status, glmapp::kExitRetry) << missing.err;
    EXPECT_TRUE(Contains(missing.out, "Result: 2 retry ")) << missing.out;
    EXPECT_TRUE(Contains(missing.err, "1 of 3 frames were not written")) << missing.err;
    const nlohmann::json doc = nlohmann::json::parse(ReadBytes(dir.Path("m.json")));
    EXPECT_EQ(doc["frames"][1]["status"], "retry");
    EXPECT_EQ(doc["frames"][2]["status"], "done");

    // Without --task the same run ends as it always has.
    const RunResult plain = RunProgram({"filter", dir.Path("in.%d.exr"), "-o", dir.Path("p.%d.exr"), "--frames", "1-3"});
    EXPECT_EQ(plain.status, glmapp::kExitFailure) << plain.err;

    std::ofstream(dir.Path("in.2.exr")) << "not an image";
    const RunResult broken = RunProgram({"filter", dir.Path("in.%d.exr"), "-o", dir.Path("o.%d.exr"), "--frames", "1-3",
                                         "--task", "0/1", "--skip-existing"});
    EXPECT_EQ(broken.status, glmapp::kExitFailure) << broken.err;
    EXPECT_TRUE(Contains(broken.out, "Result: 2 failed ")) << broken.out;
    EXPECT_TRUE(Contains(broken.out, "Result: 3 skipped ")) << broken.out;
}

// A re-render must compare equal to the frame it replaces: no time of writing in the header,
// and a source's own time passed on as it is.
TEST(Farm, OutputsCarryNoTimeOfWriting) {
    TempDir dir;
    WriteLayoutA(dir.Path("a.exr"));
    for (const auto& [name, time] : {std::pair<const char*, const char*>{"undated.exr", ""}, {"dated.exr", "2001:02:03 04:05:06"}}) {
        OIIO::ImageSpec spec;
        std::vector<float> values = ReadImage(dir.Path("a.exr"), &spec);
        spec.attribute("DateTime", time);  // an empty one: none
        auto out = OIIO::ImageOutput::create(dir.Path(name));
        ASSERT_TRUE(out->open(dir.Path(name), spec));
        ASSERT_TRUE(out->write_image(OIIO::TypeFloat, values.data()));
    }
    for (const char* name : {"o.exr", "o.tif", "o.png"}) {
        const RunResult run = RunProgram({"filter", dir.Path("undated.exr"), "-o", dir.Path(name)});
        ASSERT_EQ(run.status, 0) << run.err;
        OIIO::ImageSpec spec;
        ReadImage(dir.Path(name), &spec);
        EXPECT_EQ(spec.find_attribute("DateTime"), nullptr) << name << ": " << spec.get_string_attribute("DateTime");
    }
    const RunResult dated = RunProgram({"filter", dir.Path("dated.exr"), "-o", dir.Path("d.exr")});
    ASSERT_EQ(dated.status, 0) << dated.err;
    OIIO::ImageSpec spec;
    ReadImage(dir.Path("d.exr"), &spec);
    EXPECT_EQ(spec.get_string_attribute("DateTime"), "2001:02:03 04:05:06");
}

// A task killed outright leaves its temporary file; the next task into that folder removes it,
// even when it has nothing to write there.
TEST(Farm, TemporaryFilesOfKilledTasksGoAtTheStart) {
    TempDir dir;
    WriteLayoutA(dir.Path("in.1.exr"));
    std::filesystem::create_directory(dir.Path("out"));
    ASSERT_EQ(RunProgram({"filter", dir.Path("in.1.exr"), "-o", dir.Path("out/o.1.exr")}).status, 0);
    const pid_t child = ::fork();
    if (child == 0) {
        new glmapp::PendingOutput(dir.Path("out/o.2.exr"));  // made, and never removed
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(std::filesystem::directory_entry(dir.Path("out")).exists(), true);
    size_t hidden = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path("out")))
        hidden += entry.path().filename().string()[0] == '.';
    ASSERT_EQ(hidden, 1u) << "the killed run's temporary file";

    const RunResult run = RunProgram({"filter", dir.Path("in.%d.exr"), "-o", dir.Path("out/o.%d.exr"), "--frames", "1",
                                      "--task", "0/1", "--skip-existing"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "Result: 1 skipped ")) << run.out;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path("out"))) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"o.1.exr"});
}

TEST(Farm, ProcessorsFromTheSchedulerAndFoldersOnRequest) {
    TempDir dir;
    WriteLayoutA(dir.Path("a.exr"));
    ::setenv("SLURM_CPUS_PER_TASK", "3", 1);
    const RunResult slurm = RunProgram({"filter", dir.Path("a.exr"), "-o", dir.Path("x/y/a.exr"), "--create-folders"});
    ASSERT_EQ(slurm.status, 0) << slurm.err;
    EXPECT_TRUE(Contains(slurm.err, "Glimmerlens (3 CPUs)")) << slurm.err;
    const RunResult told = RunProgram({"filter", dir.Path("a.exr"), "-o", dir.Path("x/b.exr"), "--threads", "2"});
    ASSERT_EQ(told.status, 0) << told.err;
    EXPECT_TRUE(Contains(told.err, "Glimmerlens (2 CPUs)")) << told.err;
    ::unsetenv("SLURM_CPUS_PER_TASK");

    // Without the request a missing folder stays the usage error it was.
    const RunResult refused = RunProgram({"filter", dir.Path("a.exr"), "-o", dir.Path("z/a.exr")});
    EXPECT_EQ(refused.status, glmapp::kExitUsage);
    EXPECT_TRUE(Contains(refused.err, "does not exist")) << refused.err;
    // A folder that cannot be made is named.
    std::ofstream(dir.Path("file")) << "x";
    const RunResult blocked = RunProgram({"filter", dir.Path("a.exr"), "-o", dir.Path("file/sub/a.exr"), "--create-folders"});
    EXPECT_EQ(blocked.status, glmapp::kExitUsage);
    EXPECT_TRUE(Contains(blocked.err, "cannot create the folder " + dir.Path("file/sub"))) << blocked.err;
    const RunResult badTask = RunProgram({"filter", dir.Path("a.exr"), "-o", dir.Path("c.exr"), "--task", "3/3"});
    EXPECT_EQ(badTask.status, glmapp::kExitUsage);
    EXPECT_TRUE(Contains(badTask.err, "--task 3/3: I runs from 0 to N - 1")) << badTask.err;
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"a.exr", "file", "x"}));
}

}  // namespace
}  // namespace glmtest
