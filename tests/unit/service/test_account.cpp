// TAccount against the fake service, with a real keyring (run inside keyring-session.sh).

#include "account_test_util.h"
#include "service/cAccount.h"
#include "service/cSecretStore.h"
#include "service_test_util.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace snipvault;
using namespace snipvault::test;

namespace {

// kPass is what the secret searches look for while the e-mail is stored openly, so kPass must not
// occur inside kEmail, or the checks that the settings file lacks the password would fail.
const QString kEmail = QStringLiteral("ann@example.com");
const QString kPass = QStringLiteral("s3cret-pa55");

// The token is pasted into the JSON text without escaping, so it must hold no quote or backslash;
// TokenReply("") gives a 200 reply whose token member is an empty string.
TFakeReply TokenReply(const char* pToken)
{
    return TFakeReply { 200, QByteArray("{\"token\":\"") + pToken + "\"}" };
}

// Every test starts with an empty keyring entry set, no legacy Clipboard slots in the settings
// store, and default replies for login, sign-up and session end.
class AccountTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        // The base SetUp creates mPrefs and points gPrefs at it, so it must run before anything
        // below touches mPrefs->Ini() or saves an account.
        ServiceFixture::SetUp();
        // A clean slate: nothing in the keyring or the settings store from an earlier test.
        TAccount empty;
        // Saving a default account overwrites whatever an earlier test left behind; the assertion
        // stops the test when no keyring answered, since every later keyring check would then mean
        // nothing.
        empty.Save();
        ASSERT_TRUE(empty.KeyringReachable());
        // These are the three root values WriteLegacyValue fills in the migration tests (e-mail,
        // password, token in that order); deleting them keeps one test's legacy data out of the
        // next.
        for (const char* name : { "Clipboard1", "Clipboard2", "Clipboard3" }) {
            mPrefs->Ini().DeleteValue(QString(), QString::fromLatin1(name));
        }
        // Tests that need another answer register the same method and path again, and the later
        // reply is the one served, as the token tests below rely on.
        mService.Reply("POST", "/api/v1/sessions", TokenReply("tok-1"));
        mService.Reply("POST", "/api/v1/signups", TokenReply("tok-new"));
        mService.Reply("DELETE", "/api/v1/sessions", TFakeReply { 204, "" });
    }

    // The (method, target) of every request received, in order.
    std::vector<std::pair<QByteArray, QByteArray>> Sent() const
    {
        // Only method and target (path plus query) are kept, so expectations check the order of
        // calls and the encoding of the token while ignoring bodies and headers.
        std::vector<std::pair<QByteArray, QByteArray>> sent;
        for (const TFakeRequest& request : mService.Requests()) {
            sent.emplace_back(request.mMethod, request.mTarget);
        }
        return sent;
    }

    using TSent = std::vector<std::pair<QByteArray, QByteArray>>;
};

} // namespace

TEST_F(AccountTest, LoginTakesTheTokenOfA2xxObjectReply)
{
    struct TCase {
        const char* mName;
        TFakeReply mReply;
        QString mToken;
    };
    // Only a 2xx reply whose whole body is one JSON object with a string or number member spelled
    // exactly "token" yields a token; every other shape gives an empty token. The number has 20
    // digits, above the signed 64-bit range and beyond what a double holds exactly, so the
    // expected text shows the digits are kept as written.
    const TCase cases[] = {
        { "token", TokenReply("abc"), QStringLiteral("abc") },
        { "other 2xx and members", TFakeReply { 201, R"({"user":1,"token":"abc"})" },
            QStringLiteral("abc") },
        { "number keeps its text", TFakeReply { 200, R"({"token":12345678901234567890})" },
            QStringLiteral("12345678901234567890") },
        { "first duplicate wins", TFakeReply { 200, R"({"token":"a","token":"b"})" },
            QStringLiteral("a") },
        { "empty token", TokenReply(""), QString() },
        { "name is case-sensitive", TFakeReply { 200, R"({"Token":"abc"})" }, QString() },
        { "object value", TFakeReply { 200, R"({"token":{"v":"abc"}})" }, QString() },
        { "not an object", TFakeReply { 200, R"(["token","abc"])" }, QString() },
        { "not JSON", TFakeReply { 200, "token=abc" }, QString() },
        { "trailing text", TFakeReply { 200, R"({"token":"abc"} x)" }, QString() },
        { "empty body", TFakeReply { 200, "" }, QString() },
        { "refused", TFakeReply { 401, R"({"token":"abc"})" }, QString() },
        { "invalid", TFakeReply { 422, R"({"error":"bad"})" }, QString() },
        { "redirect", TFakeReply { 302, R"({"token":"abc"})" }, QString() },
        // Deeper than any thread's stack could follow one level per call.
        { "nested a million deep", TFakeReply { 200, QByteArray(1000000, '[') }, QString() },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // The log is cleared and the reply replaced per case, so Sent() shows only this case's
        // Login.
        mService.ClearRequests();
        mService.Reply("POST", "/api/v1/sessions", c.mReply);
        TAccount account;
        // Login answers true exactly when a non-empty token arrived: the "empty token" case gets a
        // 200 reply yet expects false.
        EXPECT_EQ(!c.mToken.isEmpty(), account.Login(kEmail, kPass));
        EXPECT_EQ(c.mToken, account.Token());
        // The credentials are taken whatever the outcome.
        EXPECT_EQ(kEmail, account.Email());
        EXPECT_EQ(kPass, account.Pass());
        // A fresh account holds no token, so Login sends just the POST, with no session end before
        // it.
        EXPECT_EQ((TSent { { "POST", "/api/v1/sessions" } }), Sent());
    }
}

