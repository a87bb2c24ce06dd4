// Single instance between real processes (a second start reaches the first copy, and the lock
// left behind by a crashed copy does not keep the next start out), and handing documents and
// programs to the desktop.

#include "support/test_env.h"
#include "x11/cX11TestSupport.h"

#include "platform/x11/cX11Platform.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

namespace snipvault::test {
namespace {

    const QString kName = QStringLiteral("SnipvaultInstanceTest");

    QString LockFile()
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
            .filePath(kName + QStringLiteral(".lock"));
    }

    // The helper prints "registered 1" only once it holds kName, so the assert makes sure the
    // first copy owns the name before this process tries to take it.
    TEST(X11Instance, SecondStartFindsTheFirstCopyAndAsksItToShow)
    {
        TTestProcess first(SelfPath(), { QStringLiteral("--helper-instance"), kName });
        ASSERT_EQ(first.ReadLine(), QStringLiteral("registered 1"));

        TX11Platform second;
        // Registration fails because the helper already holds the name, and BringToFront then
        // makes the helper print "show", which is read back as its next line.
        EXPECT_FALSE(second.RegisterInstance(kName));
        second.BringToFront(QStringLiteral("Snipvault"));
        EXPECT_EQ(first.ReadLine(), QStringLiteral("show"));
        // The same through the early claim, which a start makes before its GUI.
        EXPECT_FALSE(ClaimInstance(kName));
        ShowRunningInstance(kName, QStringLiteral("Snipvault"));
        EXPECT_EQ(first.ReadLine(), QStringLiteral("show"));

        // Another name is another program; its early claim is the platform's own mark then.
        const QString otherName = kName + QStringLiteral("Other");
        // The claim succeeds on an unused name, and RegisterInstance on the same name afterwards
        // still succeeds in this process.
        ASSERT_TRUE(ClaimInstance(otherName));
        TX11Platform other;
        EXPECT_TRUE(other.RegisterInstance(otherName));
        int showRequests = 0;
        // The counter is connected before the second start is launched, so a request that arrives
        // early is still counted.
        QObject::connect(
            &other, &TPlatform::showRequested, &other, [&showRequests] { ++showRequests; });
        TTestProcess secondStart(
            SelfPath(), { QStringLiteral("--helper-second-start"), otherName });
        // The helper gets up to 10 s to exit, and it must exit with 0 before exactly one show
        // request is expected.
        ASSERT_TRUE(WaitUntil([&] { return !secondStart.IsRunning(); }, 10000));
        EXPECT_EQ(secondStart.Process().exitCode(), 0);
        EXPECT_TRUE(WaitUntil([&] { return showRequests == 1; }));
    }

    TEST(X11Instance, LockOfACrashedCopyDoesNotBlockTheNextStart)
    {
        {
            TTestProcess crashed(SelfPath(), { QStringLiteral("--helper-instance"), kName });
            ASSERT_EQ(crashed.ReadLine(), QStringLiteral("registered 1"));
            crashed.Process().kill(); // no chance to clean up
            // Waiting for the killed helper to finish makes sure it is gone before the lock file
            // is checked.
            ASSERT_TRUE(crashed.Process().waitForFinished(5000));
        }
        // With the stale lock still present, the successful RegisterInstance below shows that a
        // leftover lock does not block the next start.
        ASSERT_TRUE(QFile::exists(LockFile())) << "the crash should have left its lock";

        TX11Platform next;
        ASSERT_TRUE(next.RegisterInstance(kName));
        int showRequests = 0;
        QObject::connect(
            &next, &TPlatform::showRequested, &next, [&showRequests] { ++showRequests; });

        // The socket of the crashed copy was replaced too: a later second start reaches us.
        TTestProcess secondStart(SelfPath(), { QStringLiteral("--helper-second-start"), kName });
        ASSERT_TRUE(WaitUntil([&] { return !secondStart.IsRunning(); }, 10000));
        EXPECT_EQ(secondStart.Process().exitCode(), 0);
        EXPECT_TRUE(WaitUntil([&] { return showRequests == 1; }));
    }

    // Stands in for the desktop's default handlers, remembering what they were given.
    class TUrlCatcher : public QObject {
        Q_OBJECT
    public:
        // The order of the calls is kept, because the test checks entries 0 and 1 by index.
        QList<QUrl> mOpened;
    public Q_SLOTS:
        // QDesktopServices calls this slot by its name "Open", so it must stay a slot under that
        // name, and the moc include at the end of the file is needed for it.
        void Open(const QUrl& pUrl) { mOpened.append(pUrl); }
    };

    TEST(X11Desktop, DocumentsOpenAsUrlsOrAsLocalFiles)
    {
        TUrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
        TX11Platform platform;

        const QString page
            = QStringLiteral("https://clips.example/api/v1/users/home?auth_token=a%2Bb");
        const QString file = QDir(TestHome()).filePath(QStringLiteral("notes and more.txt"));
        platform.OpenDocument(page);
        platform.OpenDocument(file);
        // An empty document must open nothing, which the check for exactly two entries confirms.
        platform.OpenDocument(QString());

        // The handlers are removed before any ASSERT can return early, so they never outlive the
        // catcher they point to.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        ASSERT_EQ(catcher.mOpened.size(), 2);
        // The FullyEncoded comparison fails if the %2B in the query is decoded to '+' or encoded
        // again.
        EXPECT_EQ(catcher.mOpened[0].toString(QUrl::FullyEncoded), page);
        EXPECT_EQ(catcher.mOpened[1], QUrl::fromLocalFile(file));
    }

    TEST(X11Desktop, ProgramsStartInTheirFolderWithArgumentsTakenLiterally)
    {
        TX11Platform platform;
        const QString folder = QDir(TestHome()).filePath(QStringLiteral("work folder"));
        ASSERT_TRUE(QDir().mkpath(folder));
        // The space, the semicolon and the command substitution would all take effect if the
        // argument went through a shell; here it reaches sh as $0.
        const QString argument = QStringLiteral("a b;$(touch injected)");
        // The script writes both files by relative paths, so they land in the working directory;
        // "where" is written before "what".
        ASSERT_TRUE(platform.StartProgram(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), QStringLiteral("pwd > where; printf %s \"$0\" > what"),
                argument },
            folder));
        ASSERT_TRUE(
            WaitUntil([&] { return !ReadFile(folder + QStringLiteral("/what")).isEmpty(); }));
        // pwd prints the folder in the local file name encoding, so the path is encoded the same
        // way before comparing.
        EXPECT_EQ(ReadFile(folder + QStringLiteral("/where")).trimmed(), QFile::encodeName(folder));
        EXPECT_EQ(QString::fromUtf8(ReadFile(folder + QStringLiteral("/what"))), argument);
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/injected")));

        // A program that cannot be found makes StartProgram return false.
        EXPECT_FALSE(platform.StartProgram(QStringLiteral("/nonexistent/program"), {}, folder));
    }

} // namespace
} // namespace snipvault::test

#include "test_x11_desktop.moc"
