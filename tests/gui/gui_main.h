#pragma once

// The main of the widget tests, for a given application class: a private home, and no way to
// reach the user's keyring.

#include "service/cSecretStore.h"
#include "service/pGlobal.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace snipvault::test {

template <typename TApplication> int RunGuiTests(int pArgc, char** pArgv)
{
    IsolateHome();
    UseFakeSystemServices();
    // The account reads the keyring at every window start: point the session bus at nothing,
    // so no test ever sees or changes the secrets of the user running it.
    const QByteArray noBus
        = "unix:path=" + QFile::encodeName(TestHome() + QStringLiteral("/no-session-bus"));
    setenv("DBUS_SESSION_BUS_ADDRESS", noBus.constData(), 1);
    InitHttp();
    TSecretStore::SetTimeout(std::chrono::milliseconds(500));
    TApplication app(pArgc, pArgv);
    ::testing::InitGoogleTest(&pArgc, pArgv);
    const int result = RUN_ALL_TESTS();
    QDir(TestHome()).removeRecursively();
    return result;
}

} // namespace snipvault::test
