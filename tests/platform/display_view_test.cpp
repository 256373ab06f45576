// What a display sees and does: the view of every window with its controls' looks, and the
// person's actions queued for the window's own thread.
#include <algorithm>
#include <thread>

#include "gtest/gtest.h"
#include "platform/display_view.h"
#include "platform/input.h"
#include "tests/platform/dialog_test_util.h"

namespace {

using namespace platform;
using platformtest::DialogScript;
using platformtest::DialogThread;
using platformtest::SampleTemplate;
using platformtest::WaitForDialog;
using platformtest::WaitUntil;

// Checks the two sides of a display: the snapshot that ViewWindows takes of the windows, and
// actions handed to a window's thread by PostInput. The dialogs run on their own thread; the test
// changes their controls by messages and compares the snapshot, or queues actions and looks at the
// order and the thread in which they ran. The actions capture the test's local variables by
// reference, so the window's thread is joined before those go out of scope.
class DisplayViewTest : public platformtest::DialogTest {};

// The result points into the caller's vector and is valid only while that vector lives unchanged.
// It is null if the window has no view.
const WindowView* ViewOf(const std::vector<WindowView>& views, HWND window) {
    for (const WindowView& view : views) {
        if (view.handle == window) return &view;
    }
    return nullptr;
}

TEST_F(DisplayViewTest, ViewsListParentsFirstWithEachControlsLook) {
    DialogScript script;
    DialogThread ui(SampleTemplate("Viewed"), &script, true);
    HWND dialog = WaitForDialog("Viewed");
    ASSERT_NE(dialog, nullptr);
    HWND check = GetDlgItem(dialog, platformtest::kCheck);
    HWND track = GetDlgItem(dialog, platformtest::kTrack);
    HWND list = GetDlgItem(dialog, platformtest::kList);
    // Each SendMessage returns after the dialog's thread has handled it, so the snapshot taken
    // later includes these changes. The range is packed as two words, 5 in the low one and 40 in
    // the high one.
    SendMessage(track, TBM_SETRANGE, TRUE, MAKELPARAM(5, 40));
    SendMessage(track, TBM_SETPOS, TRUE, 17);
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Sphere"));
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Torus"));
    // For LB_SETSEL, wParam says whether to select and lParam is the index, here 1 for "Torus".
    // The message is meant for multiple-selection lists, which the template's list is.
    SendMessage(list, LB_SETSEL, TRUE, 1);
    ASSERT_TRUE(ClickControl(check));
    EnableWindow(GetDlgItem(dialog, platformtest::kMore), FALSE);

    const std::vector<WindowView> views = ViewWindows();
    const WindowView* dialogView = ViewOf(views, dialog);
    ASSERT_NE(dialogView, nullptr);
    EXPECT_EQ(dialogView->text, "Viewed");
    // The dialog has an owner here, but an owner is not a parent: its view counts as top level.
    EXPECT_EQ(dialogView->parent, nullptr);
    EXPECT_EQ(dialogView->threadId, ui.threadId());
    for (size_t i = 0; i < views.size(); ++i) {
        if (!views[i].parent) continue;
        // Only the views before index i are searched, so reaching the end of that range means that
        // the parent comes later or is missing. At i = 0 the range is empty, and a view with a
        // parent would fail at once.
        const auto parent = std::find_if(views.begin(), views.begin() + static_cast<long>(i),
                                         [&](const WindowView& v) { return v.handle == views[i].parent; });
        EXPECT_NE(parent, views.begin() + static_cast<long>(i)) << "a child before its parent";
    }
    const WindowView* checkView = ViewOf(views, check);
    ASSERT_NE(checkView, nullptr);
    EXPECT_EQ(checkView->look.check, BST_CHECKED);
    EXPECT_EQ(checkView->text, "Use");
    RECT rect;
    GetWindowRect(check, &rect);
    RECT dialogRect;
    GetWindowRect(dialog, &dialogRect);
    // Both rectangles are in screen coordinates while a view's x counts from its parent's left
    // edge: with the dialog at 100 and the check box at 115, x would be 15.
    EXPECT_EQ(checkView->x, rect.left - dialogRect.left);
    EXPECT_EQ(checkView->width, rect.right - rect.left);
    const WindowView* trackView = ViewOf(views, track);
    ASSERT_NE(trackView, nullptr);
    EXPECT_EQ(trackView->look.rangeLow, 5);
    EXPECT_EQ(trackView->look.rangeHigh, 40);
    EXPECT_EQ(trackView->look.position, 17);
    const WindowView* listView = ViewOf(views, list);
    ASSERT_NE(listView, nullptr);
    EXPECT_EQ(listView->look.items, (std::vector<std::string>{"Sphere", "Torus"}));
    EXPECT_EQ(listView->look.selection, (std::vector<int>{1}));
    const WindowView* moreView = ViewOf(views, GetDlgItem(dialog, platformtest::kMore));
    ASSERT_NE(moreView, nullptr);
    EXPECT_TRUE(moreView->style & WS_DISABLED);

    // OK ends the dialog and the join waits until it is gone, so a new snapshot must no longer
    // list it.
    ClickControl(GetDlgItem(dialog, IDOK));
    ui.Join();
    for (const WindowView& view : ViewWindows()) EXPECT_NE(view.handle, dialog);
}

// A click that opens a nested modal dialog: the actions queued after it run inside that
// dialog's loop, in order, on the dialog's thread; the poster never waits.
TEST_F(DisplayViewTest, QueuedActionsRunInOrderOnTheWindowsThreadAlsoInsideModalLoops) {
    DialogScript inner;
    DialogScript outer;
    std::atomic<INT_PTR> innerResult{-1};
    outer.handler = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> std::optional<INT_PTR> {
        if (message == WM_COMMAND && LOWORD(wParam) == platformtest::kMore) {
            // This call keeps the first queued action waiting inside its click, while the inner
            // loop takes the following actions from the queue.
            innerResult = DialogBoxParam(nullptr, SampleTemplate("Inner"), dialog,
                                         &platformtest::ScriptedDialogProc,
                                         reinterpret_cast<LPARAM>(&inner));
            return TRUE;
        }
        return std::nullopt;
    };
    DialogThread ui(SampleTemplate("Outer"), &outer, true);
    HWND dialog = WaitForDialog("Outer");
    ASSERT_NE(dialog, nullptr);

    std::vector<std::string> ran;
    std::mutex ranLock;
    auto note = [&](const std::string& what) {
        std::lock_guard<std::mutex> hold(ranLock);
        // An action run on a wrong thread gets a suffix, which makes the comparison of `ran` at
        // the end fail.
        ran.push_back(what + (GetCurrentThreadId() == ui.threadId() ? "" : " elsewhere"));
    };
    const DWORD poster = GetCurrentThreadId();
    // "more done" is noted only when the click returns, after the inner dialog has ended, so it
    // has to come behind "inner ok" although it belongs to the first action.
    EXPECT_TRUE(PostInput(dialog, [&] { note("more"); ClickControl(GetDlgItem(dialog, platformtest::kMore)); note("more done"); }));
    EXPECT_TRUE(PostInput(dialog, [&] {
        note("inner check");
        HWND innerDialog = WaitForDialog("Inner");
        ClickControl(GetDlgItem(innerDialog, platformtest::kCheck));
    }));
    EXPECT_TRUE(PostInput(dialog, [&] { note("inner ok"); ClickControl(GetDlgItem(WaitForDialog("Inner"), IDOK)); }));
    // This one must wait for the outer loop: run inside the inner dialog, it would meet a disabled
    // outer dialog and its click would be refused.
    EXPECT_TRUE(PostInput(dialog, [&] { note("outer cancel"); ClickControl(GetDlgItem(dialog, IDCANCEL)); }));
    EXPECT_EQ(GetCurrentThreadId(), poster);
    EXPECT_EQ(ui.Join(), IDCANCEL);
    EXPECT_EQ(innerResult.load(), IDOK);
    EXPECT_EQ(inner.Count(WM_COMMAND), 2);  // the check box, then OK
    EXPECT_EQ(ran, (std::vector<std::string>{"more", "inner check", "inner ok", "more done", "outer cancel"}));
}

TEST_F(DisplayViewTest, ActionsForAGoneWindowAreDroppedAndRefused) {
    std::atomic<bool> ran{false};
    std::atomic<HWND> window{nullptr};
    platformtest::TestThread thread([&]() -> DWORD {
        HWND made = platformtest::CreateRecordingWindow(nullptr);
        window = made;
        // The thread waits without dispatching, so the action is in the queue but has not run when
        // the window is destroyed.
        WaitUntil([&] { return GetQueueStatus(QS_POSTMESSAGE) != 0; });
        DestroyWindow(made);
        // The queue is emptied after the destruction: an action that had survived its window would
        // run here and set `ran`.
        MSG message;
        while (PeekMessage(&message, PM_REMOVE)) DispatchMessage(&message);
        return 0;
    });
    WaitUntil([&] { return window.load() != nullptr; });
    EXPECT_TRUE(PostInput(window, [&] { ran = true; }));
    thread.Join();
    EXPECT_FALSE(ran.load());
    // The handle is dead by now, so the action is refused at once instead of being queued and
    // dropped.
    EXPECT_FALSE(PostInput(window, [&] { ran = true; }));
}

}  // namespace
