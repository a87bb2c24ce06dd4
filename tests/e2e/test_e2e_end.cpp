// The program ended while a transfer hangs: by a termination signal, as the desktop or a
// terminal ends it, and by the tray's Quit.

#include "e2e/e2e_support.h"

#include "support/fake_service.h"
#include "update/cVersionFeed.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <vector>

#include <sys/types.h>

namespace snipvault::test {
namespace {

    using EndToEnd = TEndToEndTest;

    // Runs twice, once for SIGTERM and once for SIGINT. Each round starts the program against a
    // local server that accepts connections and never answers, so the catalogue refresh hangs. It
    // then signals the program and requires a normal exit with code 0 within 5 s, with the stored
    // run count raised by one.
    TEST_F(EndToEnd, TerminationSignalDuringAStalledRefreshEndsAtOnceAndSavesTheRunCount)
    {
        for (const int signal : { SIGTERM, SIGINT }) {
            SCOPED_TRACE(signal);
            ASSERT_NO_FATAL_FAILURE(PrepareSettings(false));
            // Read after each round's PrepareSettings, so the later comparison covers only that
            // round's run.
            const int runsBefore = StoredRunCount();
            ASSERT_GE(runsBefore, 1);

            // Takes every connection and never answers.
            QTcpServer silent;
            // With no port given, the server takes any free local port; serverPort() below
            // supplies it to the program's URL.
            ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
            std::vector<QTcpSocket*> held;
            // Drains every pending connection and keeps each socket unread and unanswered, so the
            // program's request stalls. A non-empty held list is the sign that the refresh has
            // begun.
            QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
                while (QTcpSocket* socket = silent.nextPendingConnection()) {
                    held.push_back(socket);
                }
            });
            // The child takes its environment when it starts, so the variable is set only around
            // the start and restored right after; later starts in the test see the old value
            // again.
            const QByteArray serviceURL = qgetenv("SNIPVAULT_SERVICE_URL");
            qputenv("SNIPVAULT_SERVICE_URL",
                "http://127.0.0.1:" + QByteArray::number(silent.serverPort()));
            mProgram = std::make_unique<TTestProcess>(ProgramPath(), QStringList());
            qputenv("SNIPVAULT_SERVICE_URL", serviceURL);
            ASSERT_TRUE(mProgram->IsRunning());
            // The title pattern is anchored, so only a window named exactly Snipvault counts, and
            // it must also be viewable.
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

            // Started just before the signal, so the recorded time runs from the signal to the
            // moment the polling sees the process gone.
            QElapsedTimer clock;
            clock.start();
            ASSERT_EQ(kill(static_cast<pid_t>(mProgram->Pid()), signal), 0);
            // The refresh would wait 10 s for data: the end does not wait for it.
            ASSERT_TRUE(WaitUntil([this] { return !mProgram->IsRunning(); }, 5000))
                << "the program did not end";
            // One property per signal, so the two rounds do not overwrite each other's time.
            RecordProperty(signal == SIGTERM ? "sigterm_end_ms" : "sigint_end_ms",
                static_cast<int>(clock.elapsed()));
            EXPECT_EQ(mProgram->Process().exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(mProgram->Process().exitCode(), 0);
            EXPECT_EQ(StoredRunCount(), runsBefore + 1);
            // Drops the ended process before the next round assigns a new one.
            mProgram.reset();
        }
    }

    // Every installer file below pFolder.
    QStringList InstallersBelow(const QString& pFolder)
    {
        // Recursive search for files named exactly snipvaultsetup.exe; the list is empty when
        // there are none.
        QStringList found;
        QDirIterator files(pFolder, { QStringLiteral("snipvaultsetup.exe") }, QDir::Files,
            QDirIterator::Subdirectories);
        while (files.hasNext()) {
            found << files.next();
        }
        return found;
    }

