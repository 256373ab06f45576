// The built-in controls in a dialog: their state and messages, the notifications a user's
// action sends (and a set by message does not), disabled controls, host-registered classes in
// a template, and dialog units. Dialogs here are modeless on the test thread, so the input API
// and the messages run directly.
#include <cstring>

#include "gtest/gtest.h"
#include "platform/graphics.h"
#include "platform/input.h"
#include "platform/resources.h"
#include "tests/platform/dialog_test_util.h"

namespace {

using namespace platform;
using platformtest::DialogScript;
using platformtest::SampleTemplate;

// Each test gets a live modeless dialog and a script_ that logs the messages sent to its
// procedure. SetUp passes the address of script_ as the init parameter, so the script has to
// outlive the window, and TearDown destroys the window while the members still exist. A test acts
// on a control found by Item, then reads script_ or Commands to see what the dialog was told.
class DialogControlsTest : public platformtest::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        dialog_ = CreateDialogParam(nullptr, SampleTemplate("Controls"), nullptr,
                                    &platformtest::ScriptedDialogProc,
                                    reinterpret_cast<LPARAM>(&script_));
        // A fatal failure in SetUp stops the test body from running, so the tests use dialog_
        // without a null check of their own.
        ASSERT_NE(dialog_, nullptr);
        // Drops what creation itself logged, so the message counts in a test start from zero.
        script_.Clear();
    }
    void TearDown() override {
        DestroyWindow(dialog_);
        DialogTest::TearDown();
    }
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }
    // Splits the wParam of each logged WM_COMMAND into its low word, the control id, and its high
    // word, the notification code. Comparing the whole vector therefore pins the number and order
    // of notifications as well as their content. The control's handle travels in lParam and is
    // left out here, so tests that care check it separately.
    std::vector<std::pair<WORD, WORD>> Commands() const {  // (id, code)
        std::vector<std::pair<WORD, WORD>> commands;
        for (const auto& entry : script_.Of(WM_COMMAND)) {
            commands.emplace_back(LOWORD(entry.wParam), HIWORD(entry.wParam));
        }
        return commands;
    }

    DialogScript script_;
    HWND dialog_ = nullptr;
};

TEST_F(DialogControlsTest, CheckBoxesToggleOnUserClicksAndNotify) {
    for (int id : {platformtest::kCheck, platformtest::kPushLike}) {
        SCOPED_TRACE(id);
        // The counts of 1 and 2 below are per control. Without this the second pass would start
        // with the two notifications of the first.
        script_.Clear();
        EXPECT_EQ(IsDlgButtonChecked(dialog_, id), BST_UNCHECKED);
        EXPECT_TRUE(ClickControl(Item(id)));
        EXPECT_EQ(IsDlgButtonChecked(dialog_, id), BST_CHECKED);
        ASSERT_EQ(script_.Count(WM_COMMAND), 1);
        EXPECT_EQ(script_.Of(WM_COMMAND)[0].wParam, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED));
        EXPECT_EQ(script_.Of(WM_COMMAND)[0].lParam, reinterpret_cast<LPARAM>(Item(id)));
        // The second click goes through mouse messages and unchecks the box, which shows that both
        // routes work on one state. The count is cumulative: 2 after both clicks.
        EXPECT_TRUE(ClickAt(Item(id), 2, 2));  // the mouse's down and up
        EXPECT_EQ(IsDlgButtonChecked(dialog_, id), BST_UNCHECKED);
        EXPECT_EQ(script_.Count(WM_COMMAND), 2);

        // Set by the program: no notification.
        EXPECT_TRUE(CheckDlgButton(dialog_, id, BST_CHECKED));
        EXPECT_EQ(IsDlgButtonChecked(dialog_, id), BST_CHECKED);
        EXPECT_EQ(script_.Count(WM_COMMAND), 2);

        // Disabled: neither the input API nor BM_CLICK reach it.
        EnableWindow(Item(id), FALSE);
        EXPECT_FALSE(ClickControl(Item(id)));
        SendMessage(Item(id), BM_CLICK, 0, 0);
        EXPECT_FALSE(ClickAt(Item(id), 2, 2));
        // The box was left checked on purpose: a click that got through to the disabled control
        // would show up as unchecked.
        EXPECT_EQ(IsDlgButtonChecked(dialog_, id), BST_CHECKED);
        EXPECT_EQ(script_.Count(WM_COMMAND), 2);
        // The release test after the loop uses kCheck again, and a button left disabled would pass
        // it for the wrong reason.
        EnableWindow(Item(id), TRUE);
    }
    // A mouse press released outside the button is no click.
    SendMessage(Item(platformtest::kCheck), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    // The loop left the box checked, so if a release at x = 500 counted as a click, the state
    // would turn to unchecked.
    SendMessage(Item(platformtest::kCheck), WM_LBUTTONUP, 0, MAKELPARAM(500, 2));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, platformtest::kCheck), BST_CHECKED);
}

