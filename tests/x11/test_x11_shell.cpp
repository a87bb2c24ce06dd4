// The program's windows and tray icon as a real window manager and tray host see them: the
// frame hints read back from the X server and the controls openbox then offers, and a click on
// a StatusNotifier tray icon.

#include "x11/cX11TestSupport.h"

#include "app/cWindowFrames.h"
#include "app/fMain.h"
#include "browser/fChooseProject.h"
#include "platform/x11/cX11Platform.h"
#include "service/cSecretStore.h"
#include "settings/cSnipvaultPrefs.h"
#include "support/fake_service.h"

#include <QMessageBox>
#include <QPixmap>
#include <QRegularExpression>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace snipvault::test {
namespace {

    // xprop's text for the properties pNames of pWindow.
    QString Properties(TWindowId pWindow, const QStringList& pNames)
    {
        const TToolResult result = RunTool(QStringLiteral("xprop"),
            QStringList { QStringLiteral("-id"), QString::number(pWindow) } + pNames);
        return QString::fromUtf8(result.mOutput);
    }

    // The actions openbox allows on pWindow, without the _NET_WM_ACTION_ prefix.
    QStringList AllowedActions(TWindowId pWindow)
    {
        const QString text = Properties(pWindow, { QStringLiteral("_NET_WM_ALLOWED_ACTIONS") });
        QStringList actions;
        for (const auto& match :
            QRegularExpression(QStringLiteral("_NET_WM_ACTION_(\\w+)")).globalMatch(text)) {
            actions << match.captured(1);
        }
        return actions;
    }

