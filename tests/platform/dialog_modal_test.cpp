// Modal dialogs driven from another thread: how a user ends them, the owner while they run,
// nested dialogs, EndDialog from another thread, the loop's messages, WM_QUIT, and dialogs
// that cannot be created.
#include "gtest/gtest.h"
#include "platform/input.h"
#include "platform/resources.h"
#include "tests/platform/dialog_test_util.h"

namespace {

using namespace platform;
using platformtest::DialogScript;
using platformtest::DialogThread;
using platformtest::Recorder;
using platformtest::SampleTemplate;
using platformtest::TestThread;
using platformtest::WaitForDialog;
using platformtest::WaitUntil;

// Drives dialogs made from the sample template and checks how each one ends, what it returns and
// which messages its procedure gets. A DialogScript records those messages and may answer them
// first. Where a user has to act, DialogBoxParam runs on a thread of its own while the test waits
// for the dialog to be shown, acts on it and joins the thread to read the result. The script is
// declared before that thread because the thread writes to it until it is joined. Dialogs that end
// during their initialisation, or that cannot be built, need nobody to act and can run on the
// test's own thread.
class DialogModalTest : public platformtest::DialogTest {};

// One way for a user to end the dialog. The expected result equals the command id, because
// ScriptedDialogProc passes the id to EndDialog: Escape gives the command IDCANCEL and so the
// result 2.
struct EndCase {
    const char* name;
    std::function<BOOL(HWND dialog)> act;
    INT_PTR result;
    int commandId;
    bool fromButton;  // the command's lParam is the button's handle
};

TEST_F(DialogModalTest, UserEndsTheDialogAndTheOwnerIsDisabledMeanwhile) {
    const EndCase cases[] = {
        {"click OK", [](HWND d) { return ClickControl(GetDlgItem(d, IDOK)); }, 1, IDOK, true},
        {"Enter", [](HWND d) { return PressKey(d, VK_RETURN); }, 1, IDOK, true},
        {"Enter on a control", [](HWND d) { return PressKey(GetDlgItem(d, platformtest::kCheck), VK_RETURN); }, 1, IDOK, true},
        {"Escape", [](HWND d) { return PressKey(d, VK_ESCAPE); }, 2, IDCANCEL, true},
        {"close box", [](HWND d) { return CloseWindow(d); }, 2, IDCANCEL, true},
        {"click Cancel", [](HWND d) { return ClickControl(GetDlgItem(d, IDCANCEL)); }, 2, IDCANCEL, true},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh display, or ShownDialogs().at(0) below could be the dialog of an
        // earlier case.
        headless::Reset();
        DialogScript script;
        DialogThread ui(SampleTemplate("Modal"), &script, true);
        HWND dialog = WaitForDialog("Modal");
        ASSERT_NE(dialog, nullptr);
        // The thread stores its owner handle before it calls DialogBoxParam, so owner() is already
        // set once the dialog has been seen.
        EXPECT_FALSE(IsWindowEnabled(ui.owner()));
        EXPECT_EQ(headless::ShownDialogs().at(0).owner, ui.owner());
        EXPECT_TRUE(headless::ShownDialogs().at(0).modal);
        // The handle is taken before the action, since the dialog and its controls are gone when
        // the command's lParam is compared with it.
        HWND button = GetDlgItem(dialog, c.commandId);
        EXPECT_TRUE(c.act(dialog));
        // After the join nothing writes to the script or the owner's recorder any more, so the
        // counts below are final.
        EXPECT_EQ(ui.Join(), c.result);
        EXPECT_EQ(ui.ownerEnabledAfter(), TRUE);
        EXPECT_EQ(ui.ownerRecorder.Count(WM_ENABLE), 2);  // off, then on again

        const auto init = script.Of(WM_INITDIALOG);
        ASSERT_EQ(init.size(), 1u);
        // The last argument of DialogBoxParam arrives here as lParam. ScriptedDialogProc keeps it
        // in DWLP_USER and finds its script through it for the later messages.
        EXPECT_EQ(init[0].lParam, reinterpret_cast<LPARAM>(&script));
        const auto commands = script.Of(WM_COMMAND);
        ASSERT_EQ(commands.size(), 1u);
        // The id sits in the low word and the notification in the high word. BN_CLICKED is 0, so
        // OK gives a wParam of 1 and Cancel gives 2, whether a key or the mouse caused it.
        EXPECT_EQ(commands[0].wParam, MAKEWPARAM(static_cast<WORD>(c.commandId), BN_CLICKED));
        EXPECT_EQ(commands[0].lParam, c.fromButton ? reinterpret_cast<LPARAM>(button) : 0);
        EXPECT_FALSE(IsWindow(dialog));
    }
}

TEST_F(DialogModalTest, EnterFollowsTheDefaultButtonAndIgnoresADisabledOne) {
    DialogScript script;
    // This dialog has no modal loop and belongs to the test's thread, so the effect of a key is
    // checked directly after the call.
    HWND dialog = CreateDialogParam(nullptr, SampleTemplate("Keys"), nullptr,
                                    &platformtest::ScriptedDialogProc,
                                    reinterpret_cast<LPARAM>(&script));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(IsWindowVisible(dialog));  // no WS_VISIBLE in the template
    // The answer holds the id in the low word and the DC_HASDEFID flag in the high word. OK is the
    // default because the template gives it BS_DEFPUSHBUTTON.
    EXPECT_EQ(SendMessage(dialog, DM_GETDEFID, 0, 0), MAKELPARAM(IDOK, DC_HASDEFID));
    // With its default button disabled, Enter must send no command at all, rather than press
    // another button.
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    PressKey(dialog, VK_RETURN);
    EXPECT_EQ(script.Count(WM_COMMAND), 0);

    // OK stays disabled, so a command now can only come from the new default. ScriptedDialogProc
    // does not end the dialog for kMore, which leaves it usable for the keys below.
    SendMessage(dialog, DM_SETDEFID, platformtest::kMore, 0);
    PressKey(dialog, VK_RETURN);
    const auto commands = script.Of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].wParam), platformtest::kMore);

    // Keys posted to a control reach the dialog through IsDialogMessage.
    MSG key{GetDlgItem(dialog, platformtest::kList), WM_KEYDOWN, VK_ESCAPE, 0};
    EXPECT_TRUE(IsDialogMessage(dialog, &key));
    // A letter has no meaning for the dialog itself, so the call answers FALSE and the caller
    // would go on to dispatch the message.
    MSG other{dialog, WM_KEYDOWN, 'A', 0};
    EXPECT_FALSE(IsDialogMessage(dialog, &other));
    EXPECT_EQ(LOWORD(script.Of(WM_COMMAND).back().wParam), IDCANCEL);
    DestroyWindow(dialog);
}

