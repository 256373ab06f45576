// The real module file as the host sees it: loaded with dlopen, reached through its four
// exports, its class descriptor and the slots of the host's base classes, destroyed through
// slot 0.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <thread>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "host/class_desc.h"
#include "host/custom_controls.h"
#include "host/image_filter.h"
#include "platform/desktop.h"
#include "platform/dialog.h"
#include "platform/input.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "platform/thread.h"
#include "tests/support/reference_defocus.h"
#include "tests/support/test_host.h"
#include "tests/support/real_faults.h"

namespace {

const char* ModulePath() { return GLM_MODULE_PATH; }

// Calls slot `index` of an object's table of virtual operations, as the host does.
template <class Result, class... Args>
Result CallSlot(void* object, int index, Args... args) {
    using Slot = Result (*)(void*, Args...);
    // The object's first word points to its table, and the object itself goes in as the hidden
    // first argument. The slot's type is built from the argument types as deduced, so callers must
    // pass exactly the types the slot takes; hence the casts and forms such as DWORD{1} in the
    // tests.
    Slot* table = *static_cast<Slot**>(object);
    return table[index](object, args...);
}

// Loads the module for as long as this object lives. If loading fails, every pointer stays null
// and SetUp stops the test before one is used.
class Module {
public:
    Module() {
        // RTLD_NOW resolves every symbol at load, so a missing one fails here and not at a later
        // call. RTLD_LOCAL keeps the module's names out of the lookup for libraries loaded
        // afterwards.
        handle = dlopen(ModulePath(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        description = reinterpret_cast<const char* (*)()>(dlsym(handle, "LibDescription"));
        numberClasses = reinterpret_cast<int (*)()>(dlsym(handle, "LibNumberClasses"));
        classDesc = reinterpret_cast<ClassDesc* (*)(int)>(dlsym(handle, "LibClassDesc"));
        version = reinterpret_cast<ULONG (*)()>(dlsym(handle, "LibVersion"));
    }
    ~Module() {
        if (handle) dlclose(handle);
    }
    // The filter belongs to the caller, who ends it with DestroyThis(1) so that the module frees
    // what it allocated.
    ImageFilter* NewFilter() { return static_cast<ImageFilter*>(classDesc(0)->NewInstance(FALSE)); }

    void* handle = nullptr;
    const char* (*description)() = nullptr;
    int (*numberClasses)() = nullptr;
    ClassDesc* (*classDesc)(int) = nullptr;
    ULONG (*version)() = nullptr;
};

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::SetQuiet(true);
        // Drops boxes recorded by earlier tests, since several tests count them exactly.
        platform::headless::ClearShownBoxes();
        ASSERT_NE(module.handle, nullptr) << dlerror();
    }
    void TearDown() override { platform::headless::SetQuiet(false); }
    // Static, so the module is loaded once for all tests of this fixture.
    static Module module;
};
Module ModuleTest::module;

TEST_F(ModuleTest, ExportsExactlyTheFourEntryPoints) {
    // Lists the symbols in the module's dynamic table that it defines itself, which leaves out
    // what it merely imports.
    const std::string command = std::string("nm -D --defined-only ") + ModulePath();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    std::array<char, 512> line{};
    while (fgets(line.data(), line.size(), pipe)) {
        char address[64], kind[8], name[400];
        // The widths 63, 7 and 399 each leave one byte for the terminator. Lines without three
        // fields are passed over, as are symbols of a kind not in the list, absolute ones among
        // them.
        if (std::sscanf(line.data(), "%63s %7s %399s", address, kind, name) == 3 &&
            std::strchr("TtDdBbRrVvWwiu", kind[0]))
            exported.insert(name);
    }
    pclose(pipe);
    // Comparing whole sets fails on an extra export as well as on a missing one.
    EXPECT_EQ(exported, (std::set<std::string>{"LibClassDesc", "LibDescription", "LibNumberClasses",
                                               "LibVersion"}));
}

TEST_F(ModuleTest, ExportsAnswerTheHost) {
    EXPECT_STREQ(module.description(), "Glimmerlens");
    EXPECT_EQ(module.numberClasses(), 1);
    EXPECT_EQ(module.version(), 196609792u);
    ClassDesc* desc = module.classDesc(0);
    ASSERT_NE(desc, nullptr);
    // Asking twice must give the same descriptor object, not a new one; indexes outside the single
    // class give null.
    EXPECT_EQ(module.classDesc(0), desc);
    EXPECT_EQ(module.classDesc(1), nullptr);
    EXPECT_EQ(module.classDesc(-1), nullptr);
    EXPECT_EQ(hostkit::InitCustomControlsCalls(), 1) << "the entry ran once at load";
}

TEST_F(ModuleTest, DescriptorSlots) {
    void* desc = module.classDesc(0);
    EXPECT_EQ(CallSlot<int>(desc, 1), 1);
    EXPECT_STREQ(CallSlot<const char*>(desc, 5), "Glimmerlens");
    EXPECT_EQ(CallSlot<SClass_ID>(desc, 6), 3584u);
    Class_ID id{};
    // This slot writes the ID through the pointer it is given and returns that pointer, so the
    // result and the contents are checked separately.
    EXPECT_EQ(CallSlot<Class_ID*>(desc, 7, &id), &id);
    EXPECT_EQ(id, (Class_ID{0x6b102275, 0x17392848}));
    EXPECT_STREQ(CallSlot<const char*>(desc, 8), "Image Filter");
    EXPECT_EQ(CallSlot<int>(desc, 3, static_cast<void*>(nullptr)), 0);
    EXPECT_EQ(CallSlot<int>(desc, 4, static_cast<void*>(nullptr)), 0);
}

TEST_F(ModuleTest, FilterSlotsThroughTheTable) {
    void* desc = module.classDesc(0);
    // Slot 2 creates a filter. Two are made to show that each call yields an object of its own.
    void* a = CallSlot<void*>(desc, 2, BOOL{0});
    void* b = CallSlot<void*>(desc, 2, BOOL{0});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a, b);
    for (void* filter : {a, b}) {
        EXPECT_STREQ(CallSlot<const char*>(filter, 1), "Glimmerlens");
        EXPECT_NE(CallSlot<const char*>(filter, 2), nullptr);
        EXPECT_NE(CallSlot<const char*>(filter, 3), nullptr);
        EXPECT_EQ(CallSlot<UINT>(filter, 4), 100u);
        EXPECT_EQ(CallSlot<DWORD>(filter, 5), 7u);
        EXPECT_EQ(CallSlot<DWORD>(filter, 20), 5u);
        EXPECT_EQ(CallSlot<DWORD>(filter, 16), 130u) << "a new filter has no linked names";
        // 130 bytes, the size that slot 16 has just reported for a filter without linked names.
        std::array<uint8_t, 130> block{};
        EXPECT_EQ(CallSlot<DWORD>(filter, 18, static_cast<void*>(block.data())), 130u);
        // memcmp over ten bytes, because a string comparison would stop at the first of the four
        // zeros after the six characters.
        EXPECT_EQ(std::memcmp(block.data(), "MLG200\0\0\0\0", 10), 0);
        // The filter must accept the very block it has just written.
        EXPECT_EQ(CallSlot<BOOL>(filter, 17, static_cast<void*>(block.data())), TRUE);
        EXPECT_EQ(CallSlot<int>(filter, 14, 10, 20, 0.5f), 15) << "the host's own Lerp";
        // Slot 0 destroys the filter, so it has to be the last call made on it.
        CallSlot<void>(filter, 0, DWORD{1});
    }
}

