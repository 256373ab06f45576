// The module entry, the class descriptor's answers and the fault guard, tested on the module's
// code linked directly (the loaded file is covered by the module tests).
#include <cstring>

#include "host/custom_controls.h"
#include "plugin/class_desc.h"
#include "plugin/module_entry.h"
#include "render/fault_guard.h"
#include "render_fixture.h"
#include "tests/support/real_faults.h"

namespace rendertest {
namespace {

using namespace glimmerlens;

// Drives ModuleEntry directly with made-up handles, in the order a loader would, and checks its
// results against the module-wide moduleHandle and controlsReady. Both outlive a test, so the
// fixture resets them before each one, as if nothing had been loaded yet. The handles are only
// compared here, never used as addresses. The remaining tests call Guarded and ComposeErrorMessage
// without the entry, and make filters through the class descriptor to check their defaults.
HINSTANCE FakeHandle(uintptr_t n) { return reinterpret_cast<HINSTANCE>(n); }

class ModuleEntryTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        moduleHandle = nullptr;
        controlsReady = FALSE;
    }
    void TearDown() override {
        // The hook is process-wide: a faulting one left in place would also strike the next test's
        // attach.
        hostkit::SetInitCustomControlsHook(nullptr);
        moduleHandle = nullptr;
        RenderTest::TearDown();
    }
};

TEST_F(ModuleEntryTest, AttachDetachAndThreadCalls) {
    // The call counter runs on across tests, so only its growth is compared.
    const int before = hostkit::InitCustomControlsCalls();
    EXPECT_EQ(ModuleEntry(FakeHandle(0x1000), DLL_PROCESS_ATTACH, nullptr), TRUE);
    EXPECT_EQ(moduleHandle, FakeHandle(0x1000));
    EXPECT_EQ(ModuleEntry(FakeHandle(0x2000), DLL_PROCESS_ATTACH, nullptr), FALSE)
        << "a second attach while a handle is held";
    EXPECT_EQ(moduleHandle, FakeHandle(0x1000));
    // The thread calls bring a different handle, which must not replace the one taken at attach.
    for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_THREAD_ATTACH}) {
        EXPECT_EQ(ModuleEntry(FakeHandle(0x3000), reason, nullptr), TRUE);
        EXPECT_EQ(moduleHandle, FakeHandle(0x1000));
    }
    EXPECT_EQ(hostkit::InitCustomControlsCalls() - before, 1) << "once per load";
    EXPECT_EQ(ModuleEntry(FakeHandle(0x1000), DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_EQ(moduleHandle, nullptr);
}

TEST_F(ModuleEntryTest, AFaultInTheControlsSetupIsShownAndTriedAgain) {
    GLM_SKIP_REAL_FAULTS();
    hostkit::SetInitCustomControlsHook([] {
        // The pointer's target is volatile so that the compiler keeps the write through null.
        volatile int* nowhere = nullptr;
        *nowhere = 3;
    });
    EXPECT_EQ(ModuleEntry(FakeHandle(0x1000), DLL_PROCESS_ATTACH, nullptr), FALSE);
    EXPECT_EQ(controlsReady, FALSE);
    ASSERT_EQ(platform::headless::ShownBoxes().size(), 1u);
    EXPECT_EQ(platform::headless::ShownBoxes()[0].caption, "Tallowmere Exeption Handler");
    EXPECT_TRUE(platform::headless::ShownBoxes()[0].type & platform::MB_ICONERROR);

    hostkit::SetInitCustomControlsHook(nullptr);
    // Counted from after the failed attempt, so the difference of 1 belongs to the retry alone. A
    // thread call is enough to trigger it, because controlsReady is still FALSE.
    const int before = hostkit::InitCustomControlsCalls();
    EXPECT_EQ(ModuleEntry(FakeHandle(0x1000), DLL_THREAD_ATTACH, nullptr), TRUE);
    EXPECT_EQ(controlsReady, TRUE);
    EXPECT_EQ(hostkit::InitCustomControlsCalls() - before, 1);
}

TEST_F(ModuleEntryTest, GuardResultsAndTheErrorMessage) {
    // The reserved code ends the operation silently, with its failure result.
    EXPECT_EQ(Guarded([]() -> int { throw glimmerlens::exception{exception::silentCode, "x"}; }, -7), -7);
    EXPECT_TRUE(platform::headless::ShownBoxes().empty());

    char buffer[errorMessageSize];
    const int length = ComposeErrorMessage(exception{0xFFFFFFFFu, faultTextSystem}, buffer);
    // Strictly less, which leaves room for the terminating null.
    EXPECT_LT(length, errorMessageSize);
    EXPECT_STREQ(buffer,
                 "ERROR 0xFFFFFFFF: System Exeption..\n Glimmerlens will protect application "
                 "environment. Please save your MAX scene file.");
    ComposeErrorMessage(exception{0xC0000094u, faultTextSystem}, buffer);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(buffer).rfind("ERROR 0xC0000094: System Exeption..", 0), 0u);
}

TEST_F(ModuleEntryTest, DescriptorAndNewFilters) {
    FocusFilterClassDesc desc;
    EXPECT_EQ(desc.IsUserVisible(), 1);
    EXPECT_STREQ(desc.DisplayName(), "Glimmerlens");
    EXPECT_STREQ(desc.CategoryName(), "Image Filter");
    EXPECT_EQ(desc.SuperClassCode(), 0xE00u);
    auto* a = static_cast<FocusFilter*>(static_cast<ImageFilter*>(desc.NewInstance(FALSE)));
    auto* b = static_cast<FocusFilter*>(static_cast<ImageFilter*>(desc.NewInstance(FALSE)));
    ASSERT_NE(a, b);
    for (FocusFilter* f : {a, b}) {
        EXPECT_EQ(f->settings.linkedNodeCount, 0);
        EXPECT_EQ(f->settings.linkedNodeNames, nullptr);
        EXPECT_EQ(f->settings.apertureSize, 25.0f);
        EXPECT_EQ(f->settings.speedLevel, 1);
        EXPECT_EQ(f->VersionNumber(), 100u);
        EXPECT_EQ(f->CapabilityFlags(), 7u);
        EXPECT_EQ(f->RequiredChannels(), 5u);
        EXPECT_EQ(f->ConfigBlockSize(), 130u);
        // The test owns both instances and releases them with the same call as the fixture's
        // FilterDeleter.
        f->DestroyThis(1);
    }
}

}  // namespace
}  // namespace rendertest
