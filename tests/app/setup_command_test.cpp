// `glimmerlens setup` and `glimmerlens about` run in-process with the headless display, the
// test thread acting as the person: the host's main window, the settings dialog over it, its
// preview, ID picker and node dialog, and what "OK" and "Cancel" leave in the scene file.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/display/display_session.h"
#include "app/hosting/filter_queue.h"
#include "app/frames/frame_reader.h"

#include "app/hosting/host_window.h"
#include "app/hosting/module_loader.h"
#include "app/scene/renderer.h"
#include "app/cli/settings_edit.h"
#include "app_test_util.h"
#include "host/custom_controls.h"
#include "host/node_dialog.h"
#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/graphics.h"
#include "platform/input.h"
#include "platform/thread.h"
#include "resources/resource_ids.h"
#include "setup_test_util.h"

namespace glmtest {
namespace {

using namespace platform;
using namespace glimmerlens;

constexpr const char* kSettingsCaption = "Glimmerlens V1.21";
constexpr const char* kNodeDialogCaption = "Glimmerlens V1.20 Object(s) Link Selector";

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The event's settings as "name" -> "value" (a new filter's defaults for an event without a block).
std::map<std::string, std::string> Decoded(const std::vector<uint8_t>& block) {
    std::map<std::string, std::string> settings;
    for (const std::string& line : glmapp::DescribeBlock(block)) {
        const size_t eq = line.find(" = ");
        if (eq != std::string::npos) settings[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return settings;
}

std::map<std::string, std::string> Settings(const std::string& scenePath, size_t event) {
    return Decoded(glmapp::LoadScene(scenePath).queue.at(event).configBlock);
}

// A new filter's configuration block, taken from the module before the command loads it.
std::vector<uint8_t> DefaultBlock() {
    glmapp::FilterModule module(BinDir() + "/Glimmerlens.flt");
    return glmapp::SaveBlock(*module.NewFilter());
}

class SetupCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The command's own behaviour, driven through the input API; the real windows have
        // their own tests.
        glmapp::SetHeadlessSession(true);
        headless::Reset();
        headless::SetQuiet(true);
        // The image library keeps a pool of threads from its first frame on: start it now, so
        // that the count below holds only threads the command must not leave behind.
        WriteLayoutA(dir.Path("warm-up.exr"), 64, 64);
        glmapp::ReadFrame(dir.Path("warm-up.exr"), glmapp::ReadOptions{});
        std::filesystem::remove(dir.Path("warm-up.exr"));
        threadsBefore_ = ThreadObjectCount();
        tasksBefore_ = TaskCount();
        scenePath = dir.Path("shot.glmscene.json");
        glmapp::SaveScene(scenePath, SmallScene());
    }
    void TearDown() override {
        glmapp::SetHeadlessSession(false);
        EXPECT_TRUE(platformtest::WaitUntil([] { return LiveWindowCount() == 0; })) << LiveWindowCount();
        EXPECT_TRUE(platformtest::NoThreadObjectsLeft(threadsBefore_));
        EXPECT_TRUE(platformtest::WaitUntil([&] { return TaskCount() <= tasksBefore_; }))
            << TaskCount() << " threads, " << tasksBefore_ << " before";
        headless::Reset();
    }

    std::vector<std::string> Setup(std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {"--module", BinDir() + "/Glimmerlens.flt", "setup", scenePath};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    HWND Item(int id) const { return GetDlgItem(dialog, id); }
    // Waits for the settings dialog; dialog and mainWindow are then set. False when none came.
    bool WaitForSettings() {
        const headless::ShownDialog shown = WaitForShown(kSettingsCaption);
        dialog = shown.window;
        mainWindow = shown.owner;
        EXPECT_NE(dialog, nullptr) << "no settings dialog";
        return dialog != nullptr;
    }

    ScopedEnv offscreen{"QT_QPA_PLATFORM", "offscreen"};
    TempDir dir;
    std::string scenePath;
    HWND dialog = nullptr;
    HWND mainWindow = nullptr;

private:
    // The process's threads, whoever made them.
    static int TaskCount() {
        int count = 0;
        for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
        return count;
    }
    int threadsBefore_ = 0;
    int tasksBefore_ = 0;
};

// The main window shows frame F of the scene, unfiltered, as the preview shows colour.
void ExpectShowsFrame(HWND window, const glmapp::Scene& scene, int frame) {
    const WindowPixels shown = GetWindowPixels(window);
    ASSERT_EQ(shown.width, scene.width);
    ASSERT_EQ(shown.height, scene.height);
    Bitmap* rendered = glmapp::RenderFrame(scene, frame);
    std::vector<BMM_Color_64> row(static_cast<size_t>(scene.width));
    int off = 0;
    for (int y = 0; y < scene.height; ++y) {
        rendered->GetLinearPixels(0, y, scene.width, row.data());
        for (int x = 0; x < scene.width; ++x) {
            const uint32_t got = shown.pixels[static_cast<size_t>(y) * scene.width + x];
            const WORD want[3] = {row[x].r, row[x].g, row[x].b};
            for (int c = 0; c < 3; ++c) {
                const int byte = static_cast<int>((got >> (16 - 8 * c)) & 0xFF);
                const double expected = std::pow(want[c] / 65535.0, 1 / 2.2) * 255;
                if (std::abs(byte - expected) > 1.0) ++off;
            }
        }
    }
    rendered->DeleteThis();
    EXPECT_EQ(off, 0) << "values that differ from frame " << frame;
}

TEST_F(SetupCommandTest, OkSavesWhatTheDialogSetAndNothingElse) {
    const std::string before = ReadBytes(scenePath);
    const RunOutcome run = RunAsPerson(Setup({"--event", "2", "--frame", "5"}), [&] {
        if (!WaitForSettings()) return;
        // The host's main window: the program's class, naming the scene, the dialog's disabled
        // owner, showing frame 5 (the box has moved since frame 1).
        ASSERT_NE(mainWindow, nullptr);
        EXPECT_EQ(GetClassName(mainWindow), glmapp::kHostWindowClass);
        EXPECT_TRUE(Contains(GetWindowText(mainWindow), "shot.glmscene.json")) << GetWindowText(mainWindow);
        EXPECT_FALSE(IsWindowEnabled(mainWindow));
        EXPECT_TRUE(IsWindowVisible(mainWindow));
        ExpectShowsFrame(mainWindow, SmallScene(), 5);
        // The dialog centres itself over the window; the host then sets the two side by side,
        // so that the frame stays in view.
        EXPECT_TRUE(platformtest::WaitUntil([&] {
            RECT host, settings;
            GetWindowRect(mainWindow, &host);
            GetWindowRect(dialog, &settings);
            return host.right <= settings.left;
        }));

        EXPECT_TRUE(hostkit::UserSetSpinner(Item(IDC_APERTURE_SPIN), 40.5f));
        EXPECT_TRUE(ClickControl(Item(IDC_USE_TINT)));

        // A click on the pane renders the preview through the filter.
        HWND pane = Item(IDC_PREVIEW_PANE);
        RECT paneRect;
        GetClientRect(pane, &paneRect);
        const uint64_t blank = GetWindowPixels(pane).version;
        ASSERT_TRUE(ClickAt(pane, 2, 2));
        WindowPixels preview;
        ASSERT_TRUE(platformtest::WaitUntil([&] {
            preview = GetWindowPixels(pane);
            return preview.version > blank;
        }));
        size_t lit = 0;
        for (uint32_t p : preview.pixels) lit += (p & 0xFFFFFF) != 0;
        EXPECT_GT(lit, preview.pixels.size() / 2) << "the preview shows the scene";

        // "ID", then a click on the sphere in the middle of the pane.
        ASSERT_TRUE(ClickControl(Item(IDC_PICK_ID)));
        ASSERT_TRUE(ClickAt(pane, paneRect.right / 2, paneRect.bottom / 2));
        EXPECT_EQ(GetWindowText(Item(IDC_FOCUS_CAPTION)), "G-Buffer ID Link: 2");
        EXPECT_TRUE(ClickControl(Item(IDC_OK)));
    });
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Saved the settings of event 2 (Second) in " + scenePath + "\n");

    std::map<std::string, std::string> saved = Settings(scenePath, 1);
    EXPECT_EQ(saved["apertureSize"], "40.5");
    EXPECT_EQ(saved["useTint"], "1");
    EXPECT_EQ(saved["linkId"], "2");
    // The rest as a new filter has it, apart from what the dialog reads back through its
    // controls (tints through their 16-bit forms).
    std::map<std::string, std::string> defaults = Decoded(DefaultBlock());
    for (const char* changed : {"apertureSize", "useTint", "linkId", "defocusTint", "focusTint"}) {
        saved.erase(changed);
        defaults.erase(changed);
    }
    EXPECT_EQ(saved, defaults);

    // Nothing else of the scene changed; the other event still has no block.
    nlohmann::json was = nlohmann::json::parse(before), now = nlohmann::json::parse(ReadBytes(scenePath));
    ASSERT_TRUE(now["queue"][1].contains("configBlock"));
    now["queue"][1].erase("configBlock");
    was["queue"][1].erase("configBlock");
    EXPECT_EQ(now, was);
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"shot.glmscene.json"}) << "no temporary file left";
}

