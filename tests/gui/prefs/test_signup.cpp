// The sign-up window: its button, its answers, and what a sign-up leaves behind.

#include "prefs_support.h"

#include "service/cAccount.h"
#include "settings/cSnipvaultPrefs.h"
#include "settings/fSignup.h"
#include "support/fake_service.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace snipvault::test {
namespace {

    // Shared by the tests below so that the typed email and password can be compared with what the
    // account stores.
    const QString kBob = QStringLiteral("bob@example.com");
    const QString kBobPass = QStringLiteral("bob-pa55");

    using Signup = TPrefsTest;

    TEST_F(Signup, SignUpNeedsBothFieldsAndTabsInItsOwnOrder)
    {
        WhenShown<TfmSignup>([&](TfmSignup& pForm) {
            EXPECT_EQ(pForm.windowTitle(), QStringLiteral("Welcome to Snipvault"));
            auto* email = Child<QLineEdit>(pForm, "edLoginEmail");
            auto* pass = Child<QLineEdit>(pForm, "edLoginPass");
            auto* signup = Child<QPushButton>(pForm, "btSignup");
            auto* skip = Child<QPushButton>(pForm, "btSkip");
            // Sign Up is enabled only while both fields hold text: e-mail alone keeps it off, and
            // clearing the e-mail turns it off again.
            EXPECT_FALSE(signup->isEnabled());
            email->setText(kBob);
            EXPECT_FALSE(signup->isEnabled());
            pass->setText(kBobPass);
            EXPECT_TRUE(signup->isEnabled());
            email->clear();
            EXPECT_FALSE(signup->isEnabled());

            // Skip sits left of Sign Up, but is reached after it.
            EXPECT_LT(skip->geometry().x(), signup->geometry().x());
            // The e-mail is filled again so Sign Up is enabled; a disabled button takes no Tab
            // focus and would drop out of the chain checked below.
            email->setText(kBob);
            email->setFocus();
            // Expected stops after each Tab from the e-mail: password, Sign Up, Skip, then back
            // round to the e-mail.
            for (QWidget* next : { static_cast<QWidget*>(pass), static_cast<QWidget*>(signup),
                     static_cast<QWidget*>(skip), static_cast<QWidget*>(email) }) {
                QTest::keyClick(pForm.focusWidget(), Qt::Key_Tab);
                EXPECT_EQ(pForm.focusWidget(), next) << next->objectName().toStdString();
            }
            EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
            pForm.close();
        });
        // A window only closed answers 0 and sends nothing to the service.
        EXPECT_EQ(TfmSignup::OpenForm(nullptr), 0);
        EXPECT_TRUE(mService->Requests().empty());
    }