TEST_F(DialogControlsTest, PushButtonsGroupBoxesAndStatics) {
    EXPECT_TRUE(ClickControl(Item(platformtest::kMore)));
    EXPECT_EQ(Commands(), (std::vector<std::pair<WORD, WORD>>{{platformtest::kMore, BN_CLICKED}}));
    SendMessage(Item(platformtest::kMore), BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, platformtest::kMore), BST_UNCHECKED);  // no check
    SendMessage(Item(platformtest::kMore), BM_SETSTATE, TRUE, 0);
    // The whole state word is compared, so the pushed flag must stand alone, with no check state
    // left over from the BM_SETCHECK above.
    EXPECT_EQ(SendMessage(Item(platformtest::kMore), BM_GETSTATE, 0, 0), BST_PUSHED);

    // ClickControl still reports success for a group box. The count of 1 below is the earlier
    // click on kMore, so this click added nothing.
    EXPECT_TRUE(ClickControl(Item(platformtest::kGroup)));
    EXPECT_EQ(script_.Count(WM_COMMAND), 1);  // group boxes never notify
    EXPECT_EQ(GetWindowText(Item(platformtest::kGroup)), "Group");
    EXPECT_TRUE(SetDlgItemText(dialog_, platformtest::kGroup, "Progress"));
    EXPECT_EQ(GetWindowText(Item(platformtest::kGroup)), "Progress");

    // Five bytes hold four characters and the terminator. A longer text is cut to fit, and the
    // result counts the characters copied without the terminator, hence 4.
    char buffer[5];
    EXPECT_EQ(GetDlgItemText(dialog_, platformtest::kText, buffer, sizeof buffer), 4u);
    EXPECT_STREQ(buffer, "Cent");
    EXPECT_EQ(GetWindowStyle(Item(platformtest::kText)) & SS_TYPEMASK, SS_CENTER);
    EXPECT_EQ(GetClassName(Item(platformtest::kText)), "STATIC");

    // One row per parsing rule. Blanks around the number are accepted, a minus sign needs
    // isSigned, and any trailing letter fails the whole text. 4294967295 is the largest unsigned
    // 32-bit value and passes, while 2147483648 is one past the largest signed value and fails. A
    // failure gives 0 with translated FALSE.
    struct IntCase {
        const char* text;
        BOOL isSigned;
        BOOL translated;
        // Signed results come back in an unsigned type too, so -7 is expected as its 32-bit
        // pattern, 4294967289.
        UINT value;
    };
    const IntCase cases[] = {{" 42 ", FALSE, TRUE, 42},  {"-7", TRUE, TRUE, static_cast<UINT>(-7)},
                             {"-7", FALSE, FALSE, 0},    {"12x", TRUE, FALSE, 0},
                             {"", TRUE, FALSE, 0},       {"4294967295", FALSE, TRUE, 4294967295u},
                             {"2147483648", TRUE, FALSE, 0}};
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        SetDlgItemText(dialog_, platformtest::kText, c.text);
        // Starts as neither TRUE nor FALSE, so a call that never wrote the flag would fail in
        // every row.
        BOOL translated = 2;
        EXPECT_EQ(GetDlgItemInt(dialog_, platformtest::kText, &translated, c.isSigned), c.value);
        EXPECT_EQ(translated, c.translated);
    }
    // The value arrives as the unsigned pattern 4294967284. The TRUE in the last argument is what
    // makes it print as -12.
    SetDlgItemInt(dialog_, platformtest::kText, static_cast<UINT>(-12), TRUE);
    EXPECT_EQ(GetWindowText(Item(platformtest::kText)), "-12");
}