TEST_F(AccountTest, CredentialsTravelAsValidJsonWhateverTheyHold)
{
    // Both values carry quotes and backslashes; the password also holds text that would add an
    // "admin" member if pasted into the body unescaped.
    const QString email = QStringLiteral("a\"b\\c@example.com");
    const QString password = QStringLiteral("p\"},\"admin\":true,\"x\":{\"y\":\"\\\u00E9");
    TAccount account;
    ASSERT_TRUE(account.Login(email, password));
    const QJsonDocument body = QJsonDocument::fromJson(mService.Requests().at(0).mBody);
    ASSERT_TRUE(body.isObject());
    const QJsonObject user = body.object().value(QLatin1String("user")).toObject();
    // A body with exactly one member, "user", shows the password did not break out into extra
    // members.
    EXPECT_EQ(1, body.object().size());
    EXPECT_EQ(email, user.value(QLatin1String("email")).toString());
    EXPECT_EQ(password, user.value(QLatin1String("password")).toString());
}

TEST_F(AccountTest, EmptyCredentialsSendNothing)
{
    TAccount account;
    EXPECT_FALSE(account.Login(kEmail, QString()));
    // Each credential is stored even when Login refuses it, replacing the earlier value: after the
    // second call the e-mail is empty and the password is back.
    EXPECT_EQ(kEmail, account.Email());
    EXPECT_TRUE(account.Pass().isEmpty());
    EXPECT_FALSE(account.Login(QString(), kPass));
    EXPECT_TRUE(account.Email().isEmpty());
    EXPECT_EQ(kPass, account.Pass());
    ASSERT_TRUE(account.Login(kEmail, kPass));
    mService.ClearRequests();
    // Sign-up with a missing value only ends the session; the held account stays.
    EXPECT_FALSE(account.Signup(QStringLiteral("new@example.com"), QString()));
    // The old session ends with a DELETE carrying the token as a query value, and no sign-up POST
    // follows.
    EXPECT_EQ((TSent { { "DELETE", "/api/v1/sessions?token=tok-1" } }), Sent());
    EXPECT_EQ(kEmail, account.Email());
    EXPECT_EQ(kPass, account.Pass());
}

TEST_F(AccountTest, LoginWhileLoggedInEndsTheOldSessionFirst)
{
    // A slash and a space in the token show how it is encoded in the DELETE query below.
    mService.Reply("POST", "/api/v1/sessions", TokenReply("old/tok en"));
    TAccount account;
    ASSERT_TRUE(account.Login(kEmail, kPass));
    mService.ClearRequests();
    mService.Reply("POST", "/api/v1/sessions", TFakeReply { 401, "{}" });
    EXPECT_FALSE(account.Login(QStringLiteral("bob@example.com"), QStringLiteral("x")));
    // The old session ends before the new login is tried, so a refused new login leaves no session
    // at all while the new e-mail is kept.
    EXPECT_EQ((TSent { { "DELETE", "/api/v1/sessions?token=old%2Ftok%20en" },
                  { "POST", "/api/v1/sessions" } }),
        Sent());
    EXPECT_FALSE(account.LoggedIn());
    EXPECT_EQ(QStringLiteral("bob@example.com"), account.Email());
}

