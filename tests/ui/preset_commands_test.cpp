// "Load" and "Save" of the settings dialog through scripted file dialogs: the bytes a default
// filter writes, loading into the controls, refused and unreadable files, failed writes.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/desktop.h"
#include "platform/message_box.h"
#include "resources/resource_ids.h"
#include "settings/preset_file.h"
#include "tests/ui/settings_dialog_fixture.h"

namespace {

using namespace platform;
using namespace glimmerlens;
namespace fs = std::filesystem;

constexpr const char* notAPreset =
    "This file is not a Glimmerlens settings file! (Or could be from an incompatiable GLM "
    "release)";

class PresetCommandsTest : public uitest::SettingsDialogTest {
protected:
    void SetUp() override {
        SettingsDialogTest::SetUp();
        // The process id keeps test programs that run at the same time out of each other's files.
        dir_ = fs::temp_directory_path() /
               ("glm_preset_test_" + std::to_string(::getpid()));
        // An earlier process with the same id may have left files behind, and one test expects the
        // directory to be empty.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The dialog fixture is taken down first, while the directory still exists.
        SettingsDialogTest::TearDown();
        fs::remove_all(dir_);
    }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
    // A missing file gives an empty vector rather than an error, so a comparison with expected
    // bytes fails in the ordinary way.
    static std::vector<uint8_t> ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<uint8_t> Encode(const FilterSettings& s) {
        // EncodePreset gets a bare pointer and no length, so the buffer must have the full preset
        // size beforehand.
        std::vector<uint8_t> bytes(layout::presetSize);
        EncodePreset(s, bytes.data());
        return bytes;
    }

    fs::path dir_;
};

// Appends the four bytes at value in the machine's own order. Floats and int32_t both fit; value
// must point to at least four readable bytes.
void Put(std::vector<uint8_t>& bytes, const void* value) {
    const uint8_t* p = static_cast<const uint8_t*>(value);
    bytes.insert(bytes.end(), p, p + 4);
}

TEST_F(PresetCommandsTest, SaveWritesTheDefaultFilterByteForByte) {
    Open();
    // Given without an extension on purpose: the file is looked for below as "lens.GLM", with the
    // default extension added.
    headless::PushFileAnswer(PathOf("lens"));
    Click(IDC_SAVE);

    const auto dialogs = headless::ShownFileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    const FileDialogRequest& request = dialogs[0].request;
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.owner, dialog);
    EXPECT_EQ(request.title, "Save Glimmerlens File..");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].first, "Glimmerlens File *.glm");
    EXPECT_EQ(request.filters[0].second, "*.glm");
    EXPECT_EQ(request.filterIndex, 1u);
    EXPECT_EQ(request.defaultExtension, "GLM");
    EXPECT_EQ(request.maxFile, 500u);
    EXPECT_EQ(request.initialFile, "");
    // The dialog is not asked to warn before an existing file is replaced.
    EXPECT_EQ(request.flags & OFN_OVERWRITEPROMPT, 0u);

    // The magic, 25.0 three times, 0, 0, 100.0, the tints as the dialog left them, 0, 1.0 three
    // times, 0, 0, 0 and -1 four times.
    std::vector<uint8_t> expected(layout::presetMagic, layout::presetMagic + 12);
    const float f25 = 25.0f, f100 = 100.0f, one = 1.0f, low = 0.0038910506f;
    const int32_t zero = 0, minus = -1;
    for (const void* v : {&f25, &f25, &f25}) Put(expected, v);
    // The casts give the list one element type; a float pointer and an integer pointer together
    // would not compile.
    for (const void* v : {(const void*)&zero, (const void*)&zero, (const void*)&f100}) Put(expected, v);
    for (const void* v : {&one, &low, &low, &one, &one, &one}) Put(expected, v);
    Put(expected, &zero);
    for (const void* v : {&one, &one, &one}) Put(expected, v);
    for (const void* v : {&zero, &zero, &zero}) Put(expected, v);
    for (int i = 0; i < 4; ++i) Put(expected, &minus);
    // Checked before the contents, so a changed layout is reported as a size and not as a long
    // dump of bytes.
    ASSERT_EQ(expected.size(), layout::presetSize);
    EXPECT_EQ(ReadAll(PathOf("lens.GLM")), expected);

    const auto boxes = headless::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Glimmerlens settings saved!");
    EXPECT_EQ(boxes[0].caption, "File Save");
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONINFORMATION);
}