TEST_F(DialogControlsTest, StaticPicturesTakeImagesAndLoadThemFromTheModule) {
    // A plain number cast to a handle, not a loaded module. It serves as the key under which the
    // resources are registered and then looked up.
    const auto instance = reinterpret_cast<HINSTANCE>(uintptr_t{0x7100});
    ModuleResources resources;
    resources.bitmaps[145] = ImageResource{2, 1, 24, {0x112233, 0x445566}};
    resources.icons[149] = ImageResource{1, 1, 32, {0xFF00FF00}};
    ASSERT_TRUE(RegisterModuleResources(instance, &resources));
    DialogTemplate pictures = SampleTemplate("Pictures");
    // The caption "#145" together with SS_BITMAP names bitmap 145 of the module given to
    // CreateDialogParam. The icon item starts without an image, so the first STM_SETIMAGE below
    // answers 0.
    pictures.items = {{10, kStaticClass, "#145", 5, 7, 95, 114, SS_BITMAP},
                      {11, kStaticClass, "", 5, 130, 10, 10, SS_ICON}};
    HWND dialog = CreateDialogParam(instance, pictures, nullptr, &platformtest::ScriptedDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    HWND bitmap = GetDlgItem(dialog, 10);
    // Handles are compared, not pixels, so loading the same id again has to give the handle the
    // control already holds.
    EXPECT_EQ(SendMessage(bitmap, STM_GETIMAGE, IMAGE_BITMAP, 0),
              reinterpret_cast<LRESULT>(LoadBitmap(instance, 145)));
    HWND icon = GetDlgItem(dialog, 11);
    HICON quality = LoadIcon(instance, 149);
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(SendMessage(icon, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(quality)), 0);
    // STM_SETIMAGE answers the image it replaces. Passing 0 clears the control and hands back the
    // icon set a line earlier.
    EXPECT_EQ(SendMessage(icon, STM_SETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(quality));
    EXPECT_EQ(LoadBitmap(instance, 146), nullptr);
    // The dialog goes first because its control still holds a bitmap from these resources, and the
    // resources are unregistered before the local struct leaves scope.
    DestroyWindow(dialog);
    UnregisterModuleResources(instance);
}

TEST_F(DialogControlsTest, TrackBarRangePositionAndUserDrags) {
    HWND bar = Item(platformtest::kTrack);
    EXPECT_EQ(SendMessage(bar, TBM_GETRANGEMAX, 0, 0), 100);
    // The low word is the minimum and the high word the maximum, so this sets 0 to 3.
    SendMessage(bar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 3));
    SendMessage(bar, TBM_SETPOS, TRUE, 2);
    EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), 2);
    EXPECT_EQ(SendMessage(bar, TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(SendMessage(bar, TBM_GETRANGEMAX, 0, 0), 3);
    SendMessage(bar, TBM_SETPOS, TRUE, 9);
    EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), 3);  // clamped
    SendMessage(bar, TBM_SETPOS, TRUE, -4);
    EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(script_.Count(WM_HSCROLL), 0);  // setting never notifies
    EXPECT_EQ(SendMessage(bar, TBM_GETNUMTICS, 0, 0), 0);  // TBS_NOTICKS

    // The requested position and the one expected after clamping to the range 0 to 3: 7 ends at 3
    // and -2 ends at 0.
    struct DragCase {
        int to;
        int expected;
    };
    for (const DragCase& c : {DragCase{1, 1}, DragCase{3, 3}, DragCase{7, 3}, DragCase{-2, 0}}) {
        SCOPED_TRACE(c.to);
        script_.Clear();
        EXPECT_TRUE(DragTrackBar(bar, c.to));
        EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), c.expected);
        // One drag sends three messages in a fixed order: track, final position, end of tracking.
        // The first two carry the clamped position in the high word, so a drag to 7 reports 3. For
        // the last one just the code is checked.
        const auto scrolls = script_.Of(WM_HSCROLL);
        ASSERT_EQ(scrolls.size(), 3u);
        const WORD position = static_cast<WORD>(c.expected);
        EXPECT_EQ(scrolls[0].wParam, MAKEWPARAM(TB_THUMBTRACK, position));
        EXPECT_EQ(scrolls[1].wParam, MAKEWPARAM(TB_THUMBPOSITION, position));
        EXPECT_EQ(LOWORD(scrolls[2].wParam), TB_ENDTRACK);
        for (const auto& scroll : scrolls) EXPECT_EQ(scroll.lParam, reinterpret_cast<LPARAM>(bar));
    }
    script_.Clear();
    EnableWindow(bar, FALSE);
    // The last drag left the bar at 0, so a move to 1 on the disabled bar would be visible.
    EXPECT_FALSE(DragTrackBar(bar, 1));
    EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(script_.Count(WM_HSCROLL), 0);
    EnableWindow(bar, TRUE);

    // A click on the channel pages toward it, ended at the button-up.
    SendMessage(bar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendMessage(bar, TBM_SETPOS, TRUE, 50);
    // x = 1 lies left of the thumb at 50, so the bar pages down in value by one page of 20 and
    // lands on 30. The drag refused above logged nothing, so the two scroll messages below come
    // from this click.
    EXPECT_TRUE(ClickAt(bar, 1, 3));
    EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), 30);
    const auto scrolls = script_.Of(WM_HSCROLL);
    ASSERT_EQ(scrolls.size(), 2u);
    EXPECT_EQ(LOWORD(scrolls[0].wParam), TB_PAGEUP);
    EXPECT_EQ(LOWORD(scrolls[1].wParam), TB_ENDTRACK);

    // TBS_NOTICKS forced the tick count to 0, so it is removed as TBS_AUTOTICKS is added. The
    // range 0 to 3 then has a tick at 0, 1, 2 and 3, both ends included, which makes 4.
    SetWindowLongPtr(bar, GWL_STYLE, static_cast<intptr_t>(GetWindowStyle(bar) & ~TBS_NOTICKS) | TBS_AUTOTICKS);
    SendMessage(bar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 3));
    EXPECT_EQ(SendMessage(bar, TBM_GETNUMTICS, 0, 0), 4);
}

