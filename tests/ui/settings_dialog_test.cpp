// The settings dialog (106) and the About box (101), driven as a user would: initial states
// from the settings, check boxes and their exclusion, the track bar, spinners and swatches,
// the focus caption, closing, the auto-update timer and the help button.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/message_box.h"
#include "platform/thread.h"
#include "resources/resource_ids.h"
#include "tests/ui/settings_dialog_fixture.h"
#include "ui/about_box.h"

namespace {

using namespace platform;
using namespace glimmerlens;
using uitest::SettingsDialogTest;

// Scales a 16-bit colour channel to a float from 0 to 1: 65535 gives 1.0f and 255 gives
// 0.0038910506f.
constexpr float k = unit16;

TEST_F(SettingsDialogTest, OpensWithTheControlsOfTheSettings) {
    settings.speedLevel = 2;
    settings.speedMode = 1;
    // The fraction tells truncation from rounding: 37.9 has to show as 37, where rounding would
    // give 38.
    settings.tintPercent = 37.9f;
    settings.useTint = 1;
    settings.disableDefocus = 1;
    settings.forceFocusAsMask = 1;
    settings.forceFocusIds[0] = 5;
    settings.forceFocusIds[4] = 77;
    settings.apertureSize = 12.5f;
    settings.planeOffset[2] = 1.5f;
    settings.linkId = 7;
    // Set so that the checks below can see opening clear it, both in the box and in the stored
    // setting.
    settings.autoUpdate = 1;
    Open();

    // The position is 4 - speedLevel, on a bar that runs from 0 to 3. Level 2 lies at position 2
    // and cannot show the reversal; the track bar test does that.
    EXPECT_EQ(SendMessage(Item(IDC_SPEED_TRACKBAR), TBM_GETPOS, 0, 0), 2);
    EXPECT_EQ(SendMessage(Item(IDC_SPEED_TRACKBAR), TBM_GETRANGEMAX, 0, 0), 3);
    EXPECT_TRUE(Checked(IDC_USE_TINT));
    EXPECT_TRUE(Checked(IDC_DISABLE_DEFOCUS));
    EXPECT_TRUE(Checked(IDC_FORCE_FOCUS_AS_MASK));
    EXPECT_FALSE(Checked(IDC_USE_CHANNEL_OFFSETS));
    EXPECT_FALSE(Checked(IDC_USE_FORCE_FOCUS));
    EXPECT_FALSE(Checked(IDC_AUTO_UPDATE));
    EXPECT_EQ(settings.autoUpdate, 0);

    EXPECT_EQ(Text(IDC_TINT_PERCENT_EDIT), "37");
    // The truncated number is written back on opening, so merely showing the dialog changes a
    // fractional percentage.
    EXPECT_EQ(settings.tintPercent, 37.0f);
    EXPECT_EQ(Spinner(IDC_FORCE_ID0_SPIN), 5.0f);
    EXPECT_EQ(settings.forceFocusIds[4], 77);  // not the dialog's
    // 12.5 and 1.5 have exact float forms, so comparing with == is sound.
    EXPECT_EQ(Spinner(IDC_APERTURE_SPIN), 12.5f);
    EXPECT_EQ(Spinner(IDC_OFFSET_BLUE_SPIN), 1.5f);

    // Conversions 1 and 2 on opening, 3 and 4 at the first reading.
    EXPECT_EQ(Swatch(IDC_DEFOCUS_TINT_SWATCH), RGB(255, 0, 0));
    EXPECT_EQ(Swatch(IDC_FOCUS_TINT_SWATCH), RGB(255, 255, 255));
    EXPECT_EQ(hostkit::ColorSwatchTitle(Item(IDC_DEFOCUS_TINT_SWATCH)), "Distance Blurring Colour");
    // An 8-bit channel v becomes v * 256 + 255. The red swatch's 255 gives 65535, while its zero
    // green and blue give 255, so a zero channel never reaches 0 in the settings.
    const uint16_t defocus16[3] = {65535, 255, 255};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(settings.defocusTint16[i], defocus16[i]);
        EXPECT_EQ(settings.focusTint16[i], 65535);
        EXPECT_EQ(settings.focusTint[i], 1.0f);
    }
    EXPECT_EQ(settings.defocusTint[0], 1.0f);
    EXPECT_EQ(settings.defocusTint[1], 255 * k);
    // The literal repeats the line above on purpose: it would catch a changed unit16, which 255 *
    // k alone would follow.
    EXPECT_EQ(settings.defocusTint[1], 0.0038910506f);