// A dialog that opens another from a command: the outer one is disabled (so unreachable) while
// the inner runs; each returns its own result.
TEST_F(DialogModalTest, NestedDialogDisablesItsOwnerDialog) {
    // The start value differs from the results a dialog gives in these tests (-1, 0 or an id), so
    // a handler that never ran shows up.
    std::atomic<INT_PTR> innerResult{-5};
    DialogScript inner;
    DialogScript outer;
    // Only the kMore command is taken here. The nullopt for other messages lets ScriptedDialogProc
    // still end the outer dialog on IDOK.
    outer.handler = [&](HWND dialog, UINT message, WPARAM wParam,
                        LPARAM) -> std::optional<INT_PTR> {
        if (message == WM_COMMAND && LOWORD(wParam) == platformtest::kMore) {
            innerResult = DialogBoxParam(nullptr, SampleTemplate("Inner"), dialog,
                                         &platformtest::ScriptedDialogProc,
                                         reinterpret_cast<LPARAM>(&inner));
            return TRUE;
        }
        return std::nullopt;
    };
    DialogThread ui(SampleTemplate("Outer"), &outer, false);
    HWND outerDialog = WaitForDialog("Outer");
    ASSERT_NE(outerDialog, nullptr);

    // The click's handling runs the inner loop, so it returns only when the inner dialog ends.
    TestThread clicker([&]() -> DWORD {
        return static_cast<DWORD>(ClickControl(GetDlgItem(outerDialog, platformtest::kMore)));
    });
    HWND innerDialog = WaitForDialog("Inner");
    ASSERT_NE(innerDialog, nullptr);
    EXPECT_EQ(GetDialogOwner(innerDialog), outerDialog);
    EXPECT_FALSE(IsWindowEnabled(outerDialog));
    // Were this click accepted, the outer dialog would end with 1 while the inner one still runs.
    EXPECT_FALSE(ClickControl(GetDlgItem(outerDialog, IDOK)));  // unreachable meanwhile
    EXPECT_EQ(GetWindowThreadId(innerDialog), ui.threadId());

    EXPECT_TRUE(PressKey(innerDialog, VK_ESCAPE));
    // The click returns after the handler has stored the inner result, so innerResult can be read
    // once this join is done.
    EXPECT_EQ(clicker.Join(), static_cast<DWORD>(TRUE));
    EXPECT_EQ(innerResult.load(), 2);
    EXPECT_TRUE(IsWindowEnabled(outerDialog));
    EXPECT_FALSE(IsWindow(innerDialog));

    EXPECT_TRUE(ClickControl(GetDlgItem(outerDialog, IDOK)));
    EXPECT_EQ(ui.Join(), 1);
}