TEST_F(DialogControlsTest, ProgressBarRangesAndPositions) {
    HWND bar = Item(platformtest::kProgress);
    // The answer is the range being replaced, packed the same way as the argument, so this also
    // pins the initial range of 0 to 100.
    EXPECT_EQ(SendMessage(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 200)), MAKELPARAM(0, 100));
    EXPECT_EQ(SendMessage(bar, PBM_SETPOS, 50, 0), 0);  // answers the previous position
    EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 50);
    PBRANGE range;
    // The struct receives both limits. With FALSE in wParam the return value is the upper limit,
    // and a null struct pointer is accepted when that is all the caller wants, as further down.
    EXPECT_EQ(SendMessage(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range)), 200);
    EXPECT_EQ(range.low, 0);
    EXPECT_EQ(range.high, 200);
    EXPECT_EQ(SendMessage(bar, PBM_SETPOS, 900, 0), 50);
    EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 200);  // clamped

    // A range given as 16-bit halves keeps the low 16 bits; the 32-bit form keeps them all.
    SendMessage(bar, PBM_SETRANGE, 0, MAKELPARAM(0, static_cast<WORD>(70000 & 0xFFFF)));
    EXPECT_EQ(SendMessage(bar, PBM_GETRANGE, FALSE, 0), 70000 & 0xFFFF);
    EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 200);
    // Here the limits are whole parameters: wParam is the low one and lParam the high one. Under
    // the earlier limit of 4464 a position of 65000 would have been clamped.
    SendMessage(bar, PBM_SETRANGE32, 0, 70000);
    SendMessage(bar, PBM_SETPOS, 65000, 0);
    EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 65000);
    // Shrinking the range moves the position too: an empty range of 0 to 0 pulls 65000 down to 0
    // without a PBM_SETPOS.
    SendMessage(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 0));
    EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 0);

    SendMessage(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendMessage(bar, PBM_SETPOS, 95, 0);
    // A step of 10 takes 95 to 105, and the 5 beyond the limit of 100 becomes the new position.
    SendMessage(bar, PBM_STEPIT, 0, 0);  // past the end: from the start again
    EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 5);
}

