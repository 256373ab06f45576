// Loading the module through its exports, and refusing any module the host cannot drive.
#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/hosting/filter_queue.h"
#include "app/hosting/module_loader.h"
#include "app_test_util.h"

namespace glmapp {
namespace {

// Constructs the loader on one real module file, then on seven paths it must refuse with a
// Failure. The accepted module is checked through what it produces: two separate filter objects,
// and a five-channel requirement and a 130-byte saved block read from the first.
TEST(ModuleLoader, LoadsTheBuiltModuleAndMakesFilters) {
    FilterModule module(glmtest::BinDir() + "/Glimmerlens.flt");
    EXPECT_STREQ(module.Description(), "Glimmerlens");
    FilterPtr a = module.NewFilter();
    FilterPtr b = module.NewFilter();
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->RequiredChannels(), 5u);
    EXPECT_EQ(SaveBlock(*a).size(), 130u);
}

TEST(ModuleLoader, RefusesModulesThatDiffer) {
    struct Case {
        std::string path;
        const char* says;
    };
    const std::string fakes = GLM_FAKE_MODULE_DIR;
    // The two library cases get as far as being opened or looked up by export, while the last two
    // separate a file that exists but is no module from a path with no file.
    const Case cases[] = {
        {fakes + "/fake_version.flt", "interface version 0x0BB80600, this host drives 0x0BB80700"},
        {fakes + "/fake_classes.flt", "offers 2 classes"},
        {fakes + "/fake_family.flt", "family 0x00000C20, not an image filter (0x00000E00)"},
        {fakes + "/fake_classcode.flt", "class code is (0x12345678, 0x17392848)"},
        {glmtest::BinDir() + "/libglm_platform.so", "does not export LibDescription"},
        {glmtest::RealCrop(), "cannot be loaded as a module"},
        {fakes + "/none.flt", "no such module file"},
    };
    for (const Case& c : cases) {
        try {
            FilterModule module(c.path);
            ADD_FAILURE() << c.path << " was accepted";
        } catch (const Failure& e) {
            // The message must carry both the path and the specific reason, so a refusal on the
            // wrong ground fails too.
            EXPECT_TRUE(glmtest::Contains(e.what(), c.path)) << e.what();
            EXPECT_TRUE(glmtest::Contains(e.what(), c.says)) << e.what();
        }
    }
}

}  // namespace
}  // namespace glmapp