    // Enabling follows the three boxes.
    for (int id : {IDC_OFFSET_RED_SPIN, IDC_OFFSET_GREEN_EDIT, IDC_OFFSET_BLUE_SPIN})
        EXPECT_FALSE(Enabled(id)) << id;
    for (int id : {IDC_FORCE_ID0_SPIN, IDC_FORCE_ID3_EDIT, IDC_FORCE_FOCUS_AS_MASK})
        EXPECT_FALSE(Enabled(id)) << id;
    for (int id : {IDC_TINT_PERCENT_SPIN, IDC_TINT_PERCENT_EDIT, IDC_DEFOCUS_TINT_SWATCH,
                   IDC_FOCUS_TINT_SWATCH, IDC_DISABLE_DEFOCUS})
        EXPECT_TRUE(Enabled(id)) << id;

    // The link id is shown because no names are linked; linked names would take its place.
    EXPECT_EQ(Text(IDC_FOCUS_CAPTION), "G-Buffer ID Link: 7");
    // The stored autoUpdate was cleared on opening, so filling the controls must leave no timer
    // behind.
    EXPECT_EQ(ActiveTimerCount(dialog), 0);
    EXPECT_EQ(filter.DlgHandle(), dialog);
    EXPECT_EQ(Close(IDC_CANCEL), 0);
    // Cancel keeps what the dialog already read.
    EXPECT_EQ(settings.defocusTint[2], 0.0038910506f);
    EXPECT_EQ(settings.tintPercent, 37.0f);
}

