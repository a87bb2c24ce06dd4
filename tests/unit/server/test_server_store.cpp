// The store itself against each database: schema versions, texts kept byte for byte, the order
// of the catalogue, and processes opening one database at once.

#include "server_fixture.h"

#include "support/pg_cluster.h"
#include "support/test_home.h"

#include <sqlite3.h>

#include <filesystem>
#include <thread>

namespace snipvault::server::test {
namespace {

    class StoreOnlyTest : public ::testing::TestWithParam<TStoreKind> {
    protected:
        void SetUp() override
        {
            static int sCounter = 0;
            const std::string folder
                = snipvault::test::TestHomePath() + "/store-" + std::to_string(++sCounter);
            std::filesystem::create_directories(folder);
            try {
                mDatabase = NewDatabase(GetParam(), folder);
            } catch (const std::exception& error) {
                FAIL() << error.what();
            }
        }

        std::unique_ptr<TServerStore> Open() const
        {
            return OpenServerStore(mDatabase, THashCost::hcMinimal, 3600);
        }

        // Runs SQL on the database behind the store's back.
        void Execute(const std::string& pSql) const
        {
            if (GetParam() == TStoreKind::skPostgres) {
                snipvault::test::TPgCluster::Execute(mDatabase, pSql);
                return;
            }
            sqlite3* handle = nullptr;
            ASSERT_EQ(sqlite3_open(mDatabase.c_str(), &handle), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(handle, pSql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(handle);
            sqlite3_close(handle);
        }

        std::string mDatabase;
    };

    TEST_P(StoreOnlyTest, ReopenedWithItsDataAndANewerSchemaRefused)
    {
        {
            const auto store = Open();
            ASSERT_TRUE(store->CreateUser("Old@Example.com", "old password"));
        }
        {
            const auto store = Open();
            EXPECT_TRUE(store->CheckLogin("old@example.COM", "old password"));
            EXPECT_FALSE(store->CreateUser("OLD@example.com", "another password"));
        }
        Execute("UPDATE meta SET value = 99 WHERE key = 'schema'");
        EXPECT_THROW(Open(), EStoreError);
    }

    TEST_P(StoreOnlyTest, TextsComeBackByteForByte)
    {
        if (GetParam() == TStoreKind::skPostgres) {
            mDatabase += "%20-cbytea_output%3Descape"; // a server default the store must not mind
        }
        const auto store = Open();
        const auto userId = store->CreateUser("t@example.com", "password1");
        ASSERT_TRUE(userId);
        const std::int64_t team = store->FindTeams("Personal").at(0);
        std::int64_t project = 0;
        ASSERT_EQ(store->CreateProject(*userId, team,
                      "Gr\xC3\xBC\xC3\x9F"
                      "e",
                      project),
            TWriteResult::wrOk);
        const std::string contents[] = {
            std::string("nul \0 inside", 12),
            "line\r\nbreaks\ttab \"quote\" \\ backslash",
            "\xF0\x9F\x98\x80 emoji and \xE2\x82\xAC",
            "% _ ' ; -- SQL-looking $1 ?1",
        };
        for (const auto& content : contents) {
            TClipDraft draft { project, "n\xC3\xA4me", "k", { "t\xC3\xA4g", "two" }, content };
            std::int64_t id = 0;
            ASSERT_EQ(store->AddClip(*userId, draft, id), TWriteResult::wrOk);
            EXPECT_EQ(store->ClipContent(*userId, id, true), content);
            const auto edit = store->ClipForEdit(*userId, id);
            ASSERT_TRUE(edit);
            EXPECT_EQ(edit->first.mContent, content);
            EXPECT_EQ(edit->first.mName, "n\xC3\xA4me");
            EXPECT_EQ(edit->first.mTags, (std::vector<std::string> { "t\xC3\xA4g", "two" }));
            EXPECT_EQ(edit->first.mSelectCount, 1);
        }
        // Lookups by text that no record can hold find nothing instead of failing.
        for (const std::string& odd : { std::string("bad \xFF utf-8"), std::string("n\0l", 3) }) {
            EXPECT_FALSE(store->FindUser(odd));
            EXPECT_FALSE(store->CheckLogin(odd, "password1"));
            EXPECT_FALSE(store->ReleaseByFileName(odd));
            EXPECT_EQ(store->LoginRetryAfter({ { odd, 1, 60 } }), 0);
            store->NoteLoginFailure({ { odd, 1, 60 } });
            EXPECT_GT(store->LoginRetryAfter({ { odd, 1, 60 } }), 0);
        }
    }

    TEST_P(StoreOnlyTest, CatalogueSortsNamesIgnoringAsciiCase)
    {
        const auto store = Open();
        const auto userId = store->CreateUser("s@example.com", "password1", false);
        ASSERT_TRUE(userId);
        const std::int64_t team = store->CreateTeam("T");
        ASSERT_TRUE(store->SetMembership(*userId, team, TRole::rMember));
        std::int64_t project = 0;
        ASSERT_EQ(store->CreateProject(*userId, team, "P", project), TWriteResult::wrOk);
        for (const char* name :
            { "beta", "\xC3\xA9mile", "Zed", "alpha2", "_x", "Alpha", "alpha" }) {
            std::int64_t id = 0;
            ASSERT_EQ(
                store->AddClip(*userId, { project, name, "", {}, "text" }, id), TWriteResult::wrOk);
        }
        std::vector<std::string> names;
        for (const auto& clip : store->Catalogue(*userId).mClips) {
            names.push_back(clip.mName);
        }
        // Equal but for case: the older first.
        EXPECT_EQ(names,
            (std::vector<std::string> {
                "_x", "Alpha", "alpha", "alpha2", "beta", "Zed", "\xC3\xA9mile" }));
    }

    TEST_P(StoreOnlyTest, ProcessesOpeningAnEmptyDatabaseAtOnceAllSucceed)
    {
        constexpr int kOpeners = 4;
        std::vector<std::thread> openers;
        std::atomic<int> failures { 0 };
        for (int i = 0; i < kOpeners; ++i) {
            openers.emplace_back([&] {
                try {
                    Open()->IsEmpty();
                } catch (const EStoreError&) {
                    ++failures;
                }
            });
        }
        for (auto& opener : openers) {
            opener.join();
        }
        EXPECT_EQ(failures.load(), 0);
        EXPECT_TRUE(Open()->IsEmpty());
    }

    INSTANTIATE_TEST_SUITE_P(Stores, StoreOnlyTest, AllStores(), StoreName);

    TEST(StoreAddress, PostgresAddressesAreToldApartAndShownWithoutPassword)
    {
        EXPECT_TRUE(IsPostgresAddress("postgresql://db.example.org/clips"));
        EXPECT_TRUE(IsPostgresAddress("postgres:///clips?host=/run/postgresql"));
        EXPECT_FALSE(IsPostgresAddress("/var/lib/snipvault-server/snipvault.sqlite"));
        EXPECT_FALSE(IsPostgresAddress("postgresql.sqlite"));

        const std::string withPassword = "postgresql://svc:s3cret@db.example.org:5433/clips";
        EXPECT_TRUE(DatabaseHoldsPassword(withPassword));
        EXPECT_FALSE(DatabaseHoldsPassword("postgresql://svc@db.example.org/clips"));
        EXPECT_FALSE(DatabaseHoldsPassword("/tmp/pass:word.sqlite"));
        const std::string shown = DatabaseForDisplay(withPassword);
        EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
        EXPECT_NE(shown.find("db.example.org"), std::string::npos) << shown;
        EXPECT_EQ(DatabaseForDisplay("/srv/clips.sqlite"), "/srv/clips.sqlite");
    }

} // namespace
} // namespace snipvault::server::test
