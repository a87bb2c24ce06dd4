// The service's building blocks without HTTP: text helpers, the command line, the
// administration sub-commands, the demo data and the listening rules.

#include "server/cClipServer.h"
#include "server/cServerCli.h"
#include "server/cServerDemo.h"
#include "server/cServerText.h"
#include "server/cSqliteStore.h"
#include "support/test_home.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace snipvault::server::test {
namespace {

    std::string FreshDatabase()
    {
        static std::atomic<int> sCounter { 0 };
        const std::string folder
            = snipvault::test::TestHomePath() + "/unit-" + std::to_string(++sCounter);
        std::filesystem::create_directories(folder);
        return folder + "/clips.sqlite";
    }

    TEST(ServerText, AccessLogTargetsHideTokens)
    {
        const std::vector<std::pair<std::string, std::string>> cases = {
            { "/api/v1/clips?auth_token=abc&timestamp=5",
                "/api/v1/clips?auth_token=[redacted]&timestamp=5" },
            { "/api/v1/sessions?token=abc", "/api/v1/sessions?token=[redacted]" },
            { "/x?a=1&%61uth_token=abc", "/x?a=1&%61uth_token=[redacted]" },
            { "/x?auth%5Ftoken=abc&token=def&tokens=keep",
                "/x?auth%5Ftoken=[redacted]&token=[redacted]&tokens=keep" },
            { "/x?auth_token", "/x?auth_token" },
            { "/plain", "/plain" },
            { "/x\n\"injected", "/x\\x0A\\x22injected" },
        };
        for (const auto& [target, logged] : cases) {
            EXPECT_EQ(RedactTarget(target), logged) << target;
        }
    }

    TEST(ServerText, UploadedTextsAndNames)
    {
        EXPECT_EQ(DecodeLineBreaks("a\\nb\\\\nc\\"), "a\r\nb\\\r\nc\\");
        EXPECT_EQ(DecodeLineBreaks("C:\\temp\\x \"q\""), "C:\\temp\\x \"q\"");
        const std::vector<std::pair<std::string, std::string>> names = {
            { "First\r\nsecond", "First" },
            { "\r\n \t\n  Title  \nrest", "Title" },
            { "   ", "" },
            { std::string(70, 'a'), std::string(60, 'a') },
            { "ü" + std::string(70, 'b'), "ü" + std::string(59, 'b') },
            { "tab\tinside", "tab inside" },
        };
        for (const auto& [content, name] : names) {
            EXPECT_EQ(NameFromContent(content, 60), name) << content;
        }
        EXPECT_EQ(SplitTagList(" a, b,,a , c "), (std::vector<std::string> { "a", "b", "c" }));
    }

