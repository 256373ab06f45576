// The host's custom controls in a dialog: spinners linked to edits and a colour swatch, set up
// by the module's helpers, changed by the program and by the user through the input API, and
// the notifications each change sends the dialog. Most dialogs here are modeless on the test
// thread; one runs modally on its own thread and is driven from the test thread.
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/custom_controls.h"
#include "platform/graphics.h"
#include "platform/input.h"
#include "tests/platform/dialog_test_util.h"

namespace {

using namespace platform;
using platformtest::DialogScript;

// An edit and its spinner have separate ids. Notifications about a value carry the spinner's id,
// even when the value was typed into the edit.
constexpr int kIntSpinner = 1055, kIntEdit = 1036;
constexpr int kFloatSpinner = 1052, kFloatEdit = 1032;
constexpr int kSwatch = 1035;

DialogTemplate ControlsTemplate() {
    DialogTemplate dialog;
    dialog.width = 200;
    dialog.height = 100;
    dialog.fontName = "Arial";
    dialog.caption = "Custom controls";
    // The template only places the edits beside their spinners. What links a pair is the
    // SetupIntSpinner or SetupFloatSpinner call, which takes both ids.
    dialog.items = {
        {kIntEdit, kCustEditClassName, "", 10, 10, 28, 10, 0},
        {kIntSpinner, kSpinnerClassName, "", 40, 10, 7, 10, 0},
        {kFloatEdit, kCustEditClassName, "", 10, 25, 28, 10, 0},
        {kFloatSpinner, kSpinnerClassName, "", 40, 25, 7, 10, 0},
        {kSwatch, kColorSwatchClassName, "", 10, 40, 38, 9, 0},
        {IDOK, kButtonClass, "OK", 140, 80, 55, 14, BS_DEFPUSHBUTTON},
    };
    return dialog;
}

// A custom control notification as the dialog saw it.
struct Note {
    UINT message;
    int id;
    // The high word of wParam. For CC_SPINNER_CHANGE it is 1 during a drag or a left-click step,
    // and 0 when the program, typing, a right-click or a cancelled drag sets the value. For
    // CC_SPINNER_BUTTONUP it is 1 when the change stands and 0 when it was cancelled.
    int high;
    friend bool operator==(const Note&, const Note&) = default;
};
// Lets a failed comparison print its notes. Only the message is hexadecimal; the stream is set
// back to decimal for the id and the high word.
std::ostream& operator<<(std::ostream& out, const Note& note) {
    return out << std::hex << "0x" << note.message << std::dec << "(" << note.id << ", "
               << note.high << ")";
}

// Keeps the order of arrival and drops all other messages, so tests can compare whole lists
// without regard to painting or command traffic.
std::vector<Note> NotesOf(const DialogScript& script) {
    std::vector<Note> notes;
    for (const auto& entry : script.Received()) {
        if (entry.message == CC_SPINNER_CHANGE || entry.message == CC_SPINNER_BUTTONUP ||
            entry.message == CC_COLOR_CHANGE) {
            notes.push_back(Note{entry.message, LOWORD(entry.wParam), HIWORD(entry.wParam)});
        }
    }
    return notes;
}

// Each test gets a fresh modeless dialog with the integer spinner at 37 (0 to 100), the float
// spinner at 25.0 (0 to 100, step 0.1) and a red swatch. The tests count on these starting values.
// Notifications land in script_, which Notes() filters.
class CustomControlsTest : public platformtest::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Taken before any handle is obtained, so that TearDown can demand exactly this count
        // again.
        handlesBefore_ = hostkit::LiveControlHandles();
        // Has to come before the dialog is created, because the template names the window classes
        // that this call registers.
        ASSERT_TRUE(InitCustomControls(nullptr));
        dialog_ = CreateDialogParam(nullptr, ControlsTemplate(), nullptr,
                                    &platformtest::ScriptedDialogProc,
                                    reinterpret_cast<LPARAM>(&script_));
        ASSERT_NE(dialog_, nullptr);
        intSpinner_ = SetupIntSpinner(dialog_, kIntSpinner, kIntEdit, 0, 100, 37);
        floatSpinner_ = SetupFloatSpinner(dialog_, kFloatSpinner, kFloatEdit, 0.0f, 100.0f, 25.0f,
                                          0.1f);
        swatch_ = GetIColorSwatch(Item(kSwatch), RGB(255, 0, 0), "Distance Blurring Colour");
        ASSERT_TRUE(intSpinner_ && floatSpinner_ && swatch_);
        // Drops what arrived while the dialog was being built, so a test sees only the messages of
        // its own changes.
        script_.Clear();
    }
    void TearDown() override {
        ReleaseISpinner(intSpinner_);
        ReleaseISpinner(floatSpinner_);
        ReleaseIColorSwatch(swatch_);
        // Checked while the dialog still exists: the releases alone must balance the count,
        // without help from the windows being destroyed.
        EXPECT_EQ(hostkit::LiveControlHandles(), handlesBefore_);
        DestroyWindow(dialog_);
        DialogTest::TearDown();
    }
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }
    std::string Text(int id) const { return GetWindowText(Item(id)); }
    std::vector<Note> Notes() const { return NotesOf(script_); }

    DialogScript script_;
    HWND dialog_ = nullptr;
    // The fixture owns these three handles and releases them in TearDown. A test that puts another
    // handle in a member must release the old one first.
    ISpinnerControl* intSpinner_ = nullptr;
    ISpinnerControl* floatSpinner_ = nullptr;
    IColorSwatch* swatch_ = nullptr;
    int handlesBefore_ = 0;
};