TEST_F(AccountTest, LogoutEndsTheSessionAndKeepsTheCredentials)
{
    TAccount account;
    account.Logout(); // not logged in: nothing is sent
    EXPECT_TRUE(mService.Requests().empty());

    // Whatever status the DELETE gets, the account counts as logged out and still signed up.
    for (int status : { 204, 500 }) { // the service's answer does not matter
        SCOPED_TRACE(status);
        mService.Reply("DELETE", "/api/v1/sessions", TFakeReply { status, "" });
        ASSERT_TRUE(account.Login(kEmail, kPass));
        mService.ClearRequests();
        account.Logout();
        EXPECT_EQ((TSent { { "DELETE", "/api/v1/sessions?token=tok-1" } }), Sent());
        const TFakeRequest request = mService.Requests().at(0);
        EXPECT_EQ("application/json", request.Header("Content-Type"));
        EXPECT_FALSE(account.LoggedIn());
        EXPECT_TRUE(account.Signedup());
    }

    // A transport failure reaches the caller before the token is forgotten.
    ASSERT_TRUE(account.Login(kEmail, kPass));
    // A port that refuses connections makes both calls throw ETransportError, and in each case the
    // held token stays as it was.
    mPrefs->SetServiceURL(QStringLiteral("http://127.0.0.1:%1").arg(TFakeService::RefusedPort()));
    EXPECT_THROW(account.Logout(), ETransportError);
    EXPECT_EQ(QStringLiteral("tok-1"), account.Token());
    EXPECT_THROW(account.Login(kEmail, kPass), ETransportError);
    EXPECT_EQ(QStringLiteral("tok-1"), account.Token());
}

TEST_F(AccountTest, LoginCurrentAccountOnlyWithoutATokenAndWithBothCredentials)
{
    TAccount account;
    // With no e-mail, password or token this sends nothing; the request log is cleared after the
    // next login in any case.
    account.LoginCurrentAccount(); // nothing known
    ASSERT_TRUE(account.Login(kEmail, kPass));
    mService.ClearRequests();
    account.LoginCurrentAccount(); // token held: used unchanged
    EXPECT_TRUE(mService.Requests().empty());
    // ResetSession drops only the local token, leaving the credentials for LoginCurrentAccount to
    // log in again with.
    account.ResetSession();
    EXPECT_TRUE(mService.Requests().empty()); // the service is not told
    account.LoginCurrentAccount();
    EXPECT_EQ((TSent { { "POST", "/api/v1/sessions" } }), Sent());
    EXPECT_EQ(QStringLiteral("tok-1"), account.Token());
}

TEST_F(AccountTest, SuccessfulSignupIsSavedAtOnce)
{
    TAccount account;
    ASSERT_TRUE(account.Signup(kEmail, kPass));
    EXPECT_EQ(QStringLiteral("tok-new"), account.Token());
    const QJsonDocument body = QJsonDocument::fromJson(mService.Requests().at(0).mBody);
    EXPECT_EQ(kEmail,
        body.object()
            .value(QLatin1String("user"))
            .toObject()
            .value(QLatin1String("email"))
            .toString());

    // No Save was called, so a new account loading these values shows Signup stored them itself.
    TAccount nextRun;
    nextRun.Load();
    EXPECT_EQ(kEmail, nextRun.Email());
    EXPECT_EQ(kPass, nextRun.Pass());
    EXPECT_EQ(QStringLiteral("tok-new"), nextRun.Token());
}

TEST_F(AccountTest, RefusedSignupKeepsTheHeldAccount)
{
    TAccount account;
    ASSERT_TRUE(account.Login(kEmail, kPass));
    mService.Reply("POST", "/api/v1/signups", TFakeReply { 422, R"({"error":"taken"})" });
    // The sign-up first ends the current session (see EmptyCredentialsSendNothing); the refusal
    // then leaves the old credentials but no session.
    EXPECT_FALSE(account.Signup(QStringLiteral("new@example.com"), QStringLiteral("other")));
    EXPECT_EQ(kEmail, account.Email());
    EXPECT_EQ(kPass, account.Pass());
    EXPECT_FALSE(account.LoggedIn());
    TAccount nextRun; // and nothing was saved
    nextRun.Load();
    // SetUp saved an empty account, so an empty e-mail here means the refused sign-up saved
    // nothing.
    EXPECT_TRUE(nextRun.Email().isEmpty());
}

