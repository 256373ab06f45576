// A settings dialog on its own thread, as the host runs it, over a small test filter; the test
// thread drives it through the input API as a user would.
#pragma once

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "host/custom_controls.h"
#include "host/custom_controls_internal.h"
#include "host/image_filter.h"
#include "platform/input.h"
#include "resources/module_resources.h"
#include "tests/platform/dialog_test_util.h"
#include "tests/support/test_host.h"
#include "ui/settings_dialog.h"

namespace uitest {

// The host's side of a filter; the dialog needs nothing else of it.
class TestFilter : public ImageFilter {
public:
    // Nothing to free here: the fixture holds the filter as a plain member, so it lives as long as
    // the test.
    void DestroyThis(DWORD) override {}
    const char* FilterTitle() override { return "test"; }
    const char* AuthorText() override { return ""; }
    const char* CopyrightText() override { return ""; }
    UINT VersionNumber() override { return 0; }
    DWORD CapabilityFlags() override { return 0; }
    int ShowAboutBox(HWND) override { return 0; }
    int ShowSettingsDialog(HWND) override { return 0; }
    BOOL RenderFrame(HWND) override { return FALSE; }
    DWORD ConfigBlockSize() override { return 0; }
    BOOL LoadConfigBlock(void*) override { return FALSE; }
    DWORD SaveConfigBlock(void*) override { return 0; }
    DWORD RequiredChannels() override { return 0; }
};

// While a dialog is open, two threads share the public members below: the dialog's thread reaches
// them through target, and the test thread reads them directly without a lock. Tests therefore
// look at settings only after the input call that changes them has returned.
class SettingsDialogTest : public platformtest::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Only the address matters: it serves as a non-null instance handle, and being static it
        // is the same for every test in the process.
        static int anchor;
        ASSERT_TRUE(glimmerlens::RegisterModuleResourceTable(
            reinterpret_cast<platform::HINSTANCE>(&anchor)));
        // Needs the table registered above, because it takes the instance that
        // ModuleResourceInstance answers.
        InitCustomControls(glimmerlens::ModuleResourceInstance());
        host_ = std::make_unique<testhost::TestHostServices>();
        // The target points at members, so a test that opens the dialog several times carries its
        // settings over from one run to the next.
        target.filter = &filter;
        target.settings = &settings;
        target.autoUpdateTimer = &autoUpdateTimer;
        target.suppressAutoUpdate = &suppressAutoUpdate;
    }
    void TearDown() override {
        // Finish clears thread_, so it is set here only when the test left its dialog open. The
        // dialog has to end before the checks below.
        if (thread_) Close(glimmerlens::IDC_CANCEL);
        EXPECT_EQ(autoUpdateTimer, 0u);
        EXPECT_EQ(hostkit::LiveControlHandles(), 0);
        EXPECT_TRUE(platformtest::WaitUntil([] { return platform::LiveWindowCount() == 0; }));
        // From here on, the order of SetUp is undone backwards, with the base class last.
        glimmerlens::ClearLinkedNodeNames(settings);
        host_.reset();
        glimmerlens::UnregisterModuleResourceTable();
        DialogTest::TearDown();
    }

    testhost::TestInterface& core() { return host_->core(); }

    // Opens the dialog on the settings as they stand.
    HWND Open() {
        thread_ = std::make_unique<platformtest::TestThread>([this]() -> DWORD {
            return static_cast<DWORD>(glimmerlens::RunSettingsDialog(nullptr, target));
        });
        // EXPECT and not ASSERT, since gtest's fatal checks return without a value and need a void
        // function.
        dialog = platformtest::WaitForDialog(glimmerlens::SettingsDialogTemplate().caption);
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    // Clicks the button and answers the dialog's result.
    int Close(int id) {
        EXPECT_TRUE(platform::ClickControl(Item(id)));
        return Finish();
    }
    // Waits for a dialog that was ended otherwise and answers its result.
    int Finish() {
        // The thread's exit code carries the result of RunSettingsDialog, cast to DWORD in Open
        // and back to int here.
        const int result = static_cast<int>(thread_->Join());
        thread_.reset();
        dialog = nullptr;
        return result;
    }

    HWND Item(int id) const { return platform::GetDlgItem(dialog, id); }
    bool Checked(int id) const { return platform::IsDlgButtonChecked(dialog, id) == platform::BST_CHECKED; }
    bool Enabled(int id) const { return platform::IsWindowEnabled(Item(id)) != FALSE; }
    void Click(int id) const { EXPECT_TRUE(platform::ClickControl(Item(id))); }
    float Spinner(int id) const {
        ISpinnerControl* spinner = GetISpinner(Item(id));
        // The odd fallback makes a missing spinner fail the comparison with an expected value,
        // where a null pointer would crash the test.
        const float value = spinner ? spinner->GetFVal() : -12345.0f;
        ReleaseISpinner(spinner);
        return value;
    }
    // Asks the control and not the settings, so a test can check the two against each other.
    COLORREF Swatch(int id) const {
        return static_cast<COLORREF>(
            platform::SendMessage(Item(id), hostkit::detail::CCM_GETCOLOR, 0, 0));
    }
    std::string Text(int id) const { return platform::GetWindowText(Item(id)); }

    TestFilter filter;
    glimmerlens::FilterSettings settings;
    uintptr_t autoUpdateTimer = 0;
    BOOL suppressAutoUpdate = 0;
    glimmerlens::SettingsDialogTarget target;
    HWND dialog = nullptr;

private:
    std::unique_ptr<testhost::TestHostServices> host_;
    std::unique_ptr<platformtest::TestThread> thread_;
};

}  // namespace uitest