// Global, so it keeps its value from one run of the test to the next; the test sets it to 0 before
// installing the hook.
std::atomic<int> hookRuns{0};
void CountHook() { hookRuns.fetch_add(1); }

TEST(InitCustomControls, RegistersTheClassesCountsCallsAndRunsTheHook) {
    // The call count covers the whole process, and each fixture's SetUp adds to it, so only the
    // difference is meaningful.
    const int callsBefore = hostkit::InitCustomControlsCalls();
    hookRuns = 0;
    hostkit::SetInitCustomControlsHook(&CountHook);
    EXPECT_TRUE(InitCustomControls(nullptr));
    EXPECT_TRUE(InitCustomControls(nullptr));  // again: harmless
    // Without this the hook would stay installed and run in the SetUp of later tests.
    hostkit::SetInitCustomControlsHook(nullptr);
    EXPECT_EQ(hostkit::InitCustomControlsCalls(), callsBefore + 2);
    EXPECT_EQ(hookRuns.load(), 2);
    // The literal names pin what is registered, independently of the constants used in the
    // template.
    for (const char* name : {"SpinnerControl", "CustEdit", "ColorSwatch"}) {
        EXPECT_NE(WindowClassProcedure(name), nullptr) << name;
    }
}

TEST_F(CustomControlsTest, SetupGivesRangeValueAndEditText) {
    EXPECT_EQ(intSpinner_->GetIVal(), 37);
    EXPECT_EQ(intSpinner_->GetFVal(), 37.0f);
    EXPECT_EQ(Text(kIntEdit), "37");
    EXPECT_EQ(floatSpinner_->GetFVal(), 25.0f);
    EXPECT_EQ(Text(kFloatEdit), "25.0");
    EXPECT_TRUE(Notes().empty());  // set-up notifies nothing

    // The limits hold for the program's values too.
    intSpinner_->SetValue(101, FALSE);
    // 101 is above the limit of 100 and is brought back to it; no error is reported to the caller.
    EXPECT_EQ(intSpinner_->GetIVal(), 100);
    floatSpinner_->SetValue(-0.5f, FALSE);
    EXPECT_EQ(floatSpinner_->GetFVal(), 0.0f);
    EXPECT_EQ(Text(kFloatEdit), "0.0");
    floatSpinner_->SetValue(1.25f, FALSE);
    // The edit shows at least one decimal and more where the value needs them: 25 reads "25.0",
    // 1.25 reads "1.25".
    EXPECT_EQ(Text(kFloatEdit), "1.25");

    // No spinner with that id, or a handle asked of another class: null.
    EXPECT_EQ(SetupIntSpinner(dialog_, 999, kIntEdit, 0, 1, 0), nullptr);
    // The null results need no release, and TearDown's count confirms that a refused request
    // leaves no handle behind.
    EXPECT_EQ(GetISpinner(Item(kSwatch)), nullptr);
    EXPECT_EQ(GetIColorSwatch(Item(kIntSpinner), 0, ""), nullptr);
    EXPECT_EQ(GetICustEdit(Item(kIntSpinner)), nullptr);
}

