// The object link selector over the test host's scripted node dialog: what the callback tells
// the host, how a choice replaces the linked names, and what "Set Link" clears either way.
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/controls.h"
#include "platform/window.h"
#include "settings/filter_settings.h"
#include "tests/support/test_host.h"
#include "ui/link_selector.h"

namespace {

using namespace glimmerlens;

// Runs the link selector against a scene of four nodes, with settings that start with three linked
// names and link id 12. The tests queue a pick or a cancel on the host's core interface, call
// RunLinkSelector, then compare the names, the id and the host's record of the dialog. Others skip
// the host and call the callback itself, once through its function table. Names reads as many
// entries as linkedNodeCount says, so a null list with count 0 gives an empty vector.
std::vector<std::string> Names(const FilterSettings& settings) {
    std::vector<std::string> names;
    for (int i = 0; i < settings.linkedNodeCount; ++i) names.emplace_back(settings.linkedNodeNames[i]);
    return names;
}

class LinkSelectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: the test dialog lists nodes as they were added, and a test below
        // compares that list.
        for (const char* name : {"Camera01", "Sphere01", "Box02", "Teapot"}) {
            host_.core().AddNode(name, Point3(0, 0, 0));
        }
        const char* old[] = {"Old1", "Old2", "Old3"};
        // Starting with names and an id that no scene node accounts for lets the tests tell a
        // replaced value from an untouched one.
        ASSERT_TRUE(SetLinkedNodeNames(settings_, old, 3));
        settings_.linkId = 12;
    }
    void TearDown() override { ClearLinkedNodeNames(settings_); }

    testhost::TestHostServices host_;
    FilterSettings settings_;
};

// The host reaches the callback through its slot table, by position, not by name: slot i is
// the i-th entry of the object's table (the kit's binary interface, this compiler's layout).
template <typename R, typename... A>
R CallSlot(HitByNameDlgCallback& callback, int slot, A... args) {
    using Slot = R (*)(HitByNameDlgCallback*, A...);
    // The object's first word is the address of its table. This holds only while the callback's
    // table pointer sits at the start of the object.
    void* const* table = *reinterpret_cast<void* const* const*>(&callback);
    // The object goes in as the first argument, where a member function expects its this pointer.
    // R and A must match the slot's real signature, because the cast switches off the compiler's
    // check.
    return reinterpret_cast<Slot>(table[slot])(&callback, args...);
}

TEST_F(LinkSelectorTest, CallbackAnswersTheHostInSlotOrder) {
    FilterSettings settings;
    NodeLinkCallback callback(settings);
    testhost::TestNode first("Lamp", [](TimeValue) { return Point3(0, 0, 0); });
    testhost::TestNode second("Desk", [](TimeValue) { return Point3(0, 0, 0); });
    EXPECT_STREQ(CallSlot<const char*>(callback, 0), "Glimmerlens V1.20 Object(s) Link Selector");
    EXPECT_STREQ(CallSlot<const char*>(callback, 1), "Select");
    EXPECT_EQ(CallSlot<BOOL>(callback, 2), FALSE);
    EXPECT_EQ(CallSlot<BOOL>(callback, 3), FALSE);
    // The cast fixes the deduced argument type as INode*, the type the slot takes. Without it the
    // call would be built for a TestNode*.
    EXPECT_EQ(CallSlot<BOOL>(callback, 4, static_cast<INode*>(&first)), TRUE);
    EXPECT_EQ(CallSlot<BOOL>(callback, 5), TRUE);
    INodeTab chosen;
    chosen.Append(&second);
    chosen.Append(&first);
    CallSlot<void>(callback, 6, &chosen);  // a reference travels as its address
    // The names follow the order in the table, second before first, not the order in which the
    // nodes were made.
    EXPECT_EQ(Names(settings), (std::vector<std::string>{"Desk", "Lamp"}));
    EXPECT_EQ(CallSlot<BOOL>(callback, 7), FALSE);
    EXPECT_EQ(CallSlot<BOOL>(callback, 8, static_cast<INode*>(&first)), FALSE);
    EXPECT_EQ(CallSlot<BOOL>(callback, 9), FALSE);
    // TearDown clears only the fixture's settings_, so this local list is cleared here.
    ClearLinkedNodeNames(settings);
}

TEST_F(LinkSelectorTest, HostOffersEveryNodeForSeveralChoices) {
    host_.core().ScriptNodeCancel();
    // TRUE although the dialog is cancelled: the result doesn't tell whether a choice was made.
    // FALSE comes up below, for a host without a core interface.
    ASSERT_EQ(RunLinkSelector(nullptr, settings_), TRUE);
    const auto dialogs = host_.core().NodeDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Glimmerlens V1.20 Object(s) Link Selector");
    EXPECT_EQ(dialogs[0].buttonText, "Select");
    EXPECT_FALSE(dialogs[0].singleSelect);
    EXPECT_EQ(dialogs[0].listed,
              (std::vector<std::string>{"Camera01", "Sphere01", "Box02", "Teapot"}));
    EXPECT_TRUE(dialogs[0].hilited.empty());
    EXPECT_EQ(host_.core().HitByNameDialogCalls(), 1);
}