TEST_F(PresetCommandsTest, SaveThatCannotBeWrittenWarnsAndLeavesNoFile) {
    Open();
    // The directory "missing" is never created, so the file can't be opened for writing.
    const std::string path = PathOf("missing/lens.glm");
    headless::PushFileAnswer(path);
    Click(IDC_SAVE);
    const auto boxes = headless::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "File Save");
    // Only the path is required in the text, which leaves the rest of the wording free.
    EXPECT_NE(boxes[0].text.find(path), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONWARNING);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(PresetCommandsTest, CancelledFileDialogsDoNothing) {
    Open();
    // Taken after Open, because opening the dialog may itself change values such as the tints.
    const auto before = Encode(settings);
    headless::PushFileCancel();
    Click(IDC_SAVE);
    headless::PushFileCancel();
    Click(IDC_LOAD);
    // Two dialogs prove that both buttons got as far as asking for a file, so the lack of changes
    // comes from the cancel.
    EXPECT_EQ(headless::ShownFileDialogs().size(), 2u);
    EXPECT_TRUE(headless::ShownBoxes().empty());
    EXPECT_EQ(Encode(settings), before);
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(PresetCommandsTest, LoadAppliesTheFieldsAndUpdatesTheControls) {
    // The fields set here differ from what the open dialog holds, so a field that the load skips
    // shows up below.
    FilterSettings saved;
    saved.apertureSize = 10.5f;
    saved.maxObjectDefocus = 60.0f;
    saved.maxEnvironmentDefocus = 70.0f;
    saved.useTint = 1;
    saved.useChannelOffsets = 1;  // both on: loading does not apply the exclusion
    saved.disableDefocus = 1;
    saved.tintPercent = 42.5f;
    saved.defocusTint[0] = 0.5f;
    saved.defocusTint[1] = 0.25f;
    saved.focusTint[2] = 0.0f;
    saved.planeOffset[0] = 0.5f;
    saved.planeOffset[2] = 2.0f;
    saved.useForceFocus = 1;
    saved.forceFocusAsMask = 1;
    saved.linkId = 9;
    // Stores 3, 4, 5 and 6. Index 3 must therefore read 6 later, and the spinner for index 1 must
    // show 4.
    for (int i = 0; i < 4; ++i) saved.forceFocusIds[i] = 3 + i;
    const std::string path = PathOf("saved.glm");
    WriteAll(path, Encode(saved));

    settings.speedLevel = 3;
    settings.speedMode = 1;
    // A preset holds only four of these ids. The fifth, like the two speed fields, must survive
    // the load.
    settings.forceFocusIds[4] = 8;
    Open();
    headless::PushFileAnswer(path);
    Click(IDC_LOAD);
    const auto dialogs = headless::ShownFileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(dialogs[0].request.save);
    EXPECT_EQ(dialogs[0].request.title, "Load Glimmerlens File..");
    EXPECT_NE(dialogs[0].request.flags & OFN_FILEMUSTEXIST, 0u);
    EXPECT_TRUE(headless::ShownBoxes().empty());

    EXPECT_EQ(settings.apertureSize, 10.5f);
    EXPECT_EQ(Spinner(IDC_APERTURE_SPIN), 10.5f);
    EXPECT_EQ(Spinner(IDC_ENVIRONMENT_DEFOCUS_SPIN), 70.0f);
    // The load ends with the settings agreeing with the controls: 42.5 goes into a whole-number
    // spinner and 42.0 comes back, so the file's own value is not kept.
    EXPECT_EQ(settings.tintPercent, 42.0f);  // what the integer spinner made of 42.5
    EXPECT_TRUE(Checked(IDC_USE_TINT));
    EXPECT_TRUE(Checked(IDC_USE_CHANNEL_OFFSETS));
    EXPECT_EQ(settings.useTint, 1);
    EXPECT_EQ(settings.useChannelOffsets, 1);
    // The spinners of both groups must be usable, as both check boxes are on.
    EXPECT_TRUE(Enabled(IDC_OFFSET_RED_SPIN));
    EXPECT_TRUE(Enabled(IDC_TINT_PERCENT_SPIN));
    EXPECT_EQ(Spinner(IDC_OFFSET_RED_SPIN), 0.5f);
    EXPECT_EQ(settings.planeOffset[2], 2.0f);
    EXPECT_EQ(settings.forceFocusIds[3], 6);
    EXPECT_EQ(Spinner(IDC_FORCE_ID1_SPIN), 4.0f);
    EXPECT_EQ(settings.forceFocusIds[4], 8);
    EXPECT_TRUE(Checked(IDC_FORCE_FOCUS_AS_MASK));
    // Tints through conversions 1 to 4: 0.5 -> 32767 -> 127 -> 32767.
    EXPECT_EQ(Swatch(IDC_DEFOCUS_TINT_SWATCH), RGB(127, 63, 0));
    EXPECT_EQ(settings.defocusTint16[0], 32767);
    // Compared with the value rebuilt from 16 bits, not with the 0.5 in the file, because the trip
    // through the swatch loses precision.
    EXPECT_EQ(settings.defocusTint[0], static_cast<float>(32767 * unit16));
    // The swatch shows 0 for this channel, yet the stored float is slightly above zero.
    EXPECT_EQ(settings.defocusTint[2], 0.0038910506f);
    EXPECT_EQ(Swatch(IDC_FOCUS_TINT_SWATCH), RGB(255, 255, 0));
    EXPECT_EQ(settings.linkId, 9);
    EXPECT_EQ(Text(IDC_FOCUS_CAPTION), "G-Buffer ID Link: 9");
    // Not in a preset.
    EXPECT_EQ(settings.speedLevel, 3);
    EXPECT_EQ(SendMessage(Item(IDC_SPEED_TRACKBAR), TBM_GETPOS, 0, 0), 1);
    EXPECT_EQ(Close(IDC_OK), 1);
}

TEST_F(PresetCommandsTest, DefaultPresetLoadsBackUnchanged) {
    Open();
    headless::PushFileAnswer(PathOf("default.glm"));
    Click(IDC_SAVE);
    // Closing ends the first session, so the second one starts from settings that share nothing
    // with it but the file.
    EXPECT_EQ(Close(IDC_OK), 1);
    const auto written = ReadAll(PathOf("default.glm"));

    settings = FilterSettings{};
    const char* names[] = {"Camera.Target"};
    // A linked name is not part of a preset, so the load must leave it in place, and the caption
    // goes on showing it.
    ASSERT_TRUE(SetLinkedNodeNames(settings, names, 1));
    // This and the next lines move several fields off their defaults; the load has to bring each
    // of them back.
    settings.apertureSize = 80.0f;
    settings.useTint = 1;
    settings.linkId = 3;
    settings.planeOffset[1] = 0.2f;
    settings.forceFocusIds[0] = 11;
    Open();
    headless::PushFileAnswer(PathOf("default.glm"));
    Click(IDC_LOAD);
    // Encoding the settings again must give the saved file byte for byte, tints included: values
    // that went through the dialog once don't drift on a second trip.
    EXPECT_EQ(Encode(settings), written);
    EXPECT_EQ(settings.linkedNodeCount, 1);
    EXPECT_EQ(Text(IDC_FOCUS_CAPTION), "Camera.Target");
}

// A file that is not a whole preset of this release is refused before anything changes.
TEST_F(PresetCommandsTest, ForeignAndTruncatedFilesChangeNothing) {
    FilterSettings other;
    // Differs from the open dialog's 25.0, so a file that was taken in part would show in the
    // settings or the controls.
    other.apertureSize = 5.0f;
    other.useChannelOffsets = 1;
    const std::vector<uint8_t> good = Encode(other);
    std::vector<uint8_t> unterminated = good;
    // Index 11 is the last byte of the magic. Everything else in this file is valid, so only a
    // comparison of all 12 bytes refuses it.
    unterminated[11] = '!';
    // Longer than a preset, so its length can't be the reason for the refusal; the missing magic
    // is.
    const std::string text = "plain text, not a preset at all, but long enough to be one....."
                             "...............................................................";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The cuts fall one byte before the end, right after the magic, inside the magic and before
    // the first byte. All of them must give the same message.
    const Case cases[] = {
        {"truncated.glm", {good.begin(), good.end() - 1}},
        {"magic_only.glm", {good.begin(), good.begin() + 12}},
        {"short.glm", {good.begin(), good.begin() + 5}},
        {"empty.glm", {}},
        {"unterminated.glm", unterminated},
        {"foreign.glm", {text.begin(), text.end()}},
    };
    // The file turns on the other option, channel offsets. If anything were applied, the two check
    // boxes below would give it away.
    settings.useTint = 1;
    Open();
    const auto before = Encode(settings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = PathOf(c.name);
        WriteAll(path, c.bytes);
        // Boxes pile up across the loop; clearing them makes the count of one hold for each case.
        headless::ClearShownBoxes();
        headless::PushFileAnswer(path);
        Click(IDC_LOAD);
        const auto boxes = headless::ShownBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "File Load Error");
        EXPECT_EQ(boxes[0].owner, nullptr);
        EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONWARNING);
        EXPECT_EQ(boxes[0].text, notAPreset);
        EXPECT_EQ(Encode(settings), before);
        EXPECT_EQ(Spinner(IDC_APERTURE_SPIN), 25.0f);
        EXPECT_TRUE(Checked(IDC_USE_TINT));
        EXPECT_FALSE(Checked(IDC_USE_CHANNEL_OFFSETS));
    }
}

