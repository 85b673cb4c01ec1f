// The suite's set-up around every test of the host.
#include "Vst3Host.h"

#include <gtest/gtest.h>

namespace morvelle
{

namespace
{
    struct SuiteEnvironment : testing::Environment
    {
        // Children of EXPECT_IN_CHILD start afresh rather than fork the plug-in's threads.
        void SetUp() override { GTEST_FLAG_SET (death_test_style, "threadsafe"); }
        // The module is exited once every test has run.
        void TearDown() override { Vst3Host::Module::releaseShared(); }
    };

    [[maybe_unused]] const auto* const environment = testing::AddGlobalTestEnvironment (new SuiteEnvironment);
}

} // namespace morvelle
