// The paster's own HTTP helpers and account against the real service: proof that both sides
// speak the same protocol.

#include "server_fixture.h"

#include "catalogue/cClip.h"
#include "catalogue/cSnipvaultParser.h"
#include "service/cAccount.h"
#include "service/cServiceApi.h"
#include "service/pGlobal.h"
#include "settings/cSnipvaultPrefs.h"

#include <memory>

namespace snipvault::server::test {
namespace {

    // One parsed catalogue, as the paster builds it.
    struct Records {
        // ParseClipsJSON fills these fields; mDelay starts at 100, so a test can tell that the
        // reply actually set it.
        TTeamList mTeams;
        TProjectList mProjects;
        TClipList mClips;
        int32_t mDelay = 100; // seconds
        int32_t mStamp = 0;

        // Returns the first clip with exactly that name, or nullptr when none matches.
        TClip* Named(const QString& pName) const
        {
            for (const auto& clip : mClips) {
                if (clip->ClipName() == pName) {
                    return clip.get();
                }
            }
            return nullptr;
        }
    };

    // Runs each test against both stores and points the paster's global preferences at the running
    // service, so TAccount and the request helpers reach this server.
    class ContractTest : public StoreTest {
    protected:
        void SetUp() override
        {
            // The server must be running before PublicUrl() is read, so the base SetUp comes
            // first.
            ServerTest::SetUp();
            mPrefs = std::make_unique<TSnipvaultPrefs>();
            mPrefs->SetServiceURL(QString::fromStdString(mServer->PublicUrl()));
            // gPrefs is a global raw pointer read by the paster's code, so mPrefs must outlive
            // every use of it.
            gPrefs = mPrefs.get();
            // TAccount is a process-wide singleton, so any session left by an earlier test is
            // cleared before this one starts.
            Account().ResetSession();
        }

        void TearDown() override
        {
            // Reverses the order of SetUp: the session is reset while the preferences still exist,
            // and gPrefs is cleared before the object it points to is destroyed.
            Account().ResetSession();
            gPrefs = nullptr;
            mPrefs.reset();
            ServerTest::TearDown();
        }

        static TAccount& Account() { return TAccount::getAccount(); }

        // A signed-up account, logged in through TAccount.
        void LogIn(const QString& pEmail)
        {
            SignUp(pEmail.toStdString(), "correct horse");
            // ASSERT_TRUE inside a void helper returns only from the helper, so the calling test
            // carries on after a failed login.
            ASSERT_TRUE(Account().Login(pEmail, QStringLiteral("correct horse")));
        }

        // GET of the catalogue since pStamp; the raw reply, or "failed".
        QString Fetch(int32_t pStamp)
        {
            QString reply;
            // The address uses the account's current token, so after a logout or a new login the
            // request goes out as the new session.
            return GetJSON(CatalogueAddress(Account().Token(), pStamp), reply)
                ? reply
                : QStringLiteral("failed");
        }

        // Each parse gets fresh lists, so records from an earlier fetch never mix in.
        std::unique_ptr<Records> Parse(const QString& pReply)
        {
            auto records = std::make_unique<Records>();
            TSnipvaultParser::ParseClipsJSON(pReply, records->mTeams, records->mProjects,
                records->mClips, records->mDelay, records->mStamp);
            return records;
        }

        std::unique_ptr<TSnipvaultPrefs> mPrefs;
    };

