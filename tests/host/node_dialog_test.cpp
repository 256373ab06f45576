// The host's node selection dialog in a modal loop of its own thread, driven through the input
// API: the lines it lists, several chosen at once, OK and Cancel, and what reaches the callback.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/node_dialog.h"
#include "platform/controls.h"
#include "platform/input.h"
#include "tests/platform/dialog_test_util.h"
#include "tests/support/test_host.h"

namespace {

using namespace platform;
using platformtest::WaitForDialog;

// A callback that leaves out "Camera01", starts with "Teapot" chosen and keeps what proc gets.
class RecordingCallback : public HitByNameDlgCallback {
public:
    const char* dialogTitle() override { return "Pick Nodes"; }
    const char* buttonText() override { return "Select"; }
    BOOL singleSelect() override { return single; }
    BOOL useFilter() override { return TRUE; }
    // TRUE keeps a node in the list and FALSE leaves it out.
    BOOL filter(INode* node) override { return std::string(node->GetName()) != "Camera01"; }
    BOOL useProc() override { return TRUE; }
    void proc(INodeTab& nodes) override {
        ++procCalls;
        // Keeps copies of the names, so the checks made after the dialog has closed do not depend
        // on the table or its lifetime.
        for (int i = 0; i < nodes.Count(); ++i) handed.emplace_back(nodes[i]->GetName());
    }
    BOOL doCustomHilite() override { return TRUE; }
    BOOL doHilite(INode* node) override { return std::string(node->GetName()) == "Teapot"; }

    BOOL single = FALSE;
    int procCalls = 0;
    std::vector<std::string> handed;
};

class NodeDialogTest : public platformtest::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        for (const char* name : {"Camera01", "Sphere01", "Box02", "Teapot"}) {
            nodes_.push_back(core_.AddNode(name, Point3(0, 0, 0)));
        }
    }

    // Runs the dialog on its own thread; act drives it once it shows, then the thread's answer.
    BOOL Run(const std::function<void(HWND dialog)>& act) {
        // The modal loop blocks its thread until the dialog ends, so the dialog gets a thread of
        // its own and the test's thread stays free to drive it.
        platformtest::TestThread thread([this]() -> DWORD {
            return static_cast<DWORD>(
                hostkit::RunNodeSelectionDialog(nullptr, core_, callback_, nodes_));
        });
        HWND dialog = WaitForDialog("Pick Nodes");
        // An ASSERT cannot be used in a function that returns a value, and leaving early would
        // also skip the join below.
        EXPECT_NE(dialog, nullptr);
        if (dialog) act(dialog);
        // Waits for the dialog to end, so act has to press a button that closes it. What proc
        // recorded should be read only after this, since it runs on the other thread.
        return static_cast<BOOL>(thread.Join());
    }

    static std::vector<std::string> Lines(HWND list) {
        std::vector<std::string> lines;
        const LRESULT count = SendMessage(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            // LB_GETTEXT is not told the size of the buffer, so node names in these tests have to
            // fit in 64 characters including the terminator.
            char text[64] = {};
            SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            lines.emplace_back(text);
        }
        return lines;
    }

    testhost::TestInterface core_;
    std::vector<INode*> nodes_;
    RecordingCallback callback_;
};

TEST_F(NodeDialogTest, ListsOfferedNodesAndHandsSeveralChosenToProc) {
    const BOOL result = Run([](HWND dialog) {
        HWND list = GetDlgItem(dialog, hostkit::kNodeListId);
        EXPECT_EQ(Lines(list), (std::vector<std::string>{"Sphere01", "Box02", "Teapot"}));
        EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 1);  // Teapot, highlighted
        EXPECT_EQ(SendMessage(list, LB_GETSEL, 2, 0), 1);
        EXPECT_EQ(GetWindowText(GetDlgItem(dialog, IDOK)), "Select");
        EXPECT_TRUE(SelectListItems(list, {0, 2}));
        EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 2);
        EXPECT_TRUE(ClickControl(GetDlgItem(dialog, IDOK)));
    });
    EXPECT_EQ(result, TRUE);
    EXPECT_EQ(callback_.procCalls, 1);
    EXPECT_EQ(callback_.handed, (std::vector<std::string>{"Sphere01", "Teapot"}));
    EXPECT_EQ(LiveWindowCount(), 0);
}

TEST_F(NodeDialogTest, WithoutAConfirmedChoiceProcIsNotCalled) {
    struct Case {
        const char* what;
        std::vector<int> select;
        int button;
    };
    const Case cases[] = {
        {"Cancel after choosing", {0, 1}, IDCANCEL},
        {"OK with nothing chosen", {}, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BOOL result = Run([&](HWND dialog) {
            // An empty selection has to clear the line highlighted at the start. If Teapot stayed
            // chosen, OK would hand it to proc and the second case would fail.
            EXPECT_TRUE(SelectListItems(GetDlgItem(dialog, hostkit::kNodeListId), c.select));
            EXPECT_TRUE(ClickControl(GetDlgItem(dialog, c.button)));
        });
        EXPECT_EQ(result, FALSE);
        EXPECT_EQ(callback_.procCalls, 0);
        EXPECT_EQ(LiveWindowCount(), 0);
        // Both cases run inside one fixture, without a new SetUp between them, so the headless
        // platform is reset here by hand.
        headless::Reset();
    }
}

TEST_F(NodeDialogTest, SingleSelectionHandsOneNode) {
    // Has to be set before the dialog starts, because the style of its list depends on this
    // answer.
    callback_.single = TRUE;
    const BOOL result = Run([](HWND dialog) {
        HWND list = GetDlgItem(dialog, hostkit::kNodeListId);
        EXPECT_EQ(GetWindowStyle(list) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL), 0u);
        EXPECT_TRUE(SelectListItems(list, {1, 2}));  // a single-selection list takes the first
        EXPECT_TRUE(ClickControl(GetDlgItem(dialog, IDOK)));
    });
    EXPECT_EQ(result, TRUE);
    EXPECT_EQ(callback_.handed, (std::vector<std::string>{"Box02"}));
}

}  // namespace
