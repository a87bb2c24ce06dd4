// Main of the widget tests: the program's own application object (so its top-level error report
// is in force), a private home, and no way to reach the user's keyring.

#include "app/cSnipvaultApplication.h"
#include "service/cSecretStore.h"
#include "service/pGlobal.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

int main(int argc, char** argv)
{
    snipvault::test::IsolateHome();
    snipvault::test::UseFakeSystemServices();
    // The account reads the keyring at every window start: point the session bus at nothing,
    // so no test ever sees or changes the secrets of the user running it.
    const QByteArray noBus = "unix:path="
        + QFile::encodeName(snipvault::test::TestHome() + QStringLiteral("/no-session-bus"));
    setenv("DBUS_SESSION_BUS_ADDRESS", noBus.constData(), 1);
    snipvault::InitHttp();
    snipvault::TSecretStore::SetTimeout(std::chrono::milliseconds(500));
    snipvault::TSnipvaultApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QDir(snipvault::test::TestHome()).removeRecursively();
    return result;
}