TEST_F(DialogModalTest, EndDialogFromAnotherThreadOrDuringInitialisation) {
    DialogScript script;
    DialogThread ui(SampleTemplate("Remote"), &script, false);
    HWND dialog = WaitForDialog("Remote");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(EndDialog(dialog, 77));
    EXPECT_EQ(ui.Join(), 77);
    // The join has seen DialogBoxParam return, so the handle no longer names a dialog and the
    // second call must fail without changing the result 77.
    EXPECT_FALSE(EndDialog(dialog, 1));  // gone
    Recorder plain;
    HWND window = platformtest::CreateRecordingWindow(&plain);
    EXPECT_FALSE(EndDialog(window, 1));  // not a dialog
    DestroyWindow(window);

    DialogScript early;
    // Ending the dialog inside WM_INITDIALOG lets DialogBoxParam return without any input, which
    // is why this part can run on the test's thread without hanging.
    early.handler = [](HWND dialog, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
        if (message == WM_INITDIALOG) {
            EndDialog(dialog, 5);
            return TRUE;
        }
        return std::nullopt;
    };
    Recorder owner;
    HWND ownerWindow = platformtest::CreateRecordingWindow(&owner);
    EXPECT_EQ(DialogBoxParam(nullptr, SampleTemplate("Early"), ownerWindow,
                             &platformtest::ScriptedDialogProc, reinterpret_cast<LPARAM>(&early)),
              5);
    EXPECT_TRUE(IsWindowEnabled(ownerWindow));
    EXPECT_EQ(early.Count(WM_SHOWWINDOW), 0);  // never shown
    DestroyWindow(ownerWindow);
}

// The modal loop answers sent messages (with DWLP_MSGRESULT), runs timers and paints.
TEST_F(DialogModalTest, LoopAnswersSentMessagesTimersAndPaint) {
    constexpr UINT kQuery = WM_USER + 40;
    std::atomic<int> ticks{0};
    std::atomic<bool> queried{false};
    DialogScript script;
    script.handler = [&](HWND dialog, UINT message, WPARAM wParam,
                         LPARAM) -> std::optional<INT_PTR> {
        switch (message) {
            case WM_INITDIALOG:
                // The timer ticks every 2 ms and will end the dialog; the invalidated area gives
                // the loop something to paint.
                SetTimer(dialog, 7, 2, nullptr);
                InvalidateRect(dialog, nullptr, TRUE);
                return TRUE;
            case kQuery:
                // The returned TRUE only says that the message was handled. The value for the
                // sender goes through DWLP_MSGRESULT, so SendMessage answers 1234 and not 1.
                SetWindowLongPtr(dialog, DWLP_MSGRESULT, 1234);
                queried = true;
                return TRUE;
            case WM_TIMER:
                // Both conditions are needed: three ticks take only some 6 ms, and without
                // `queried` the dialog could close before the test's message arrives. If the query
                // comes between ticks 5 and 6, the dialog ends at tick 6. Ticks before the query
                // still count, as `queried` is tested last.
                if (wParam == 7 && ++ticks >= 3 && queried) {
                    KillTimer(dialog, 7);
                    EndDialog(dialog, 33);
                }
                return TRUE;
            default:
                return std::nullopt;
        }
    };
    DialogThread ui(SampleTemplate("Loop"), &script, false);
    HWND dialog = WaitForDialog("Loop");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(SendMessage(dialog, kQuery, 0, 0), 1234);
    EXPECT_EQ(ui.Join(), 33);
    // Lower bounds only, since the number of ticks and paints depends on when the query arrives.
    EXPECT_GE(script.Count(WM_PAINT), 1);
    EXPECT_GE(script.Count(WM_TIMER), 3);
}