// The last argument of SetValue decides whether the dialog is told. Either way the linked edit is
// brought up to date.
TEST_F(CustomControlsTest, SetValueNotifiesExactlyOnceWhenAsked) {
    floatSpinner_->SetValue(30.5f, FALSE);
    intSpinner_->SetValue(12, FALSE);
    EXPECT_TRUE(Notes().empty());
    floatSpinner_->SetValue(31.5f, TRUE);
    ASSERT_EQ(Notes(), (std::vector<Note>{{CC_SPINNER_CHANGE, kFloatSpinner, 0}}));
    // lParam carries the spinner's window, not the ISpinnerControl handle.
    EXPECT_EQ(script_.Of(CC_SPINNER_CHANGE)[0].lParam,
              reinterpret_cast<LPARAM>(Item(kFloatSpinner)));
    EXPECT_EQ(Text(kFloatEdit), "31.5");
    script_.Clear();
    intSpinner_->SetValue(13, TRUE);
    EXPECT_EQ(Notes(), (std::vector<Note>{{CC_SPINNER_CHANGE, kIntSpinner, 0}}));
}

TEST_F(CustomControlsTest, IntegerSpinnerTruncatesFloatValuesTowardZero) {
    // The default range starts at 0 and could not show negative values. The old handle goes first,
    // and the new one takes its place in the member so that TearDown releases it.
    ReleaseISpinner(intSpinner_);
    intSpinner_ = SetupIntSpinner(dialog_, kIntSpinner, kIntEdit, -1, 65535, -1);
    struct Case {
        float given;
        int read;
        const char* shown;
    };
    // -0.5 is the case that tells truncation from rounding down: rounding down would give -1,
    // which this range allows. -1.5 reads -1 under either rule, because -1 is also the lower
    // limit. 70000 and -7 are clamped to the limits.
    for (const Case& c : {Case{42.5f, 42, "42"}, Case{37.9f, 37, "37"}, Case{-0.5f, 0, "0"},
                          Case{-1.5f, -1, "-1"}, Case{70000.0f, 65535, "65535"},
                          Case{-7.0f, -1, "-1"}}) {
        SCOPED_TRACE(c.given);
        intSpinner_->SetValue(c.given, TRUE);
        EXPECT_EQ(intSpinner_->GetIVal(), c.read);
        // The fraction is gone from the spinner itself, not merely hidden by GetIVal.
        EXPECT_EQ(intSpinner_->GetFVal(), static_cast<float>(c.read));
        EXPECT_EQ(Text(kIntEdit), c.shown);
    }
    // A float spinner keeps the fraction; its integer value truncates.
    floatSpinner_->SetValue(25.7f, FALSE);
    // Exact comparison is right here: the same float is stored and returned, with no trip through
    // the edit's text.
    EXPECT_EQ(floatSpinner_->GetFVal(), 25.7f);
    EXPECT_EQ(floatSpinner_->GetIVal(), 25);
    // Narrowed limits clamp the current value at once when asked, else at the next change.
    floatSpinner_->SetLimits(0.0f, 2.0f, FALSE);
    // Until the next change the value may lie outside the limits: 25.7 stands although the range
    // is now 0 to 2. Code that narrows a range and needs a valid value straight away has to pass
    // TRUE.
    EXPECT_EQ(floatSpinner_->GetFVal(), 25.7f);
    floatSpinner_->SetLimits(0.0f, 2.0f, TRUE);
    EXPECT_EQ(floatSpinner_->GetFVal(), 2.0f);
}