TEST_F(DialogControlsTest, MultipleSelectionListBox) {
    HWND list = Item(platformtest::kList);
    for (const char* name : {"Camera", "Sphere01", "Box02", "Teapot"}) {
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 4);
    char text[32];
    // The answer is the length without the terminator. Index 2 is the third name added, so this
    // list keeps insertion order.
    EXPECT_EQ(SendMessage(list, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(text)), 5);
    EXPECT_STREQ(text, "Box02");
    EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, 1, 0), 8);
    // Valid indexes are 0 to 3. Index 4, one past the end, gives LB_ERR rather than a text.
    EXPECT_EQ(SendMessage(list, LB_GETTEXT, 4, reinterpret_cast<LPARAM>(text)), LB_ERR);

    // LB_SETSEL takes the on or off flag in wParam and the index in lParam, whereas LB_GETSEL
    // takes the index in wParam.
    EXPECT_EQ(SendMessage(list, LB_SETSEL, TRUE, 1), 0);
    EXPECT_EQ(SendMessage(list, LB_GETSEL, 1, 0), 1);
    EXPECT_EQ(SendMessage(list, LB_GETSEL, 0, 0), 0);
    EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 0, 0), LB_ERR);  // single selection only
    EXPECT_EQ(script_.Count(WM_COMMAND), 0);

    // A user selection replaces the old one: item 1, selected by message above, is no longer in
    // the result. Index 9 does not exist and is skipped, so 0 and 3 remain. The whole selection
    // sends a single LBN_SELCHANGE, not one per item.
    EXPECT_TRUE(SelectListItems(list, {0, 3, 9}));
    int selected[8] = {};
    ASSERT_EQ(SendMessage(list, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(selected)), 2);
    EXPECT_EQ(selected[0], 0);
    EXPECT_EQ(selected[1], 3);
    // wParam is the room in the array. With two items selected and room for one, one index is
    // written and 1 is returned.
    EXPECT_EQ(SendMessage(list, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(selected)), 1);
    EXPECT_EQ(Commands(),
              (std::vector<std::pair<WORD, WORD>>{{platformtest::kList, LBN_SELCHANGE}}));
    EXPECT_EQ(script_.Of(WM_COMMAND)[0].lParam, reinterpret_cast<LPARAM>(list));

    // Index -1 stands for all items, so this clears the whole selection.
    SendMessage(list, LB_SETSEL, FALSE, -1);
    EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 0);
    EnableWindow(list, FALSE);
    EXPECT_FALSE(SelectListItems(list, {1}));
    EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 0);
    EnableWindow(list, TRUE);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessage(list, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(selected)), 0);
}

