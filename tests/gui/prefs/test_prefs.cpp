// The preferences window against the fake service and a private keyring: what it shows, the
// login, hotkey capture, and what every close stores.

#include "prefs_support.h"

#include "service/cAccount.h"
#include "service/pGlobal.h"
#include "settings/cSnipvaultPrefs.h"
#include "settings/fPrefs.h"
#include "settings/fSignup.h"
#include "support/fake_service.h"
#include "unit/service/account_test_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <chrono>

namespace snipvault::test {
namespace {

    using namespace std::chrono_literals;

    // The fake service accepts any credentials by default and answers them with "tok-login".
    const QString kAnn = QStringLiteral("ann@example.com");
    const QString kAnnPass = QStringLiteral("ann-pa55");

    using Prefs = TPrefsTest;

    // A loopback address on a port taken from TFakeService::RefusedPort, for tests that need a
    // service that cannot be reached.
    QString RefusedURL()
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(TFakeService::RefusedPort());
    }

    TEST_F(Prefs, ShowLogsInFirstThenPicksThePage)
    {
        // asNone holds no credentials, and asAccepted and asRefused hold kAnn's. asUnreachable
        // holds them too, but with the service address moved to a refused port.
        enum TAccountState { asNone, asAccepted, asRefused, asUnreachable };
        // Each case gives the page asked for, the page the window must show and its status line. A
        // failed login moves page 0 to the account page, while page 2 stays. For example,
        // asRefused with page 0 shows page 1, and with page 2 still shows page 2.
        const struct {
            TAccountState mAccount;
            int mPage;
            int mShownPage;
            const char* mStatus;
        } cases[] = {
            { asAccepted, 0, 0, "Logged in" },
            { asAccepted, 2, 2, "Logged in" },
            { asRefused, 0, 1, "Login failed" },
            { asRefused, 2, 2, "Login failed" },
            { asNone, 0, 1, "Login failed" },
            { asUnreachable, 0, 1, "Login failed" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.mAccount << " page " << c.mPage);
            TAccount& account = TAccount::getAccount();
            // Each case starts without a session. It keeps the settings set below, which the
            // window must then show.
            account.ResetSession();
            gPrefs->SetHotKey(QStringLiteral("Shift + Alt + P"));
            gPrefs->SetLaunchAtLogin(true);
            gPrefs->SetWebsiteURL(QStringLiteral("https://www.example.com"));
            // Held credentials without a session, as a start whose login failed leaves them.
            mService->Reply("POST", "/api/v1/sessions", TFakeReply { 401, "{}" });
            // With the 401 reply in place, this login fails in every case. asNone holds empty
            // credentials.
            account.Login(c.mAccount == asNone ? QString() : kAnn,
                c.mAccount == asNone ? QString() : kAnnPass);
            // Only after the failed login is the service switched back to accepting, so the
            // window's own login decides the asAccepted case.
            if (c.mAccount == asAccepted) {
                mService->Reply(
                    "POST", "/api/v1/sessions", TFakeReply { 200, R"({"token":"tok-login"})" });
            }
            // Set after the credentials are held, so the window's own login attempt cannot
            // connect.
            if (c.mAccount == asUnreachable) {
                gPrefs->SetServiceURL(RefusedURL());
            }
            // Cleared so that only the requests the window makes are counted.
            mService->ClearRequests();
            mMessages.clear();

            // 99 stays there if the callback never runs.
            size_t loginsBeforeShown = 99;
            WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
                // Counted when the window is ready, so it gives the logins made before it was
                // shown.
                loginsBeforeShown = RequestsTo("POST", "/api/v1/sessions").size();
                EXPECT_EQ(Child<QTabWidget>(pForm, "pcPreferences")->currentIndex(), c.mShownPage);
                EXPECT_EQ(
                    Child<QLabel>(pForm, "laLoggedIn")->text(), QString::fromLatin1(c.mStatus));
                EXPECT_EQ(
                    Child<QLineEdit>(pForm, "edHotkey")->text(), QStringLiteral("Shift + Alt + P"));
                EXPECT_TRUE(Child<QCheckBox>(pForm, "cbLaunchLogin")->isChecked());
                EXPECT_EQ(Child<QLineEdit>(pForm, "edLoginEmail")->text(), account.Email());
                EXPECT_EQ(Child<QLineEdit>(pForm, "edLoginPass")->text(), account.Pass());
                EXPECT_EQ(Child<QLineEdit>(pForm, "edServer")->text(), gPrefs->ServiceURL());
                EXPECT_EQ(Child<QLabel>(pForm, "laVersion")->text(),
                    QStringLiteral("Version: ") + GetVersionText());
                EXPECT_EQ(Child<QLabel>(pForm, "laWebsite")->text(),
                    QStringLiteral("https://www.example.com"));
                // The private keyring answers: no note about secrets lasting one run.
                EXPECT_FALSE(Child<QLabel>(pForm, "laKeyring")->isVisibleTo(&pForm));
                // Every control of the three pages is there by its name.
                for (const char* name : { "tsGeneral", "tsAccount", "tsAbout", "btApply", "laLocal",
                         "laPasting", "Label1", "laLoginEmail", "laLoginPassword", "btLogin",
                         "laSignUp", "Label2", "Label5", "Label6" }) {
                    // Child stops the whole run when a name is missing, so each lookup is itself
                    // the check.
                    Child<QWidget>(pForm, name);
                }
                pForm.close();
            });
            // OpenForm returns only after the callback has closed the window, so the checks below
            // see its end state.
            TfmPrefs::OpenForm(nullptr, mPlatform, c.mPage);