TEST_F(SetupCommandTest, SetLinkListsTheScenesObjectsAndSavesTheChoice) {
    const RunOutcome run = RunAsPerson(Setup(), [&] {
        if (!WaitForSettings()) return;
        // The node dialog runs inside the click: click from another thread.
        std::thread click([&] { ClickControl(Item(IDC_SET_LINK)); });
        const headless::ShownDialog nodes = WaitForShown(kNodeDialogCaption);
        if (nodes.window) {
            EXPECT_EQ(nodes.owner, mainWindow);
            EXPECT_FALSE(IsWindowEnabled(dialog)) << "the settings dialog waits for the node dialog";
            HWND list = GetDlgItem(nodes.window, hostkit::kNodeListId);
            std::vector<std::string> listed;
            for (LRESULT i = 0; i < SendMessage(list, LB_GETCOUNT, 0, 0); ++i) {
                char text[256] = {};
                SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                listed.emplace_back(text);
            }
            EXPECT_EQ(listed, (std::vector<std::string>{"Ground", "Sphere", "Box"}));
            EXPECT_TRUE(SelectListItems(list, {1, 2}));
            EXPECT_TRUE(ClickControl(GetDlgItem(nodes.window, IDOK)));
        }
        click.join();
        ASSERT_NE(nodes.window, nullptr) << "no node dialog";
        EXPECT_EQ(GetWindowText(Item(IDC_FOCUS_CAPTION)), "Sphere,Box");
        EXPECT_TRUE(ClickControl(Item(IDC_OK)));
    });
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(Settings(scenePath, 0)["linkedNodeNames"], "[\"Sphere\", \"Box\"]");
}