TEST_F(DialogControlsTest, SortedSingleSelectionListBox) {
    // This list box is created directly rather than from a template, so the control classes are
    // asked for first.
    RegisterControlClasses();
    HWND list = CreateWindowEx(kListBoxClass, "", WS_CHILD | LBS_SORT, 0, 0, 50, 50, dialog_, 300,
                               nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    for (const char* name : {"beta", "Alpha", "gamma"}) {
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    char text[16];
    // Sorting puts "Alpha" at 0, "beta" at 1 and "gamma" at 2, whatever the order of adding.
    SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "Alpha");
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(SendMessage(list, LB_GETSEL, 2, 0), 1);
    // LB_SETSEL and LB_GETSELCOUNT belong to multiple selection lists and answer LB_ERR here,
    // while LB_GETSEL works on both kinds.
    EXPECT_EQ(SendMessage(list, LB_SETSEL, TRUE, 0), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), LB_ERR);
    // The answer is the number of items left. Removing "Alpha" moves the selected "gamma" from
    // index 2 to 1, and the selection moves with it.
    EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 0, 0), 2);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);  // follows its item
    EXPECT_TRUE(DoubleClickListItem(list, 0));
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(script_.Count(WM_COMMAND), 0);  // no LBS_NOTIFY
}

// A host's own class named in a template: created with the item's values, its WM_CREATE seen,
// and its private user action reachable through PerformAction.
struct HostControlSeen {
    int creates = 0;
    CREATESTRUCT create;
    // Taken as a string while WM_CREATE is being handled, so the test need not read the text
    // through the copied struct later.
    std::string text;
};
// Shared with the window procedure, which has no parameter for test data. The test resets it
// before it creates the dialog.
HostControlSeen hostSeen;
constexpr UINT kSpin = kFirstHostAction + 1;
constexpr WORD kSpinChanged = 0x65A & 0xFFFF;

// Records WM_CREATE and answers one action of its own; the rest goes to DefWindowProc. For kSpin
// it sends the parent message 0x65A with its control id and 1 packed in wParam and the action's
// lParam passed on unchanged. The 5 it returns is an arbitrary mark that the test expects back
// from PerformAction.
LRESULT HostSpinner(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        ++hostSeen.creates;
        hostSeen.create = *reinterpret_cast<CREATESTRUCT*>(lParam);
        hostSeen.text = hostSeen.create.text;
        return 0;
    }
    if (message == WM_USERACTION && wParam == kSpin) {
        const auto* action = reinterpret_cast<const UserAction*>(lParam);
        SendMessage(GetParent(window), 0x65A, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(window)), 1),
                    action->lParam);
        return 5;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(DialogControlsTest, HostRegisteredClassesAndDialogUnits) {
    // The template finds the class by name during creation, so it has to be registered before the
    // dialog exists and is unregistered only after the dialog is destroyed.
    ASSERT_TRUE(RegisterWindowClass("GlmTestSpinner", &HostSpinner));
    DialogTemplate settings = SampleTemplate("Settings");
    settings.width = 356;
    settings.height = 297;
    settings.items = {{1052, "GlmTestSpinner", "spin", 332, 50, 7, 10, 0x50},
                      {IDOK, kButtonClass, "OK", 295, 276, 55, 14, BS_PUSHBUTTON}};
    hostSeen = HostControlSeen{};
    DialogScript script;
    HWND dialog = CreateDialogParam(nullptr, settings, nullptr, &platformtest::ScriptedDialogProc,
                                    reinterpret_cast<LPARAM>(&script));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(hostSeen.creates, 1);
    EXPECT_EQ(hostSeen.create.id, 1052);
    EXPECT_EQ(hostSeen.text, "spin");
    // The template gives 0x50; dialog creation adds WS_CHILD and WS_VISIBLE.
    EXPECT_EQ(hostSeen.create.style, 0x50u | WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(hostSeen.create.parent, dialog);

    // Arial 8 points: base units 6 x 12.
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, 534);   // 356 * 6 / 4
    EXPECT_EQ(client.bottom, 446);  // 297 * 12 / 8 = 445.5, rounded
    RECT ok;
    GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
    EXPECT_EQ(ok.left, 443);  // 295 * 6 / 4 = 442.5
    EXPECT_EQ(ok.top, 414);
    // Edges are converted, then subtracted: the right edge 350 becomes 525, and 525 - 443 = 82.
    // Converting the width of 55 by itself would give 82.5 and round to 83.
    EXPECT_EQ(ok.right - ok.left, 82);  // to 350 * 6 / 4
    EXPECT_EQ(ok.bottom - ok.top, 21);
    // The OK button's rectangle in dialog units, with right = 295 + 55 and bottom = 276 + 14.
    // MapDialogRect must round just as dialog creation did.
    RECT mapped{295, 276, 350, 290};
    ASSERT_TRUE(MapDialogRect(dialog, &mapped));
    EXPECT_EQ(mapped.left, ok.left);
    EXPECT_EQ(mapped.bottom, ok.bottom);

    // The 77 travels in the action's lParam through HostSpinner to the dialog's script, and the 5
    // comes straight back as the result.
    EXPECT_EQ(PerformAction(GetDlgItem(dialog, 1052), kSpin, 0, 77), 5);
    const auto notes = script.Of(0x65A);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].wParam, MAKEWPARAM(1052, 1));
    EXPECT_EQ(notes[0].lParam, 77);
    DestroyWindow(dialog);
    UnregisterWindowClass("GlmTestSpinner");
}

