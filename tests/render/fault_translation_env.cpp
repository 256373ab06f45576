// The module installs fault translation when it is loaded; these tests link its code directly,
// so they install it for the whole test program.
#include <gtest/gtest.h>

#include "render/fault_guard.h"

namespace {
class FaultTranslationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { glimmerlens::InstallFaultTranslation(); }
    void TearDown() override { glimmerlens::RemoveFaultTranslation(); }
};
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new FaultTranslationEnvironment);
}  // namespace
