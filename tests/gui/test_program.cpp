// The program's life as a whole: a second start, and the only ways the program ends.

#include "gui_support.h"

#include "app/Snipvault.h"
#include "settings/cSnipvaultPrefs.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

namespace snipvault::test {
namespace {

    using Program = TMainWindowTest;

    TEST_F(Program, SecondStartBringsTheFirstToFrontAndEndsWithoutAnyWindow)
    {
        mPlatform.mInstanceRunning = true;
        const qsizetype windowsBefore = QApplication::topLevelWidgets().size();
        bool started = false;
        EXPECT_EQ(RunSnipvault(mPlatform, {}, [&](TfmMain&) { started = true; }), 0);
        EXPECT_FALSE(started);
        EXPECT_EQ(mPlatform.mCalls,
            QStringList({ QStringLiteral("RegisterInstance Snipvault"),
                QStringLiteral("BringToFront Snipvault") }));
        EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
        EXPECT_TRUE(mService->Requests().empty());
    }

    TEST_F(Program, CloseHidesAndOnlyQuitOrAStartedInstallerEnds)
    {
        enum TEnding { enQuit, enInstallerStarted, enCloseWhileHidden };
        for (const TEnding ending : { enQuit, enInstallerStarted, enCloseWhileHidden }) {
            SCOPED_TRACE(static_cast<int>(ending));
            CancelProgramEnd(); // each round is a new run of the program
            mPlatform.mCalls.clear();
            TWindowOpeners openers;
            openers.mUpdate = [](QWidget*) { return 3; };
            bool hiddenAndRunning = false;
            bool timedOut = false;
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [&] {
                timedOut = true;
                QCoreApplication::exit(1);
            });
            guard.start(10000);

            const int exitCode = RunSnipvault(mPlatform, openers, [&](TfmMain& pForm) {
                QTimer::singleShot(0, &pForm, [&] {
                    TfmMainProbe probe(pForm);
                    // The title-bar close only hides; the loop goes on.
                    pForm.close();
                    QCoreApplication::processEvents();
                    hiddenAndRunning = !pForm.isVisible() && probe.IconShown();
                    switch (ending) {
                    case enQuit:
                        probe.Quit()->trigger();
                        break;
                    case enInstallerStarted:
                        probe.CheckForUpdates()->trigger();
                        break;
                    case enCloseWhileHidden:
                        pForm.close();
                        break;
                    }
                });
            });
            guard.stop();
            EXPECT_FALSE(timedOut);
            EXPECT_EQ(exitCode, 0);
            EXPECT_TRUE(hiddenAndRunning);
            // The window was destroyed in its order: clipboard, hotkeys, foreground tracking.
            const QStringList tail = mPlatform.mCalls.mid(mPlatform.mCalls.size() - 4);
            EXPECT_EQ(tail,
                QStringList({ QStringLiteral("StopClipboardWatching"),
                    QStringLiteral("UnregisterHotKey 1"), QStringLiteral("UnregisterHotKey 2"),
                    QStringLiteral("StopForegroundTracking") }));
        }
    }

    TEST_F(Program, RequestFromOutsideEndsAsQuitDoesAndSavesTheSettingsAtOnce)
    {
        // Shown or hidden: a session's end must not be refused by the close that only hides.
        for (const bool shown : { true, false }) {
            SCOPED_TRACE(shown);
            CancelProgramEnd(); // each round is a new run of the program
            mPlatform.mCalls.clear();
            const int runs = gPrefs->RunCount();
            const int exitCode = RunSnipvault(mPlatform, {}, [&](TfmMain& pForm) {
                QTimer::singleShot(0, &pForm, [&] {
                    if (!shown) {
                        pForm.hide();
                    }
                    gPrefs->SetRunCount(runs + 10); // not saved until the program saves
                    mPlatform.FireEndRequest();
                    // At the end of a session the process may be stopped right after the
                    // request returns: the settings are in the store by then.
                    QSettings stored(
                        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                            + QStringLiteral("/Snipvault/Snipvault.ini"),
                        QSettings::IniFormat);
                    EXPECT_EQ(stored.value(QStringLiteral("Settings/RunCount")).toInt(), runs + 10);
                });
            });
            EXPECT_EQ(exitCode, 0);
            EXPECT_TRUE(ProgramEnding());
            EXPECT_EQ(mPlatform.mCalls.mid(0, 2),
                QStringList({ QStringLiteral("RegisterInstance Snipvault"),
                    QStringLiteral("WatchEndRequests") }));
            EXPECT_EQ(mPlatform.mCalls.last(), QStringLiteral("StopForegroundTracking"));
        }
    }

} // namespace
} // namespace snipvault::test
