// The main of every test executable. It gives the process its own test root before anything
// reads the environment, and creates the host's application object.
#include "IsolatedRoot.h"

#include <gtest/gtest.h>
#include <vodizod/vodizod.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A global environment whose set-up fails makes GoogleTest report every test as skipped, and
// ctest counts skipped tests apart from failures: end such a process as a failure instead.
class FailedSetUpIsAFailure : public ::testing::EmptyTestEventListener
{
public:
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest &unitTest) override
    {
        if (!unitTest.ad_hoc_test_result().Failed())
            return;
        std::fprintf(stderr, "the global test environment failed to set up\n");
        std::fflush(nullptr);
        std::_Exit(1);
    }
};

} // namespace

int main(int argc, char **argv)
{
    const kpallex::test::IsolatedRoot root("test");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailedSetUpIsAFailure);
    KCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