TEST(DialogUnits, BaseUnitsOfTheModelAndMulDivRounding) {
    struct UnitCase {
        int points, x, y;
    };
    for (const UnitCase& c : {UnitCase{8, 6, 12}, UnitCase{10, 8, 15}, UnitCase{12, 9, 18}}) {
        SCOPED_TRACE(c.points);
        const DialogBaseUnits units = HeadlessDialogBaseUnits("Arial", c.points);
        EXPECT_EQ(units.x, c.x);
        EXPECT_EQ(units.y, c.y);
    }
    // Halves round away from zero: 1.5 gives 2 and -1.5 gives -2. 15 / 4 = 3.75 rounds to 4, and a
    // zero divisor answers -1 instead of trapping.
    EXPECT_EQ(MulDiv(3, 1, 2), 2);
    EXPECT_EQ(MulDiv(-3, 1, 2), -2);
    EXPECT_EQ(MulDiv(15, 1, 4), 4);
    EXPECT_EQ(MulDiv(5, 1, 0), -1);
}

// Measures a single font, Arial at 8 points, and declines the rest by returning false. Its 7 by 14
// differs from the model's 6 by 12, so a result shows which of the two produced it.
class MeasuringDisplay : public Display {
public:
    int ShowMessageBox(HWND, const std::string&, const std::string&, UINT) override { return IDOK; }
    bool MeasureDialogFont(const std::string& font, int points, int* x, int* y) override {
        if (font != "Arial" || points != 8) return false;
        *x = 7;
        *y = 14;
        return true;
    }
};

TEST_F(DialogControlsTest, TheDisplayMayMeasureTheFont) {
    MeasuringDisplay display;
    // The display is a local object, so the previous one is put back before it leaves scope, and
    // ahead of the checks.
    Display* previous = SetDisplay(&display);
    const DialogBaseUnits measured = GetDialogBaseUnits("Arial", 8);
    const DialogBaseUnits modelled = GetDialogBaseUnits("Arial", 10);
    SetDisplay(previous);
    EXPECT_EQ(measured.x, 7);
    EXPECT_EQ(measured.y, 14);
    EXPECT_EQ(modelled.x, 8);  // the display declined: the model
}

}  // namespace