TEST_F(ModuleTest, AFaultWhileSavingTheBlockShowsOneBox) {
    GLM_SKIP_REAL_FAULTS();
    ImageFilter* filter = module.NewFilter();
    const long page = sysconf(_SC_PAGESIZE);
    // A page that may be read but not written, so the first store into it raises a real memory
    // fault inside the module.
    void* target = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(target, MAP_FAILED);
    // The fault must not escape to the caller: the save reports 0 bytes and one box tells of it.
    EXPECT_EQ(filter->SaveConfigBlock(target), 0u);
    const auto boxes = platform::headless::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Tallowmere Exeption Handler");
    // A search for the text from position 0 that returns 0 means "starts with"; what follows the
    // first line may vary.
    EXPECT_EQ(boxes[0].text.rfind("ERROR 0xC0000005: System Exeption..\n", 0), 0u) << boxes[0].text;
    munmap(target, page);
    // The host goes on: the same filter measures and saves as before.
    EXPECT_EQ(filter->ConfigBlockSize(), 130u);
    filter->DestroyThis(1);
}

TEST_F(ModuleTest, RendersAWholeFrameAsComputedIndependently) {
    testhost::ReferenceFrame f;
    f.width = 32;
    f.height = 24;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const bool sky = y < 6;
            // The first two products peak at 62000 and 62100 and fit in 16 bits. The third reaches
            // 31 * 23 * 97 = 69161 in the last corner, so it is reduced to 3625 there.
            f.pixels.push_back({WORD(x * 2000), WORD(y * 2700), WORD((x * y * 97) % 65536), 65535});
            f.z.push_back(sky ? -1e30f : -(1.5f + 0.5f * x));
            // Six rows of sky without an object, then object 7 in columns 0 to 9 and object 8 in
            // the rest.
            f.ids.push_back(sky ? 0 : (x < 10 ? 7 : 8));
        }
    testhost::Frame frame = testhost::FrameBuilder(f.width, f.height)
                                .Pixels(f.pixels)
                                .Z(f.z)
                                .Ids(std::vector<WORD>(f.ids.begin(), f.ids.end()))
                                .WithRenderInfo(false, 0, 0)
                                .Build();
    ImageFilter* filter = module.NewFilter();
    // Focus on object 7 through the block, as a host restoring a scene would.
    std::array<uint8_t, 130> block{};
    // Saving first gives a complete block, so that only the one field under test is altered.
    filter->SaveConfigBlock(block.data());
    const int32_t linkId = 7;
    // Copied byte by byte because offset 50 is not a multiple of four, so the field cannot be
    // assumed to be aligned for an int32_t.
    std::memcpy(block.data() + 50, &linkId, 4);
    ASSERT_EQ(filter->LoadConfigBlock(block.data()), TRUE);

    testhost::TestProgressWindow window;
    // Fixes the processor count, which the expected window title below contains, so the result
    // does not depend on the machine.
    platform::SetProcessorCountOverride(4);
    filter->SetSource(frame.bitmap());
    EXPECT_EQ(filter->RenderFrame(window.hwnd()), 1);
    platform::SetProcessorCountOverride(0);
    filter->DestroyThis(1);

    // Finds the depth range of object 7 straight from the input: column 9 gives -6.0 and column 0
    // gives -1.5. The limits start reversed so that the first matching pixel sets both.
    float lo = 1e30f, hi = -1e30f;
    for (size_t i = 0; i < f.z.size(); ++i)
        if (f.ids[i] == 7) lo = std::min(lo, f.z[i]), hi = std::max(hi, f.z[i]);
    const auto expected = testhost::ReferenceDefocus(f, testhost::ReferenceSettings{}, lo, hi);
    // One step of 65535 per channel is allowed for rounding between the two computations.
    EXPECT_LE(testhost::MaxChannelDifference(testhost::ReadPixels(frame), expected), 1);
    EXPECT_EQ(window.Titles(), std::vector<std::string>{"Glimmerlens (4 CPUs)"});
}

