// TAccount where no keyring can be reached (run inside no-keyring-session.sh): the account works
// for the run and nothing secret is written anywhere.

#include "account_test_util.h"
#include "service/cAccount.h"
#include "service/cSecretStore.h"
#include "service_test_util.h"
#include "support/test_env.h"

using namespace snipvault;
using namespace snipvault::test;
using namespace std::chrono_literals;

namespace {

const QString kEmail = QStringLiteral("ann@example.com");
const QString kPass = QStringLiteral("s3cret-pa55");
const QString kToken = QStringLiteral("tok-secret-123");

class NoKeyringTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        mService.Reply(
            "POST", "/api/v1/sessions", TFakeReply { 200, R"({"token":"tok-secret-123"})" });
        mService.Reply(
            "POST", "/api/v1/signups", TFakeReply { 200, R"({"token":"tok-secret-123"})" });
        mService.Reply("GET", "/api/v1/clips/5/getcontent", TFakeReply { 200, "text" });
    }
};

} // namespace

TEST_F(NoKeyringTest, AccountWorksForTheRunAndNoSecretIsWritten)
{
    QElapsedTimer timer;
    timer.start();
    TAccount account;
    ASSERT_TRUE(account.Signup(kEmail, kPass)); // saves at once
    ASSERT_TRUE(account.Login(kEmail, kPass));
    account.Save();
    EXPECT_LT(timer.elapsed(), 4000); // failing fast, not waiting for time-outs

    // Still logged in and usable for this run.
    EXPECT_TRUE(account.LoggedIn());
    EXPECT_TRUE(account.Signedup());
    EXPECT_EQ(kToken, account.Token());

    // The next run knows the e-mail address only.
    TAccount nextRun;
    nextRun.Load();
    EXPECT_EQ(kEmail, nextRun.Email());
    EXPECT_TRUE(nextRun.Pass().isEmpty());
    EXPECT_TRUE(nextRun.Token().isEmpty());

    mPrefs->Save();
    EXPECT_TRUE(SettingsFileHolds(kEmail));
    EXPECT_FALSE(SettingsFileHolds(kPass));
    EXPECT_FALSE(SettingsFileHolds(kToken));
    // Nowhere in the test's home (settings, cache, data, anything a fallback might write).
    EXPECT_EQ(QStringList(), FilesHolding(TestHome(), kPass));
    EXPECT_EQ(QStringList(), FilesHolding(TestHome(), kToken));
}

TEST_F(NoKeyringTest, SecretsOfAnOlderBuildStayUntilTheKeyringCanTakeThem)
{
    WriteLegacyValue(QStringLiteral("Clipboard1"), kEmail);
    WriteLegacyValue(QStringLiteral("Clipboard2"), kPass);
    WriteLegacyValue(QStringLiteral("Clipboard3"), kToken);
    TAccount account;
    account.Load();
    EXPECT_EQ(kPass, account.Pass());
    EXPECT_EQ(kToken, account.Token());
    // Not moved, so not deleted: the next start tries again.
    EXPECT_TRUE(mPrefs->Ini().ValueExists(QString(), QStringLiteral("Clipboard2")));
    EXPECT_TRUE(mPrefs->Ini().ValueExists(QString(), QStringLiteral("Clipboard3")));
}

TEST_F(NoKeyringTest, KeyringTimeOutIsBounded)
{
    // Whatever the failure, a keyring call returns within its time-out.
    TSecretStore::SetTimeout(1000ms);
    TSecretStore store(QStringLiteral("Snipvault"));
    QElapsedTimer timer;
    timer.start();
    QString value = QStringLiteral("kept");
    EXPECT_EQ(TSecretStore::TResult::Unavailable, store.Read(QStringLiteral("password"), value));
    EXPECT_EQ(QStringLiteral("kept"), value);
    EXPECT_FALSE(store.Write(QStringLiteral("password"), kPass));
    EXPECT_LT(timer.elapsed(), 2500);
    TSecretStore::SetTimeout(5000ms);
}