TEST_F(DialogModalTest, UnhandledMessagesAnswerTheDefaultAndQuitEndsTheLoop) {
    DialogScript script;
    script.handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
        if (message == WM_INITDIALOG) PostQuitMessage(3);
        return std::nullopt;
    };
    // A quit belongs to the queue of the thread that posted it, so the dialog and the GetMessage
    // after it must share one thread. A separate thread also keeps the quit out of the test's own
    // queue.
    TestThread ui([&]() -> DWORD {
        const INT_PTR result = DialogBoxParam(nullptr, SampleTemplate("Quit"), nullptr,
                                              &platformtest::ScriptedDialogProc,
                                              reinterpret_cast<LPARAM>(&script));
        MSG message;
        const BOOL more = GetMessage(&message);  // the quit is handed on to this loop
        // The dialog answers 0 because no EndDialog gave it a result. GetMessage answers 0 for
        // WM_QUIT, whose wParam carries the exit code 3.
        return result == 0 && !more && message.wParam == 3 ? 1 : 0;
    });
    EXPECT_EQ(ui.Join(), 1u);
}

// Answering -1 to WM_CREATE makes the creation of the window fail, although its class is known.
LRESULT RefusingProcedure(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_CREATE ? -1 : 0;
}

TEST_F(DialogModalTest, ATemplateThatCannotBeBuiltGivesMinusOne) {
    DialogScript script;
    auto dialog = SampleTemplate("Broken");
    // The unknown class stands last, behind ten valid controls, so the failure must also leave
    // none of those windows alive.
    dialog.items.push_back({300, "NoSuchControlClass", "", 0, 0, 10, 10, 0});
    EXPECT_EQ(DialogBoxParam(nullptr, dialog, nullptr, &platformtest::ScriptedDialogProc,
                             reinterpret_cast<LPARAM>(&script)),
              -1);
    EXPECT_EQ(script.Count(WM_INITDIALOG), 0);
    EXPECT_EQ(LiveWindowCount(), 0);

    // The second failure has a registered class whose window refuses to be created, a different
    // way to fail than the missing class above.
    ASSERT_TRUE(RegisterWindowClass("GlmRefusingControl", &RefusingProcedure));
    dialog.items.back().className = "GlmRefusingControl";
    EXPECT_EQ(DialogBoxParam(nullptr, dialog, nullptr, &platformtest::ScriptedDialogProc,
                             reinterpret_cast<LPARAM>(&script)),
              -1);
    EXPECT_EQ(LiveWindowCount(), 0);
    UnregisterWindowClass("GlmRefusingControl");
}

TEST_F(DialogModalTest, TemplatesComeFromTheModuleResourceTable) {
    // No module is loaded for this: the made-up value 0x7000 just names the table and is
    // recognised again in the dialog's GWLP_HINSTANCE.
    const auto instance = reinterpret_cast<HINSTANCE>(uintptr_t{0x7000});
    ModuleResources resources;
    resources.dialogs[106] = SampleTemplate("From resources");
    ASSERT_TRUE(RegisterModuleResources(instance, &resources));
    // The lookup gives the address of the registered entry itself and not of a copy, so
    // `resources` has to live until it is unregistered.
    EXPECT_EQ(FindDialogTemplate(instance, 106), &resources.dialogs[106]);

    DialogScript script;
    script.handler = [](HWND dialog, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
        if (message == WM_INITDIALOG) {
            // The result carries the check out of the procedure: 9 if the instance reached the
            // window, 8 if not.
            EndDialog(dialog, GetWindowLongPtr(dialog, GWLP_HINSTANCE) == 0x7000 ? 9 : 8);
            return TRUE;
        }
        return std::nullopt;
    };
    EXPECT_EQ(DialogBoxParam(instance, 106, nullptr, &platformtest::ScriptedDialogProc,
                             reinterpret_cast<LPARAM>(&script)),
              9);
    EXPECT_EQ(headless::ShownDialogs().at(0).caption, "From resources");
    // An id missing from the table gives -1, just like a template that cannot be built. No
    // procedure runs, so the script parameter can be 0.
    EXPECT_EQ(DialogBoxParam(instance, 107, nullptr, &platformtest::ScriptedDialogProc, 0), -1);
    EXPECT_TRUE(UnregisterModuleResources(instance));
    EXPECT_EQ(DialogBoxParam(instance, 106, nullptr, &platformtest::ScriptedDialogProc, 0), -1);
}

}  // namespace