            // A login is tried before the window shows, and only with both credentials.
            EXPECT_EQ(
                loginsBeforeShown, c.mAccount == asAccepted || c.mAccount == asRefused ? 1u : 0u);
            // Only asAccepted ends with a session; a refused, empty or unreachable login leaves
            // none.
            EXPECT_EQ(account.LoggedIn(), c.mAccount == asAccepted);
            // An unreachable service is reported once as an error. The address is then put back,
            // so the next case talks to the fake service again.
            if (c.mAccount == asUnreachable) {
                ASSERT_EQ(mMessages.size(), 1u);
                EXPECT_EQ(mMessages[0].mKind, TMessageKind::mkError);
                EXPECT_FALSE(mMessages[0].mText.isEmpty());
                gPrefs->SetServiceURL(mService->BaseURL());
            } else {
                EXPECT_TRUE(mMessages.empty());
            }
        }
    }

    TEST_F(Prefs, LoginButtonFollowsTheFieldsAndReportsTheOutcome)
    {
        WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
            auto* email = Child<QLineEdit>(pForm, "edLoginEmail");
            auto* pass = Child<QLineEdit>(pForm, "edLoginPass");
            auto* login = Child<QPushButton>(pForm, "btLogin");
            auto* status = Child<QLabel>(pForm, "laLoggedIn");
            EXPECT_EQ(status->text(), QStringLiteral("Login failed")); // no account at all
            // The button needs both fields non-empty. Email alone, then both, then password alone
            // are tried in turn, and only both enables it.
            EXPECT_FALSE(login->isEnabled());
            email->setText(kAnn);
            EXPECT_FALSE(login->isEnabled());
            pass->setText(kAnnPass);
            EXPECT_TRUE(login->isEnabled());
            email->clear();
            EXPECT_FALSE(login->isEnabled());
            email->setText(kAnn);

            // The login is finished when the click returns, so the status is checked with no
            // waiting.
            QTest::mouseClick(login, Qt::LeftButton);
            EXPECT_EQ(status->text(), QStringLiteral("Logged in"));
            EXPECT_EQ(TAccount::getAccount().Token(), QStringLiteral("tok-login"));

            // Refused: the typed credentials are held all the same, without a session.
            mService->Reply("POST", "/api/v1/sessions", TFakeReply { 401, "{}" });
            pass->setText(QStringLiteral("wrong"));
            pass->setFocus();
            // Tried with Enter in the password field instead of the button.
            QTest::keyClick(pass, Qt::Key_Return); // Enter in the fields logs in
            EXPECT_EQ(status->text(), QStringLiteral("Login failed"));
            EXPECT_FALSE(TAccount::getAccount().LoggedIn());
            // The refused password is still what the account holds.
            EXPECT_EQ(TAccount::getAccount().Pass(), QStringLiteral("wrong"));

            // A service that cannot be reached: reported, cursor back, and the status line tells
            // that the earlier session is gone (it ended before the new service was tried).
            mService->Reply(
                "POST", "/api/v1/sessions", TFakeReply { 200, R"({"token":"tok-login"})" });
            // Logged in again first, so that there is a session to end when the address changes.
            QTest::mouseClick(login, Qt::LeftButton);
            ASSERT_EQ(status->text(), QStringLiteral("Logged in"));
            // Pointing the field at a refused port makes the next login fail to connect.
            Child<QLineEdit>(pForm, "edServer")->setText(RefusedURL());
            mMessages.clear();
            QTest::mouseClick(login, Qt::LeftButton);
            ASSERT_EQ(mMessages.size(), 1u);
            EXPECT_EQ(mMessages[0].mKind, TMessageKind::mkError);
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
            // Both logins made while a session was held, the refused one and this one, first ended
            // it at the fake service. That gives two log outs.
            EXPECT_EQ(RequestsTo("DELETE", "/api/v1/sessions").size(), 2u);
            EXPECT_EQ(status->text(), QStringLiteral("Login failed"));
            // Put back before closing, so the window closes with the service address it opened
            // with.
            Child<QLineEdit>(pForm, "edServer")->setText(mService->BaseURL());
            pForm.close();
        });
        TfmPrefs::OpenForm(nullptr, mPlatform, 1);
        // Checked again after OpenForm returns, so no wait cursor was left by the close either.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }

    // A plain test without the fixture: HotkeyCaptureText is called directly with a key, the
    // modifier state and the key the native codes name.
    TEST(HotkeyCapture, NamesModifiersInOrderAndOnlyMainDigitsAndLetters)
    {
        const Qt::KeyboardModifiers none;
        // mLayoutFreeKey is the key the native codes name, or 0 when they name none. The expected
        // text lists the modifiers in the order Shift, Alt, Ctrl, then a main digit or letter
        // only.
        const struct {
            int mKey;
            Qt::KeyboardModifiers mState;
            uint32_t mLayoutFreeKey;
            const char* mText;
        } cases[] = {
            { Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, 0, "Shift + Ctrl + K" },
            { Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, 0,
                "Shift + Alt + Ctrl + Z" },
            { Qt::Key_7, Qt::AltModifier, 0, "Alt + 7" },
            { Qt::Key_K, none, 0, "K" },
            { Qt::Key_7, Qt::KeypadModifier, 0x67, "" },
            { Qt::Key_F5, Qt::ShiftModifier, 0x74, "Shift" },
            { Qt::Key_F5, none, 0x74, "" },
            // A modifier key counts as held while it goes down, whatever the state says.
            { Qt::Key_Control, none, 0, "Ctrl" },
            { Qt::Key_Alt, Qt::ShiftModifier, 0, "Shift + Alt" },
            // Shift turns 7 into "&"; the native codes still name the key, where they can.
            { Qt::Key_Ampersand, Qt::ShiftModifier, 0x37, "Shift + 7" },
            { Qt::Key_Ampersand, Qt::ShiftModifier, 0, "Shift" },
            { Qt::Key_7, Qt::KeypadModifier, 0x37, "" },
            { Qt::Key_Eacute, none, 0, "" },
        };
        // Keys outside the main digits and letters add nothing. Shift with F5 gives "Shift", plain
        // F5 gives "", and a keypad 7 gives "" even with codes that name a key.
        for (const auto& c : cases) {
            // The failure message prints the key and the modifier bits, to tell the cases apart.
            EXPECT_EQ(HotkeyCaptureText(c.mKey, c.mState, c.mLayoutFreeKey), QLatin1String(c.mText))
                << c.mKey << " " << c.mState.toInt();
        }
    }

    TEST_F(Prefs, HotkeyEditAsksThePlatformWhichKeyTheNativeCodesName)
    {
        // Shift turns the 7 key into "&": only the platform can tell from the native codes.
        mPlatform.mLayoutFreeKeys.insert(16, 0x37);
        // Scan code 16 is given a key in the fake platform's table above; 17 is not.
        WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
            auto* edit = Child<QLineEdit>(pForm, "edHotkey");
            edit->setFocus();
            const struct {
                quint32 mScanCode;
                const char* mShown;
            } presses[] = {
                { 16, "Shift + Alt + 7" },
                { 17, "Shift + Alt" }, // a code that names no key: the modifiers alone
            };
            for (const auto& press : presses) {
                // Both presses send the same key, modifiers and text and differ only in the scan
                // code, so the platform's answer alone decides what is shown.
                QKeyEvent event(QEvent::KeyPress, Qt::Key_Ampersand,
                    Qt::ShiftModifier | Qt::AltModifier, press.mScanCode, 0, 0,
                    QStringLiteral("&"));
                QApplication::sendEvent(edit, &event);
                EXPECT_EQ(edit->text(), QLatin1String(press.mShown));
            }
            pForm.close();
        });
        LogIn(kAnn, kAnnPass); // so that the window stays on the General page
        TfmPrefs::OpenForm(nullptr, mPlatform, 0);
        // Each press made exactly one call to the platform, in press order, carrying its scan
        // code.
        EXPECT_EQ(mPlatform.mCalls.filter(QStringLiteral("LayoutFreeKey")),
            (QStringList {
                QStringLiteral("LayoutFreeKey 16 0"), QStringLiteral("LayoutFreeKey 17 0") }));
    }

    TEST_F(Prefs, HotkeyEditCapturesKeyDownsAndApplyDecidesWhatIsKept)
    {
        // Pressed one after another into the edit; a key that names nothing keeps the text.
        const struct {
            Qt::Key mKey;
            Qt::KeyboardModifiers mState;
            const char* mShown;
        } presses[] = {
            { Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, "Shift + Ctrl + K" },
            { Qt::Key_7, Qt::AltModifier, "Alt + 7" },
            { Qt::Key_7, Qt::KeypadModifier, "Alt + 7" },
            { Qt::Key_F5, Qt::ShiftModifier, "Shift" },
            { Qt::Key_F5, Qt::NoModifier, "Shift" },
            { Qt::Key_Tab, Qt::NoModifier, "Shift" },
            { Qt::Key_P, Qt::ShiftModifier | Qt::AltModifier, "Shift + Alt + P" },
        };
        // Two rounds. Without Apply, the hotkey shown at the start stays after the close. With
        // Apply, the last captured one is kept.
        for (const bool apply : { false, true }) {
            SCOPED_TRACE(apply);
            // Read before the window opens, so the callback can check that neither typing nor
            // Apply writes to the file.
            const QString storedBefore = StoredSetting(QStringLiteral("Settings/HotKey"));
            WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
                auto* edit = Child<QLineEdit>(pForm, "edHotkey");
                // Both rounds open on this value, because the first round keeps it.
                EXPECT_EQ(edit->text(), QStringLiteral("Alt + Shift + O"));
                for (const auto& press : presses) {
                    edit->setFocus();
                    // The presses build on each other. Keypad 7 after "Alt + 7" leaves that text,
                    // Shift with F5 gives "Shift", and plain F5 and Tab then keep "Shift".
                    QTest::keyClick(edit, press.mKey, press.mState);
                    EXPECT_EQ(edit->text(), QLatin1String(press.mShown)) << press.mKey;
                }
                if (apply) {
                    QTest::mouseClick(Child<QPushButton>(pForm, "btApply"), Qt::LeftButton);
                }
                // Nothing is stored before the window closes.
                EXPECT_EQ(StoredSetting(QStringLiteral("Settings/HotKey")), storedBefore);
                pForm.close();
            });
            LogIn(kAnn, kAnnPass); // so that the window stays on the General page
            TfmPrefs::OpenForm(nullptr, mPlatform, 0);
            // After the close, gPrefs and the file agree: Apply decides the value, and the close
            // writes it.
            const QString kept
                = apply ? QStringLiteral("Shift + Alt + P") : QStringLiteral("Alt + Shift + O");
            EXPECT_EQ(gPrefs->HotKey(), kept);
            EXPECT_EQ(StoredSetting(QStringLiteral("Settings/HotKey")), kept);
        }
    }

    TEST_F(Prefs, ChangingOnlyTheEmailEndsTheSessionAndStoresTheHeldAccount)
    {
        LogIn(kAnn, kAnnPass);
        // Logging in put the token into the keyring.
        ASSERT_EQ(Secret(QStringLiteral("token")), QStringLiteral("tok-login"));
        WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
            // Only the email changes; the password field still holds kAnnPass.
            Child<QLineEdit>(pForm, "edLoginEmail")->setText(QStringLiteral("bob@example.com"));
            pForm.close();
        });
        TfmPrefs::OpenForm(nullptr, mPlatform, 1);

        const auto logouts = RequestsTo("DELETE", "/api/v1/sessions");
        ASSERT_EQ(logouts.size(), 1u);
        // The log out carried the old token as a query parameter.
        EXPECT_EQ(logouts[0].mQuery.value(QStringLiteral("token")), QStringLiteral("tok-login"));
        // The typed address was never taken over: the earlier account is stored, no session.
        TAccount& account = TAccount::getAccount();
        EXPECT_EQ(account.Email(), kAnn);
        EXPECT_FALSE(account.LoggedIn());
        // The password stays in the keyring and the email goes to the settings file, which holds
        // neither the password nor the token.
        EXPECT_EQ(Secret(QStringLiteral("password")), kAnnPass);
        EXPECT_EQ(Secret(QStringLiteral("token")), QStringLiteral("<missing>"));
        EXPECT_TRUE(SettingsFileHolds(kAnn));
        EXPECT_FALSE(SettingsFileHolds(kAnnPass));
        EXPECT_FALSE(SettingsFileHolds(QStringLiteral("tok-login")));

        // The next start logs in with them again.
        mService->ClearRequests();
        // A separate account object reads what was stored, as the next start would.
        TAccount nextStart;
        nextStart.Load();
        nextStart.LoginCurrentAccount();
        const auto logins = RequestsTo("POST", "/api/v1/sessions");
        ASSERT_EQ(logins.size(), 1u);
        // The one login sent both stored credentials in its body.
        EXPECT_TRUE(logins[0].mBody.contains(kAnn.toUtf8()));
        EXPECT_TRUE(logins[0].mBody.contains(kAnnPass.toUtf8()));
        EXPECT_TRUE(nextStart.LoggedIn());
    }

    TEST_F(Prefs, UnreachableLogoutKeepsTheWindowOpenAndStoresNothing)
    {
        LogIn(kAnn, kAnnPass);
        // Short timeouts make the stalled log out fail within the test; they are put back once
        // OpenForm returns.
        SetHttpTimeouts(1000ms, 300ms);
        TFakeReply stalled(200, "{}");
        // The reply waits 2000 ms before its headers, more than either timeout.
        stalled.mStallBeforeHeaders = 2000ms;
        mService->Reply("DELETE", "/api/v1/sessions", stalled);
        WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
            auto* email = Child<QLineEdit>(pForm, "edLoginEmail");
            email->setText(QStringLiteral("bob@example.com"));
            Child<QCheckBox>(pForm, "cbLaunchLogin")->setChecked(true);
            // Escape asks to close. The changed email needs a log out, which times out, so the
            // window stays open and the close stores nothing.
            QTest::keyClick(&pForm, Qt::Key_Escape);
            EXPECT_TRUE(pForm.isVisible());
            ASSERT_EQ(mMessages.size(), 1u);
            EXPECT_EQ(mMessages[0].mKind, TMessageKind::mkError);
            // Even the launch-at-login box, which has nothing to do with the account, is not
            // applied, not written and not passed to the platform.
            EXPECT_FALSE(gPrefs->LaunchAtLogin());
            EXPECT_EQ(StoredSetting(QStringLiteral("Settings/LaunchAtLogin")), QString());
            EXPECT_TRUE(LaunchCalls().isEmpty());
            EXPECT_TRUE(TAccount::getAccount().LoggedIn());

            // With the fields back as the account holds them, nothing is sent and it closes.
            email->setText(kAnn);
            // The second close, with the email back as the account holds it, needs no log out, so
            // it goes through.
            pForm.close();
            EXPECT_FALSE(pForm.isVisible());
        });
        TfmPrefs::OpenForm(nullptr, mPlatform, 1);
        SetHttpTimeouts(5000ms, 10000ms);
        // Only the one timed-out log out reached the service, and the session it was meant to end
        // lives on.
        EXPECT_EQ(RequestsTo("DELETE", "/api/v1/sessions").size(), 1u);
        EXPECT_TRUE(TAccount::getAccount().LoggedIn());
        // The second close applied the checkbox that the failed first close had left unapplied.
        EXPECT_TRUE(gPrefs->LaunchAtLogin());
        EXPECT_EQ(Secret(QStringLiteral("token")), QStringLiteral("tok-login"));
    }

    TEST_F(Prefs, LocalClipsChoiceIsOneGroupAndAnUnknownValueIsKept)
    {
        // Stored values 0, 1 and 2 check Always, BeforeSearching and Never. The value 7 checks
        // none and survives a close with no click, while any click replaces it. For example, 7
        // with a click on BeforeSearching stores 1.
        const struct {
            int32_t mStored;
            const char* mShown; // the checked button, or "" for none
            const char* mClick; // the button the user clicks, or "" for none
            int32_t mKept;
        } cases[] = {
            { 7, "", "", 7 },
            { 0, "rbLocalClipsAlways", "", 0 },
            { 1, "rbLocalClipsBeforeSearching", "rbLocalClipsNever", 2 },
            { 7, "", "rbLocalClipsBeforeSearching", 1 },
            { 2, "rbLocalClipsNever", "rbLocalClipsAlways", 0 },
        };
        LogIn(kAnn, kAnnPass);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.mStored << " " << c.mClick);
            gPrefs->SetShowLocalClips(c.mStored);
            WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
                const char* names[]
                    = { "rbLocalClipsAlways", "rbLocalClipsBeforeSearching", "rbLocalClipsNever" };
                for (const char* name : names) {
                    EXPECT_EQ(
                        Child<QRadioButton>(pForm, name)->isChecked(), qstrcmp(name, c.mShown) == 0)
                        << name;
                }
                // An empty name means no click in this case.
                if (*c.mClick != '\0') {
                    // On its round mark: a short caption leaves the button's middle empty.
                    auto* button = Child<QRadioButton>(pForm, c.mClick);
                    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
                    for (const char* name : names) {
                        // After the click exactly one button is checked, so the three form one
                        // group.
                        EXPECT_EQ(Child<QRadioButton>(pForm, name)->isChecked(),
                            qstrcmp(name, c.mClick) == 0)
                            << name;
                    }
                }
                pForm.close();
            });
            TfmPrefs::OpenForm(nullptr, mPlatform, 0);
            // The value is read back from both gPrefs and the file.
            EXPECT_EQ(gPrefs->ShowLocalClips(), c.mKept);
            EXPECT_EQ(StoredSetting(QStringLiteral("Settings/ShowLocalClips")).toInt(), c.mKept);
        }
    }

    TEST_F(Prefs, EveryCloseSetsOrClearsLaunchAtLogin)
    {
        LogIn(kAnn, kAnnPass);
        // true, then false twice. The repeated false shows that every close calls the platform,
        // even when nothing changed.
        for (const bool launch : { true, false, false }) {
            SCOPED_TRACE(launch);
            WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
                Child<QCheckBox>(pForm, "cbLaunchLogin")->setChecked(launch);
                Child<QCheckBox>(pForm, "cbHideWindowAfterPaste")->setChecked(launch);
                pForm.close();
            });
            TfmPrefs::OpenForm(nullptr, mPlatform, 0);
            EXPECT_EQ(StoredSetting(QStringLiteral("Settings/LaunchAtLogin")),
                launch ? QStringLiteral("1") : QStringLiteral("0"));
            EXPECT_EQ(StoredSetting(QStringLiteral("Settings/HideWindowAfterPaste")),
                launch ? QStringLiteral("1") : QStringLiteral("0"));
            // Each close makes exactly one call, carrying the program's path, the name Snipvault
            // and 1 or 0.
            EXPECT_EQ(LaunchCalls(),
                QStringList { QStringLiteral("SetLaunchAtLogin %1 Snipvault %2")
                                  .arg(QCoreApplication::applicationFilePath(),
                                      launch ? QStringLiteral("1") : QStringLiteral("0")) });
            // Cleared so that each round counts only its own call.
            mPlatform.mCalls.clear();
        }
        // A system that refuses the entry changes nothing of what the user chose.
        mPlatform.mServices.mLaunchAtLoginResult = false;
        WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
            Child<QCheckBox>(pForm, "cbLaunchLogin")->setChecked(true);
            pForm.close();
        });
        TfmPrefs::OpenForm(nullptr, mPlatform, 0);
        // The call was still made once. The checkbox value is stored anyway, and no message tells
        // the user of the refusal.
        EXPECT_EQ(LaunchCalls().size(), 1);
        EXPECT_TRUE(gPrefs->LaunchAtLogin());
        EXPECT_EQ(StoredSetting(QStringLiteral("Settings/LaunchAtLogin")), QStringLiteral("1"));
        EXPECT_TRUE(mMessages.empty());
    }

    TEST_F(Prefs, ServerFieldRefusesPlainHttpToAnotherComputer)
    {
        const struct {
            const char* mAddress;
            bool mAccepted;
        } cases[] = {
            { "http://clips.example.com", false },
            { "http://127.0.0.1.example.com:8750", false },
            { "ftp://clips.example.com", false },
            { "clips.example.com", false },
            { "", false },
            { "https://clips.example.com/base", true },
            { "http://localhost:8750", true },
            { "http://[::1]:8750", true },
        };
        LogIn(kAnn, kAnnPass);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mAddress);
            WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
                Child<QLineEdit>(pForm, "edServer")->setText(QString::fromUtf8(c.mAddress));
                auto* problem = Child<QLabel>(pForm, "laServerProblem");
                // The note under the field and the disabled login button show the refusal at once,
                // as the address is typed.
                EXPECT_EQ(problem->isVisibleTo(&pForm), !c.mAccepted);
                EXPECT_EQ(Child<QPushButton>(pForm, "btLogin")->isEnabled(), c.mAccepted);
                if (!c.mAccepted) {
                    EXPECT_TRUE(problem->text().contains(QStringLiteral("https://")));
                }
                // Always back, so that the next case starts at the fake service.
                if (c.mAccepted) {
                    // An accepted address is put back, since closing with it would change the
                    // server.
                    Child<QLineEdit>(pForm, "edServer")->setText(mService->BaseURL());
                }
                pForm.close();
            });
            TfmPrefs::OpenForm(nullptr, mPlatform, 1);
            // Whatever was typed, the stored address stays the fake service's and the session
            // lives on.
            EXPECT_EQ(gPrefs->ServiceURL(), mService->BaseURL());
            EXPECT_NE(StoredSetting(QStringLiteral("Settings/ServiceURL")),
                QString::fromUtf8(c.mAddress));
            EXPECT_TRUE(TAccount::getAccount().LoggedIn());
        }
        // No case sent a log out, because no case changed the server.
        EXPECT_TRUE(RequestsTo("DELETE", "/api/v1/sessions").empty());
    }

    TEST_F(Prefs, NewServerIsStoredAndTheOldSessionEndsThere)
    {
        // A second fake service stands for the new server; it answers logins with its own token.
        TFakeService other;
        other.Reply("POST", "/api/v1/sessions", TFakeReply { 200, R"({"token":"tok-other"})" });
        // Each round restores the old server and logs in there afresh before the window opens.
        for (const bool loginThere : { false, true }) {
            SCOPED_TRACE(loginThere);
            gPrefs->SetServiceURL(mService->BaseURL());
            LogIn(kAnn, kAnnPass);
            other.ClearRequests();
            WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
                Child<QLineEdit>(pForm, "edServer")->setText(other.BaseURL());
                if (loginThere) {
                    QTest::mouseClick(Child<QPushButton>(pForm, "btLogin"), Qt::LeftButton);
                    EXPECT_EQ(
                        Child<QLabel>(pForm, "laLoggedIn")->text(), QStringLiteral("Logged in"));
                }
                pForm.close();
            });
            TfmPrefs::OpenForm(nullptr, mPlatform, 1);
            // The old token ended at the old service and never went to the new one.
            const auto logouts = RequestsTo("DELETE", "/api/v1/sessions");
            // Exactly one log out, sent to the old service with the old token.
            ASSERT_EQ(logouts.size(), 1u);
            EXPECT_EQ(
                logouts[0].mQuery.value(QStringLiteral("token")), QStringLiteral("tok-login"));
            // mTarget holds the whole request target, so the old token never appears in any
            // request to the new service.
            for (const TFakeRequest& request : other.Requests()) {
                EXPECT_FALSE(request.mTarget.contains("tok-login"));
            }
            // The new service sees a request only when the user logs in there.
            EXPECT_EQ(other.Requests().size(), loginThere ? 1u : 0u);
            EXPECT_EQ(gPrefs->ServiceURL(), other.BaseURL());
            EXPECT_EQ(StoredSetting(QStringLiteral("Settings/ServiceURL")), other.BaseURL());
            // Without a login there, the token is empty and the keyring has no token entry.
            EXPECT_EQ(TAccount::getAccount().Token(),
                loginThere ? QStringLiteral("tok-other") : QString());
            EXPECT_EQ(Secret(QStringLiteral("token")),
                loginThere ? QStringLiteral("tok-other") : QStringLiteral("<missing>"));
            mService->ClearRequests();
        }
    }

    TEST_F(Prefs, UnreachableOldServerStillLetsTheServerChange)
    {
        LogIn(kAnn, kAnnPass);
        TFakeService other;
        gPrefs->SetServiceURL(RefusedURL()); // the old service is gone
        WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
            Child<QLineEdit>(pForm, "edServer")->setText(other.BaseURL());
            pForm.close();
        });
        TfmPrefs::OpenForm(nullptr, mPlatform, 1);
        EXPECT_EQ(gPrefs->ServiceURL(), other.BaseURL());
        // The log out could not reach the old service, yet the server still changes. The session
        // is dropped without any request to the new service.
        EXPECT_FALSE(TAccount::getAccount().LoggedIn());
        EXPECT_TRUE(other.Requests().empty());
    }

    TEST_F(Prefs, SignUpFromTheAccountPageKeepsTheNewSession)
    {
        LogIn(kAnn, kAnnPass);
        const QString bob = QStringLiteral("bob@example.com");
        WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
            // Registered inside the preferences callback, so it catches the sign-up window that
            // the click on the link opens. That click returns after the sign-up window has closed.
            WhenShown<TfmSignup>([&](TfmSignup& pSignup) {
                Child<QLineEdit>(pSignup, "edLoginEmail")->setText(bob);
                Child<QLineEdit>(pSignup, "edLoginPass")->setText(QStringLiteral("bob-pa55"));
                QTest::mouseClick(Child<QPushButton>(pSignup, "btSignup"), Qt::LeftButton);
            });
            QTest::mouseClick(Child<QLabel>(pForm, "laSignUp"), Qt::LeftButton);
            // The preferences take over the new account's email and show it logged in.
            EXPECT_EQ(Child<QLineEdit>(pForm, "edLoginEmail")->text(), bob);
            EXPECT_EQ(Child<QLabel>(pForm, "laLoggedIn")->text(), QStringLiteral("Logged in"));
            pForm.close();
        });
        TfmPrefs::OpenForm(nullptr, mPlatform, 1);
        // Only the earlier session ended (by the sign-up); the new one lives on and is stored.
        const auto logouts = RequestsTo("DELETE", "/api/v1/sessions");
        // The sign-up ended the earlier session once, with the old token; closing the preferences
        // ended nothing more.
        ASSERT_EQ(logouts.size(), 1u);
        EXPECT_EQ(logouts[0].mQuery.value(QStringLiteral("token")), QStringLiteral("tok-login"));
        EXPECT_EQ(TAccount::getAccount().Token(), QStringLiteral("tok-new"));
        EXPECT_EQ(Secret(QStringLiteral("token")), QStringLiteral("tok-new"));
        // The new password replaced kAnn's in the keyring.
        EXPECT_EQ(Secret(QStringLiteral("password")), QStringLiteral("bob-pa55"));
    }

    TEST_F(Prefs, WebsiteLinkOpensTheProductSite)
    {
        LogIn(kAnn, kAnnPass);
        gPrefs->SetWebsiteURL(QStringLiteral("https://www.example.com"));
        WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
            QTest::mouseClick(Child<QLabel>(pForm, "laWebsite"), Qt::LeftButton);
            pForm.close();
        });
        mPlatform.mCalls.clear();
        TfmPrefs::OpenForm(nullptr, mPlatform, 2);
        // The platform is asked to open the stored address, which comes back with a trailing
        // slash.
        EXPECT_EQ(mPlatform.mCalls.filter(QStringLiteral("OpenDocument")),
            QStringList { QStringLiteral("OpenDocument https://www.example.com/") });
    }

    TEST_F(Prefs, MainWindowKeysDoNotActInsideThePreferences)
    {
        LogIn(kAnn, kAnnPass);
        TfmMain& form = MakeWindow();
        TfmMainProbe probe(form);
        ASSERT_TRUE(WaitForRefreshEnd(form));
        TWindowOpeners openers;
        openers.mPreferences
            = [this](QWidget* pOwner, int pPage) { TfmPrefs::OpenForm(pOwner, mPlatform, pPage); };
        form.SetWindowOpeners(openers);
        // Each clip goes to the front, so adding them in reverse makes the cards read one, two,
        // three.
        probe.AddLocalClip(QStringLiteral("three"));
        probe.AddLocalClip(QStringLiteral("two"));
        probe.AddLocalClip(QStringLiteral("one"));
        form.ShowForm();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // The second card is selected, so that any change to the selection would show.
        form.SelectClipIndex(1);
        // Cleared so that only calls made while the preferences are open are checked.
        mPlatform.mCalls.clear();

        bool closedByEscape = false;
        WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(&pForm));
            Child<QCheckBox>(pForm, "cbHideWindowAfterPaste")->setChecked(true);
            Child<QCheckBox>(pForm, "cbHideWindowAfterPaste")->setFocus();
            const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
                { Qt::Key_Up, Qt::NoModifier },
                { Qt::Key_Down, Qt::NoModifier },
                { Qt::Key_Return, Qt::NoModifier },
                { Qt::Key_1, Qt::ControlModifier },
            };
            // Sent to the preferences' own window handle. Up, Down, Enter and Ctrl+1 must not
            // close it, and must not move or paste the main window's selection.
            for (const auto& [key, state] : keys) {
                QTest::keyClick(pForm.windowHandle(), key, state);
                EXPECT_TRUE(pForm.isVisible()) << key;
            }
            EXPECT_EQ(form.SelectedClipIndex(), 1);
            EXPECT_TRUE(form.isVisible());
            QTest::keyClick(pForm.windowHandle(), Qt::Key_Escape);
            closedByEscape = !pForm.isVisible();
        });
        // Runs the opener set above, which returns once the callback has closed the preferences.
        form.OpenPreferences(0);
        EXPECT_TRUE(closedByEscape);
        // Escape closed the preferences the normal way (settings stored), not the main window.
        EXPECT_TRUE(gPrefs->HideWindowAfterPaste());
        EXPECT_EQ(
            StoredSetting(QStringLiteral("Settings/HideWindowAfterPaste")), QStringLiteral("1"));
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.SelectedClipIndex(), 1);
        // No paste was sent while the preferences were open.
        EXPECT_FALSE(mPlatform.mCalls.join(u'|').contains(QStringLiteral("SendPasteKeys")));
    }

    TEST_F(Prefs, HotkeyWithoutCtrlAltOrShiftIsRefusedWithAMessageUnderTheField)
    {
        WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
            auto* edit = Child<QLineEdit>(pForm, "edHotkey");
            auto* problem = Child<QLabel>(pForm, "laHotkeyProblem");
            auto* apply = Child<QPushButton>(pForm, "btApply");
            EXPECT_FALSE(problem->isVisibleTo(&pForm));
            edit->setFocus();
            // A letter alone is shown but flagged, and Apply then leaves the hotkey as it was.
            QTest::keyClick(edit, Qt::Key_O, Qt::NoModifier);
            ASSERT_EQ(edit->text(), QStringLiteral("O"));
            EXPECT_TRUE(problem->isVisibleTo(&pForm));
            EXPECT_TRUE(problem->text().contains(QLatin1String("Ctrl, Alt or Shift")));
            QTest::mouseClick(apply, Qt::LeftButton);
            EXPECT_EQ(gPrefs->HotKey(), QStringLiteral("Alt + Shift + O"));

            // With Ctrl the note goes away, and this Apply is the value the close keeps.
            QTest::keyClick(edit, Qt::Key_O, Qt::ControlModifier);
            EXPECT_FALSE(problem->isVisibleTo(&pForm));
            QTest::mouseClick(apply, Qt::LeftButton);
            pForm.close();
        });
        LogIn(kAnn, kAnnPass);
        TfmPrefs::OpenForm(nullptr, mPlatform, 0);
        EXPECT_EQ(gPrefs->HotKey(), QStringLiteral("Ctrl + O"));
        EXPECT_EQ(StoredSetting(QStringLiteral("Settings/HotKey")), QStringLiteral("Ctrl + O"));
    }

    TEST_F(Prefs, PasteKeysTableShowsTheUsersListAndStoresOnlyWhatWasChanged)
    {
        LogIn(kAnn, kAnnPass);
        // Written by hand, with an entry the table cannot show: kept while nothing changes.
        const QString byHand = QStringLiteral("xterm = ctrl+v | nonsense");
        // Set in gPrefs before the window opens, so the table is filled from this text.
        gPrefs->SetPasteKeys(byHand);
        WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
            auto* table = Child<QTableWidget>(pForm, "grPasteKeys");
            EXPECT_EQ(table->rowCount(), 1);
            EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("xterm"));
            auto* keys = qobject_cast<QComboBox*>(table->cellWidget(0, 1));
            ASSERT_NE(keys, nullptr);
            // The entry is shown in the table's own spelling of its keys, and the part the table
            // cannot read makes no row.
            EXPECT_EQ(keys->currentText(), QStringLiteral("Ctrl+V"));
            pForm.close();
        });
        TfmPrefs::OpenForm(nullptr, mPlatform, 0);
        // A close with no change leaves the hand-written text exactly as it was.
        EXPECT_EQ(gPrefs->PasteKeys(), byHand);

        WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
            auto* table = Child<QTableWidget>(pForm, "grPasteKeys");
            QTest::mouseClick(Child<QPushButton>(pForm, "btAddPasteKeys"), Qt::LeftButton);
            ASSERT_EQ(table->rowCount(), 2);
            table->item(1, 0)->setText(QStringLiteral("mintty"));
            qobject_cast<QComboBox*>(table->cellWidget(1, 1))
                ->setCurrentText(QStringLiteral("Shift+Insert"));
            // An added row left without a name is no entry.
            QTest::mouseClick(Child<QPushButton>(pForm, "btAddPasteKeys"), Qt::LeftButton);
            // The first row, the hand-written xterm entry, is removed, so only the mintty row is
            // left to store.
            table->setCurrentCell(0, 0);
            QTest::mouseClick(Child<QPushButton>(pForm, "btRemovePasteKeys"), Qt::LeftButton);
            pForm.close();
        });
        TfmPrefs::OpenForm(nullptr, mPlatform, 0);
        // The table is stored as name=keys with no spaces, without the removed row or the one that
        // has no name.
        EXPECT_EQ(gPrefs->PasteKeys(), QStringLiteral("mintty=Shift+Insert"));
        EXPECT_EQ(StoredSetting(QStringLiteral("Settings/PasteKeys")),
            QStringLiteral("mintty=Shift+Insert"));
    }

} // namespace
} // namespace snipvault::test
