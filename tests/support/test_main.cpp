// The main of every test executable. It gives the process its own test root before anything
// reads the environment, and creates the host's application object.
#include "IsolatedRoot.h"

#include <gtest/gtest.h>
#include <vodizod/vodizod.h>

int main(int argc, char **argv)
{
    const kpallex::test::IsolatedRoot root("test");
    ::testing::InitGoogleTest(&argc, argv);
    KCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