    TEST(ServerText, Utf8AndFormDecoding)
    {
        for (const std::string& good :
            std::vector<std::string> { "", "plain", "Grüße", "\xE2\x82\xAC", "\xF0\x9F\x98\x80" }) {
            EXPECT_TRUE(IsValidUtf8(good)) << good;
        }
        for (const std::string& bad : std::vector<std::string> {
                 "\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xE2\x82" }) {
            EXPECT_FALSE(IsValidUtf8(bad));
        }
        const auto form = ParseUrlEncoded("a=1&b=x+y%26z&a=2&empty=&flag");
        ASSERT_TRUE(form);
        EXPECT_EQ(form->at("a"), "1");
        EXPECT_EQ(form->at("b"), "x y&z");
        EXPECT_EQ(form->at("empty"), "");
        EXPECT_EQ(form->at("flag"), "");
        EXPECT_FALSE(ParseUrlEncoded("a=%2"));
        EXPECT_FALSE(ParseUrlEncoded("a=%zz"));
        EXPECT_EQ(CookieValue("x=1; snipvault_session=abc ; y=2", "snipvault_session"), "abc");
        EXPECT_EQ(CookieValue("my_snipvault_session=abc", "snipvault_session"), "");
        EXPECT_EQ(EscapeHtml("<a href=\"x\">'&'</a>"),
            "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    }

    TEST(ServerText, EmailAddresses)
    {
        EXPECT_EQ(NormaliseEmail("  Alice@Example.COM\t"), "Alice@Example.COM");
        EXPECT_EQ(EmailKey("Alice@Example.COM"), "alice@example.com");
        EXPECT_EQ(EmailKey("Ünïcode@Example"), "Ünïcode@example") << "only ASCII letters fold";
        for (const std::string& good :
            std::vector<std::string> { "a@b", "first.last+tag@example.co.uk" }) {
            EXPECT_TRUE(IsValidEmail(good)) << good;
        }
        for (const std::string& bad : std::vector<std::string> { "", "plain", "@example.com", "a@",
                 "a@b@c", "a b@c", "a@b\n", std::string(250, 'a') + "@b.cd" }) {
            EXPECT_FALSE(IsValidEmail(bad)) << bad;
        }
    }

    TEST(ServerCommandLine, OptionsAndTheirErrors)
    {
        const std::string saved = std::getenv("XDG_DATA_HOME");
        setenv("XDG_DATA_HOME", "/data/home", 1);
        const TCommandLine defaults = ParseCommandLine({});
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
        EXPECT_EQ(defaults.mConfig.mHost, "127.0.0.1");
        EXPECT_EQ(defaults.mConfig.mPort, 8750);
        EXPECT_EQ(defaults.mConfig.mDbPath, "/data/home/snipvault-server/snipvault.sqlite");
        EXPECT_EQ(defaults.mConfig.mServerDelay, 3600);
        EXPECT_TRUE(defaults.mCommand.empty());

        const TCommandLine serve = ParseCommandLine(
            { "--db", "x.sqlite", "--listen=[::1]:0", "--delay", "600", "--session-days", "2",
                "--demo", "--public-url", "https://clips.example.com", "--max-connections", "64" });
        EXPECT_EQ(serve.mConfig.mDbPath, "x.sqlite");
        EXPECT_EQ(serve.mConfig.mHost, "::1");
        EXPECT_EQ(serve.mConfig.mPort, 0);
        EXPECT_EQ(serve.mConfig.mServerDelay, 600);
        EXPECT_EQ(serve.mConfig.mSessionLifetime, 2 * 24 * 3600);
        EXPECT_TRUE(serve.mDemo);
        EXPECT_EQ(serve.mConfig.mMaxConnections, 64);

        const TCommandLine member
            = ParseCommandLine({ "add-member", "a@b.c", "Team A", "--role", "reader" });
        EXPECT_EQ(member.mCommand, "add-member");
        EXPECT_EQ(member.mArguments, (std::vector<std::string> { "a@b.c", "Team A" }));
        EXPECT_EQ(member.mRole, "reader");

        const std::vector<std::vector<std::string>> bad = {
            { "--listen", "8750" },
            { "--listen", "127.0.0.1:99999" },
            { "--listen", "::1:8750" },
            { "--delay", "0" },
            { "--delay" },
            { "--max-connections", "0" },
            { "--demo=yes" },
            { "--public-url", "ftp://x" },
            { "--frobnicate" },
            { "remove-user", "a@b.c" },
            { "add-user" },
            { "add-member", "a@b.c" },
            { "add-member", "a@b.c", "T", "--role", "owner" },
            { "add-user", "a@b.c", "--notes", "x" },
            { "stray" },
        };
        for (const auto& arguments : bad) {
            EXPECT_THROW(ParseCommandLine(arguments), EUsageError) << arguments.front();
        }
    }

    TEST(ServerListening, PlainHttpOnlyOnLoopback)
    {
        for (const std::string& host :
            std::vector<std::string> { "localhost", "127.0.0.1", "127.1.2.3", "::1" }) {
            EXPECT_TRUE(IsLoopbackHost(host)) << host;
        }
        for (const std::string& host : std::vector<std::string> {
                 "0.0.0.0", "::", "192.168.1.10", "example.com", "128.0.0.1", "" }) {
            EXPECT_FALSE(IsLoopbackHost(host)) << host;
            TServerConfig config;
            config.mDbPath = FreshDatabase();
            config.mHost = host;
            EXPECT_THROW(TClipServer server(config), EServerError) << host;
        }
        TServerConfig config;
        config.mDbPath = FreshDatabase();
        config.mHost = "0.0.0.0";
        config.mTlsCert = "cert.pem";
        EXPECT_THROW(TClipServer server(config), EServerError) << "a certificate needs its key";
    }

    // A self-signed certificate for 127.0.0.1, written as cert.pem and key.pem into pFolder.
    void MakeCertificate(const std::string& pFolder)
    {
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
            reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_EXTENSION* san
            = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
        X509_sign(cert, key, EVP_sha256());
        FILE* certFile = std::fopen((pFolder + "/cert.pem").c_str(), "wb");
        PEM_write_X509(certFile, cert);
        std::fclose(certFile);
        FILE* keyFile = std::fopen((pFolder + "/key.pem").c_str(), "wb");
        PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(keyFile);
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    TEST(ServerListening, ServesHttpsWithSecureCookies)
    {
        TServerConfig config;
        config.mDbPath = FreshDatabase();
        const std::string folder = std::filesystem::path(config.mDbPath).parent_path().string();
        MakeCertificate(folder);
        config.mTlsCert = folder + "/cert.pem";
        config.mTlsKey = folder + "/key.pem";
        config.mPort = 0;
        config.mQuiet = true;
        TClipServer server(config);
        server.Start();
        EXPECT_EQ(server.PublicUrl(), "https://127.0.0.1:" + std::to_string(server.Port()));

        httplib::SSLClient client("127.0.0.1", server.Port());
        client.set_ca_cert_path(config.mTlsCert.c_str());
        client.enable_server_certificate_verification(true);
        auto page = client.Get("/users/sign_in");
        ASSERT_TRUE(page) << httplib::to_string(page.error());
        EXPECT_EQ(page->status, 200);
        EXPECT_NE(page->body.find("<form"), std::string::npos);
        EXPECT_NE(page->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
        EXPECT_EQ(page->get_header_value("Strict-Transport-Security"), "max-age=31536000");

        const auto userId = server.Store().CreateUser("tls@example.com", "correct horse");
        const std::string token = server.Store().CreateSession(*userId).mToken;
        auto signIn = client.Get("/api/v1/users/home?auth_token=" + token);
        ASSERT_TRUE(signIn);
        EXPECT_EQ(signIn->status, 303);
        EXPECT_NE(signIn->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
        EXPECT_TRUE(signIn->has_header("Strict-Transport-Security"));

        httplib::Client plain("127.0.0.1", server.Port());
        plain.set_read_timeout(2, 0);
        auto refused = plain.Get("/");
        EXPECT_TRUE(!refused || refused->status == 400);
    }

    TEST(ServerListening, RefusesAPortAnotherProgramListensOn)
    {
        TServerConfig config;
        config.mDbPath = FreshDatabase();
        config.mPort = 0;
        config.mQuiet = true;
        TClipServer first(config);
        first.Start();
        TServerConfig second = config;
        second.mDbPath = FreshDatabase();
        second.mPort = first.Port();
        TClipServer intruder(second);
        try {
            intruder.Start();
            ADD_FAILURE() << "two services share port " << first.Port();
        } catch (const EServerError& error) {
            EXPECT_NE(std::string(error.what()).find("in use"), std::string::npos) << error.what();
        }
    }

    // Runs SQL straight on a database file, as an older or newer program would have left it.
    void ExecSql(const std::string& pPath, const std::string& pSql)
    {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(pPath.c_str(), &handle), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(handle, pSql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(handle);
    }

    TEST(ServerStoreSchema, OlderDatabasesAreMigratedAndNewerOnesRefused)
    {
        const std::string db = FreshDatabase();
        {
            TSqliteStore made(db, THashCost::hcMinimal, 3600);
        }
        // Back to version 1, which kept one lower-cased address per user.
        ExecSql(db,
            "DROP INDEX users_email_key; ALTER TABLE users DROP COLUMN email_key;"
            " DROP TABLE login_failures; UPDATE meta SET value = 1 WHERE key = 'schema';"
            " INSERT INTO users(email, password_hash, stamp, created_at) VALUES "
            "('old@example.com', '"
                + HashPassword("old password", THashCost::hcMinimal) + "', 1, 1);");
        {
            TSqliteStore migrated(db, THashCost::hcMinimal, 3600);
            EXPECT_TRUE(migrated.CheckLogin("Old@Example.COM", "old password"));
            EXPECT_FALSE(migrated.CreateUser("OLD@example.com", "another password"));
            EXPECT_EQ(migrated.LoginRetryAfter({ { "k", 1, 60 } }), 0);
        }
        {
            TSqliteStore again(db, THashCost::hcMinimal, 3600);
        } // a migrated file opens as it is
        ExecSql(db, "UPDATE meta SET value = 99 WHERE key = 'schema'");
        EXPECT_THROW(TSqliteStore(db, THashCost::hcMinimal, 3600), EStoreError);
    }

    struct Admin {
        std::string mDb = FreshDatabase();
        std::string mOut;
        std::string mErr;

        int Run(std::vector<std::string> pArguments, const std::string& pStdin = "")
        {
            pArguments.insert(pArguments.begin(), { "--db", mDb });
            TCommandLine command = ParseCommandLine(pArguments);
            command.mConfig.mHashCost = THashCost::hcMinimal;
            std::istringstream in(pStdin);
            std::ostringstream out;
            std::ostringstream err;
            const int code = RunAdminCommand(command, in, out, err);
            mOut = out.str();
            mErr = err.str();
            return code;
        }
    };

    TEST(ServerAdmin, UsersPasswordsAndMemberships)
    {
        Admin admin;
        ASSERT_EQ(admin.Run({ "add-user", "Carol@Example.com" }), 0) << admin.mErr;
        const auto marker = admin.mOut.find("Password: ");
        ASSERT_NE(marker, std::string::npos);
        const std::string generated = admin.mOut.substr(marker + 10, 16);
        EXPECT_EQ(admin.Run({ "add-user", "carol@example.com", "--password-stdin" },
                      "another password\n"),
            1);
        EXPECT_EQ(admin.Run({ "add-user", "dave@example.com", "--password-stdin" }, "short\n"), 1);
        EXPECT_EQ(
            admin.Run({ "add-user", "dave@example.com", "--password-stdin" }, "long enough one\n"),
            0);
        EXPECT_EQ(admin.mOut.find("Password:"), std::string::npos)
            << "a given password is not echoed";

        TSqliteStore store(admin.mDb, THashCost::hcMinimal, 3600);
        const auto carol = store.CheckLogin("carol@example.com", generated);
        ASSERT_TRUE(carol);
        const TNewSession session = store.CreateSession(*carol);
        ASSERT_EQ(admin.Run({ "set-password", "carol@example.com", "--password-stdin" },
                      "brand new secret\r\n"),
            0);
        EXPECT_FALSE(store.CheckLogin("carol@example.com", generated));
        EXPECT_TRUE(store.CheckLogin("carol@example.com", "brand new secret"));
        EXPECT_FALSE(store.FindSession(session.mToken)) << "a new password ends the sessions";
        EXPECT_EQ(admin.Run({ "set-password", "nobody@example.com" }), 1);

        ASSERT_EQ(admin.Run({ "add-member", "carol@example.com", "Support" }), 0) << admin.mErr;
        ASSERT_EQ(admin.Run({ "add-member", "dave@example.com", "Support", "--role", "reader" }), 0)
            << admin.mErr;
        const auto teams = store.FindTeams("Support");
        ASSERT_EQ(teams.size(), 1u);
        const auto daveView = store.Catalogue(*store.FindUser("dave@example.com"));
        ASSERT_EQ(daveView.mTeams.size(), 2u); // Personal and Support
        for (const auto& team : daveView.mTeams) {
            EXPECT_EQ(team.mRole, team.mId == teams[0] ? TRole::rReader : TRole::rMember);
        }
        ASSERT_EQ(admin.Run({ "add-member", "dave@example.com", std::to_string(teams[0]) }), 0)
            << admin.mErr;
        EXPECT_EQ(store.Catalogue(*store.FindUser("dave@example.com")).mTeams.size(), 2u);

        store.CreateTeam("Support");
        EXPECT_EQ(admin.Run({ "add-member", "dave@example.com", "Support" }), 1)
            << "two teams of that name";
        EXPECT_EQ(admin.Run({ "add-member", "nobody@example.com", "Support" }), 1);
        EXPECT_EQ(admin.Run({ "add-member", "dave@example.com", "99999" }), 1);
    }

    TEST(ServerAdmin, ReleasesNeedNumbersAndAFile)
    {
        Admin admin;
        const std::string installer
            = std::filesystem::path(admin.mDb).parent_path().string() + "/setup.exe";
        std::ofstream(installer) << "MZ";
        EXPECT_EQ(admin.Run({ "add-release", "2", "x", installer }), 1);
        EXPECT_EQ(admin.Run({ "add-release", "2", "70000", installer }), 1);
        EXPECT_EQ(admin.Run({ "add-release", "2", "5", installer + ".missing" }), 1);
        ASSERT_EQ(admin.Run({ "add-release", "2", "5", installer, "--notes", "Better" }), 0)
            << admin.mErr;
        TSqliteStore store(admin.mDb, THashCost::hcMinimal, 3600);
        const auto release = store.LatestRelease();
        ASSERT_TRUE(release);
        EXPECT_EQ(release->mVersion, 2);
        EXPECT_EQ(release->mBuild, 5);
        EXPECT_EQ(release->mFileName, "setup.exe");
        EXPECT_TRUE(std::filesystem::path(release->mInstallerPath).is_absolute());
        EXPECT_EQ(release->mNotes, "Better");
    }

    TEST(ServerDemo, MadeOnceOnAnEmptyDatabase)
    {
        TSqliteStore store(FreshDatabase(), THashCost::hcMinimal, 3600);
        const auto login = MakeDemoData(store);
        ASSERT_TRUE(login);
        EXPECT_EQ(login->mEmail, kDemoEmail);
        EXPECT_GE(login->mPassword.size(), 12u);
        const auto userId = store.CheckLogin(login->mEmail, login->mPassword);
        ASSERT_TRUE(userId);
        const TCatalogue catalogue = store.Catalogue(*userId);
        EXPECT_EQ(catalogue.mTeams.size(), 2u);
        EXPECT_GE(catalogue.mProjects.size(), 4u);
        EXPECT_GE(catalogue.mClips.size(), 20u);
        for (const auto& clip : catalogue.mClips) {
            EXPECT_FALSE(clip.mTags.empty()) << clip.mName;
            EXPECT_FALSE(clip.mAbbrev.empty()) << clip.mName;
            EXPECT_FALSE(store.ClipContent(*userId, clip.mId, false).value_or("").empty())
                << clip.mName;
        }
        EXPECT_FALSE(MakeDemoData(store));
        EXPECT_TRUE(store.CheckLogin(login->mEmail, login->mPassword))
            << "a second run changes nothing";
        EXPECT_EQ(store.Catalogue(*userId).mStamp, catalogue.mStamp);
    }

} // namespace
} // namespace snipvault::server::test