    TEST_P(ContractTest, SignUpLogInAndLogOut)
    {
        const QString email = QStringLiteral("carol@example.com");
        const QString password = QStringLiteral("correct horse");
        ASSERT_TRUE(Account().Signup(email, password));
        const QString first = Account().Token();
        // A session token is expected to be 64 characters long.
        EXPECT_EQ(first.size(), 64);
        EXPECT_NE(Fetch(0), QStringLiteral("failed"));

        // Signing up again ends the current session first; the taken address is refused.
        EXPECT_FALSE(Account().Signup(email, QStringLiteral("other password")));
        QString reply;
        // The first token must now be refused by the service, not merely forgotten on the client.
        EXPECT_FALSE(GetJSON(CatalogueAddress(first, 0), reply)) << "the old session was ended";

        // A wrong password must leave the account logged out, since the failed sign-up already
        // ended the session.
        EXPECT_FALSE(Account().Login(email, QStringLiteral("wrong horse")));
        EXPECT_FALSE(Account().LoggedIn());
        ASSERT_TRUE(Account().Login(email, password));
        const QString second = Account().Token();
        EXPECT_NE(Fetch(0), QStringLiteral("failed"));

        // Quotes and backslashes in the credentials arrive as they were typed.
        const QString oddEmail = QStringLiteral("q\"uote\\@example.com");
        const QString oddPassword = QStringLiteral("pa\"ss\\word \u00E9");
        ASSERT_TRUE(Account().Signup(oddEmail, oddPassword));
        ASSERT_TRUE(Account().Login(oddEmail, oddPassword));
        // Checked directly in the store with the byte string, so the quotes, backslash and
        // accented letter must have survived JSON escaping on the way in.
        EXPECT_TRUE(mStore->CheckLogin("q\"uote\\@example.com", "pa\"ss\\word \xC3\xA9"));

        Account().Logout();
        EXPECT_FALSE(Account().LoggedIn());
        ASSERT_TRUE(Account().Login(email, password));
        Account().Logout();
        // The later logins replaced the second session, so its token must now fail.
        EXPECT_FALSE(GetJSON(CatalogueAddress(second, 0), reply)) << "logging in again ended it";
    }

    TEST_P(ContractTest, CatalogueThenUpToDateThenFullAfterAChange)
    {
        LogIn(QStringLiteral("dave@example.com"));
        const std::int64_t userId = UserId("dave@example.com");
        const std::int64_t project = PersonalProject(Account().Token().toStdString());
        TClipDraft draft;
        draft.mProjectId = project;
        draft.mName = "Gr\xC3\xBC\xC3\x9F"
                      "e";
        draft.mAbbrev = "gr";
        draft.mTags = { "polite", "de" };
        draft.mContent = "Hallo";
        std::int64_t clipId = 0;
        ASSERT_EQ(mStore->AddClip(userId, draft, clipId), TWriteResult::wrOk);

        const auto first = Parse(Fetch(0));
        // The delay the service sends replaces the parser's default of 100.
        EXPECT_EQ(first->mDelay, 3600);
        ASSERT_GT(first->mStamp, 0);
        ASSERT_EQ(first->mTeams.size(), 1u);
        EXPECT_EQ(first->mTeams[0]->TeamName(), QStringLiteral("Personal"));
        ASSERT_EQ(first->mClips.size(), 1u);
        const TClip& clip = *first->mClips[0];
        EXPECT_EQ(clip.ClipID(), clipId);
        EXPECT_EQ(clip.ClipName(), QStringLiteral("Gr\u00FC\u00DFe"));
        EXPECT_EQ(clip.ClipKey(), QStringLiteral("gr"));
        EXPECT_EQ(clip.TagString(), QStringLiteral("polite, de"));
        ASSERT_NE(clip.Project(), nullptr);
        EXPECT_EQ(clip.Project()->ProjectID(), project);
        EXPECT_EQ(clip.Team(), first->mTeams[0].get());

        // Asking with the current stamp must yield exactly this short reply instead of a
        // catalogue.
        EXPECT_EQ(Fetch(first->mStamp), QStringLiteral("{ \"up_to_date\": 1 }"));

        QString reply;
        // An upload through the API must move the stamp forward, so the old stamp now brings back
        // the full catalogue with both clips.
        ASSERT_TRUE(PostJSON(UploadAddress(),
            UploadBody(Account().Token(), first->mTeams[0]->TeamID(), project,
                QStringLiteral("Second clip")),
            reply));
        const auto second = Parse(Fetch(first->mStamp));
        EXPECT_GT(second->mStamp, first->mStamp);
        EXPECT_EQ(second->mClips.size(), 2u);
        EXPECT_EQ(Fetch(second->mStamp), QStringLiteral("{ \"up_to_date\": 1 }"));
    }