TEST_F(AccountTest, SecretsGoToTheKeyringAndNeverToTheSettingsFile)
{
    TAccount fresh;
    fresh.Load();
    EXPECT_TRUE(fresh.Email().isEmpty());
    EXPECT_FALSE(fresh.Signedup());
    EXPECT_FALSE(fresh.LoggedIn());

    mService.Reply("POST", "/api/v1/sessions", TokenReply("tok-secret-123"));
    TAccount account;
    ASSERT_TRUE(account.Login(kEmail, kPass));
    account.Save();

    TAccount nextRun;
    nextRun.Load();
    EXPECT_EQ(kEmail, nextRun.Email());
    EXPECT_EQ(kPass, nextRun.Pass());
    EXPECT_EQ(QStringLiteral("tok-secret-123"), nextRun.Token());

    // Really in the keyring, under the program's name.
    TSecretStore keyring(QStringLiteral("Snipvault"));
    QString stored;
    EXPECT_EQ(TSecretStore::TResult::Found, keyring.Read(QStringLiteral("password"), stored));
    EXPECT_EQ(kPass, stored);

    // A positive check: the e-mail is stored openly, so finding it shows the search works and the
    // two misses below mean something.
    EXPECT_TRUE(SettingsFileHolds(kEmail)); // the search does find what is stored
    EXPECT_FALSE(SettingsFileHolds(kPass));
    EXPECT_FALSE(SettingsFileHolds(QStringLiteral("tok-secret-123")));
    EXPECT_FALSE(mPrefs->Ini().ValueExists(QString(), QStringLiteral("Clipboard2")));
    EXPECT_FALSE(mPrefs->Ini().ValueExists(QString(), QStringLiteral("Clipboard3")));

    // An empty token is removed from the keyring and loads as empty.
    account.Logout();
    account.Save();
    TAccount loggedOut;
    loggedOut.Load();
    EXPECT_TRUE(loggedOut.Token().isEmpty());
    EXPECT_EQ(kPass, loggedOut.Pass());
    EXPECT_EQ(TSecretStore::TResult::Missing, keyring.Read(QStringLiteral("token"), stored));
}

TEST_F(AccountTest, SecretsOfAnOlderBuildMoveIntoTheKeyring)
{
    WriteLegacyValue(QStringLiteral("Clipboard1"), kEmail);
    WriteLegacyValue(QStringLiteral("Clipboard2"), kPass);
    WriteLegacyValue(QStringLiteral("Clipboard3"), QStringLiteral("legacy-token"));
    // A positive check: the search recognises the scrambled blob, so the later misses show the
    // values were really removed.
    ASSERT_TRUE(SettingsFileHolds(kPass));

    TAccount account;
    // Load moves the password and token from the legacy slots into the keyring and deletes them
    // from the settings file, while the e-mail stays there.
    account.Load();
    EXPECT_EQ(kEmail, account.Email());
    EXPECT_EQ(kPass, account.Pass());
    EXPECT_EQ(QStringLiteral("legacy-token"), account.Token());
    EXPECT_FALSE(SettingsFileHolds(kPass));
    EXPECT_FALSE(SettingsFileHolds(QStringLiteral("legacy-token")));
    EXPECT_TRUE(SettingsFileHolds(kEmail));

    // A second Load finds the legacy slots gone, so these values can only come from the keyring.
    TAccount nextRun;
    nextRun.Load();
    EXPECT_EQ(kPass, nextRun.Pass());
    EXPECT_EQ(QStringLiteral("legacy-token"), nextRun.Token());
}

TEST_F(AccountTest, UndecodableStoredValuesCountAsEmpty)
{
    struct TCase {
        const char* mName;
        QByteArray mBlob;
    };
    // Each blob fails to decode; Load must treat the value as empty instead of throwing or keeping
    // part of it.
    const TCase cases[] = {
        { "bad length tag", QByteArray("\x05\x00", 2) },
        { "cut short", QByteArray("\x02\x03\x41\x00", 4) },
        { "a single byte", QByteArray("\x02", 1) },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mName);
        for (const char* name : { "Clipboard1", "Clipboard2", "Clipboard3" }) {
            mPrefs->Ini().WriteBinary(QString(), QString::fromLatin1(name), c.mBlob);
        }
        TAccount account;
        account.Load();
        EXPECT_TRUE(account.Email().isEmpty());
        EXPECT_TRUE(account.Pass().isEmpty());
        EXPECT_TRUE(account.Token().isEmpty());
    }
    // Text where a blob belongs.
    mPrefs->Ini().WriteString(QString(), QStringLiteral("Clipboard1"), QStringLiteral("plain"));
    TAccount account;
    account.Load();
    EXPECT_TRUE(account.Email().isEmpty());
}