TEST_F(SettingsDialogTest, ValuesNoControlCanShowOpenAtTheNearestEnd) {
    // A huge or NaN tintPercent once made the dialog convert it to an int (undefined); a level
    // far outside 1 ... 4 overflowed 4 - speedLevel.
    struct Case { float tintPercent; int32_t speedLevel; const char* shown; LRESULT position; };
    // Level 99 gives 4 - 99 = -95, held at position 0; the lowest int32 belongs far beyond the
    // other end and is held at 3. NaN has no nearest end and is shown as 100.
    const Case cases[] = {
        {1e30f, 99, "100", 0},
        {-1e30f, std::numeric_limits<int32_t>::min(), "0", 3},
        {std::nanf(""), std::numeric_limits<int32_t>::max(), "100", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // Set anew for each row, because the previous opening replaced the percentage with the one
        // it showed.
        settings.tintPercent = c.tintPercent;
        settings.speedLevel = c.speedLevel;
        Open();
        EXPECT_EQ(Text(IDC_TINT_PERCENT_EDIT), c.shown);
        EXPECT_EQ(settings.tintPercent, std::stof(c.shown));  // read back at once
        EXPECT_EQ(SendMessage(Item(IDC_SPEED_TRACKBAR), TBM_GETPOS, 0, 0), c.position);
        EXPECT_EQ(settings.speedLevel, c.speedLevel);  // only the user's slider sets it
        EXPECT_EQ(Close(IDC_CANCEL), 0);
    }
}

TEST_F(SettingsDialogTest, DefaultTintsOffDisablesTintControls) {
    Open();
    // The settings are untouched defaults here, with the tint box clear. Disable Defocus belongs
    // to the tint group and is greyed out with it.
    for (int id : {IDC_TINT_PERCENT_SPIN, IDC_DEFOCUS_TINT_SWATCH, IDC_FOCUS_TINT_SWATCH,
                   IDC_DISABLE_DEFOCUS})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_EQ(Text(IDC_FOCUS_CAPTION), "No Selected Objects or IDs");
}

// Clicks on the boxes: settings follow, Tint Image and Non Linear Optics exclude each other.
TEST_F(SettingsDialogTest, CheckBoxClicksAndTheirExclusion) {
    // The first three fields are the settings before opening, click is the box pressed, and the
    // last three are the settings expected afterwards.
    struct Case {
        int useTint, useOffsets, disable;
        int click;
        int wantTint, wantOffsets, wantDisable;
    };
    // Both rows that click Disable start with Tint set, since that box is enabled only then. The
    // row with Tint and Offsets both set is a state clicks cannot produce, and it works because
    // opening does not apply the exclusion.
    const Case cases[] = {
        {0, 1, 0, IDC_USE_TINT, 1, 0, 0},             // checking Tint clears Offsets
        {1, 0, 0, IDC_USE_CHANNEL_OFFSETS, 0, 1, 0},  // and the other way round
        {1, 0, 0, IDC_USE_TINT, 0, 0, 0},             // clearing Tint clears nothing more
        {0, 1, 0, IDC_USE_CHANNEL_OFFSETS, 0, 0, 0},
        {1, 1, 0, IDC_DISABLE_DEFOCUS, 1, 0, 1},      // Disable clears Offsets too
        {1, 0, 1, IDC_DISABLE_DEFOCUS, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "click " << c.click << " from tint " << c.useTint
                                        << " offsets " << c.useOffsets);
        // The dialog takes up its settings when it opens, so each row writes them first and gets a
        // dialog of its own.
        settings.useTint = c.useTint;
        settings.useChannelOffsets = c.useOffsets;
        settings.disableDefocus = c.disable;
        Open();
        EXPECT_EQ(Checked(IDC_USE_CHANNEL_OFFSETS), c.useOffsets == 1);  // not excluded on opening
        Click(c.click);
        EXPECT_EQ(settings.useTint, c.wantTint);
        EXPECT_EQ(settings.useChannelOffsets, c.wantOffsets);
        EXPECT_EQ(settings.disableDefocus, c.wantDisable);
        // The box that was not clicked has to change on screen too, not just in the settings; the
        // enabled state of both groups must then agree.
        EXPECT_EQ(Checked(IDC_USE_TINT), c.wantTint == 1);
        EXPECT_EQ(Checked(IDC_USE_CHANNEL_OFFSETS), c.wantOffsets == 1);
        EXPECT_EQ(Enabled(IDC_OFFSET_RED_SPIN), c.wantOffsets == 1);
        EXPECT_EQ(Enabled(IDC_TINT_PERCENT_SPIN), c.wantTint == 1);
        EXPECT_EQ(Close(IDC_OK), 1);
    }
}

TEST_F(SettingsDialogTest, ForceFocusBoxesEnableTheChannelSpinners) {
    Open();
    Click(IDC_USE_FORCE_FOCUS);
    EXPECT_EQ(settings.useForceFocus, 1);
    // A mix of spinners and edit fields, since both halves of a pair have to follow the box.
    for (int id : {IDC_FORCE_ID0_SPIN, IDC_FORCE_ID1_EDIT, IDC_FORCE_ID3_SPIN, IDC_FORCE_FOCUS_AS_MASK})
        EXPECT_TRUE(Enabled(id)) << id;
    Click(IDC_FORCE_FOCUS_AS_MASK);
    EXPECT_EQ(settings.forceFocusAsMask, 1);
    // The spinner works in floats and the ids are integers: 12.0f arrives as 12.
    EXPECT_TRUE(hostkit::UserSetSpinner(Item(IDC_FORCE_ID2_SPIN), 12.0f));
    EXPECT_EQ(settings.forceFocusIds[2], 12);
    Click(IDC_USE_FORCE_FOCUS);
    EXPECT_EQ(settings.useForceFocus, 0);
    // Clearing the box greys out the spinner but keeps its id, so the 12 is still there when the
    // box is set again.
    EXPECT_FALSE(Enabled(IDC_FORCE_ID2_SPIN));
    EXPECT_FALSE(hostkit::UserSetSpinner(Item(IDC_FORCE_ID2_SPIN), 3.0f));  // disabled
    EXPECT_EQ(settings.forceFocusIds[2], 12);
}

TEST_F(SettingsDialogTest, TrackBarSetsSpeedModeAndLevel) {
    struct Case {
        int position, level, mode;
    };
    settings.speedLevel = 2;
    settings.speedMode = 1;
    Open();
    // Level is 4 - position, and mode is 0 only at position 3. The bar starts at 2, so in this
    // order every drag really moves it, and the mode is seen going from 1 to 0 and back to 1.
    for (const Case& c : {Case{3, 1, 0}, Case{0, 4, 1}, Case{1, 3, 1}, Case{2, 2, 1}}) {
        EXPECT_TRUE(DragTrackBar(Item(IDC_SPEED_TRACKBAR), c.position));
        EXPECT_EQ(settings.speedLevel, c.level) << c.position;
        EXPECT_EQ(settings.speedMode, c.mode) << c.position;
    }
}

TEST_F(SettingsDialogTest, SpinnersAndSwatchesReachTheSettingsAtOnce) {
    // Without this the percentage field and both swatches would be disabled and could not take the
    // input below.
    settings.useTint = 1;
    Open();
    EXPECT_TRUE(hostkit::UserSetSpinner(Item(IDC_APERTURE_SPIN), 50.5f));
    EXPECT_EQ(settings.apertureSize, 50.5f);
    EXPECT_TRUE(hostkit::UserTypeEdit(Item(IDC_ENVIRONMENT_DEFOCUS_EDIT), "7.25"));
    EXPECT_EQ(settings.maxEnvironmentDefocus, 7.25f);
    EXPECT_TRUE(hostkit::UserTypeEdit(Item(IDC_TINT_PERCENT_EDIT), "42"));
    EXPECT_EQ(settings.tintPercent, 42.0f);
    // A cancelled drag comes back to the old value, which is what the settings keep.
    EXPECT_TRUE(hostkit::UserSetSpinner(Item(IDC_OBJECT_DEFOCUS_SPIN), 90.0f, FALSE));
    // Nothing in this test sets maxObjectDefocus, so 25 is the value it had before the drag.
    EXPECT_EQ(settings.maxObjectDefocus, 25.0f);
    // A right click resets a spinner to its reset value.
    EXPECT_TRUE(ClickAt(Item(IDC_APERTURE_SPIN), 2, 2, MouseButton::Right));
    // The spinner stood at 50.5, so 25 can only come from the reset.
    EXPECT_EQ(settings.apertureSize, 25.0f);

    EXPECT_TRUE(hostkit::UserPickColour(Item(IDC_DEFOCUS_TINT_SWATCH), RGB(0, 128, 255)));
    // Indices 0, 1 and 2 are red, green and blue. The green byte 128 gives 128 * 256 + 255 =
    // 33023, which k then scales to the float checked below.
    EXPECT_EQ(settings.defocusTint16[0], 255);
    EXPECT_EQ(settings.defocusTint16[1], 128 * 256 + 255);
    EXPECT_EQ(settings.defocusTint16[2], 65535);
    EXPECT_EQ(settings.defocusTint[0], 0.0038910506f);
    EXPECT_EQ(settings.defocusTint[1], static_cast<float>(33023 * k));
    EXPECT_EQ(settings.defocusTint[2], 1.0f);
    EXPECT_TRUE(hostkit::UserPickColour(Item(IDC_FOCUS_TINT_SWATCH), RGB(0, 0, 0)));
    // Black is stored as 255 * k in each channel, not as 0.
    for (float c : settings.focusTint) EXPECT_EQ(c, 0.0038910506f);
    EXPECT_EQ(Close(IDC_OK), 1);
}

TEST_F(SettingsDialogTest, FocusCaptionFromLinkedNames) {
    struct Case {
        std::vector<std::string> names;
        std::string caption;
    };
    // The lengths sit around the caption's limit. 200 letters and a comma take 201 places, and 60
    // more would make 261, so the second name is left out whole while the comma before it stays. A
    // single name of 251 is already too long and leaves the caption empty.
    const std::string n200(200, 'a'), n60(60, 'b'), n251(251, 'c');
    const Case cases[] = {
        {{"Box01", "Sphere02"}, "Box01,Sphere02"},
        {{n200, n60}, n200 + ","},
        {{n251}, ""},
        {{"One"}, "One"},
    };
    for (const Case& c : cases) {
        // Holds borrowed pointers into c.names, which outlives the loop body.
        std::vector<const char*> names;
        for (const std::string& name : c.names) names.push_back(name.c_str());
        ASSERT_TRUE(SetLinkedNodeNames(settings, names.data(), static_cast<int>(names.size())));
        settings.linkId = 4;  // not shown while names are linked
        Open();
        EXPECT_EQ(Text(IDC_FOCUS_CAPTION), c.caption);
        EXPECT_EQ(Close(IDC_CANCEL), 0);
    }
}

// The close box and Escape both answer 0 like Cancel, and OK answers 1. The result does not undo
// anything: a spinner change made before closing stays in the settings.
TEST_F(SettingsDialogTest, ResultsOfTheWaysOut) {
    Open();
    EXPECT_TRUE(hostkit::UserSetSpinner(Item(IDC_APERTURE_SPIN), 3.0f));
    EXPECT_TRUE(CloseWindow(dialog));
    // Finish and not Close, because the dialog was ended without clicking a button.
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(settings.apertureSize, 3.0f);
    Open();
    EXPECT_EQ(PressKey(dialog, VK_ESCAPE), TRUE);
    EXPECT_EQ(Finish(), 0);
    Open();
    EXPECT_EQ(Close(IDC_OK), 1);
}

TEST_F(SettingsDialogTest, AutoUpdateTimerRestartsOnChangesAndEndsWithTheDialog) {
    Open();
    // Ticking the box is not a change to the filter, so it starts nothing, and settings.autoUpdate
    // stays 0 until the next real change picks it up.
    Click(IDC_AUTO_UPDATE);  // alone: no timer
    EXPECT_EQ(ActiveTimerCount(dialog), 0);
    EXPECT_EQ(settings.autoUpdate, 0);
    EXPECT_TRUE(hostkit::UserSetSpinner(Item(IDC_APERTURE_SPIN), 30.0f));
    EXPECT_EQ(settings.autoUpdate, 1);
    // The timer id is kept in the fixture's variable through target; 0 there means that none is
    // pending.
    EXPECT_EQ(autoUpdateTimer, AUTO_UPDATE_TIMER_ID);
    EXPECT_EQ(ActiveTimerCount(dialog), 1);
    Click(IDC_USE_FORCE_FOCUS);  // a further change: still one timer
    EXPECT_EQ(ActiveTimerCount(dialog), 1);
    Click(IDC_AUTO_UPDATE);
    Click(IDC_USE_FORCE_FOCUS);  // Auto Update now clear: the pending one is gone
    EXPECT_EQ(ActiveTimerCount(dialog), 0);
    EXPECT_EQ(autoUpdateTimer, 0u);
    // Armed once more so that OK closes the dialog with a timer still running.
    Click(IDC_AUTO_UPDATE);
    Click(IDC_USE_FORCE_FOCUS);
    EXPECT_EQ(ActiveTimerCount(dialog), 1);
    EXPECT_EQ(Close(IDC_OK), 1);  // TearDown checks autoUpdateTimer is 0 again
}

// The timer fires one interval after the last change, not after the first, and is then gone.
TEST_F(SettingsDialogTest, AutoUpdateFiresOneSecondAfterTheLastChange) {
    Open();
    Click(IDC_AUTO_UPDATE);
    EXPECT_TRUE(hostkit::UserSetSpinner(Item(IDC_APERTURE_SPIN), 30.0f));
    // Shorter than the interval, so the timer is still pending when the next change restarts it.
    // If it ran from the first change, it would fire about 400 ms after the last one, too early
    // for the check below.
    Sleep(300);
    EXPECT_TRUE(hostkit::UserSetSpinner(Item(IDC_APERTURE_SPIN), 31.0f));
    Sleep(300);
    EXPECT_TRUE(hostkit::UserSetSpinner(Item(IDC_APERTURE_SPIN), 32.0f));
    // Read after the change has returned, so the timer may have started slightly earlier. The 50
    // ms allowance below covers that and the coarse steps of the tick count; the unsigned
    // difference stays right if the count wraps.
    const DWORD lastChange = GetTickCount();
    // Without a pending timer the wait below would succeed at once and prove nothing.
    ASSERT_EQ(ActiveTimerCount(dialog), 1);
    ASSERT_TRUE(platformtest::WaitUntil([&] { return ActiveTimerCount(dialog) == 0; }, 5000));
    EXPECT_GE(GetTickCount() - lastChange, autoUpdateIntervalMs - 50);
    EXPECT_EQ(Close(IDC_OK), 1);
}

// Adds nothing to the fixture; it gives the help tests a suite name of their own.
class HelpTest : public SettingsDialogTest {};

TEST_F(HelpTest, HelpButtonOpensTheUserGuide) {
    // answer is what the desktop returns for the open request, empty when it has none to give; box
    // tells whether the warning is expected.
    struct Case {
        std::string dir;
        std::optional<intptr_t> answer;
        std::string path;
        bool box;
    };
    // As with ShellExecute, a result above 32 means success, so 42 passes and 32 is the highest
    // value that still fails. The first three rows cover the join: a slash is added only when the
    // directory does not already end in a slash or backslash.
    const Case cases[] = {
        {"/opt/host/help", 42, "/opt/host/help/glmUserGuide.chm", false},
        {"/opt/host/help/", 42, "/opt/host/help/glmUserGuide.chm", false},
        {"C:\\max\\help\\", 42, "C:\\max\\help\\glmUserGuide.chm", false},
        {"/opt/host/help", std::nullopt, "/opt/host/help/glmUserGuide.chm", true},  // not there
        {"/opt/host/help", 32, "/opt/host/help/glmUserGuide.chm", true},
    };
    // One dialog serves every row, which works because the help directory is looked up at each
    // click, not on opening.
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        // Clears what the previous row recorded, so the counts below belong to this click alone.
        headless::Reset();
        headless::SetDesktopAnswer(c.answer);
        core().SetDir(APP_HELP_DIR, c.dir);
        Click(IDC_HTML_HELP);
        const auto opens = headless::DesktopOpens();
        // Fatal, because opens[0] is read next; the box count below is fatal for the same reason.
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].request.path, c.path);
        EXPECT_EQ(opens[0].request.verb, "open");
        // The directory is passed on as the host gave it, with or without its trailing separator.
        EXPECT_EQ(opens[0].request.directory, c.dir);
        EXPECT_EQ(opens[0].request.show, SW_SHOWNORMAL);
        const auto boxes = headless::ShownBoxes();
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes[0].text, "There is no Glimmerlens HTML Help files installed!");
            EXPECT_EQ(boxes[0].caption, "HTML Load Error");
            EXPECT_EQ(boxes[0].owner, nullptr);
            EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONWARNING);
        }
    }
}

