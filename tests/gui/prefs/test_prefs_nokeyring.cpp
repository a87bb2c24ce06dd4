// The preferences where no system keyring can be reached (run inside no-keyring-session.sh).

#include "prefs_support.h"

#include "service/cAccount.h"
#include "settings/fPrefs.h"
#include "support/test_env.h"
#include "unit/service/account_test_util.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace snipvault::test {
namespace {

    using PrefsWithoutKeyring = TPrefsTest;

    // Without a keyring, the account page must warn that secrets last only for this run, yet login
    // must still work and no secret may reach disk.
    TEST_F(PrefsWithoutKeyring, AccountPageSaysSecretsLastForThisRunOnly)
    {
        const QString pass = QStringLiteral("ann-pa55");
        // The callback is set before OpenForm so it can drive the form once shown; closing the
        // form at the end lets OpenForm return to the checks below.
        WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
            auto* note = Child<QLabel>(pForm, "laKeyring");
            // isVisibleTo judges visibility relative to the form, so it holds even if the window
            // is not mapped on screen.
            EXPECT_TRUE(note->isVisibleTo(&pForm));
            EXPECT_TRUE(note->text().contains(QStringLiteral("for this run only")));
            // The account still works for the run.
            Child<QLineEdit>(pForm, "edLoginEmail")->setText(QStringLiteral("ann@example.com"));
            Child<QLineEdit>(pForm, "edLoginPass")->setText(pass);
            QTest::mouseClick(Child<QPushButton>(pForm, "btLogin"), Qt::LeftButton);
            EXPECT_EQ(Child<QLabel>(pForm, "laLoggedIn")->text(), QStringLiteral("Logged in"));
            pForm.close();
        });
        TfmPrefs::OpenForm(nullptr, mPlatform, 1);
        // The login outlives the closed form.
        EXPECT_TRUE(TAccount::getAccount().LoggedIn());
        // An empty list means no file under the test home contains the password or the login token
        // text.
        EXPECT_EQ(FilesHolding(TestHome(), pass), QStringList());
        EXPECT_EQ(FilesHolding(TestHome(), QStringLiteral("tok-login")), QStringList());
    }

} // namespace
} // namespace snipvault::test
