/*
 * Supports the preferences tests. The fixture adds log-out and sign-up answers to the fake
 * service. Before and after each test it empties the process-wide account, both in memory and in
 * the keyring. It then clears the recorded requests, so a test counts only its own. The other
 * helpers read the keyring, the settings file or the platform's recorded calls at the moment they
 * are called.
 */
#include "prefs_support.h"

#include "service/cAccount.h"
#include "service/cSecretStore.h"
#include "settings/cSnipvaultPrefs.h"
#include "settings/fPrefs.h"
#include "settings/fSignup.h"

#include <QLabel>
#include <QSettings>

namespace snipvault::test {

namespace {

    // Empties the process's account in memory without asking the service.
    void ForgetAccount()
    {
        // The same account object is shared by the whole process, so what one test leaves behind
        // would reach the next.
        TAccount& account = TAccount::getAccount();
        account.ResetSession();
        account.Login(QString(), QString()); // sends nothing for empty credentials
    }

} // namespace

bool FormReady(QWidget& pForm)
{
    if (!pForm.isVisible()) {
        return false;
    }
    // The status line of the account page is the show handler's last step.
    if (qobject_cast<TfmPrefs*>(&pForm) != nullptr) {
        return !Child<QLabel>(pForm, "laLoggedIn")->text().isEmpty();
    }
    return true;
}

void TPrefsTest::SetUp()
{
    TMainWindowTest::SetUp();
    mService->Reply("DELETE", "/api/v1/sessions", TFakeReply { 200, "{}" });
    mService->Reply("POST", "/api/v1/signups", TFakeReply { 200, R"({"token":"tok-new"})" });
    ForgetAccount();
    TAccount::getAccount().Save(); // and nothing in the keyring either
    // Cleared last, so the setup's own requests are not in any test's counts.
    mService->ClearRequests();
}

void TPrefsTest::TearDown()
{
    ForgetAccount();
    TAccount::getAccount().Save();
    TMainWindowTest::TearDown();
}

void TPrefsTest::LogIn(const QString& pEmail, const QString& pPassword)
{
    TAccount& account = TAccount::getAccount();
    // A failing ASSERT returns from this helper only; the calling test goes on after it.
    ASSERT_TRUE(account.Login(pEmail, pPassword));
    account.Save();
    mService->ClearRequests();
}

std::vector<TFakeRequest> TPrefsTest::RequestsTo(
    const QByteArray& pMethod, const QByteArray& pPath) const
{
    std::vector<TFakeRequest> result;
    for (const TFakeRequest& request : mService->Requests()) {
        if (request.mMethod == pMethod && request.mPath == pPath) {
            result.push_back(request);
        }
    }
    return result;
}

QString TPrefsTest::Secret(const QString& pKey)
{
    // Opens the keyring under the program's name and maps each of the three read results to one
    // string, so a test can compare against a single value.
    TSecretStore store(QStringLiteral("Snipvault"));
    QString value;
    switch (store.Read(pKey, value)) {
    case TSecretStore::TResult::Found:
        return value;
    case TSecretStore::TResult::Missing:
        return QStringLiteral("<missing>");
    case TSecretStore::TResult::Unavailable:
        break;
    }
    return QStringLiteral("<unavailable>");
}

QString TPrefsTest::StoredSetting(const QString& pKey)
{
    // Opens the same file gPrefs writes to through its own QSettings object, giving an empty
    // string for a missing key.
    QSettings file(gPrefs->Ini().Location(), QSettings::IniFormat);
    return file.value(pKey).toString();
}

QStringList TPrefsTest::LaunchCalls() const
{
    // Keeps each recorded platform call whose text contains SetLaunchAtLogin.
    return mPlatform.mCalls.filter(QStringLiteral("SetLaunchAtLogin"));
}

} // namespace snipvault::test