TEST_F(ModuleTest, AWorkerFaultInsideTheModuleEndsInOneBox) {
    GLM_SKIP_REAL_FAULTS();
    testhost::Frame frame = testhost::FrameBuilder(12, 12)
                                .Fill({1000, 2000, 3000, 65535})
                                .Z([](int x, int) { return -1.0f - x; })
                                .Ids([](int, int) { return WORD(1); })
                                .WithRenderInfo(false, 0, 0)
                                .Build();
    // The hook runs when row 6 is read, so the fault arises in the middle of the render. The
    // volatile variable keeps the compiler from working out or dropping the division.
    frame.storage()->SetReadHook([](int row) {
        if (row == 6) {
            volatile int zero = 0;
            zero = 1 / zero;
        }
    });
    ImageFilter* filter = module.NewFilter();
    filter->SetSource(frame.bitmap());
    platform::SetProcessorCountOverride(3);
    // The render still reports success to the host although one row faulted.
    EXPECT_EQ(filter->RenderFrame(nullptr), 1);
    platform::SetProcessorCountOverride(0);
    ASSERT_EQ(platform::headless::ShownBoxes().size(), 1u);
    EXPECT_EQ(platform::headless::ShownBoxes()[0].text.rfind("ERROR 0xC0000094: ", 0), 0u);
    // All 12 rows are written, the faulting one included.
    EXPECT_EQ(frame.storage()->RowsWritten().size(), 12u);
    filter->DestroyThis(1);
}

}  // namespace

namespace {

// Waits for the first dialog whose caption starts with `caption` that the headless display
// recorded and that is still shown.
HWND WaitForShownDialog(const std::string& caption) {
    // Polls up to 5000 times with a pause of one millisecond, so a dialog that never appears costs
    // about five seconds and gives null, not a hang.
    for (int i = 0; i < 5000; ++i) {
        for (const auto& shown : platform::headless::ShownDialogs())
            if (shown.caption.rfind(caption, 0) == 0 && platform::IsWindowVisible(shown.window))
                return shown.window;
        platform::Sleep(1);
    }
    return nullptr;
}

// Plays the user against each dialog: Return must make the settings dialog give 1 and Escape must
// make it give 0, and the about box is closed with Escape.
TEST_F(ModuleTest, SlotsSixAndSevenRunTheDialogs) {
    ImageFilter* filter = module.NewFilter();
    struct Case {
        int slot;
        const char* caption;
        bool ok;
        int expected;
    } cases[] = {{7, "Glimmerlens", true, 1}, {7, "Glimmerlens", false, 0}, {6, "About", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        // Clears what earlier rounds recorded; quiet mode is then set again so that it holds
        // whatever the reset does to it.
        platform::headless::Reset();
        platform::headless::SetQuiet(true);
        // Starts at -1, which no dialog is expected to return, so a result never stored cannot
        // pass.
        std::atomic<int> result{-1};
        // The dialog call returns only once the dialog is closed, so it needs a thread of its own
        // while this one finds the window and presses the key.
        std::thread host([&] {
            result = c.slot == 7 ? filter->ShowSettingsDialog(nullptr) : filter->ShowAboutBox(nullptr);
        });
        HWND dialog = WaitForShownDialog(c.caption);
        ASSERT_NE(dialog, nullptr);
        platform::PressKey(dialog, c.ok ? platform::VK_RETURN : platform::VK_ESCAPE);
        // The join comes before the result is read and before the next round touches the shared
        // display records.
        host.join();
        EXPECT_EQ(result.load(), c.expected);
    }
    // Closing the dialogs must also have destroyed their windows, child controls included.
    EXPECT_EQ(platform::LiveWindowCount(), 0);
    filter->DestroyThis(1);
}

}  // namespace