TEST_F(CustomControlsTest, UserDragNotifiesChangeThenButtonUp) {
    std::vector<float> seenAtChange;
    // The handler only looks at the value while the notification is being delivered; returning
    // nullopt leaves the message unanswered.
    script_.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
        if (message == CC_SPINNER_CHANGE) seenAtChange.push_back(floatSpinner_->GetFVal());
        return std::nullopt;
    };
    EXPECT_TRUE(hostkit::UserSetSpinner(Item(kFloatSpinner), 60.5f));
    EXPECT_EQ(Notes(), (std::vector<Note>{{CC_SPINNER_CHANGE, kFloatSpinner, 1},
                                          {CC_SPINNER_BUTTONUP, kFloatSpinner, 1}}));
    EXPECT_EQ(seenAtChange, std::vector<float>{60.5f});  // the value is in place when told
    EXPECT_EQ(Text(kFloatEdit), "60.5");
    EXPECT_EQ(script_.Of(CC_SPINNER_BUTTONUP)[0].lParam,
              reinterpret_cast<LPARAM>(Item(kFloatSpinner)));

    // Beyond the range: clamped.
    script_.Clear();
    seenAtChange.clear();
    // 250 is clamped to 100, and that 100 is the old value which the cancelled drag below has to
    // restore.
    EXPECT_TRUE(hostkit::UserSetSpinner(Item(kFloatSpinner), 250.0f));
    EXPECT_EQ(floatSpinner_->GetFVal(), 100.0f);

    // A cancelled drag restores the old value and says so in the button-up.
    script_.Clear();
    seenAtChange.clear();
    EXPECT_TRUE(hostkit::UserSetSpinner(Item(kFloatSpinner), 10.0f, FALSE));
    // Two changes arrive, first 10.0 with high word 1 and then the restored 100.0 with 0. A dialog
    // that simply follows CC_SPINNER_CHANGE therefore ends on the right value without handling the
    // cancel itself.
    EXPECT_EQ(Notes(), (std::vector<Note>{{CC_SPINNER_CHANGE, kFloatSpinner, 1},
                                          {CC_SPINNER_CHANGE, kFloatSpinner, 0},
                                          {CC_SPINNER_BUTTONUP, kFloatSpinner, 0}}));
    EXPECT_EQ(seenAtChange, (std::vector<float>{10.0f, 100.0f}));
    EXPECT_EQ(floatSpinner_->GetFVal(), 100.0f);

    // An integer spinner dragged to a fraction.
    script_.Clear();
    // 42.9 becomes 42, by the same truncation as SetValue.
    EXPECT_TRUE(hostkit::UserSetSpinner(Item(kIntSpinner), 42.9f));
    EXPECT_EQ(intSpinner_->GetIVal(), 42);
    EXPECT_EQ(Notes(), (std::vector<Note>{{CC_SPINNER_CHANGE, kIntSpinner, 1},
                                          {CC_SPINNER_BUTTONUP, kIntSpinner, 1}}));
}