    // The main window and the dialogs on the real backend, with the program's frame watcher.
    class X11Frames : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(mPlatform.HasX11());
            mService = std::make_unique<TFakeService>();
            setenv("SNIPVAULT_SERVICE_URL", mService->BaseURL().toUtf8().constData(), 1);
            TSecretStore::SetTimeout(std::chrono::milliseconds(500));
            gPrefs = new TSnipvaultPrefs();
        }
        void TearDown() override
        {
            delete gPrefs;
            gPrefs = nullptr;
            unsetenv("SNIPVAULT_SERVICE_URL");
        }

        TX11Platform mPlatform;
        std::unique_ptr<TFakeService> mService;
    };

    // A StatusNotifier host (the stand-in's watcher) for the whole program: Qt decides once per
    // process, at its first tray icon, between a StatusNotifierItem and an XEmbed icon.
    class TTrayHost : public ::testing::Environment {
    public:
        void SetUp() override
        {
            mProcess = std::make_unique<TTestProcess>(QStringLiteral(SNIPVAULT_DESKTOP_STANDIN),
                QStringList { QStringLiteral("--tray") });
            ASSERT_EQ(mProcess->ReadLine(), QStringLiteral("ready"));
        }
        void TearDown() override { mProcess.reset(); }

        // Reads the host's lines up to now, so that the next one read is a new one.
        void Drain()
        {
            mProcess->Process().write("mark\n");
            while (!mProcess->ReadLine().startsWith(QLatin1String("done mark"))) { }
        }

        std::unique_ptr<TTestProcess> mProcess;
    };
    TTrayHost* const gTrayHost
        = static_cast<TTrayHost*>(::testing::AddGlobalTestEnvironment(new TTrayHost));

    TEST_F(X11Frames, MainWindowHasACloseBoxOnlyAndFixedDialogsCannotBeResized)
    {
        const TWindowFrames frames(mPlatform);
        TfmMain form(mPlatform);
        form.show();
        const TWindowId main = FindWindowByName(QStringLiteral("^Snipvault$"));
        ASSERT_NE(main, 0U);
        TfmChooseProject chooser(&form, {});
        chooser.show();
        const TWindowId chooserWindow = FindWindowByName(QStringLiteral("^Add Clip$"));
        ASSERT_NE(chooserWindow, 0U);
        QMessageBox box(QMessageBox::Information, QStringLiteral("Notice"), QStringLiteral("Done."),
            QMessageBox::Ok, &form);
        box.show();
        const TWindowId boxWindow = FindWindowByName(QStringLiteral("^Notice$"));
        ASSERT_NE(boxWindow, 0U);

        // The hints as set: Motif functions move (4) and close (32), plus resize (2) for the
        // main window, and border and title decorations (with resize handles, 4, for it); and
        // for the fixed ones WM_NORMAL_HINTS with the smallest and largest size both their own.
        struct TCase {
            const char* mName;
            TWindowId mWindow;
            QWidget* mWidget;
            const char* mMotif;
        };
        const TCase cases[] = {
            { "main window", main, &form, "= 0x3, 0x26, 0xe, 0x0, 0x0" },
            { "project chooser", chooserWindow, &chooser, "= 0x3, 0x24, 0xa, 0x0, 0x0" },
            { "message box", boxWindow, &box, "= 0x3, 0x24, 0xa, 0x0, 0x0" },
        };
        for (const TCase& test : cases) {
            const bool fixed = test.mWidget != &form;
            QString hints;
            const QString size
                = QStringLiteral("%1 by %2").arg(test.mWidget->width()).arg(test.mWidget->height());
            EXPECT_TRUE(WaitUntil([&] {
                hints = Properties(test.mWindow,
                    { QStringLiteral("_MOTIF_WM_HINTS"), QStringLiteral("WM_NORMAL_HINTS") });
                return hints.contains(QLatin1String(test.mMotif))
                    && (!fixed
                        || (hints.contains(QStringLiteral("minimum size: ") + size)
                            && hints.contains(QStringLiteral("maximum size: ") + size)));
            })) << test.mName
                << ": " << hints.toStdString();

            // What openbox makes of them: it goes by the size limits and the Motif resize and
            // move bits, and keeps its minimise box (and maximise on resizable windows) whatever
            // the Motif hints say; KWin, Mutter and Xfwm4 take those from the hints as well.
            QStringList actions;
            EXPECT_TRUE(WaitUntil([&] {
                actions = AllowedActions(test.mWindow);
                return actions.contains(QLatin1String("CLOSE"))
                    && actions.contains(QLatin1String("MOVE"))
                    && actions.contains(QLatin1String("RESIZE")) != fixed
                    && (!fixed
                        || (!actions.contains(QLatin1String("MAXIMIZE_HORZ"))
                            && !actions.contains(QLatin1String("MAXIMIZE_VERT"))));
            })) << test.mName
                << ": " << actions.join(u' ').toStdString();
        }
    }

    // On the host, the backend says single clicks show the window, and a left click there
    // reaches Qt as exactly that.
    TEST(X11Tray, AStatusNotifierHostReportsALeftClickAsASingleActivation)
    {
        TX11Platform platform;
        EXPECT_TRUE(platform.TraySingleClickActivates());

        gTrayHost->Drain();
        QPixmap image(16, 16);
        image.fill(Qt::darkRed);
        QSystemTrayIcon icon { QIcon(image) };
        QList<QSystemTrayIcon::ActivationReason> reasons;
        QObject::connect(&icon, &QSystemTrayIcon::activated, &icon,
            [&](QSystemTrayIcon::ActivationReason pReason) { reasons.append(pReason); });
        icon.show();
        QString registered;
        ASSERT_TRUE(WaitUntil([&] {
            const QString line = gTrayHost->mProcess->ReadLine(50);
            if (line.startsWith(QLatin1String("RegisterItem "))) {
                registered = line.mid(13);
            }
            return !registered.isEmpty();
        }));
        gTrayHost->mProcess->Process().write(QStringLiteral("click %1\n").arg(registered).toUtf8());
        ASSERT_TRUE(WaitUntil([&] { return !reasons.isEmpty(); }));
        EXPECT_EQ(reasons, QList<QSystemTrayIcon::ActivationReason> { QSystemTrayIcon::Trigger });
        EXPECT_TRUE(TrayActivationShows(reasons.constFirst(), platform.TraySingleClickActivates()));
    }

} // namespace
} // namespace snipvault::test
