// The program ended from outside, as the desktop or a terminal ends it: a termination signal
// while its catalogue refresh waits for a service that never answers.

#include "e2e/e2e_support.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <vector>

#include <sys/types.h>

namespace snipvault::test {
namespace {

    using EndToEnd = TEndToEndTest;

    TEST_F(EndToEnd, TerminationSignalDuringAStalledRefreshEndsAtOnceAndSavesTheRunCount)
    {
        for (const int signal : { SIGTERM, SIGINT }) {
            SCOPED_TRACE(signal);
            ASSERT_NO_FATAL_FAILURE(PrepareSettings(false));
            const int runsBefore = StoredRunCount();
            ASSERT_GE(runsBefore, 1);

            // Takes every connection and never answers.
            QTcpServer silent;
            ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
            std::vector<QTcpSocket*> held;
            QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
                while (QTcpSocket* socket = silent.nextPendingConnection()) {
                    held.push_back(socket);
                }
            });
            const QByteArray serviceURL = qgetenv("SNIPVAULT_SERVICE_URL");
            qputenv("SNIPVAULT_SERVICE_URL",
                "http://127.0.0.1:" + QByteArray::number(silent.serverPort()));
            mProgram = std::make_unique<TTestProcess>(ProgramPath(), QStringList());
            qputenv("SNIPVAULT_SERVICE_URL", serviceURL);
            ASSERT_TRUE(mProgram->IsRunning());
            ASSERT_TRUE(WaitUntil(
                [this] {
                    for (const TWindowId window :
                        WindowsOf(mProgram->Pid(), QStringLiteral("^Snipvault$"))) {
                        if (WindowInfo(window).mViewable) {
                            return true;
                        }
                    }
                    return false;
                },
                30000))
                << "no main window";
            ASSERT_TRUE(WaitUntil([&] { return !held.empty(); }, 30000))
                << "the refresh did not start";

            QElapsedTimer clock;
            clock.start();
            ASSERT_EQ(kill(static_cast<pid_t>(mProgram->Pid()), signal), 0);
            // The refresh would wait 10 s for data: the end does not wait for it.
            ASSERT_TRUE(WaitUntil([this] { return !mProgram->IsRunning(); }, 5000))
                << "the program did not end";
            RecordProperty(signal == SIGTERM ? "sigterm_end_ms" : "sigint_end_ms",
                static_cast<int>(clock.elapsed()));
            EXPECT_EQ(mProgram->Process().exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(mProgram->Process().exitCode(), 0);
            EXPECT_EQ(StoredRunCount(), runsBefore + 1);
            mProgram.reset();
        }
    }

} // namespace
} // namespace snipvault::test
