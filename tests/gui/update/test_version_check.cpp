// The update window: the check it shows, its notes view, and the download, check and start of
// the installer against the in-process fake service and the reference service.

#include "reference_site.h"
#include "test_keys.h"

#include "platform/fake/cFakePlatform.h"
#include "service/pGlobal.h"
#include "settings/cSnipvaultPrefs.h"
#include "support/fake_service.h"
#include "support/test_env.h"
#include "update/fVersionCheck.h"
#include "widgets/pGlobalUi.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

namespace snipvault {

// Reads the window's parts the way the user sees them.
class TfmVersionCheckProbe {
public:
    // Holds a reference only, so the probe must not outlive the window it reads.
    explicit TfmVersionCheckProbe(TfmVersionCheck& pForm)
        : m(pForm)
    {
    }

    QString Status() const { return m.laVersionStatus->text(); }
    QString ThisVersion() const { return m.laThisVersion->text(); }
    QString LatestVersion() const { return m.laLatestVersion->text(); }
    QPushButton* UpdateButton() const { return m.btUpdate; }
    QPushButton* CloseButton() const { return m.btOK; }
    QProgressBar* Bar() const { return m.pbUpdateProcess; }
    QLabel* ProgressMessage() const { return m.laProgressMessage; }
    QTextBrowser* Notes() const { return m.wbMessages; }
    QString NotesText() const { return m.wbMessages->toPlainText(); }

private:
    // Reaches the window's private widgets directly, which the tests need to read what the user
    // would see.
    TfmVersionCheck& m;
};

namespace {

    using test::TFakeReply;
    using test::TFakeService;

    // One message box that the hook in SetUp caught instead of showing, kept in the order the
    // window raised them.
    struct TMessage {
        TMessageKind mKind;
        QString mText;
    };

    // The yes/no question the window asks before downloading; the full download test checks that
    // it was the only message.
    const QString kQuestion = QStringLiteral(
        "The new version will now be downloaded and installed automatically. Continue?");

    // Feed titles relative to the program's own version.
    QString NewerVersionTitle()
    {
        // One major version above the running program, so the check always finds a newer version,
        // e.g. "Version 4.0" when the program is 3.x.
        return QStringLiteral("Version %1.0").arg(TProgramVersion::Running().mMajor + 1);
    }
    // Same major version, release one higher: e.g. 3.7 running gives "Version 3.8", the
    // newer-build case.
    QString NewerBuildTitle()
    {
        const TProgramVersion program = TProgramVersion::Running();
        return QStringLiteral("Version %1.%2").arg(program.mMajor).arg(program.mRelease + 1);
    }
    // Exactly the running major and release, so the check finds nothing newer.
    QString SameTitle()
    {
        const TProgramVersion program = TProgramVersion::Running();
        return QStringLiteral("Version %1.%2").arg(program.mMajor).arg(program.mRelease);
    }

    class UpdateWindow : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // Numbers the folders so each test gets its own under the test home and leftovers from
            // one test cannot reach the next.
            static int sCounter = 0;
            mFolder = test::TestHome() + QStringLiteral("/update-%1").arg(++sCounter);
            QDir().mkpath(mFolder);
            // The platform fake hands this folder out as the place for the downloaded installer;
            // InstallerPath and ExpectedStart build on it.
            mPlatform.mServices.mInstallerFolder = mFolder + QStringLiteral("/tmp");
            mService = std::make_unique<TFakeService>();
            mPrefs = std::make_unique<TSnipvaultPrefs>();
            // Points the program at the fake service, so every feed and installer request in these
            // tests goes to it.
            mPrefs->SetWebsiteURL(mService->BaseURL());
            // The static GetFeedInfo and GetVersionInfo read settings through this global, so it
            // must be set before any check runs.
            gPrefs = mPrefs.get();
            // Every message box lands in mMessages instead of on screen. The lambda reads mYes at
            // call time, so a test can change the answer between presses.
            mOldHook = SetMessageBoxHook([this](TMessageKind pKind, const QString& pText) {
                mMessages.push_back({ pKind, pText });
                return mYes;
            });
            // The window is created as this widget's child, so findChild can reach a modal window
            // and the centring test has a known frame to compare against.
            mOwner.setGeometry(100, 100, 801, 600);
        }

        void TearDown() override
        {
            // Puts back the hook of the previous test before anything else is torn down.
            SetMessageBoxHook(mOldHook);
            // Cleared before the prefs object is destroyed, so the global never points at freed
            // memory.
            gPrefs = nullptr;
            mPrefs.reset();
        }