TEST_F(PresetCommandsTest, AValueThatIsNotANumberIsRefusedNamingTheField) {
    // Once taken, a NaN tint gave an all-black preview and render.
    FilterSettings damaged;
    damaged.useTint = 1;
    // The valid fields count too: they must not be applied just because the bad value is found
    // elsewhere in the file.
    damaged.apertureSize = 5.0f;
    damaged.defocusTint[1] = std::nanf("");
    const std::string path = PathOf("nan.glm");
    // The length and the magic are right here, so the refusal can only come from looking at the
    // values.
    WriteAll(path, Encode(damaged));
    Open();
    const auto before = Encode(settings);
    headless::PushFileAnswer(path);
    Click(IDC_LOAD);
    const auto boxes = headless::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "File Load Error");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONWARNING);
    // The message gives the field with its index and the value, so the user can find the damage in
    // the file.
    EXPECT_EQ(boxes[0].text, "The Glimmerlens settings file " + path +
                                 " holds defocusTint[1] = nan, not a finite number; nothing was loaded.");
    EXPECT_EQ(Encode(settings), before);
    EXPECT_EQ(Spinner(IDC_APERTURE_SPIN), 25.0f);
    EXPECT_FALSE(Checked(IDC_USE_TINT));
}

TEST_F(PresetCommandsTest, UnreadableFileIsNamedAndChangesNothing) {
    // The superuser reads files whatever their permission bits say, so the load would succeed and
    // the checks below would fail.
    if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not stop this user";
    const std::string path = PathOf("locked.glm");
    WriteAll(path, Encode(FilterSettings{}));
    // The file can still be removed in TearDown, since deleting depends on the permissions of the
    // directory.
    fs::permissions(path, fs::perms::none);
    // The locked file holds the default aperture, so 5.0 at the end shows that nothing was read
    // from it.
    settings.apertureSize = 5.0f;
    Open();
    headless::PushFileAnswer(path);
    Click(IDC_LOAD);
    const auto boxes = headless::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONWARNING);
    EXPECT_NE(boxes[0].text.find(path), std::string::npos) << boxes[0].text;
    EXPECT_EQ(settings.apertureSize, 5.0f);
}

TEST_F(PresetCommandsTest, LoadingRestartsTheAutoUpdateTimer) {
    const std::string path = PathOf("p.glm");
    WriteAll(path, Encode(FilterSettings{}));
    Open();
    // Turned on before the load, so a timer is already running when the file arrives.
    Click(IDC_AUTO_UPDATE);
    headless::PushFileAnswer(path);
    Click(IDC_LOAD);
    // Exactly one: none would mean that the load stopped updating for good, two that the old timer
    // was left running.
    EXPECT_EQ(ActiveTimerCount(dialog), 1);
    EXPECT_EQ(autoUpdateTimer, AUTO_UPDATE_TIMER_ID);
    EXPECT_EQ(Close(IDC_CANCEL), 0);
}

}  // namespace