TEST_F(CustomControlsTest, MouseClicksResetAndStep) {
    intSpinner_->SetResetValue(100);
    floatSpinner_->SetResetValue(25);
    // Moves the value away from 25, so that the reset has something to change.
    floatSpinner_->SetValue(3.0f, FALSE);
    EXPECT_TRUE(ClickAt(Item(kFloatSpinner), 1, 1, MouseButton::Right));
    EXPECT_EQ(floatSpinner_->GetFVal(), 25.0f);
    // A reset is not a drag, so the change has high word 0, yet the button-up still has 1 because
    // the new value stands.
    EXPECT_EQ(Notes(), (std::vector<Note>{{CC_SPINNER_CHANGE, kFloatSpinner, 0},
                                          {CC_SPINNER_BUTTONUP, kFloatSpinner, 1}}));
    EXPECT_TRUE(ClickAt(Item(kIntSpinner), 1, 1, MouseButton::Right));
    EXPECT_EQ(intSpinner_->GetIVal(), 100);
    EXPECT_EQ(Text(kIntEdit), "100");

    // A reset value outside the limits is clamped when used.
    intSpinner_->SetLimits(0, 50);
    // The reset value is still 100 while the limits now end at 50; the click yields 50.
    EXPECT_TRUE(ClickAt(Item(kIntSpinner), 1, 1, MouseButton::Right));
    EXPECT_EQ(intSpinner_->GetIVal(), 50);

    // Left clicks step by the scale: up on the upper half, down on the lower half.
    script_.Clear();
    RECT box;
    // The height is needed to hit the lower half: y 1 lies near the top, and bottom - 1 is the
    // last row inside the control.
    GetClientRect(Item(kFloatSpinner), &box);
    EXPECT_TRUE(ClickAt(Item(kFloatSpinner), 1, 1));
    EXPECT_FLOAT_EQ(floatSpinner_->GetFVal(), 25.1f);
    EXPECT_TRUE(ClickAt(Item(kFloatSpinner), 1, box.bottom - 1));
    EXPECT_TRUE(ClickAt(Item(kFloatSpinner), 1, box.bottom - 1));
    // 25.1 less two steps of 0.1 gives 24.9. Repeated steps gather rounding error, so the
    // comparison allows for it.
    EXPECT_FLOAT_EQ(floatSpinner_->GetFVal(), 24.9f);
    // Three clicks, each with one change and one button-up.
    EXPECT_EQ(Notes().size(), 6u);
    EXPECT_EQ(Notes()[0], (Note{CC_SPINNER_CHANGE, kFloatSpinner, 1}));
    EXPECT_EQ(Notes()[1], (Note{CC_SPINNER_BUTTONUP, kFloatSpinner, 1}));
    // No click may leave the mouse captured, or later input would go to the spinner.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(CustomControlsTest, TypedValuesReachTheLinkedSpinnerOnEnter) {
    // On Enter the edit's text goes to the spinner, which truncates 12.5 to 12 and writes its own
    // value back into the edit.
    EXPECT_TRUE(hostkit::UserTypeEdit(Item(kIntEdit), "12.5"));
    EXPECT_EQ(intSpinner_->GetIVal(), 12);
    EXPECT_EQ(Text(kIntEdit), "12");
    EXPECT_EQ(Notes(), (std::vector<Note>{{CC_SPINNER_CHANGE, kIntSpinner, 0}}));

    script_.Clear();
    // Surrounding blanks are ignored and 500 is clamped to 100. The clamping adds no second
    // notification.
    EXPECT_TRUE(hostkit::UserTypeEdit(Item(kFloatEdit), " 500 "));
    EXPECT_EQ(floatSpinner_->GetFVal(), 100.0f);
    EXPECT_EQ(Text(kFloatEdit), "100.0");
    EXPECT_EQ(Notes().size(), 1u);

    // Not a number: the edit shows the spinner's value again, nothing is told.
    script_.Clear();
    // Text must be a number as a whole, so "12x" is not read as 12. "nan" is refused too, although
    // the C library's strtod accepts it.
    for (const char* typed : {"abc", "", "12x", "nan"}) {
        SCOPED_TRACE(typed);
        EXPECT_TRUE(hostkit::UserTypeEdit(Item(kIntEdit), typed));
        EXPECT_EQ(intSpinner_->GetIVal(), 12);
        EXPECT_EQ(Text(kIntEdit), "12");
    }
    // Without Enter the text waits in the edit.
    EXPECT_TRUE(hostkit::UserTypeEdit(Item(kIntEdit), "77", FALSE));
    EXPECT_EQ(Text(kIntEdit), "77");
    EXPECT_EQ(intSpinner_->GetIVal(), 12);
    EXPECT_TRUE(Notes().empty());

    ICustEdit* edit = GetICustEdit(Item(kIntEdit));
    ASSERT_NE(edit, nullptr);
    BOOL valid = FALSE;
    // The edit's handle reads the text itself, so it answers 77 while the spinner still holds 12.
    EXPECT_EQ(edit->GetInt(&valid), 77);
    EXPECT_TRUE(valid);
    edit->SetText("2.75");
    EXPECT_EQ(edit->GetFloat(&valid), 2.75f);
    // The validity argument may be left out. The integer reading truncates 2.75 to 2.
    EXPECT_EQ(edit->GetInt(), 2);
    edit->SetText("x");
    // Unreadable text gives 0, which only the validity flag distinguishes from a typed 0.
    EXPECT_EQ(edit->GetInt(&valid), 0);
    EXPECT_FALSE(valid);
    // Room for two characters and the terminator: "1234" is cut to "12" and still ends properly.
    char small[3];
    edit->SetText(1234);
    edit->GetText(small, sizeof small);
    EXPECT_STREQ(small, "12");
    // This handle belongs to the test; without the release TearDown would find one too many.
    ReleaseICustEdit(edit);
}