TEST_F(HelpTest, AboutBoxOpensHelpAndCloses) {
    struct Case {
        int closeWith;  // a button id, or 0 for the close box
        int result;
    };
    // The three rows cover OK, the close box and Escape; only OK answers 1.
    for (const Case& c : {Case{IDC_OK, 1}, Case{0, 0}, Case{IDC_CANCEL, 0}}) {
        // The About box blocks its caller until it closes, so it runs on a thread of its own,
        // started and joined once per row.
        platformtest::TestThread thread([] { return static_cast<DWORD>(RunAboutBox(nullptr)); });
        HWND about = platformtest::WaitForDialog(AboutDialogTemplate().caption);
        ASSERT_NE(about, nullptr);
        headless::Reset();
        headless::SetDesktopAnswer(42);
        EXPECT_TRUE(ClickControl(GetDlgItem(about, IDC_HTML_HELP)));
        EXPECT_EQ(headless::DesktopOpens().size(), 1u);
        // Opening the help must leave the box up, or the ways of closing it below would have
        // nothing to act on.
        EXPECT_TRUE(IsWindow(about));
        // IDC_CANCEL stands for the Escape key here, so no button with that id is looked up; other
        // non-zero ids are clicked.
        if (c.closeWith == 0) EXPECT_TRUE(CloseWindow(about));
        else if (c.closeWith == IDC_CANCEL) EXPECT_TRUE(PressKey(about, VK_ESCAPE));
        else EXPECT_TRUE(ClickControl(GetDlgItem(about, c.closeWith)));
        EXPECT_EQ(static_cast<int>(thread.Join()), c.result);
    }
}

}  // namespace
