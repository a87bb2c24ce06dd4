// Main of the service's tests: plain C++, since the service and its tests need no Qt.

#include "support/test_home.h"

#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv)
{
    snipvault::test::IsolateHome();
    // A client socket whose peer has gone must fail its write, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    snipvault::test::RemoveTestHome();
    return result;
}