TEST_F(CustomControlsTest, SwatchColoursAndPicks) {
    EXPECT_EQ(swatch_->GetColor(), 0x000000FFu);  // 0x00BBGGRR
    EXPECT_EQ(hostkit::ColorSwatchTitle(Item(kSwatch)), "Distance Blurring Colour");
    // SetColor returns the colour it replaces, here the red given at set-up.
    EXPECT_EQ(swatch_->SetColor(RGB(1, 2, 3), FALSE), RGB(255, 0, 0));
    EXPECT_EQ(swatch_->GetColor(), 0x00030201u);
    EXPECT_TRUE(Notes().empty());
    swatch_->SetColor(RGB(255, 255, 255), TRUE);
    // The high word is 1 although the program made the change, unlike a spinner, which reports 0
    // for SetValue. It cannot be used to tell a user's pick from the program's.
    EXPECT_EQ(Notes(), (std::vector<Note>{{CC_COLOR_CHANGE, kSwatch, 1}}));
    EXPECT_EQ(script_.Of(CC_COLOR_CHANGE)[0].lParam, reinterpret_cast<LPARAM>(Item(kSwatch)));

    script_.Clear();
    EXPECT_TRUE(hostkit::UserPickColour(Item(kSwatch), RGB(0, 128, 64)));
    EXPECT_EQ(swatch_->GetColor(), RGB(0, 128, 64));
    // Green and blue differ, so exchanged channels would show.
    EXPECT_EQ(GetGValue(swatch_->GetColor()), 128u);
    EXPECT_EQ(GetBValue(swatch_->GetColor()), 64u);
    EXPECT_EQ(Notes(), (std::vector<Note>{{CC_COLOR_CHANGE, kSwatch, 1}}));
}