        // Serves a feed with one item; pEnclosure empty leaves the enclosure out.
        void ServeFeed(const QString& pTitle, const QString& pEnclosure,
            const QString& pDescription = QStringLiteral("Notes"))
        {
            // The description is HTML-escaped here, so any markup in it travels as text inside the
            // XML and reaches the window as the HTML it was.
            const QString xml = QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
                "<title>Snipvault</title><item><title>%1</title><description>%2</description>"
                "%3</item></channel></rss>")
                                    .arg(pTitle, pDescription.toHtmlEscaped(), pEnclosure);
            // Reply replaces any earlier route for the same method and path, so tests that loop
            // can serve a new feed each round.
            mService->Reply("GET", "/snipvault_paster_for_pc.xml",
                TFakeReply(200, xml.toUtf8(), "application/rss+xml; charset=utf-8"));
        }

        // Builds the enclosure element pointing at the fake service's installer path.
        QString Enclosure(const QString& pLength, const QString& pSignature) const
        {
            QString enclosure
                = QStringLiteral("<enclosure url=\"%1/downloads/setup.exe\" type=\"application/"
                                 "octet-stream\"")
                      .arg(mService->BaseURL());
            // A null string leaves the attribute out entirely; an empty but non-null string would
            // still write it with no value.
            if (!pLength.isNull()) {
                enclosure += QStringLiteral(" length=\"%1\"").arg(pLength);
            }
            if (!pSignature.isNull()) {
                enclosure += QStringLiteral(" signature=\"%1\"").arg(pSignature);
            }
            return enclosure + QStringLiteral("/>");
        }

        // Offers a newer version whose installer is pBody, announced as pLength bytes, signed
        // with the test key; the service pauses after the first half of the body for pStallMs.
        void OfferInstaller(const QByteArray& pBody, const QString& pLength, int pStallMs = 0)
        {
            // The signature covers exactly pBody, so any change to the served bytes fails
            // verification.
            ServeFeed(NewerVersionTitle(), Enclosure(pLength, mKeys.Sign(pBody)));
            ServeInstallerBody(pBody, pStallMs);
        }

        void ServeInstallerBody(const QByteArray& pBody, int pStallMs)
        {
            TFakeReply reply(200, pBody, "application/octet-stream");
            // With a stall of 0 the service sends the whole body at once; otherwise it sends the
            // first half, waits, then the rest.
            reply.mStallMidBody = std::chrono::milliseconds(pStallMs);
            mService->Reply("GET", "/downloads/setup.exe", reply);
        }

        std::unique_ptr<TfmVersionCheck> MakeWindow()
        {
            // Created without being modal; only OpenForm runs it modally.
            auto form = std::make_unique<TfmVersionCheck>(&mOwner, mPlatform, mKeys.PublicKey());
            form->show();
            return form;
        }

        // Presses "&Update Now" and records the bar while the download runs.
        void PressUpdate(TfmVersionCheck& pForm)
        {
            // The checks that follow rely on click returning only after the download has ended, so
            // this connection sees every bar value of the transfer.
            TfmVersionCheckProbe probe(pForm);
            const auto connection = QObject::connect(probe.Bar(), &QProgressBar::valueChanged,
                [this](int pValue) { mBarValues.push_back(pValue); });
            probe.UpdateButton()->click();
            QObject::disconnect(connection);
        }

        // Uses native separators because the platform fake logs the path in that form, and the log
        // strings are compared exactly.
        QString InstallerPath() const
        {
            return QDir::toNativeSeparators(
                mPlatform.mServices.mInstallerFolder + QStringLiteral("/snipvaultsetup.exe"));
        }

        QStringList StartCalls() const
        {
            // The platform fake logs each call as a text line; filtering on the name keeps only
            // the starts.
            return mPlatform.mCalls.filter(QStringLiteral("StartProgram"));
        }

        // The start the window is expected to make: the installer with the update switch, run from
        // the installer folder.
        QString ExpectedStart() const
        {
            return QStringLiteral("StartProgram %1 [-update] %2")
                .arg(InstallerPath(), mPlatform.mServices.mInstallerFolder);
        }

        // The texts of all caught messages of one kind, in order, so a test can require exactly
        // one given message.
        std::vector<QString> Texts(TMessageKind pKind) const
        {
            std::vector<QString> texts;
            for (const TMessage& message : mMessages) {
                if (message.mKind == pKind) {
                    texts.push_back(message.mText);
                }
            }
            return texts;
        }

        // Counts installer downloads from the service's log, to prove a second press or a refused
        // question fetched nothing.
        size_t InstallerRequests() const
        {
            size_t count = 0;
            for (const auto& request : mService->Requests()) {
                count += request.mPath == "/downloads/setup.exe" ? 1 : 0;
            }
            return count;
        }

        // Per-test folder under the test home, also the root of the reference site.
        QString mFolder;
        // Held by pointer so a test can destroy it mid-transfer to make a download fail.
        std::unique_ptr<TFakeService> mService;
        std::unique_ptr<TSnipvaultPrefs> mPrefs;
        // The hook that was active before SetUp, restored in TearDown.
        TMessageBoxHook mOldHook;
        std::vector<TMessage> mMessages;
        // The answer every yes/no message box gets.
        bool mYes = true;
        // Parent of every window the tests open.
        QWidget mOwner;
        TFakePlatform mPlatform;
        // The public key goes to the window, and the same pair signs the served installers.
        test::TTestKeyPair mKeys;
        // Progress bar values seen during the last press, in order.
        std::vector<int> mBarValues;
    };

    // ----------------------------------------------------------------------------------------
    // The check

    TEST_F(UpdateWindow, FeedFailuresGiveNothingAndRestoreTheCursor)
    {
        // The user-interface thread waits in the fetch while the service answers.
        std::atomic<bool> busyDuringFetch { false };
        // The handler runs on the server's thread, so the flag it sets is atomic.
        mService->Route("GET", "/snipvault_paster_for_pc.xml", [&](const test::TFakeRequest&) {
            // An override cursor seen from the server thread means the fetch is still in progress
            // with the busy cursor shown.
            busyDuringFetch = QGuiApplication::overrideCursor() != nullptr;
            return TFakeReply(404, "missing", "text/plain");
        });
        // A 404 answer yields an empty feed, not an error.
        EXPECT_TRUE(TfmVersionCheck::GetFeedInfo().isEmpty());
        EXPECT_TRUE(busyDuringFetch);
        // The busy cursor is gone again once the fetch returns.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

        // Nothing listens on this port, so the connection is refused straight away.
        mPrefs->SetWebsiteURL(
            QStringLiteral("http://127.0.0.1:%1").arg(TFakeService::RefusedPort()));
        QString version = QStringLiteral("v");
        QString build = QStringLiteral("b");
        QString description = QStringLiteral("d");
        EXPECT_EQ(
            TfmVersionCheck::GetVersionInfo(version, build, description, true), viNotAvailable);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // A failed check leaves all three out-parameters as they were.
        EXPECT_EQ(version + build + description, QStringLiteral("vbd"));
    }

    TEST_F(UpdateWindow, ShowsTheCheckAsTheStatusTableSays)
    {
        // The program's own version text, which both version labels show when no newer release
        // applies.
        const QString own = GetVersionText();
        const QString latestNote = QStringLiteral("You have the latest version and build.");
        struct TCase {
            const char* mWhat;
            QString mTitle; // empty: no feed at all (404)
            bool mEnclosure;
            TVersionStatus mStatus;
            QString mStatusText;
            QString mThisVersion;
            QString mLatestVersion;
            bool mUpdateEnabled;
            QString mNotes;
        };
        // Expected numbers are computed from the running version so the table holds for any build.
        const TProgramVersion program = TProgramVersion::Running();
        const TCase cases[] = {
            { "no feed", QString(), true, viNotAvailable,
                QStringLiteral("The version information could not be retrieved."), QString(),
                QString(), false, latestNote },
            { "same release", SameTitle(), true, viAlreadyUptodate,
                QStringLiteral("You have the most recent version and build"), own, own, false,
                latestNote },
            { "newer version", NewerVersionTitle(), true, viVersionOutdated,
                QStringLiteral("A newer version is available"), own,
                QStringLiteral("%1.0").arg(program.mMajor + 1), true,
                QStringLiteral("What's new:\n\nNotes") },
            { "newer build", NewerBuildTitle(), true, viBuildOutdated,
                QStringLiteral("You have the most recent version, but a newer build is available."),
                own, QStringLiteral("%1.%2").arg(program.mMajor).arg(program.mRelease + 1), true,
                QStringLiteral("What's new:\n\nNotes") },
            // Newer, but nothing to download: the button stays off and the note says so.
            { "newer build without enclosure", NewerBuildTitle(), false, viBuildOutdated,
                QStringLiteral("You have the most recent version, but a newer build is available."),
                own, QStringLiteral("%1.%2").arg(program.mMajor).arg(program.mRelease + 1), false,
                latestNote },
            { "title without Version", QStringLiteral("Release 99.0"), true, viAlreadyUptodate,
                QStringLiteral("You have the most recent version and build"), own, own + u'.',
                false, latestNote },
        };
        // All cases share one service; each round replaces the feed route before opening a fresh
        // window.
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.mWhat);
            if (c.mTitle.isEmpty()) {
                // An empty title stands for no feed at all, served as a 404.
                mService->Reply(
                    "GET", "/snipvault_paster_for_pc.xml", TFakeReply(404, "", "text/plain"));
            } else {
                // The enclosure length and signature are never checked here, because no case
                // presses the button.
                ServeFeed(c.mTitle,
                    c.mEnclosure ? Enclosure(QStringLiteral("10"), QStringLiteral("c2ln"))
                                 : QString());
            }
            // The window runs its check while being built, so the labels can be read right away.
            const auto form = MakeWindow();
            TfmVersionCheckProbe probe(*form);
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Update Information"));
            EXPECT_EQ(probe.Status(), c.mStatusText);
            EXPECT_EQ(probe.ThisVersion(), c.mThisVersion);
            EXPECT_EQ(probe.LatestVersion(), c.mLatestVersion);
            EXPECT_EQ(probe.UpdateButton()->isEnabled(), c.mUpdateEnabled);
            EXPECT_EQ(probe.NotesText(), c.mNotes);
            // The bar and its message stay hidden until a download starts.
            EXPECT_FALSE(probe.Bar()->isVisible());
            EXPECT_FALSE(probe.ProgressMessage()->isVisible());

            // The silent check comes to the same answer.
            QString version;
            QString build;
            QString description;
            // Run after the window, against the same feed, so both ways of checking must agree.
            EXPECT_EQ(
                TfmVersionCheck::GetVersionInfo(version, build, description, false), c.mStatus);
        }
    }

    TEST_F(UpdateWindow, OpensCentredOverItsOwner)
    {
        ServeFeed(SameTitle(), QString());
        const auto form = MakeWindow();
        // Frame geometry includes the decorations, so the comparison holds whether or not the
        // window manager adds a frame.
        const QRect owner = mOwner.frameGeometry();
        const QRect window = form->frameGeometry();
        // Allows one pixel for rounding when two sizes of different parity are centred on each
        // other.
        EXPECT_LE(std::abs(window.center().x() - owner.center().x()), 1);
        EXPECT_LE(std::abs(window.center().y() - owner.center().y()), 1);
        EXPECT_EQ(form->size(), QSize(550, 397));
    }

    TEST_F(UpdateWindow, NotesShowTheirHtmlAndLinksOpenInTheBrowser)
    {
        // The notes hold a web link and a file link; only the web one may reach the desktop's
        // opener.
        ServeFeed(NewerVersionTitle(), Enclosure(QStringLiteral("10"), QStringLiteral("c2ln")),
            QStringLiteral("<p>Faster <i>search</i>.</p><p><a href=\"https://example.com/notes\">"
                           "All notes</a> <a href=\"file:///etc/passwd\">local</a></p>"));
        const auto form = MakeWindow();
        TfmVersionCheckProbe probe(*form);
        QTextBrowser* view = probe.Notes();
        const QString page = view->toPlainText();
        // Two line breaks after the heading, then the notes' own paragraphs.
        EXPECT_EQ(page, QStringLiteral("What's new:\n\n\nFaster search.\nAll notes local"));
        // "What's new:" is bold, the notes are not.
        QTextCursor cursor(view->document());
        // Position 1 lies inside "What's new:", the heading.
        cursor.setPosition(1);
        EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
        // One character into the notes, inside the plain word "Faster".
        cursor.setPosition(int(page.indexOf(QStringLiteral("Faster"))) + 1);
        EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);

        // A click on the web link opens it in the browser and the notes stay.
        view->show();
        // Puts a cursor two characters into the given text and clicks the centre of its rectangle,
        // which lands inside the link.
        const auto click = [&](const QString& pText) {
            QTextCursor at(view->document());
            at.setPosition(int(view->toPlainText().indexOf(pText)) + 2);
            const QPoint point = view->cursorRect(at).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
        };
        click(QStringLiteral("All notes"));
        // Exactly one open, and for the web link's address.
        EXPECT_EQ(mPlatform.mCalls.filter(QStringLiteral("OpenDocument")),
            QStringList { QStringLiteral("OpenDocument https://example.com/notes") });
        EXPECT_EQ(view->toPlainText(), page);

        // Other schemes never reach the desktop's opener; navigations the program did not
        // start open nothing; neither leaves the page.
        click(QStringLiteral("local"));
        view->setSource(QUrl(QStringLiteral("https://example.com/elsewhere")));
        EXPECT_EQ(mPlatform.mCalls.filter(QStringLiteral("OpenDocument")).size(), 1);
        EXPECT_EQ(view->toPlainText(), page);
    }

    TEST_F(UpdateWindow, NotesLoadNothingFromOutside)
    {
        // A real image file is written so that a failed load is down to the view's refusal, not a
        // missing file.
        const QString image = mFolder + QStringLiteral("/picture.png");
        QImage pixels(4, 4, QImage::Format_RGB32);
        pixels.fill(Qt::red);
        ASSERT_TRUE(pixels.save(image));
        const QUrl fileUrl = QUrl::fromLocalFile(image);
        const QUrl webUrl(mService->BaseURL() + QStringLiteral("/tracker.png"));
        // One image points at the local file, one at the fake service, which would log a request
        // if the view fetched it.
        ServeFeed(NewerVersionTitle(), Enclosure(QStringLiteral("10"), QStringLiteral("c2ln")),
            QStringLiteral("<img src=\"%1\"><img src=\"%2\">")
                .arg(fileUrl.toString(), webUrl.toString()));
        const auto form = MakeWindow();
        QTextBrowser* view = TfmVersionCheckProbe(*form).Notes();
        view->show();
        // Gives the view a chance to lay out and request resources before the checks.
        QApplication::processEvents();
        EXPECT_FALSE(view->document()->resource(QTextDocument::ImageResource, fileUrl).isValid());
        // Asks the view's loader directly as well, for both an image and a style sheet.
        EXPECT_FALSE(view->loadResource(QTextDocument::ImageResource, fileUrl).isValid());
        EXPECT_FALSE(view->loadResource(QTextDocument::StyleSheetResource, webUrl).isValid());
        // No request for the web image may have reached the service.
        for (const auto& request : mService->Requests()) {
            EXPECT_NE(request.mPath, "/tracker.png");
        }
    }

    // ----------------------------------------------------------------------------------------
    // Download and start

    TEST_F(UpdateWindow, DownloadsWithProgressStartsTheInstallerAndClosesWith3)
    {
        // One million bytes, announced exactly, with a 500 ms pause after the first 500000, which
        // is when the bar should stand at 50.
        const QByteArray installer = test::RandomBytes(1000000, 1);
        OfferInstaller(installer, QStringLiteral("1000000"), 500);
        int result = -1;
        // OpenForm blocks in the modal loop, so the press is queued here and runs once the window
        // is open inside that loop.
        QTimer::singleShot(0, [&] {
            auto* form = mOwner.findChild<TfmVersionCheck*>();
            ASSERT_NE(form, nullptr);
            ASSERT_TRUE(form->isModal());
            PressUpdate(*form);
        });
        // Returns 3 once the installer has been started and the window has closed itself.
        result = TfmVersionCheck::OpenForm(&mOwner, mPlatform, mKeys.PublicKey());
        EXPECT_EQ(result, 3);
        // No child window is left under the owner once OpenForm returns.
        EXPECT_EQ(mOwner.findChild<TfmVersionCheck*>(), nullptr) << "the window is freed";

        // The question is the only message; a successful run shows nothing else.
        ASSERT_EQ(mMessages.size(), 1u);
        EXPECT_EQ(mMessages[0].mKind, TMessageKind::mkYesNo);
        EXPECT_EQ(mMessages[0].mText, kQuestion);
        // While the service paused after half the file, the bar stood at half.
        EXPECT_NE(std::find(mBarValues.begin(), mBarValues.end(), 50), mBarValues.end());
        // Made runnable, then started.
        EXPECT_EQ(
            mPlatform.mCalls.filter(QRegularExpression(QStringLiteral("^(MakeExec|StartProg)"))),
            (QStringList { QStringLiteral("MakeExecutable ") + InstallerPath(), ExpectedStart() }));
        // The file on disk is byte for byte what the service sent.
        EXPECT_TRUE(test::ReadFile(InstallerPath()) == installer);
    }

    TEST_F(UpdateWindow, FewerBytesThanAnnouncedFail)
    {
        // 1000 bytes short of the announced length, though the transfer itself completes.
        const QByteArray installer = test::RandomBytes(999000, 2);
        OfferInstaller(installer, QStringLiteral("1000000"));
        const auto form = MakeWindow();
        PressUpdate(*form);
        EXPECT_EQ(Texts(TMessageKind::mkInfo),
            std::vector<QString> { QStringLiteral("Download failed.") });
        EXPECT_TRUE(StartCalls().isEmpty());
        // A failed download leaves the window open, with the progress parts hidden again.
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(TfmVersionCheckProbe(*form).Bar()->isVisible());
        EXPECT_FALSE(TfmVersionCheckProbe(*form).ProgressMessage()->isVisible());
        // The window keeps the failure for callers to read.
        EXPECT_TRUE(form->DownloadError());
    }

    TEST_F(UpdateWindow, UnknownLengthAcceptsAnyCompletedTransfer)
    {
        const QByteArray installer = test::RandomBytes(1000, 3);
        // An announced length of "0", a non-number, and no length attribute at all: each counts as
        // unknown, and the full transfer is accepted.
        for (const QString& length : { QStringLiteral("0"), QStringLiteral("abc"), QString() }) {
            SCOPED_TRACE(length.toStdString());
            // Clears the call log so each round's start is checked on its own.
            mPlatform.mCalls.clear();
            OfferInstaller(installer, length);
            const auto form = MakeWindow();
            PressUpdate(*form);
            EXPECT_EQ(StartCalls(), QStringList { ExpectedStart() });
            EXPECT_EQ(form->result(), 3);
            EXPECT_FALSE(form->isVisible());
        }
    }

    TEST_F(UpdateWindow, LargeInstallerShowsRightPercentages)
    {
        // Above 21474836 bytes a 32-bit "received x 100" overflows.
        const QByteArray installer = test::RandomBytes(25000000, 4);
        // The pause at the half holds the bar at 50 long enough to be recorded.
        OfferInstaller(installer, QStringLiteral("25000000"), 400);
        const auto form = MakeWindow();
        PressUpdate(*form);
        EXPECT_EQ(StartCalls(), QStringList { ExpectedStart() });
        ASSERT_FALSE(mBarValues.empty());
        // The bar may only rise and never pass 100; a wrapped product would show as a drop or a
        // value out of range.
        int last = 0;
        for (const int value : mBarValues) {
            EXPECT_GE(value, last);
            EXPECT_LE(value, 100);
            last = value;
        }
        EXPECT_NE(std::find(mBarValues.begin(), mBarValues.end(), 50), mBarValues.end());
    }

    TEST_F(UpdateWindow, UnreachableHostFailsAtOnce)
    {
        const QByteArray installer = test::RandomBytes(1000, 5);
        // The enclosure points at a port nobody listens on, so the connection is refused rather
        // than timing out.
        ServeFeed(NewerVersionTitle(),
            QStringLiteral("<enclosure url=\"http://127.0.0.1:%1/setup.exe\" length=\"1000\" "
                           "signature=\"%2\"/>")
                .arg(TFakeService::RefusedPort())
                .arg(mKeys.Sign(installer)));
        const auto form = MakeWindow();
        QElapsedTimer timer;
        timer.start();
        PressUpdate(*form);
        // Failure must come from the refused connection within two seconds, not from a timeout.
        EXPECT_LT(timer.elapsed(), 2000);
        EXPECT_EQ(Texts(TMessageKind::mkInfo),
            std::vector<QString> { QStringLiteral("Download failed.") });
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(StartCalls().isEmpty());
    }

    TEST_F(UpdateWindow, CloseDuringADownloadWaitsForItsEnd)
    {
        // A 600 ms pause in the middle of the body keeps the download running while the timer
        // fires at 200 ms.
        OfferInstaller(test::RandomBytes(100000, 6), QStringLiteral("100000"), 600);
        const auto form = MakeWindow();
        bool visibleAfterClose = false;
        bool secondPressIgnored = false;
        // Fires inside the press, which is still processing events while the download runs.
        QTimer::singleShot(200, [&] {
            // A second press does nothing while the download runs.
            const size_t asked = mMessages.size();
            // Called directly rather than clicked, to reach the handler even if the button is
            // disabled.
            form->btUpdateClick();
            secondPressIgnored = mMessages.size() == asked;
            // Escape, the close button and close() are all tried; none may end the window while
            // the download runs.
            QTest::keyClick(form.get(), Qt::Key_Escape);
            TfmVersionCheckProbe(*form).CloseButton()->click();
            form->close();
            visibleAfterClose = form->isVisible();
        });
        PressUpdate(*form);
        EXPECT_TRUE(visibleAfterClose);
        EXPECT_TRUE(secondPressIgnored);
        // The ignored second press started no second transfer.
        EXPECT_EQ(InstallerRequests(), 1u);
        // The download went through: the installer starts and the window closes with 3.
        EXPECT_EQ(StartCalls(), QStringList { ExpectedStart() });
        EXPECT_EQ(form->result(), 3);
        EXPECT_FALSE(form->isVisible());
    }

    TEST_F(UpdateWindow, CloseDuringAFailingDownloadIsWithdrawn)
    {
        // The 5000 ms pause is far longer than the test runs, so the transfer is still open when
        // the service goes away.
        OfferInstaller(test::RandomBytes(100000, 7), QStringLiteral("100000"), 5000);
        const auto form = MakeWindow();
        QTimer::singleShot(200, [&] { form->reject(); });
        // The service goes away in the middle of the body: the transfer fails.
        QTimer::singleShot(400, [&] { mService.reset(); });
        PressUpdate(*form);
        EXPECT_EQ(Texts(TMessageKind::mkInfo),
            std::vector<QString> { QStringLiteral("Download failed.") });
        EXPECT_TRUE(form->isVisible());
        // The close asked for at 200 ms did not happen: result stays 0, and the window is left
        // open after the failure.
        EXPECT_EQ(form->result(), 0);
        EXPECT_TRUE(StartCalls().isEmpty());
    }

    TEST_F(UpdateWindow, LeftoverInstallerIsDeletedFirst)
    {
        const QByteArray installer = test::RandomBytes(20000, 8);
        OfferInstaller(installer, QStringLiteral("20000"));
        // Guards the setup itself: the folder must be set before a leftover file can be written
        // into it.
        ASSERT_FALSE(mPlatform.mServices.InstallerFolder().isEmpty());
        ASSERT_TRUE(test::WriteFile(InstallerPath(), "left over from an earlier attempt"));
        const auto form = MakeWindow();
        PressUpdate(*form);
        // The last request must ask for the whole file, not resume after the leftover bytes.
        EXPECT_FALSE(mService->Requests().back().HasHeader("Range")) << "nothing is resumed";
        EXPECT_TRUE(test::ReadFile(InstallerPath()) == installer);
        EXPECT_EQ(StartCalls(), QStringList { ExpectedStart() });
    }

    TEST_F(UpdateWindow, UnverifiedInstallerIsRefusedAndDeleted)
    {
        const QByteArray installer = test::RandomBytes(20000, 9);
        // A second key pair whose signatures the window's public key must reject.
        test::TTestKeyPair stranger;
        struct TCase {
            const char* mWhat;
            QString mSignature; // null: no signature attribute
        };
        // Wrong key, signature over other bytes, text that is no signature, and no signature
        // attribute at all.
        const TCase cases[] = {
            { "signed by another key", stranger.Sign(installer) },
            { "signature of other bytes", mKeys.Sign(installer.left(100)) },
            { "garbage", QStringLiteral("not a signature") },
            { "missing", QString() },
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.mWhat);
            // Cleared each round because Texts looks at every message caught so far.
            mMessages.clear();
            ServeFeed(NewerVersionTitle(), Enclosure(QStringLiteral("20000"), c.mSignature));
            ServeInstallerBody(installer, 0);
            const auto form = MakeWindow();
            PressUpdate(*form);
            EXPECT_EQ(Texts(TMessageKind::mkError),
                std::vector<QString> { QStringLiteral("Installer could not be verified.") });
            // A refused installer is removed from disk, not left for a later run.
            EXPECT_FALSE(QFile::exists(InstallerPath()));
            EXPECT_TRUE(form->isVisible());
            EXPECT_TRUE(StartCalls().isEmpty());
        }
    }

    TEST_F(UpdateWindow, NothingHappensWithoutAYesOrATemporaryFolder)
    {
        OfferInstaller(test::RandomBytes(1000, 10), QStringLiteral("1000"));
        const auto form = MakeWindow();
        // The question is answered no, so nothing more may happen.
        mYes = false;
        PressUpdate(*form);
        // Only the question was asked.
        EXPECT_EQ(mMessages.size(), 1u);
        EXPECT_EQ(InstallerRequests(), 0u);

        mYes = true;
        mMessages.clear();
        // With no folder the window stops before downloading and says so.
        mPlatform.mServices.mInstallerFolder.clear(); // the system has no safe folder
        PressUpdate(*form);
        EXPECT_EQ(Texts(TMessageKind::mkInfo),
            std::vector<QString> { QStringLiteral("Error getting temporary folder.") });
        EXPECT_EQ(InstallerRequests(), 0u);
        EXPECT_TRUE(form->isVisible());
    }

    TEST_F(UpdateWindow, InstallerThatCannotBeStartedKeepsTheWindowOpen)
    {
        // The platform fake's results are set per case, to fail either the run mark or the start.
        struct Case {
            const char* mWhat;
            bool mMarked; // the run mark could be set
            int mStarts; // StartProgram calls expected
        };
        // A failed run mark must stop the window before any start is tried; a failed start is
        // tried once.
        const Case cases[] = {
            { "the program does not start", true, 1 },
            { "the file cannot be made runnable", false, 0 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mWhat);
            mPlatform.mCalls.clear();
            mMessages.clear();
            OfferInstaller(test::RandomBytes(1000, 11), QStringLiteral("1000"));
            mPlatform.mServices.mMakeExecutableResult = c.mMarked;
            mPlatform.mServices.mStartProgramResult = false;
            const auto form = MakeWindow();
            PressUpdate(*form);
            // Both cases try the run mark exactly once.
            EXPECT_EQ(mPlatform.mCalls.filter(QStringLiteral("MakeExecutable")),
                QStringList { QStringLiteral("MakeExecutable ") + InstallerPath() });
            EXPECT_EQ(StartCalls().size(), c.mStarts);
            EXPECT_EQ(Texts(TMessageKind::mkError),
                std::vector<QString> { QStringLiteral("Installer could not be started.") });
            EXPECT_TRUE(form->isVisible());
            // The window did not close with the success result.
            EXPECT_NE(form->result(), 3);
        }
    }

    // ----------------------------------------------------------------------------------------
    // Against the reference service

    class ReferenceSite : public UpdateWindow {
    protected:
        void SetUp() override
        {
            // The base SetUp runs first: the site's folder and the prefs it overrides come from
            // it.
            UpdateWindow::SetUp();
            // The site signs its releases with the same key pair whose public key the window
            // checks against.
            mSite
                = std::make_unique<test::TReferenceSite>(mFolder + QStringLiteral("/site"), &mKeys);
            // From here on the checks go to the reference site, not to the fake service.
            mPrefs->SetWebsiteURL(mSite->BaseURL());
        }

        void TearDown() override
        {
            // The site goes before the base TearDown, which clears the prefs.
            mSite.reset();
            UpdateWindow::TearDown();
        }

        std::unique_ptr<test::TReferenceSite> mSite;
    };

    TEST_F(ReferenceSite, SignedReleaseIsDownloadedCheckedAndStarted)
    {
        const TProgramVersion program = TProgramVersion::Running();
        const QByteArray installer = test::RandomBytes(1000000, 12);
        // The notes hold a literal "<search>", which must reach the window as text and not as a
        // tag.
        mSite->AddRelease(
            program.mMajor + 1, 2, installer, QStringLiteral("Faster <search>\nFixes"));
        // Queued before OpenForm blocks, so it runs inside the modal loop with the window's check
        // already done.
        QTimer::singleShot(0, [&] {
            auto* form = mOwner.findChild<TfmVersionCheck*>();
            ASSERT_NE(form, nullptr);
            TfmVersionCheckProbe probe(*form);
            EXPECT_EQ(probe.Status(), QStringLiteral("A newer version is available"));
            EXPECT_EQ(probe.LatestVersion(), QStringLiteral("%1.2").arg(program.mMajor + 1));
            // The angle brackets come through as typed, and the line break in the notes shows as a
            // line break.
            EXPECT_EQ(probe.NotesText(), QStringLiteral("What's new:\n\nFaster <search>\nFixes"));
            PressUpdate(*form);
        });
        EXPECT_EQ(TfmVersionCheck::OpenForm(&mOwner, mPlatform, mKeys.PublicKey()), 3);
        EXPECT_EQ(StartCalls(), QStringList { ExpectedStart() });
        EXPECT_TRUE(test::ReadFile(InstallerPath()) == installer);
        // A run that downloads, verifies and starts asks the question and nothing else.
        EXPECT_TRUE(mMessages.size() == 1u) << "only the question";
    }

    TEST_F(ReferenceSite, TamperedInstallerIsRefused)
    {
        const TProgramVersion program = TProgramVersion::Running();
        const QByteArray installer = test::RandomBytes(300000, 13);
        // One release above the running one, so the check reports a newer build.
        mSite->AddRelease(program.mMajor, program.mRelease + 1, installer, QStringLiteral("Build"));
        const auto form = MakeWindow();
        EXPECT_EQ(TfmVersionCheckProbe(*form).Status(),
            QStringLiteral("You have the most recent version, but a newer build is available."));
        // Changed on the site after the feed signed it, at the same length.
        QByteArray tampered = installer;
        // Flips one bit at offset 1000, keeping the length, so only the signature check can catch
        // the change.
        tampered[1000] = char(tampered[1000] ^ 0x40);
        ASSERT_TRUE(test::WriteFile(mSite->InstallerPath(), tampered));
        PressUpdate(*form);
        EXPECT_EQ(Texts(TMessageKind::mkError),
            std::vector<QString> { QStringLiteral("Installer could not be verified.") });
        EXPECT_FALSE(QFile::exists(InstallerPath()));
        EXPECT_TRUE(StartCalls().isEmpty());
        EXPECT_TRUE(form->isVisible());
    }

    // ----------------------------------------------------------------------------------------
    // A look by eye

    TEST_F(UpdateWindow, RendersForALookByEye)
    {
        // Realistic notes with a list and a link, for someone to look at in the saved image.
        ServeFeed(NewerVersionTitle(), Enclosure(QStringLiteral("1000000"), QStringLiteral("c2ln")),
            QStringLiteral("<p>Snipvault %1.0 brings:</p><ul><li>Faster search over all clips</li>"
                           "<li>Uploads keep their tags</li><li>Fixes for the tray menu</li></ul>"
                           "<p><a href=\"https://example.com/notes\">Full release notes</a></p>")
                .arg(TProgramVersion::Running().mMajor + 1));
        const auto form = MakeWindow();
        TfmVersionCheckProbe probe(*form);
        // The download parts are shown and set by hand, so the picture includes them without a
        // real download.
        probe.ProgressMessage()->setText(QStringLiteral("Download progress"));
        probe.ProgressMessage()->show();
        probe.Bar()->show();
        probe.Bar()->setValue(42);
        QApplication::processEvents();
        const QImage image = form->grab().toImage();
        // Dividing by the device pixel ratio keeps the check at 550 x 397 on high-density screens.
        EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(550, 397));
        // The image is written to the path the build defines for review by eye.
        EXPECT_TRUE(image.save(QStringLiteral(SNIPVAULT_RENDER_FILE)));
    }

} // namespace
} // namespace snipvault