    // Runs twice: ended by Quit in the tray menu, then by SIGTERM, each time while an installer
    // download is stalled halfway. Each round requires a quick normal exit with code 0, no
    // installer file left in the program's temporary folder, and the run count raised by one.
    TEST_F(EndToEnd, QuitOrTerminationSignalDuringAStalledInstallerDownloadEndsAtOnce)
    {
        enum TEnd { enTrayQuit, enSignal };
        for (const TEnd end : { enTrayQuit, enSignal }) {
            SCOPED_TRACE(end == enTrayQuit ? "Quit in the tray menu" : "SIGTERM");
            ASSERT_NO_FATAL_FAILURE(PrepareSettings(false));
            const int runsBefore = StoredRunCount();
            ASSERT_GE(runsBefore, 1);

            // The product web site: a feed offering a newer version, whose installer sends
            // its headers and half its body, then nothing for far longer than the test runs.
            TFakeService site;
            // The feed offers the running major version with the release number one higher, so the
            // program sees a newer version.
            const TProgramVersion running = TProgramVersion::Running();
            const QByteArray feed = QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
                "<title>Snipvault</title><item><title>Version %1.%2</title>"
                "<description>Notes</description><enclosure url=\"%3/downloads/setup.exe\" "
                "type=\"application/octet-stream\" length=\"100000\"/></item></channel></rss>")
                                        .arg(running.mMajor)
                                        .arg(running.mRelease + 1)
                                        .arg(site.BaseURL())
                                        .toUtf8();
            site.Reply("GET", "/snipvault_paster_for_pc.xml",
                TFakeReply(200, feed, "application/rss+xml; charset=utf-8"));
            // The body length, 100000 bytes, matches the length the feed states; the service
            // stalls in the middle of it for 10 minutes.
            TFakeReply stalled(200, QByteArray(100000, 'x'), "application/octet-stream");
            stalled.mStallMidBody = std::chrono::minutes(10);
            site.Reply("GET", "/downloads/setup.exe", stalled);

            // The program's temporary folder is this test's.
            const QString temp = mFolder + QStringLiteral("/tmp-%1").arg(int(end));
            // A separate folder per round (tmp-0, tmp-1), so the installer check of one round
            // cannot see the other round's files.
            ASSERT_TRUE(QDir().mkpath(temp));
            const QByteArray websiteURL = qgetenv("SNIPVAULT_WEBSITE_URL");
            const QByteArray tempBefore = qgetenv("TMPDIR");
            qputenv("SNIPVAULT_WEBSITE_URL", site.BaseURL().toUtf8());
            qputenv("TMPDIR", QFile::encodeName(temp));
            // Called without ASSERT_NO_FATAL_FAILURE so that the environment is restored either
            // way; the fatal failure check follows once both variables are back.
            StartProgram(true); // the update window follows at once
            qputenv("SNIPVAULT_WEBSITE_URL", websiteURL);
            qputenv("TMPDIR", tempBefore);
            ASSERT_FALSE(HasFatalFailure());

            // The first idle moment checks the feed and opens the update window by itself.
            TWindowId updateWindow = 0;
            // Keeps the last viewable window with that exact title; a zero value means none has
            // appeared yet.
            ASSERT_TRUE(WaitUntil(
                [&] {
                    const auto windows
                        = WindowsOf(mProgram->Pid(), QStringLiteral("^Update Information$"));
                    for (const TWindowId window : windows) {
                        if (WindowInfo(window).mViewable) {
                            updateWindow = window;
                        }
                    }
                    return updateWindow != 0;
                },
                30000))
                << "no update window";
            ASSERT_TRUE(ActivateFromOutside(updateWindow));
            ASSERT_TRUE(PressKeys(QStringLiteral("alt+u"))); // "&Update Now"
            // Its question; Enter answers Yes.
            ASSERT_TRUE(WaitUntil(
                [&] {
                    // The question is taken to be any active window of the program's own that is
                    // neither the update window nor the main window.
                    const TWindowId active = OutsideActiveWindow();
                    const auto windows = WindowsOf(mProgram->Pid());
                    return active != updateWindow && active != mMainWindow
                        && std::find(windows.begin(), windows.end(), active) != windows.end();
                },
                10000))
                << "no question before the download";
            ASSERT_TRUE(PressKeys(QStringLiteral("Return")));
            // The download counts as started only when the site has seen the installer request and
            // a file named snipvaultsetup.exe exists under the test's temporary folder.
            ASSERT_TRUE(WaitUntil(
                [&] {
                    const auto requests = site.Requests();
                    return !InstallersBelow(temp).isEmpty()
                        && std::any_of(
                            requests.begin(), requests.end(), [](const TFakeRequest& pRequest) {
                                return pRequest.mPath == "/downloads/setup.exe";
                            });
                },
                10000))
                << "the download did not start";

            QElapsedTimer clock;
            if (end == enTrayQuit) {
                // The update window is modal; the tray's menu still answers.
                ASSERT_TRUE(OpenTrayMenu()) << "the tray menu did not open";
                // On the tray path the clock starts after the menu is open, so opening the menu is
                // not part of the measured end time.
                clock.start();
                ASSERT_TRUE(ChooseQuitInTrayMenu());
            } else {
                clock.start();
                ASSERT_EQ(kill(static_cast<pid_t>(mProgram->Pid()), SIGTERM), 0);
            }
            // Without the abort the download would wait a minute for data.
            ASSERT_TRUE(WaitUntil([this] { return !mProgram->IsRunning(); }, 5000))
                << "the program did not end";
            RecordProperty(end == enTrayQuit ? "quit_during_download_end_ms"
                                             : "sigterm_during_download_end_ms",
                static_cast<int>(clock.elapsed()));
            EXPECT_EQ(mProgram->Process().exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(mProgram->Process().exitCode(), 0);
            // The folder is searched again for the message, so the message lists the files still
            // there.
            EXPECT_TRUE(InstallersBelow(temp).isEmpty())
                << "a partial installer was left: "
                << InstallersBelow(temp).join(u' ').toStdString();
            EXPECT_EQ(StoredRunCount(), runsBefore + 1);
            mProgram.reset();
        }
    }

} // namespace
} // namespace snipvault::test