    TEST_P(ContractTest, ClipTextWithAndWithoutThePasteCount)
    {
        LogIn(QStringLiteral("erin@example.com"));
        const std::int64_t userId = UserId("erin@example.com");
        const std::string text = "Zeile 1\r\n\t\"zitiert\" \\ und \xE2\x82\xAC";
        AddClip(userId, PersonalProject(Account().Token().toStdString()), "c", text);

        auto records = Parse(Fetch(0));
        ASSERT_EQ(records->mClips.size(), 1u);
        TClip& clip = *records->mClips[0];
        // A false argument reads the text without counting a paste, and each true read counts one,
        // so the two reads below leave PasteCounter at 2.
        ASSERT_TRUE(clip.GetContents(false));
        EXPECT_EQ(clip.ClipContents(), QString::fromStdString(text));
        ASSERT_TRUE(clip.GetContents(true));
        ASSERT_TRUE(clip.GetContents(true));
        EXPECT_EQ(clip.ClipContents(), QString::fromStdString(text));
        EXPECT_EQ(Parse(Fetch(0))->mClips[0]->PasteCounter(), 2);

        // Another user's clip is refused and keeps what the record held.
        const std::string other = SignUp("frank@example.com");
        const std::int64_t foreign
            = AddClip(UserId("frank@example.com"), PersonalProject(other), "f", "secret");
        // A ctCloud clip built by hand with another user's id asks the service directly; the
        // refusal must not overwrite the text it held.
        TClip stranger(ctCloud);
        stranger.SetClipID(static_cast<int32_t>(foreign));
        stranger.SetClipContents(QStringLiteral("old"));
        EXPECT_FALSE(stranger.GetContents(true));
        EXPECT_EQ(stranger.ClipContents(), QStringLiteral("old"));
    }

    TEST_P(ContractTest, UploadedTextArrivesIntact)
    {
        LogIn(QStringLiteral("gina@example.com"));
        const std::int64_t project = PersonalProject(Account().Token().toStdString());
        const auto records = Parse(Fetch(0));
        const int32_t team = records->mTeams[0]->TeamID();

        const QString texts[] = {
            QStringLiteral("line one\r\nline \"two\"\r\n\tC:\\temp\\file \u00FCn\u00EFcode \u20AC"),
            QStringLiteral("lone\nline feed and a \\ backslash"),
        };
        for (const QString& text : texts) {
            QString reply;
            ASSERT_TRUE(PostJSON(
                UploadAddress(), UploadBody(Account().Token(), team, project, text), reply));
            const TUploadReply answer = ReadUploadReply(reply);
            EXPECT_TRUE(answer.mRedirectURL.startsWith(
                QString::fromStdString(mServer->PublicUrl() + "/api/v1/clips/")))
                << answer.mRedirectURL.toStdString();
            EXPECT_FALSE(answer.mMessage.isEmpty());

            const auto after = Parse(Fetch(0));
            // The service is expected to name an upload after its first line. For the first text,
            // left() gives "line one\r"; removing the CR and trimming yields "line one". The
            // second text gives "lone".
            TClip* clip = after->Named(
                text.left(text.indexOf(QLatin1Char('\n'))).remove(QLatin1Char('\r')).trimmed());
            ASSERT_NE(clip, nullptr) << text.toStdString();
            ASSERT_TRUE(clip->GetContents(false));
            // Compares the whole text, so CR, tabs, quotes, backslashes and non-ASCII characters
            // must all come back unchanged.
            EXPECT_EQ(clip->ClipContents(), text);
        }

        // No project chosen: refused, nothing added.
        QString reply = QStringLiteral("unchanged");
        // A team and project of -1 mean none was chosen; the reply string must stay as it was, and
        // the count stays at the two uploads.
        EXPECT_FALSE(PostJSON(
            UploadAddress(), UploadBody(Account().Token(), -1, -1, QStringLiteral("x")), reply));
        EXPECT_EQ(reply, QStringLiteral("unchanged"));
        EXPECT_EQ(Parse(Fetch(0))->mClips.size(), 2u);
    }

    // Each test runs once per store, named by StoreName, for example
    // Stores/ContractTest.SignUpLogInAndLogOut/SQLite.
    INSTANTIATE_TEST_SUITE_P(Stores, ContractTest, AllStores(), StoreName);

} // namespace
} // namespace snipvault::server::test
