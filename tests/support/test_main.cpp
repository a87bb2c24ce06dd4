/*
 * Runs the Google Test suite after isolating the home and installing fake system services before
 * HTTP and Qt start, then deletes the home.
 */
#include "service/pGlobal.h"
#include "support/test_env.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    snipvault::test::IsolateHome();
    snipvault::test::UseFakeSystemServices();
    snipvault::InitHttp();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    snipvault::test::RemoveTestHome();
    return result;
}
