// The test host's scene: named nodes and the core interface.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/test_host.h"

namespace {

using testhost::TestInterface;

TEST(TestInterface, NodesByNameWithTheirWorldPosition) {
    TestInterface core;
    core.AddNode("Box01", Point3{1, 2, -30});
    // The position depends on the time asked for: z is -480 at time 480, so the result shows which
    // time reached the node.
    core.AddNode("Mover", [](TimeValue t) { return Point3{0, 0, -static_cast<float>(t)}; });
    // A second node of the same name is allowed, but lookup keeps finding the first.
    core.AddNode("Box01", Point3{9, 9, 9});

    INode* box = core.GetINodeByName("Box01");
    ASSERT_NE(nullptr, box);
    EXPECT_STREQ("Box01", box->GetName());
    EXPECT_EQ(-30.0f, box->GetNodeTM(0, nullptr).GetTrans().z);  // the first of that name

    INode* mover = core.GetINodeByName("Mover");
    ASSERT_NE(nullptr, mover);
    // Starts wide so that the narrowing shows: the answer holds for the asked instant only, and
    // the interval shrinks to 480 at both ends.
    Interval valid{-1000, 1000};
    const Matrix3 tm = mover->GetNodeTM(480, &valid);
    EXPECT_EQ(-480.0f, tm.GetRow(3).z);
    EXPECT_EQ(480, valid.start);
    EXPECT_EQ(480, valid.end);
    // Only a translation: the node's position is where its origin goes.
    EXPECT_EQ(-480.0f, (Point3{} * tm).z);
    EXPECT_EQ(1.0f, tm.GetRow(0).x);

    EXPECT_EQ(nullptr, core.GetINodeByName("box01"));
    EXPECT_EQ(nullptr, core.GetINodeByName(""));
    EXPECT_EQ(nullptr, core.GetINodeByName(nullptr));
    // Failed lookups are recorded too, in call order. Null is kept as an empty string, hence the
    // two empty names at the end.
    EXPECT_EQ((std::vector<std::string>{"Box01", "Mover", "box01", "", ""}),
              core.NamesLookedUp());
    EXPECT_EQ((std::vector<TimeValue>{480}),
              static_cast<testhost::TestNode*>(mover)->TimesAsked());
}

TEST(TestInterface, TimeWindowDirectoriesAndDialog) {
    TestInterface core;
    EXPECT_EQ(0, core.GetTime());
    EXPECT_EQ(nullptr, core.GetMAXHWnd());
    EXPECT_STREQ("", core.GetDir(APP_HELP_DIR));

    core.SetTime(320);
    core.SetDir(APP_HELP_DIR, "docs/help");
    core.SetDir(APP_HELP_DIR, "help");
    EXPECT_EQ(320, core.GetTime());
    EXPECT_STREQ("help", core.GetDir(APP_HELP_DIR));
    // A directory that was not set gives an empty string, not null.
    EXPECT_STREQ("", core.GetDir(APP_HELP_DIR + 1));

    // The dialog answers FALSE for a null callback, yet the call is counted.
    EXPECT_EQ(FALSE, core.DoHitByNameDialog(nullptr));
    EXPECT_EQ(1, core.HitByNameDialogCalls());
}

}  // namespace
