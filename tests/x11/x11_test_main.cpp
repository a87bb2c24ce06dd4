// Main of the X11 test programs: a real QApplication on the xcb platform (the display is the
// private one that run_x11.sh starts), the backend's own system services, a temporary home and
// runtime folder, and the helper roles in which a test starts this same program as another X
// client.

#include "platform/cSystemServices.h"
#include "support/test_env.h"
#include "x11/cX11TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    const std::unique_ptr<snipvault::TSystemServices> services = snipvault::CreateSystemServices();
    snipvault::SetSystemServices(services.get());
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "No X display: run this test through tests/x11/run_x11.sh\n");
        return 1;
    }
    if (snipvault::test::IsHelperRun(argc, argv)) {
        // Helpers share the test's home and runtime folder through the environment.
        QApplication app(argc, argv);
        return snipvault::test::RunHelper(QApplication::arguments());
    }

    snipvault::test::IsolateHome();
    const QString runtime = snipvault::test::TestHome() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData(), 1);

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QDir(snipvault::test::TestHome()).removeRecursively();
    return result;
}