TEST_F(CustomControlsTest, DisabledControlsIgnoreTheUser) {
    intSpinner_->Disable();
    EXPECT_FALSE(intSpinner_->IsEnabled());
    EXPECT_FALSE(IsWindowEnabled(Item(kIntSpinner)));
    // The input calls return FALSE when the control is disabled, and the value stays as it was.
    EXPECT_FALSE(hostkit::UserSetSpinner(Item(kIntSpinner), 5.0f));
    EXPECT_FALSE(ClickAt(Item(kIntSpinner), 1, 1, MouseButton::Right));
    // Its edit still takes text, but the disabled spinner refuses the value.
    EXPECT_TRUE(hostkit::UserTypeEdit(Item(kIntEdit), "5"));
    EXPECT_EQ(intSpinner_->GetIVal(), 37);
    // The refused 5 does not stay in the edit; it shows the spinner's 37 again.
    EXPECT_EQ(Text(kIntEdit), "37");

    ICustEdit* edit = GetICustEdit(Item(kFloatEdit));
    // The reverse case: the edit is disabled while its spinner stays enabled, and typing is
    // stopped at the edit.
    edit->Disable();
    EXPECT_FALSE(hostkit::UserTypeEdit(Item(kFloatEdit), "5"));
    EXPECT_EQ(floatSpinner_->GetFVal(), 25.0f);
    ReleaseICustEdit(edit);

    swatch_->Disable();
    EXPECT_FALSE(hostkit::UserPickColour(Item(kSwatch), RGB(0, 0, 0)));
    EXPECT_EQ(swatch_->GetColor(), RGB(255, 0, 0));
    EXPECT_TRUE(Notes().empty());

    // The program still sets values; enabled again, the user is back.
    intSpinner_->SetValue(8, FALSE);
    // Disabling shuts out only the user; SetValue still takes effect.
    EXPECT_EQ(intSpinner_->GetIVal(), 8);
    intSpinner_->Enable();
    swatch_->Enable();
    EXPECT_TRUE(hostkit::UserSetSpinner(Item(kIntSpinner), 5.0f));
    EXPECT_TRUE(hostkit::UserPickColour(Item(kSwatch), RGB(0, 0, 0)));
    // The spinner's change and button-up plus the swatch's one change make 3. SetValue(8, FALSE)
    // adds none.
    EXPECT_EQ(Notes().size(), 3u);
}

TEST_F(CustomControlsTest, HandlesOfADestroyedDialogAnswerNothing) {
    ISpinnerControl* spinner = GetISpinner(Item(kFloatSpinner));
    ASSERT_NE(spinner, nullptr);
    // Handles are counted, not controls: three from the fixture plus this second one on the float
    // spinner make 4.
    EXPECT_EQ(hostkit::LiveControlHandles(), handlesBefore_ + 4);
    DestroyWindow(dialog_);
    // Keeps TearDown from destroying the same dialog again.
    dialog_ = nullptr;
    // A handle outlives its window: reads give 0, SetValue does nothing, and the handle must still
    // be released for the count to balance.
    EXPECT_EQ(spinner->GetFVal(), 0.0f);
    spinner->SetValue(3.0f, TRUE);
    EXPECT_EQ(swatch_->GetColor(), 0u);
    ReleaseISpinner(spinner);
    ReleaseISpinner(nullptr);
}

// A modal dialog on its own thread, set up in WM_INITDIALOG as the settings dialog does,
// driven from the test thread: the handles work across threads and the notifications arrive
// on the dialog's thread.
TEST_F(CustomControlsTest, ModalDialogOnAnotherThread) {
    // Written on the dialog's thread and read on the test's, hence atomic.
    std::atomic<HWND> modal{nullptr};
    std::atomic<ISpinnerControl*> spinner{nullptr};
    std::atomic<DWORD> notifiedOn{0};
    std::atomic<float> appliedValue{-1.0f};
    DialogScript script;
    script.handler = [&](HWND dialog, UINT message, WPARAM wParam,
                         LPARAM) -> std::optional<INT_PTR> {
        if (message == WM_INITDIALOG) {
            // The spinner is stored before modal. The test waits for modal alone, so once it sees
            // a dialog the spinner is sure to be there.
            spinner = SetupFloatSpinner(dialog, kFloatSpinner, kFloatEdit, 0.0f, 2.0f, 1.0f, 0.1f);
            modal = dialog;
            return TRUE;
        }
        // Acts only on a button-up whose change stands; a cancelled drag has high word 0 and
        // applies nothing.
        if (message == CC_SPINNER_BUTTONUP && HIWORD(wParam) == 1) {
            notifiedOn = GetCurrentThreadId();
            appliedValue = spinner.load()->GetFVal();
            return TRUE;
        }
        if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
            // The exchange leaves null behind, so a second OK could not release the same handle
            // twice. Falling through to nullopt leaves the press itself unanswered, and the dialog
            // goes on to end with IDOK.
            ReleaseISpinner(spinner.exchange(nullptr));
        }
        return std::nullopt;
    };
    // Declared after the script and the atomics it uses, so it is destroyed before them.
    platformtest::DialogThread thread(ControlsTemplate(), &script, false);
    ASSERT_TRUE(platformtest::WaitUntil([&] { return modal.load() != nullptr; }));
    HWND dialog = modal.load();
    EXPECT_EQ(spinner.load()->GetFVal(), 1.0f);  // from the test thread
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, kFloatEdit)), "1.0");
    EXPECT_TRUE(hostkit::UserSetSpinner(GetDlgItem(dialog, kFloatSpinner), 1.5f));
    // Read without waiting: UserSetSpinner has to return only after the dialog's thread has dealt
    // with the button-up.
    EXPECT_EQ(appliedValue.load(), 1.5f);
    EXPECT_EQ(notifiedOn.load(), thread.threadId());
    EXPECT_TRUE(ClickControl(GetDlgItem(dialog, IDOK)));
    EXPECT_EQ(thread.Join(), IDOK);
}

