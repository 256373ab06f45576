// The user guide as the build leaves it: the compiled help file in the program's help folder, the
// same pages as plain HTML beside it, and every link of every page leading somewhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/hosting/app_host.h"
#include "app/hosting/module_loader.h"
#include "platform/desktop.h"
#include "platform/input.h"
#include "platform/message_box.h"
#include "tests/platform/dialog_test_util.h"
#include "app_test_util.h"

#ifndef GLM_GUIDE_COMPILED
#error "docs/CMakeLists.txt tells the program's tests whether the compiled guide is built"
#endif

namespace glmapp {
namespace {

namespace fs = std::filesystem;

const fs::path kDocs = fs::path(GLM_SOURCE_DIR) / "docs";
constexpr const char* kGuide = "glmUserGuide.chm";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path BuiltHelpFolder() { return fs::weakly_canonical(fs::path(glmtest::BinDir()) / ".." / "help"); }

// The [FILES] section of the help project: what the compiled guide must hold.
std::vector<std::string> ProjectFiles() {
    std::istringstream project(ReadFile(kDocs / "glmUserGuide.hhp"));
    std::vector<std::string> files;
    bool inFiles = false;
    for (std::string line; std::getline(project, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inFiles = line == "[FILES]";
        } else if (inFiles && !line.empty()) {
            files.push_back(line);
        }
    }
    return files;
}

std::vector<std::string> ProjectPages() {
    std::vector<std::string> pages;
    for (const std::string& file : ProjectFiles())
        if (fs::path(file).extension() == ".html") pages.push_back(file);
    return pages;
}

// The entries of a compiled help file's directory, name to length, or nothing when the file is
// not one: the "ITSF" header, its directory ("ITSP") and the directory's listing chunks ("PMGL").
std::optional<std::map<std::string, uint64_t>> CompiledDirectory(const std::string& file) {
    auto u32 = [&](size_t at) -> uint32_t {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(file[at + i]);
        return v;
    };
    auto u64 = [&](size_t at) { return uint64_t{u32(at)} | uint64_t{u32(at + 4)} << 32; };
    if (file.size() < 0x60 || file.compare(0, 4, "ITSF") != 0 || u32(4) != 3) return std::nullopt;
    const uint64_t directory = u64(0x48);
    if (directory + 0x54 > file.size() || file.compare(directory, 4, "ITSP") != 0) return std::nullopt;
    const uint32_t chunkSize = u32(directory + 0x10);
    const uint32_t chunks = u32(directory + 0x2C);
    const uint64_t firstChunk = directory + u32(directory + 0x08);
    if (chunkSize < 0x20 || firstChunk + uint64_t{chunks} * chunkSize > file.size()) return std::nullopt;

    std::map<std::string, uint64_t> entries;
    for (uint32_t c = 0; c < chunks; ++c) {
        const size_t chunk = firstChunk + size_t{c} * chunkSize;
        if (file.compare(chunk, 4, "PMGL") != 0) continue;  // index chunks only repeat names
        const size_t end = chunk + chunkSize - u32(chunk + 4);
        size_t at = chunk + 0x14;
        // Numbers are big-endian groups of 7 bits, the top bit set on all but the last byte.
        auto number = [&]() {
            uint64_t v = 0;
            while (at < end) {
                const uint8_t byte = static_cast<uint8_t>(file[at++]);
                v = v << 7 | (byte & 0x7F);
                if (!(byte & 0x80)) break;
            }
            return v;
        };
        while (at < end) {
            const uint64_t nameLength = number();
            if (nameLength == 0 || at + nameLength > end) return std::nullopt;
            std::string name = file.substr(at, nameLength);
            at += nameLength;
            number();  // content section
            number();  // offset
            entries[name] = number();
        }
    }
    return entries;
}

TEST(HelpGuide, CompiledFileHoldsEveryPageOfTheProject) {
    if (!GLM_GUIDE_COMPILED) GTEST_SKIP() << "chmcmd was not found when the build was configured";
    const fs::path compiled = BuiltHelpFolder() / kGuide;
    ASSERT_TRUE(fs::is_regular_file(compiled)) << compiled;
    const auto directory = CompiledDirectory(ReadFile(compiled));
    ASSERT_TRUE(directory) << compiled << " is not a compiled help file";
    std::vector<std::string> expected = ProjectFiles();
    expected.push_back("contents.hhc");
    expected.push_back("keywords.hhk");
    for (const std::string& file : expected) {
        const auto entry = directory->find("/" + file);
        ASSERT_NE(entry, directory->end()) << file << " is missing from " << compiled;
        EXPECT_EQ(entry->second, fs::file_size(kDocs / file)) << file;
    }
}

TEST(HelpGuide, ProgramsHelpFolderIsTheBuiltOne) {
    // The program's tests run from the program's folder, so they see what the program sees.
    EXPECT_EQ(fs::path(HelpFolder()), BuiltHelpFolder());
    if (GLM_GUIDE_COMPILED) {
        FramesInterface core(HelpFolder());
        EXPECT_TRUE(fs::is_regular_file(fs::path(core.GetDir(APP_HELP_DIR)) / kGuide));
    }
}

// The whole road: the module's About box, answered by the program's host, opens the compiled
// guide with the desktop and shows no "HTML Load Error".
TEST(HelpGuide, HelpButtonOfTheModuleOpensTheCompiledGuide) {
    if (!GLM_GUIDE_COMPILED) GTEST_SKIP() << "chmcmd was not found when the build was configured";
    FilterModule module(glmtest::BinDir() + "/Glimmerlens.flt");
    FilterPtr filter = module.NewFilter();
    FramesInterface core(HelpFolder());
    AppHost host(core);
    platform::headless::Reset();
    platform::headless::ClearShownBoxes();

    int result = -1;
    std::thread about([&] { result = filter->ShowAboutBox(nullptr); });
    HWND box = platformtest::WaitForDialog("About Glimmerlens V1.21");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(platform::ClickControl(platform::GetDlgItem(box, 5)));  // "HTML Help"
    EXPECT_TRUE(platform::ClickControl(platform::GetDlgItem(box, 1)));  // "Ok"
    about.join();
    EXPECT_EQ(result, 1);

    const auto opens = platform::headless::DesktopOpens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(fs::path(opens[0].request.path), BuiltHelpFolder() / kGuide);
    EXPECT_GT(opens[0].result, 32);
    EXPECT_TRUE(platform::headless::ShownBoxes().empty());
}

TEST(HelpGuide, PlainHtmlCopyHoldsTheSamePages) {
    const fs::path html = BuiltHelpFolder() / "html";
    ASSERT_TRUE(fs::is_regular_file(html / "index.html"));
    for (const std::string& file : ProjectFiles())
        EXPECT_EQ(ReadFile(html / file), ReadFile(kDocs / file)) << file;
}

TEST(HelpGuide, EveryPageIsInTheProjectAndTheContents) {
    const std::vector<std::string> pages = ProjectPages();
    const std::set<std::string> listed(pages.begin(), pages.end());
    for (const auto& entry : fs::directory_iterator(kDocs)) {
        if (entry.path().extension() != ".html") continue;
        EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path() << " is not in the project";
    }

    const std::string contents = ReadFile(kDocs / "contents.hhc");
    for (const std::string& page : pages)
        EXPECT_NE(contents.find("value=\"" + page + "\""), std::string::npos) << page << " is not in the contents";
}

// Every href and src of every page, and every "Local" of the contents and the index, names a file
// the guide holds (so that it is in the compiled file too) and, after '#', an id on that page.
TEST(HelpGuide, EveryLocalLinkAndPictureResolves) {
    const std::vector<std::string> files = ProjectFiles();
    const std::set<std::string> held(files.begin(), files.end());
    const std::regex link(R"((?:href|src)=\"([^\"]*)\")", std::regex::icase);
    const std::regex local(R"re(name="Local" value="([^"]*)")re", std::regex::icase);

    std::vector<std::pair<std::string, std::string>> links;  // from, target
    for (const std::string& page : ProjectPages()) {
        const std::string text = ReadFile(kDocs / page);
        for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m)
            links.emplace_back(page, (*m)[1]);
    }
    for (const char* sitemap : {"contents.hhc", "keywords.hhk"}) {
        const std::string text = ReadFile(kDocs / sitemap);
        size_t before = links.size();
        for (std::sregex_iterator m(text.begin(), text.end(), local), end; m != end; ++m)
            links.emplace_back(sitemap, (*m)[1]);
        EXPECT_GT(links.size(), before) << sitemap << " has no entries";
    }
    ASSERT_FALSE(links.empty());

    for (const auto& [from, target] : links) {
        SCOPED_TRACE(from + " -> " + target);
        if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
        const size_t hash = target.find('#');
        const std::string path = target.substr(0, hash);
        const std::string file = path.empty() ? from : (fs::path(from).parent_path() / path).lexically_normal().string();
        ASSERT_TRUE(held.count(file)) << "not a file of the guide";
        ASSERT_TRUE(fs::is_regular_file(kDocs / file));
        if (hash != std::string::npos) {
            const std::string id = "id=\"" + target.substr(hash + 1) + "\"";
            EXPECT_NE(ReadFile(kDocs / file).find(id), std::string::npos) << "no " << id;
        }
    }
}

// Where the program looks for the guide, given its own folder.
TEST(HelpGuide, HelpFolderFindsTheGuideInEachLayout) {
    struct Case {
        const char* name;
        std::vector<const char*> guides;  // folders (under the tree) holding glmUserGuide.chm
        std::vector<const char*> folders;  // further empty folders
        const char* expected;              // under the tree; null: the source tree's docs/
    };
    const Case cases[] = {
        {"build tree", {"help"}, {}, "help"},
        {"install tree", {"share/glimmerlens/help"}, {}, "share/glimmerlens/help"},
        {"beside the program", {"bin/help"}, {}, "bin/help"},
        {"the folder with the guide wins", {"share/glimmerlens/help"}, {"help"}, "share/glimmerlens/help"},
        {"no guide: an existing help folder", {}, {"help"}, "help"},
        {"nothing at all", {}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glmtest::TempDir tree;
        const fs::path root = tree.Path();
        fs::create_directories(root / "bin");
        for (const char* folder : c.folders) fs::create_directories(root / folder);
        for (const char* folder : c.guides) {
            fs::create_directories(root / folder);
            std::ofstream(root / folder / kGuide) << "ITSF";
        }
        const fs::path expected = c.expected ? fs::weakly_canonical(root / c.expected) : kDocs;
        EXPECT_EQ(fs::weakly_canonical(HelpFolder((root / "bin").string())), fs::weakly_canonical(expected));
    }
}

}  // namespace
}  // namespace glmapp
