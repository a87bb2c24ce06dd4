// The main window's shell: start-up, hotkeys, tray, status line, the commands that open the
// other windows, keys, and the top-level error report.

#include "gui_support.h"

#include "service/cAccount.h"
#include "settings/cSnipvaultPrefs.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>

#include <stdexcept>

namespace snipvault::test {
namespace {

    // Every case runs through one table. In it, the modifier bits add up as Alt 1, Ctrl 2 and
    // Shift 4: "Shift + Alt + Ctrl" gives 7 and "Alt + Shift" gives 5. Words match in any case and
    // any order, with or without spaces around the plus signs. Text that names no letter key
    // ("Ctrl + Shift", "Alt + F5", "") leaves the key at 0x49, so F5 is not taken as a key.
    TEST(HotKeyText, ParsesModifierWordsAndOneKey)
    {
        const struct {
            const char* mText;
            uint32_t mModifiers;
            uint32_t mKey;
        } cases[] = {
            { "Alt + Shift + O", 5, 0x4F },
            { "Shift + Alt + Ctrl + 7", 7, 0x37 },
            { "alt+shift+o", 5, 0x4F },
            { "SHIFT + alt + p", 5, 0x50 },
            { "Ctrl + Shift", 6, 0x49 },
            { "Shift", 4, 0x49 },
            { "Alt + F5", 1, 0x49 },
            { "", 0, 0x49 },
            // Only A to Z are folded: a non-ASCII capital stays itself and is the one key left.
            { "Ctrl + \xC3\x84", 2, 0xC4 },
        };
        for (const auto& c : cases) {
            // Both outputs start at 99, so every row also shows that the parser writes both of
            // them, even for empty text.
            uint32_t modifiers = 99;
            uint32_t key = 99;
            ParseHotKeyText(QString::fromUtf8(c.mText), modifiers, key);
            EXPECT_EQ(modifiers, c.mModifiers) << c.mText;
            EXPECT_EQ(key, c.mKey) << c.mText;
        }
    }

    using MainWindow = TMainWindowTest;