TEST_F(CustomControlsTest, CenterWindowOverParentOrScreen) {
    RegisterControlClasses();
    HWND window = CreateWindowEx(kStaticClass, "", WS_POPUP, 0, 0, 200, 100, nullptr, 0, nullptr,
                                 nullptr);
    HWND parent = CreateWindowEx(kStaticClass, "", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr,
                                 nullptr);
    struct Case {
        RECT parent;  // empty: no parent
        int x, y;
    };
    // The first parent has its middle at (300, 250), less half of 200 x 100 gives (200, 200). The
    // third has it at (1850, 1030), which would put the window at (1750, 980); x is pulled back to
    // 1720 to stay on the 1920 x 1080 screen. The last would start at (-300, -250) and is moved to
    // (0, 0).
    for (const Case& c : {Case{{100, 100, 500, 400}, 200, 200},
                          Case{{0, 0, 0, 0}, (1920 - 200) / 2, (1080 - 100) / 2},
                          Case{{1800, 1000, 1900, 1060}, 1920 - 200, 1080 - 100},
                          Case{{-300, -300, -100, -100}, 0, 0}}) {
        SCOPED_TRACE(c.parent.left);
        // A rectangle without width marks the case that passes no parent and centres on the
        // screen.
        const bool hasParent = c.parent.right != c.parent.left;
        MoveWindow(parent, c.parent.left, c.parent.top, c.parent.right - c.parent.left,
                   c.parent.bottom - c.parent.top, FALSE);
        EXPECT_TRUE(CenterWindow(window, hasParent ? parent : nullptr));
        RECT placed;
        GetWindowRect(window, &placed);
        EXPECT_EQ(placed.left, c.x);
        EXPECT_EQ(placed.top, c.y);
        EXPECT_EQ(placed.right - placed.left, 200);
        EXPECT_EQ(placed.bottom - placed.top, 100);
    }
    // A child is placed in its parent's coordinates.
    RECT dialogRect;
    GetWindowRect(dialog_, &dialogRect);
    EXPECT_TRUE(CenterWindow(Item(kSwatch), dialog_));
    RECT swatch;
    GetWindowRect(Item(kSwatch), &swatch);
    // GetWindowRect answers in screen coordinates for both, so the middles can be compared
    // directly. Halving whole numbers may cost one pixel, hence the tolerance.
    EXPECT_NEAR((swatch.left + swatch.right) / 2, (dialogRect.left + dialogRect.right) / 2, 1);
    EXPECT_NEAR((swatch.top + swatch.bottom) / 2, (dialogRect.top + dialogRect.bottom) / 2, 1);
    DestroyWindow(window);
    DestroyWindow(parent);
    // Has to follow DestroyWindow: the handle no longer names a window, and the call reports
    // failure.
    EXPECT_FALSE(CenterWindow(window, nullptr));
}

}  // namespace
