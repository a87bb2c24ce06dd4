// The first-run offer with the real windows: shown once across two starts, and the way from
// "I already have an account" to the account page of the preferences.

#include "prefs_support.h"

#include "service/cAccount.h"
#include "settings/cSnipvaultPrefs.h"
#include "settings/fPrefs.h"
#include "settings/fSignup.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace snipvault::test {
namespace {

    using FirstRun = TPrefsTest;

    TEST_F(FirstRun, SignUpOfferIsShownOnceAcrossTwoStartsAndItsAccountIsKept)
    {
        // Counts how often the sign-up opener runs; across both starts it must run exactly once.
        int offers = 0;
        TWindowOpeners openers;
        openers.mSignup = [&](QWidget* pOwner) {
            ++offers;
            return TfmSignup::OpenForm(pOwner);
        };
        openers.mPreferences
            = [this](QWidget* pOwner, int pPage) { TfmPrefs::OpenForm(pOwner, mPlatform, pPage); };

        // First start: a new user signs up from the offer.
        ASSERT_EQ(gPrefs->RunCount(), 1);
        // Registered before the window is shown, because ShowForm opens the offer modally. The
        // timer fills the offer in and clicks Sign up once it is ready.
        WhenShown<TfmSignup>([&](TfmSignup& pForm) {
            Child<QLineEdit>(pForm, "edLoginEmail")->setText(QStringLiteral("new@example.com"));
            Child<QLineEdit>(pForm, "edLoginPass")->setText(QStringLiteral("new-pa55"));
            QTest::mouseClick(Child<QPushButton>(pForm, "btSignup"), Qt::LeftButton);
        });
        {
            TfmMain& form = MakeWindow();
            form.SetWindowOpeners(openers);
            form.ShowForm();
            // The offer has been shown and closed once no modal window is active.
            ASSERT_TRUE(WaitFor(
                [&] { return offers == 1 && QApplication::activeModalWidget() == nullptr; }));
            EXPECT_TRUE(TAccount::getAccount().LoggedIn());
            // Destroying the window ends the first start.
            mForm.reset();
        }

        // Second start of the program: settings and account come back from where they are kept.
        delete gPrefs;
        // The new preferences object reads the run count again and finds it raised to 2.
        gPrefs = new TSnipvaultPrefs();
        ASSERT_EQ(gPrefs->RunCount(), 2);
        // Empties the in-memory account, so the second window has to load it from where it is
        // stored, as a new process would.
        TAccount::getAccount().ResetSession();
        TAccount::getAccount().Login(QString(), QString());
        mService->ClearRequests();
        TfmMain& form = MakeWindow();
        form.SetWindowOpeners(openers);
        form.ShowForm();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // Gives the window time to open a second offer if it were going to.
        QTest::qWait(200);
        EXPECT_EQ(offers, 1);
        const TAccount& account = TAccount::getAccount();
        EXPECT_EQ(account.Email(), QStringLiteral("new@example.com"));
        EXPECT_EQ(account.Token(), QStringLiteral("tok-new"));
        EXPECT_TRUE(RequestsTo("POST", "/api/v1/sessions").empty()); // the stored session is used
    }

    TEST_F(FirstRun, AlreadyHavingAnAccountOpensThePreferencesOnTheAccountPage)
    {
        TWindowOpeners openers;
        openers.mSignup = &TfmSignup::OpenForm;
        openers.mPreferences
            = [this](QWidget* pOwner, int pPage) { TfmPrefs::OpenForm(pOwner, mPlatform, pPage); };
        int shownPage = -1;
        // The link on the offer leads to the preferences. The second callback catches them, notes
        // the page they show and closes them.
        WhenShown<TfmSignup>([&](TfmSignup& pForm) {
            QTest::mouseClick(Child<QLabel>(pForm, "laAlreadyHaveAccount"), Qt::LeftButton);
        });
        WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
            shownPage = Child<QTabWidget>(pForm, "pcPreferences")->currentIndex();
            pForm.close();
        });
        TfmMain& form = MakeWindow();
        form.SetWindowOpeners(openers);
        form.ShowForm();
        ASSERT_TRUE(WaitFor([&] { return shownPage >= 0; }));
        // Page 1 is the page with the login fields.
        EXPECT_EQ(shownPage, 1);
    }

} // namespace
} // namespace snipvault::test