TEST_F(SetupCommandTest, CancelAndTheCloseBoxLeaveTheFileByteForByte) {
    const std::string before = ReadBytes(scenePath);
    const auto modified = std::filesystem::last_write_time(scenePath);
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        headless::Reset();
        const RunOutcome run = RunAsPerson(Setup(), [&] {
            if (!WaitForSettings()) return;
            EXPECT_TRUE(hostkit::UserSetSpinner(Item(IDC_APERTURE_SPIN), 70.0f));  // read at once, then dropped
            EXPECT_TRUE(closeBox ? CloseWindow(dialog) : ClickControl(Item(IDC_CANCEL)));
        });
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "Cancelled: " + scenePath + " was left as it was\n");
        EXPECT_EQ(ReadBytes(scenePath), before);
        EXPECT_EQ(std::filesystem::last_write_time(scenePath), modified);
    }
}

// A scene of frames on disk: the window shows the file's frame, and the preview scales it to
// the pane, IDs and all.
TEST_F(SetupCommandTest, FramesOnDiskFeedTheWindowAndThePreview) {
    WriteLayoutA(dir.Path("plate.0003.exr"), 64, 32);
    glmapp::Scene scene;
    scene.width = 64;
    scene.height = 32;
    scene.startFrame = scene.endFrame = 3;
    scene.frames = glmapp::FrameSource{"plate.####.exr"};
    scene.queue = {{"", {}, ""}};
    glmapp::SaveScene(scenePath, scene);

    const RunOutcome run = RunAsPerson(Setup(), [&] {
        if (!WaitForSettings()) return;
        const WindowPixels shown = GetWindowPixels(mainWindow);
        EXPECT_EQ(shown.width, 64);
        EXPECT_EQ(shown.height, 32);
        EXPECT_TRUE(Contains(GetWindowText(mainWindow), "frame 3"));

        HWND pane = Item(IDC_PREVIEW_PANE);
        RECT paneRect;
        GetClientRect(pane, &paneRect);
        ASSERT_TRUE(ClickControl(Item(IDC_PICK_ID)));  // makes the preview first
        ASSERT_TRUE(ClickAt(pane, paneRect.right * 3 / 4, paneRect.bottom / 2));
        EXPECT_EQ(GetWindowText(Item(IDC_FOCUS_CAPTION)), "G-Buffer ID Link: 2") << "the right half is object 2";
        EXPECT_TRUE(ClickControl(Item(IDC_OK)));
    });
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(Settings(scenePath, 0)["linkId"], "2");
}

TEST_F(SetupCommandTest, AFailedSaveIsAnErrorAndLeavesNoTemporaryFile) {
    testing::internal::CaptureStderr();
    const RunOutcome run = RunAsPerson(Setup(), [&] {
        if (!WaitForSettings()) return;
        // The scene's name now holds a folder: the new file cannot be renamed over it.
        std::filesystem::remove(scenePath);
        std::filesystem::create_directory(scenePath);
        EXPECT_TRUE(ClickControl(Item(IDC_OK)));
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(err, scenePath)) << err;
    EXPECT_TRUE(Contains(err, "cannot save the scene")) << err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(std::filesystem::is_directory(scenePath));
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"shot.glmscene.json"});
}

TEST_F(SetupCommandTest, AboutShowsTheAboutBox) {
    const RunOutcome run = RunAsPerson({"--module", BinDir() + "/Glimmerlens.flt", "about"}, [&] {
        const headless::ShownDialog about = WaitForShown("About Glimmerlens V1.21");
        ASSERT_NE(about.window, nullptr);
        EXPECT_TRUE(about.modal);
        EXPECT_TRUE(ClickControl(GetDlgItem(about.window, IDC_OK)));
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace glmtest