    TEST_F(Signup, AnswersAndOutcomes)
    {
        // mAnswer is what OpenForm returns: 2 for Skip, 1 for the already-have-an-account label, 0
        // for every other way out, including a sign-up that worked.
        enum TAction { acSkip, acAlready, acCloseBox, acEscape, acSignUp, acRefusedThenClose };
        const struct {
            TAction mAction;
            int mAnswer;
        } cases[] = {
            { acSkip, 2 },
            { acAlready, 1 },
            { acCloseBox, 0 },
            { acEscape, 0 },
            { acSignUp, 0 },
            { acRefusedThenClose, 0 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mAction);
            // Each case starts from an empty, saved account, so the login, e-mail and stored
            // password of the case before cannot make this one pass.
            TAccount& account = TAccount::getAccount();
            account.ResetSession();
            account.Login(QString(), QString());
            account.Save();
            // Only the refused case gets a 422 with an error body; the others get a token, which
            // only the sign-up case ever asks for.
            mService->Reply("POST", "/api/v1/signups",
                c.mAction == acRefusedThenClose ? TFakeReply { 422, R"({"error":"taken"})" }
                                                : TFakeReply { 200, R"({"token":"tok-new"})" });
            mService->ClearRequests();
            QString status;
            // The status label is read inside the callback, while the form is still open.
            WhenShown<TfmSignup>([&](TfmSignup& pForm) {
                Child<QLineEdit>(pForm, "edLoginEmail")->setText(kBob);
                Child<QLineEdit>(pForm, "edLoginPass")->setText(kBobPass);
                switch (c.mAction) {
                case acSkip:
                    QTest::mouseClick(Child<QPushButton>(pForm, "btSkip"), Qt::LeftButton);
                    break;
                case acAlready:
                    QTest::mouseClick(Child<QLabel>(pForm, "laAlreadyHaveAccount"), Qt::LeftButton);
                    break;
                case acCloseBox:
                    pForm.close();
                    break;
                case acEscape:
                    QTest::keyClick(&pForm, Qt::Key_Escape);
                    break;
                case acSignUp:
                    // Enter in a field is the Sign Up button.
                    Child<QLineEdit>(pForm, "edLoginPass")->setFocus();
                    QTest::keyClick(Child<QLineEdit>(pForm, "edLoginPass"), Qt::Key_Return);
                    break;
                case acRefusedThenClose:
                    QTest::mouseClick(Child<QPushButton>(pForm, "btSignup"), Qt::LeftButton);
                    // A 422 keeps the window open and shows the failure text; only the close that
                    // follows ends the case, with answer 0.
                    EXPECT_TRUE(pForm.isVisible());
                    EXPECT_EQ(Child<QLabel>(pForm, "laStatus")->text(),
                        QStringLiteral("Signup failed. Please try again."));
                    pForm.close();
                    break;
                }
                status = Child<QLabel>(pForm, "laStatus")->text();
            });
            EXPECT_EQ(TfmSignup::OpenForm(nullptr), c.mAnswer);
            // No busy cursor may be left behind on any path, including a refused request.
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

            const bool signedUp = c.mAction == acSignUp;
            const bool tried = signedUp || c.mAction == acRefusedThenClose;
            // Exactly one POST when Sign Up was pressed, whether it was accepted or refused; none
            // for the other ways out.
            EXPECT_EQ(RequestsTo("POST", "/api/v1/signups").size(), tried ? 1u : 0u);
            EXPECT_EQ(account.LoggedIn(), signedUp);
            if (signedUp) {
                EXPECT_EQ(status, QStringLiteral("Signed up. You are logged in now."));
                EXPECT_EQ(account.Email(), kBob);
                // Kept at once: the program may end before anything else stores it.
                EXPECT_EQ(Secret(QStringLiteral("password")), kBobPass);
                EXPECT_EQ(Secret(QStringLiteral("token")), QStringLiteral("tok-new"));
            } else {
                EXPECT_TRUE(account.Email().isEmpty());
                // "<missing>" means no password was stored, so no case other than a sign-up that
                // worked leaves a secret behind.
                EXPECT_EQ(Secret(QStringLiteral("password")), QStringLiteral("<missing>"));
            }
        }
    }

    TEST_F(Signup, UnreachableServiceKeepsTheWindowOpenForAnotherTry)
    {
        // The URL points at a port that refuses connections, so the first click cannot reach the
        // service.
        gPrefs->SetServiceURL(
            QStringLiteral("http://127.0.0.1:%1").arg(TFakeService::RefusedPort()));
        WhenShown<TfmSignup>([&](TfmSignup& pForm) {
            Child<QLineEdit>(pForm, "edLoginEmail")->setText(kBob);
            Child<QLineEdit>(pForm, "edLoginPass")->setText(kBobPass);
            QTest::mouseClick(Child<QPushButton>(pForm, "btSignup"), Qt::LeftButton);
            EXPECT_TRUE(pForm.isVisible());
            // An unreachable service writes nothing to the status label; it reports through a
            // single error message instead.
            EXPECT_TRUE(Child<QLabel>(pForm, "laStatus")->text().isEmpty());
            EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
            ASSERT_EQ(mMessages.size(), 1u);
            EXPECT_EQ(mMessages[0].mKind, TMessageKind::mkError);

            // Another try once the service is back.
            gPrefs->SetServiceURL(mService->BaseURL());
            QTest::mouseClick(Child<QPushButton>(pForm, "btSignup"), Qt::LeftButton);
        });
        EXPECT_EQ(TfmSignup::OpenForm(nullptr), 0);
        EXPECT_TRUE(TAccount::getAccount().LoggedIn());
    }

} // namespace
} // namespace snipvault::test