    // Builds the window with a stored password and no token, so a log-in must come before the
    // first catalogue fetch.
    TEST_F(MainWindow, CreationRegistersInOrderLogsInThenRefreshes)
    {
        StoreAccount(QStringLiteral("ann@example.com"), QStringLiteral("secret"), QString());
        gPrefs->SetHotKey(QStringLiteral("Ctrl + Alt + K"));
        ServeCatalogue(CatalogueDocument({ { 5, QStringLiteral("Hello") } }, 42));
        TfmMain& form = MakeWindow();
        TfmMainProbe probe(form);

        // The exact list pins the order of the start-up calls. The show hotkey (id 1) is
        // unregistered before it is registered, with modifiers 3, that is Ctrl 2 + Alt 1. Id 2 is
        // registered with 6 (Ctrl + Shift), although this test never set it.
        EXPECT_EQ(mPlatform.mCalls,
            QStringList({ QStringLiteral("StartClipboardWatching"),
                QStringLiteral("UnregisterHotKey 1"), QStringLiteral("RegisterHotKey 1 3 75"),
                QStringLiteral("RegisterHotKey 2 6 86"),
                QStringLiteral("StartForegroundTracking") }));
        EXPECT_TRUE(probe.IconShown());
        EXPECT_EQ(probe.Status(), QStringLiteral("Retrieving clips"));
        // The clips refresh timer runs every 3,600,000 ms, one hour, and it is already running
        // once the window exists.
        EXPECT_EQ(probe.UpdateClipsTimer()->interval(), 3600 * 1000);
        EXPECT_TRUE(probe.UpdateClipsTimer()->isActive());

        // The login went out before the catalogue request, which carries its token.
        ASSERT_TRUE(WaitForRefreshEnd(form));
        // Only two requests may exist: one log-in and one catalogue fetch, with no retry or
        // duplicate.
        const std::vector<TFakeRequest> requests = mService->Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].mPath, "/api/v1/sessions");
        EXPECT_EQ(requests[1].mPath, "/api/v1/clips");
        // The catalogue request carries the token that the log-in reply handed out, not the stored
        // one, which was empty.
        EXPECT_EQ(
            requests[1].mQuery.value(QStringLiteral("auth_token")), QStringLiteral("tok-login"));
        // The first fetch sends timestamp 0.
        EXPECT_EQ(requests[1].mQuery.value(QStringLiteral("timestamp")), QStringLiteral("0"));
        EXPECT_EQ(probe.Status(), QStringLiteral("Clips retrieved"));
        EXPECT_EQ(probe.Catalogue(), QStringLiteral("Hello | Hello"));
    }

    TEST_F(MainWindow, FailedLoginAtStartRunsOnLoggedOut)
    {
        StoreAccount(QStringLiteral("ann@example.com"), QStringLiteral("secret"), QString());
        // Points the service at a refused loopback port. Recreating gPrefs makes the new settings
        // object start after the variable is set.
        setenv("SNIPVAULT_SERVICE_URL",
            QStringLiteral("http://127.0.0.1:%1").arg(TFakeService::RefusedPort()).toUtf8(), 1);
        delete gPrefs;
        gPrefs = new TSnipvaultPrefs();
        TfmMain& form = MakeWindow();
        ASSERT_TRUE(WaitForRefreshEnd(form));
        // A failed log-in only leaves the account logged out and the status line showing the
        // error. No message is shown, because mMessages stays empty.
        EXPECT_FALSE(TAccount::getAccount().LoggedIn());
        EXPECT_EQ(TfmMainProbe(form).Status(), QStringLiteral("Error retrieving clips"));
        EXPECT_TRUE(mMessages.empty());
    }

    TEST_F(MainWindow, ShowHotKeyShowsAndNeverToggles)
    {
        TfmMain& form = MakeWindow();
        ASSERT_TRUE(WaitForRefreshEnd(form));
        EXPECT_FALSE(form.isVisible());
        ASSERT_TRUE(mPlatform.FireHotKey(ShowHotKeyId));
        EXPECT_TRUE(form.isVisible());
        ASSERT_TRUE(mPlatform.FireHotKey(ShowHotKeyId));
        EXPECT_TRUE(form.isVisible());
        // Close hides into the tray; the hotkey brings the window back.
        form.close();
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(TfmMainProbe(form).IconShown());
        ASSERT_TRUE(mPlatform.FireHotKey(ShowHotKeyId));
        EXPECT_TRUE(form.isVisible());
        // A second start of the program shows the window too.
        form.hide();
        mPlatform.FireShowRequested();
        EXPECT_TRUE(form.isVisible());
    }

    TEST_F(MainWindow, TrayDoubleClickDuringRefreshRebuildsButStartsNoSecondRefresh)
    {
        StoreAccount(QStringLiteral("ann@example.com"), QString(), QStringLiteral("tok"));
        // The catalogue reply stalls for 1.5 s before its headers, which keeps the start-up
        // refresh running while the tray is clicked.
        TFakeReply slow { 200, CatalogueDocument({ { 1, QStringLiteral("Cloud") } }, 3) };
        slow.mStallBeforeHeaders = std::chrono::milliseconds(1500);
        mService->Reply("GET", "/api/v1/clips", slow);
        TfmMain& form = MakeWindow();
        TfmMainProbe probe(form);
        // Waits until the fetch has reached the service, so the refresh is surely in flight before
        // the local clip is added.
        ASSERT_TRUE(mService->WaitForRequests(1, std::chrono::seconds(5)));
        probe.AddLocalClip(QStringLiteral("copied"));

        // A single click does nothing.
        Q_EMIT probe.Tray()->activated(QSystemTrayIcon::Trigger);
        EXPECT_FALSE(form.isVisible());
        Q_EMIT probe.Tray()->activated(QSystemTrayIcon::DoubleClick);
        QCoreApplication::processEvents();
        EXPECT_TRUE(form.isVisible());
        // The double click rebuilds the view at once from what is already held: only the local
        // clip so far.
        EXPECT_EQ(probe.Catalogue(), QStringLiteral("copied | copied"));
        EXPECT_TRUE(probe.RefreshRunning());
        // Still one catalogue request: the double click did not start a second fetch, even after
        // the first one ended (checked again below).
        EXPECT_EQ(CatalogueRequests().size(), 1u);

        ASSERT_TRUE(WaitForRefreshEnd(form));
        EXPECT_EQ(CatalogueRequests().size(), 1u);
        EXPECT_EQ(probe.Catalogue(), QStringLiteral("copied Cloud | copied Cloud"));
    }

    TEST_F(MainWindow, TrayMenuHoldsItsItemsInOrder)
    {
        TfmMain& form = MakeWindow();
        QStringList texts;
        for (const QAction* action : TfmMainProbe(form).TrayMenu()->actions()) {
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        EXPECT_EQ(texts,
            QStringList({ QStringLiteral("Toggle Snipvault Paster"), QStringLiteral("-"),
                QStringLiteral("Preferences..."), QStringLiteral("-"),
                QStringLiteral("Check for updates..."), QStringLiteral("-"),
                QStringLiteral("Quit") }));
        EXPECT_EQ(TfmMainProbe(form).Tray()->contextMenu(), TfmMainProbe(form).TrayMenu());
        EXPECT_EQ(TfmMainProbe(form).Tray()->toolTip(), QStringLiteral("Snipvault"));
    }

    TEST_F(MainWindow, StatusMessageHoldsForTheFullTimeAfterTheLastOne)
    {
        StoreAccount(QStringLiteral("ann@example.com"), QString(), QStringLiteral("tok"));
        // The service answers that the catalogue is up to date, so the refresh ends quickly and
        // leaves the status line alone.
        ServeCatalogue(R"({ "up_to_date": 1 })");
        // Sets the status hold time to 400 ms. The second interval is not checked here.
        TfmMain::SetTimerIntervals(400, 500);
        TfmMain& form = MakeWindow();
        TfmMainProbe probe(form);
        ASSERT_TRUE(WaitForRefreshEnd(form));

        form.ShowStatus(QStringLiteral("first"));
        // "second" comes 250 ms after "first". If the hold were not restarted, the text would go
        // back 150 ms after "second". The check at 380 ms, 20 ms of slack under 400, proves that
        // it was restarted.
        QTest::qWait(250);
        form.ShowStatus(QStringLiteral("second"));
        QElapsedTimer sinceSecond;
        sinceSecond.start();
        ASSERT_TRUE(WaitFor([&] { return probe.Status() != QStringLiteral("second"); }, 3000));
        EXPECT_GE(sinceSecond.elapsed(), 380);
        // After the hold, a logged-in account falls back to showing its e-mail address.
        EXPECT_EQ(probe.Status(), QStringLiteral("Logged in as: ann@example.com"));

        // Logged out, the status line falls back to empty text.
        TAccount::getAccount().ResetSession();
        form.ShowStatus(QStringLiteral("third"));
        ASSERT_TRUE(WaitFor([&] { return probe.Status() != QStringLiteral("third"); }, 3000));
        EXPECT_EQ(probe.Status(), QString());
    }

    TEST_F(MainWindow, PreferencesOpenOnTheirPageThenReapplySettings)
    {
        std::vector<int> pages;
        TfmMain& form = MakeWindow();
        ASSERT_TRUE(WaitForRefreshEnd(form));
        TfmMainProbe probe(form);
        TWindowOpeners openers;
        // Stands in for the preferences window. It records the page, changes the hotkey as a user
        // would, then triggers the action again from inside to show that a reentrant open is
        // ignored.
        openers.mPreferences = [&](QWidget* pOwner, int pPage) {
            EXPECT_EQ(pOwner, &form);
            pages.push_back(pPage);
            gPrefs->SetHotKey(QStringLiteral("Shift + Alt + P"));
            // A second request while the window is open does nothing.
            probe.Prefs()->trigger();
        };
        form.SetWindowOpeners(openers);
        mPlatform.mCalls.clear();

        probe.Prefs()->trigger();
        EXPECT_TRUE(form.isVisible());
        QTest::mouseClick(probe.StatusLabel(), Qt::LeftButton);
        QTest::mouseClick(probe.SettingsButton(), Qt::LeftButton);
        // The tray action and the settings button open page 0 and the status label opens page 1.
        // The nested triggers added no entries.
        EXPECT_EQ(pages, (std::vector<int> { 0, 1, 0 }));
        // The hotkey is registered again after every close of the preferences.
        EXPECT_EQ(mPlatform.mCalls.count(QStringLiteral("RegisterHotKey 1 5 80")), 3);
        // And a refresh starts (logged out it ends at once, reporting the failure).
        EXPECT_TRUE(
            WaitFor([&] { return probe.Status() == QStringLiteral("Error retrieving clips"); }));
    }

    TEST_F(MainWindow, ShowHotKeyWithoutModifiersIsNotRegistered)
    {
        // A bare letter would be taken away from every program the user types in.
        TfmMain& form = MakeWindow();
        // Each text lacks a modifier: empty, a bare letter, and a function key the parser does not
        // read.
        for (const char* text : { "", "o", "F5" }) {
            gPrefs->SetHotKey(QString::fromUtf8(text));
            mPlatform.mCalls.clear();
            form.RegisterShowHotKey();
            // The old registration is dropped even when no new one follows, so a bad setting
            // leaves no stale hotkey behind.
            EXPECT_TRUE(mPlatform.mCalls.contains(QStringLiteral("UnregisterHotKey 1"))) << text;
            EXPECT_FALSE(
                mPlatform.mCalls.join(u'\n').contains(QStringLiteral("RegisterHotKey 1 0")))
                << text;
        }
    }

    TEST_F(MainWindow, AHotKeyThatCannotBeHadIsShownInTheStatusLineUntilItIsFixed)
    {
        // A 100 ms hold lets the passing status messages clear quickly, so the test can reach the
        // message that stays.
        TfmMain::SetTimerIntervals(100, 500);
        mPlatform.mRefusedHotKeys.insert(ShowHotKeyId);
        TfmMain& form = MakeWindow();
        TfmMainProbe probe(form);
        // With no hotkey set, the message names "Alt + Shift + O", which is what the registration
        // tried.
        const QString inUse = QStringLiteral("Hotkey Alt + Shift + O is in use by another program");
        // Other messages come and go; then the problem is what the status line keeps.
        EXPECT_TRUE(
            WaitFor([&] { return probe.Status() == QStringLiteral("Error retrieving clips"); }));
        EXPECT_TRUE(WaitFor([&] { return probe.Status() == inUse; }));

        gPrefs->SetHotKey(QStringLiteral("P"));
        form.RegisterShowHotKey();
        // A hotkey without a modifier replaces the "in use" message at once with its own reason.
        EXPECT_EQ(probe.Status(), QStringLiteral("Hotkey not set: it needs Ctrl, Alt or Shift"));

        mPlatform.mRefusedHotKeys.clear();
        gPrefs->SetHotKey(QStringLiteral("Ctrl + P"));
        form.RegisterShowHotKey();
        form.ShowStatus(QStringLiteral("Clips retrieved"));
        // Once registration succeeds, the status messages expire as usual. Logged out, the
        // fallback is empty text.
        EXPECT_TRUE(WaitFor([&] { return probe.Status().isEmpty(); })); // logged out: nothing
    }

    TEST_F(MainWindow, LogoOpensHomePageWithEncodedTokenOrSignIn)
    {
        TfmMain& form = MakeWindow();
        TfmMainProbe probe(form);
        QTest::mouseClick(probe.Logo(), Qt::LeftButton);
        EXPECT_EQ(mPlatform.mCalls.last(),
            QStringLiteral("OpenDocument ") + mService->BaseURL()
                + QStringLiteral("/users/sign_in"));

        // Drops the first window so the next one is built while the account holds a token.
        mForm.reset();
        StoreAccount(QStringLiteral("ann@example.com"), QString(), QStringLiteral("a+b&c=d"));
        TfmMain& loggedIn = MakeWindow();
        QTest::mouseClick(TfmMainProbe(loggedIn).Logo(), Qt::LeftButton);
        // The token is percent-encoded in the query: + becomes %2B, & becomes %26 and = becomes
        // %3D.
        EXPECT_EQ(mPlatform.mCalls.last(),
            QStringLiteral("OpenDocument ") + mService->BaseURL()
                + QStringLiteral("/api/v1/users/home?auth_token=a%2Bb%26c%3Dd"));
    }

    TEST_F(MainWindow, KeysActOnlyWhileTheMainWindowIsActive)
    {
        TfmMain& form = MakeWindow();
        TfmMainProbe probe(form);
        ASSERT_TRUE(WaitForRefreshEnd(form));
        probe.AddLocalClip(QStringLiteral("three"));
        probe.AddLocalClip(QStringLiteral("two"));
        probe.AddLocalClip(QStringLiteral("one"));
        form.ShowForm();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        ASSERT_EQ(form.SelectedClipIndex(), 0);

        // Up on the first card wraps to the last, Down on the last back to the first.
        QTest::keyClick(form.windowHandle(), Qt::Key_Up);
        EXPECT_EQ(form.SelectedClipIndex(), 2);
        QTest::keyClick(form.windowHandle(), Qt::Key_Down);
        EXPECT_EQ(form.SelectedClipIndex(), 0);
        // Down with Shift held does not move the selection.
        QTest::keyClick(form.windowHandle(), Qt::Key_Down, Qt::ShiftModifier);
        EXPECT_EQ(form.SelectedClipIndex(), 0);

        // Inside another window of the program, Escape is that window's own.
        QDialog other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        QTest::keyClick(other.windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible());
        other.close();

        form.ShowForm();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        probe.Search()->setText(QStringLiteral("on"));
        // Escape hides the window but keeps the search text.
        QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(probe.Search()->text(), QStringLiteral("on"));
    }

    TEST_F(MainWindow, UpdateCheckAtFirstIdleComesBeforeTheSignUpOffer)
    {
        std::vector<QString> order;
        TfmMain& form = MakeWindow();
        TWindowOpeners openers;
        // The version check returns 2, and it is followed by the update window, as the expected
        // order shows.
        openers.mVersionInfo = [&] {
            order.push_back(QStringLiteral("check"));
            return 2;
        };
        openers.mUpdate = [&](QWidget*) {
            order.push_back(QStringLiteral("update window"));
            return 0;
        };
        openers.mSignup = [&](QWidget*) {
            order.push_back(QStringLiteral("sign-up"));
            // Returning 1 from the sign-up offer leads to preferences opened on page 1, the last
            // entry in the order.
            return 1; // "I already have an account"
        };
        openers.mPreferences
            = [&](QWidget*, int pPage) { order.push_back(QStringLiteral("prefs %1").arg(pPage)); };
        form.SetWindowOpeners(openers);
        // The sign-up offer depends on a run count below 2, and the next test sets 2 to suppress
        // it.
        EXPECT_TRUE(gPrefs->RunCount() < 2);

        form.ShowForm();
        ASSERT_TRUE(WaitFor([&] { return order.size() == 4; }));
        EXPECT_EQ(order,
            (std::vector<QString> { QStringLiteral("check"), QStringLiteral("update window"),
                QStringLiteral("sign-up"), QStringLiteral("prefs 1") }));
        // Once per run only.
        form.hide();
        // A second show in the same run repeats none of the four steps.
        form.ShowForm();
        QTest::qWait(50);
        EXPECT_EQ(order.size(), 4u);
    }

    TEST_F(MainWindow, NoSignUpOfferAfterTheFirstRun)
    {
        gPrefs->SetRunCount(2);
        bool offered = false;
        TfmMain& form = MakeWindow();
        TWindowOpeners openers;
        openers.mSignup = [&](QWidget*) {
            offered = true;
            return 0;
        };
        form.SetWindowOpeners(openers);
        form.ShowForm();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        QTest::qWait(50);
        EXPECT_FALSE(offered);
    }

    TEST_F(MainWindow, UpdateWindowGuardsReentry)
    {
        int opened = 0;
        TfmMain& form = MakeWindow();
        TfmMainProbe probe(form);
        TWindowOpeners openers;
        // Triggers the update action again from inside the open update window. That nested call
        // must be ignored, so two outer triggers count exactly two opens.
        openers.mUpdate = [&](QWidget*) {
            ++opened;
            probe.CheckForUpdates()->trigger();
            return 1;
        };
        form.SetWindowOpeners(openers);
        probe.CheckForUpdates()->trigger();
        probe.CheckForUpdates()->trigger();
        EXPECT_EQ(opened, 2);
        // A result of 1 from the update window does not make the program quit.
        EXPECT_FALSE(probe.Quitting());
    }

    // An object whose event handler fails, as a handler hit by a transport error would.
    class TFailingObject : public QObject {
    public:
        int mEvents = 0;
        bool event(QEvent* pEvent) override
        {
            // Only the first QEvent::User throws, and later ones succeed. This shows whether
            // delivery goes on after a failure.
            if (pEvent->type() == QEvent::User) {
                ++mEvents;
                if (mEvents == 1) {
                    throw std::runtime_error("Could not connect to the clip service");
                }
                return true;
            }
            return QObject::event(pEvent);
        }
    };

    TEST_F(MainWindow, ErrorLeavingAHandlerIsReportedAndTheProgramCarriesOn)
    {
        TFailingObject failing;
        QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
        // Delivers both queued events in one call, so the second arriving proves the throw was
        // caught at the handler edge and did not end the loop.
        QCoreApplication::sendPostedEvents(&failing, QEvent::User);
        EXPECT_EQ(failing.mEvents, 2);
        // The error is reported exactly once, as an error, with the exception's text unchanged.
        ASSERT_EQ(mMessages.size(), 1u);
        EXPECT_EQ(mMessages[0].mKind, TMessageKind::mkError);
        EXPECT_EQ(mMessages[0].mText, QStringLiteral("Could not connect to the clip service"));
    }

} // namespace
} // namespace snipvault::test
