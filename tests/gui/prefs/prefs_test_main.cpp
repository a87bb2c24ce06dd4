// Main of the preferences and sign-up window tests: the program's own application object and a
// private home. The keyring is the private one of keyring-session.sh when the test runs inside
// it; otherwise the session bus points at nothing, so the user's own keyring is never reached.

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
    const bool privateKeyring = std::getenv("SNIPVAULT_KEYRING_SESSION") != nullptr;
    if (!privateKeyring) {
        const QByteArray noBus = "unix:path="
            + QFile::encodeName(snipvault::test::TestHome() + QStringLiteral("/no-session-bus"));
        setenv("DBUS_SESSION_BUS_ADDRESS", noBus.constData(), 1);
    }
    snipvault::InitHttp();
    snipvault::TSecretStore::SetTimeout(std::chrono::milliseconds(privateKeyring ? 5000 : 500));
    snipvault::TSnipvaultApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QDir(snipvault::test::TestHome()).removeRecursively();
    return result;
}