TEST_F(LinkSelectorTest, ChoiceReplacesNamesInHostOrderAndClearsTheId) {
    // Picked against the scene order, where Camera01 comes first, so the result shows that the
    // order of picking is kept.
    host_.core().ScriptNodePick({"Teapot", "Camera01"});
    const NodeName* before = settings_.linkedNodeNames;
    ASSERT_EQ(RunLinkSelector(nullptr, settings_), TRUE);
    EXPECT_EQ(Names(settings_), (std::vector<std::string>{"Teapot", "Camera01"}));
    // The new list must sit in other storage than the old one, so pointers to the old names don't
    // carry over.
    EXPECT_NE(settings_.linkedNodeNames, before);
    EXPECT_EQ(settings_.linkId, 0);
    // Each field is the name with zeros behind it, nothing of the old list.
    for (int i = 0; i < 2; ++i) {
        const NodeName& field = settings_.linkedNodeNames[i];
        // Starts at the terminator: for "Teapot" the bytes from index 6 to the end of the field
        // must be zero.
        for (size_t b = std::strlen(field); b < sizeof(NodeName); ++b) ASSERT_EQ(field[b], 0);
    }

    // A second choice replaces the first list as a whole.
    host_.core().ScriptNodePick({"Box02"});
    RunLinkSelector(nullptr, settings_);
    EXPECT_EQ(Names(settings_), (std::vector<std::string>{"Box02"}));
}

TEST_F(LinkSelectorTest, NoChoiceKeepsNamesButStillClearsTheId) {
    struct Case {
        const char* what;
        bool cancel;
        std::vector<std::string> pick;
    };
    const Case cases[] = {
        {"cancelled", true, {}},
        {"confirmed with nothing chosen", false, {}},
        {"only names the dialog does not list", false, {"Ghost"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case, because the run before has cleared it. The names are not reset,
        // since no case may change them.
        settings_.linkId = 12;
        if (c.cancel) {
            host_.core().ScriptNodeCancel();
        } else {
            host_.core().ScriptNodePick(c.pick);
        }
        EXPECT_EQ(RunLinkSelector(nullptr, settings_), TRUE);
        // In all three cases the host ends with an empty choice and doesn't call proc, so the old
        // list stays.
        EXPECT_EQ(Names(settings_), (std::vector<std::string>{"Old1", "Old2", "Old3"}));
        EXPECT_EQ(settings_.linkId, 0);
        // The host's record grows with each case; the last entry belongs to this one.
        EXPECT_FALSE(host_.core().NodeDialogs().back().procCalled);
    }
}

TEST_F(LinkSelectorTest, EmptyTableLeavesNoNamesAndNoStorage) {
    NodeLinkCallback callback(settings_);
    INodeTab none;
    // Called directly because the test host never hands over an empty table. Unlike a cancelled
    // dialog, an empty table does remove the old names.
    callback.proc(none);
    EXPECT_EQ(settings_.linkedNodeCount, 0);
    EXPECT_EQ(settings_.linkedNodeNames, nullptr);
}

TEST_F(LinkSelectorTest, LongNameIsCutToItsField) {
    const std::string longName(300, 'n');
    host_.core().AddNode(longName, Point3(0, 0, 0));
    // The script must hold the full 300 characters, since the host matches whole names; the cut
    // happens when the selector stores it. The short name in front shows that its neighbour's
    // length doesn't disturb it.
    host_.core().ScriptNodePick({"Box02", longName});
    RunLinkSelector(nullptr, settings_);
    ASSERT_EQ(settings_.linkedNodeCount, 2);
    EXPECT_STREQ(settings_.linkedNodeNames[0], "Box02");
    // Of the 300 characters 255 remain, and the string still ends inside its field.
    EXPECT_EQ(std::string(settings_.linkedNodeNames[1]), longName.substr(0, 255));
}

TEST_F(LinkSelectorTest, HostWithoutCoreInterfaceChangesNothing) {
    host_.SetCoreInterface(nullptr);
    EXPECT_EQ(RunLinkSelector(nullptr, settings_), FALSE);
    // Unlike after a cancelled dialog, the id stays: without an interface the selector stops
    // before it clears anything.
    EXPECT_EQ(settings_.linkId, 12);
    EXPECT_EQ(Names(settings_), (std::vector<std::string>{"Old1", "Old2", "Old3"}));
}

// Looks at the settings dialog and the filter's callback pointer while the node dialog runs.
class ObservingInterface : public testhost::TestInterface {
public:
    BOOL DoHitByNameDialog(HitByNameDlgCallback* callback) override {
        // Both values are taken before the base class plays the dialog, at the point where the
        // settings window should already be disabled and the callback published.
        dialogEnabled = platform::IsWindowEnabled(dialog);
        activeSeen = active != nullptr && *active == callback;
        return TestInterface::DoHitByNameDialog(callback);
    }
    HWND dialog = nullptr;
    NodeLinkCallback** active = nullptr;
    // Neither TRUE nor FALSE, so a dialog that was never run fails the check instead of passing by
    // default.
    BOOL dialogEnabled = -1;
    bool activeSeen = false;
};

TEST_F(LinkSelectorTest, SettingsDialogIsDisabledAndCallbackKnownOnlyWhileHostDialogRuns) {
    // The static control class has to be registered before a window of that class can be created.
    platform::RegisterControlClasses();
    HWND dialog = platform::CreateWindowEx(platform::kStaticClass, "", 0, 0, 0, 10, 10, nullptr,
                                           0, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    NodeLinkCallback* linkCallback = nullptr;
    ObservingInterface core;
    core.dialog = dialog;
    core.active = &linkCallback;
    host_.SetCoreInterface(&core);

    // No answer is queued, so the host treats the dialog as cancelled; the selector still returns
    // TRUE.
    EXPECT_EQ(RunLinkSelector(dialog, settings_, &linkCallback), TRUE);
    EXPECT_EQ(core.dialogEnabled, FALSE);
    EXPECT_TRUE(core.activeSeen);
    // By the time the selector returns, the pointer is null again and the window enabled, even
    // though nothing was chosen.
    EXPECT_EQ(linkCallback, nullptr);
    EXPECT_TRUE(platform::IsWindowEnabled(dialog));
    platform::DestroyWindow(dialog);
}

}  // namespace
