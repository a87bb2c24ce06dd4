/*
 * Implements the fixture declared in server_fixture.h. SetUp gives each test its own folder and
 * database, then starts a TClipServer on a system-chosen port with a clock the test controls and
 * an access log kept in memory. It also keeps a pointer to the server's store. The helpers reach
 * the service in two ways: over HTTP through Client(), which reads the live port, and directly
 * through mStore for setup and checks that skip the API. mStore is valid only while mServer lives,
 * and TearDown ends that. RawConnection works beside these on a plain loopback socket, while
 * TimestampOf and Q help read replies and build query strings.
 */
#include "server_fixture.h"

#include "server/cServerText.h"
#include "support/pg_cluster.h"
#include "support/test_home.h"

#include <rapidjson/document.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace snipvault::server::test {

std::string StoreName(const ::testing::TestParamInfo<TStoreKind>& pInfo)
{
    // Serves as the parameter-name generator, so each test instance is named after its store
    // rather than its index.
    return pInfo.param == TStoreKind::skPostgres ? "PostgreSQL" : "SQLite";
}

std::string NewDatabase(TStoreKind pKind, const std::string& pFolder)
{
    if (pKind == TStoreKind::skPostgres) {
        return snipvault::test::TPgCluster::Shared().NewDatabase();
    }
    // The file sits in the test's own folder, so each test gets a separate SQLite file.
    return pFolder + "/clips.sqlite";
}

void ServerTest::SetUp()
{
    // One counter is shared by every test in the process and increments atomically, so consecutive
    // tests get folders server-1, server-2 and so on, and no test reuses another's files.
    static std::atomic<int> sCounter { 0 };
    mFolder = snipvault::test::TestHomePath() + "/server-" + std::to_string(++sCounter);
    std::filesystem::create_directories(mFolder);
    TServerConfig config;
    // FAIL() returns from SetUp itself, so when the PostgreSQL cluster cannot start, no server is
    // built and mServer stays empty.
    try {
        mDatabase = NewDatabase(StoreKind(), mFolder);
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    config.mDbPath = mDatabase;
    // Port 0 lets the system choose a free port; the real one is read from mServer->Port() after
    // Start().
    config.mPort = 0;
    config.mHashCost = THashCost::hcMinimal;
    // The service reads time through this closure, so a test moves the clock by storing into mNow,
    // even while server threads are running.
    config.mClock = [this] { return mNow.load(); };
    // Lines may arrive from the server's own threads, hence the mutex shared with LogLines().
    config.mAccessLog = [this](std::string_view pLine) {
        std::lock_guard lock(mLogMutex);
        mLog.emplace_back(pLine);
    };
    // Subclasses change the config here, after the defaults above and before the server is
    // constructed from it, so their settings win.
    Configure(config);
    mServer = std::make_unique<TClipServer>(config);
    mServer->Start();
    mStore = &mServer->Store();
}

// Destroying the server stops it; after this, mStore points into a destroyed object and must not
// be used.
void ServerTest::TearDown() { mServer.reset(); }

httplib::Client ServerTest::Client() const
{
    httplib::Client client("127.0.0.1", mServer->Port());
    // Twenty seconds, so a slow reply fails the test instead of hanging it.
    client.set_read_timeout(20, 0);
    return client;
}

std::string ServerTest::SignUp(const std::string& pEmail, const std::string& pPassword)
{
    const std::string body
        = "{\"user\":{\"email\":\"" + pEmail + "\",\"password\":\"" + pPassword + "\"}}";
    auto reply = Client().Post("/api/v1/signups", body, "application/json");
    EXPECT_TRUE(reply);
    // EXPECT_TRUE does not stop the test, so a missing reply yields an empty token here.
    if (!reply) {
        return {};
    }
    EXPECT_EQ(reply->status, 201) << reply->body;
    rapidjson::Document document;
    document.Parse(reply->body.c_str());
    // A reply body without a token gives an empty string; the status check above has already
    // recorded the failure.
    return document.IsObject() && document.HasMember("token") ? document["token"].GetString()
                                                              : std::string();
}

std::int64_t ServerTest::UserId(const std::string& pEmail)
{
    // Returns -1 when no user has that address.
    return mStore->FindUser(pEmail).value_or(-1);
}

std::int64_t ServerTest::PersonalProject(const std::string& pToken)
{
    const auto session = mStore->FindSession(pToken);
    EXPECT_TRUE(session);
    const auto catalogue = mStore->Catalogue(session->mUserId);
    // Takes the first project whose team is named Personal; if none matches, records a failure and
    // returns -1.
    for (const auto& project : catalogue.mProjects) {
        for (const auto& team : catalogue.mTeams) {
            if (team.mId == project.mTeamId && team.mName == "Personal") {
                return project.mId;
            }
        }
    }
    ADD_FAILURE() << "no personal project";
    return -1;
}

std::int64_t ServerTest::AddClip(std::int64_t pUserId, std::int64_t pProjectId,
    const std::string& pName, const std::string& pContent, std::vector<std::string> pTags)
{
    TClipDraft draft;
    draft.mProjectId = pProjectId;
    draft.mName = pName;
    draft.mContent = pContent;
    draft.mTags = std::move(pTags);
    std::int64_t id = -1;
    EXPECT_EQ(mStore->AddClip(pUserId, draft, id), TWriteResult::wrOk);
    return id;
}

std::string ServerTest::Catalogue(const std::string& pToken, std::int64_t pTimestamp)
{
    auto reply = Client().Get(
        "/api/v1/clips?auth_token=" + Q(pToken) + "&timestamp=" + std::to_string(pTimestamp));
    if (!reply) {
        return "no reply";
    }
    // Non-200 replies come back as text such as "status 401", so tests can compare the result
    // directly.
    return reply->status == 200 ? reply->body : "status " + std::to_string(reply->status);
}

std::vector<std::string> ServerTest::LogLines() const
{
    std::lock_guard lock(mLogMutex);
    // Returns a copy, so the caller can read it while the server keeps appending.
    return mLog;
}

std::string ServerTest::BrowserCookie(const std::string& pToken)
{
    auto reply = Client().Get("/api/v1/users/home?auth_token=" + Q(pToken));
    EXPECT_TRUE(reply);
    if (!reply) {
        return {};
    }
    EXPECT_EQ(reply->status, 303);
    const std::string header = reply->get_header_value("Set-Cookie");
    // Keeps only name=value before the first ';' and drops the attributes; a header without ';' is
    // returned whole, and a missing header yields an empty string.
    return header.substr(0, header.find(';'));
}

std::string ServerTest::CsrfOf(const std::string& pCookie)
{
    auto reply = Client().Get("/api/v1/users/home", { { "Cookie", pCookie } });
    EXPECT_TRUE(reply && reply->status == 200);
    if (!reply) {
        return {};
    }
    // Finds the csrf hidden field by text search, not by parsing HTML: the value starts right
    // after this marker and ends at the next double quote.
    const std::string marker = "name=\"csrf\" value=\"";
    const auto start = reply->body.find(marker);
    if (start == std::string::npos) {
        ADD_FAILURE() << "no form token on the home page";
        return {};
    }
    const auto from = start + marker.size();
    return reply->body.substr(from, reply->body.find('"', from) - from);
}

std::int64_t TimestampOf(const std::string& pCatalogue)
{
    rapidjson::Document document;
    document.Parse(pCatalogue.c_str());
    // Any reply without an integer timestamp, such as {"up_to_date": 1} or a status text from
    // Catalogue(), gives -1.
    if (!document.IsObject() || !document.HasMember("timestamp")
        || !document["timestamp"].IsInt64()) {
        return -1;
    }
    return document["timestamp"].GetInt64();
}

RawConnection::RawConnection(int pPort)
{
    mSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(pPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a failed connect the socket is closed and mSocket set to -1, so IsOpen() reports false
    // and Send and Receive do nothing.
    if (mSocket >= 0
        && connect(mSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(mSocket);
        mSocket = -1;
    }
}

RawConnection::~RawConnection()
{
    if (mSocket >= 0) {
        close(mSocket);
    }
}

bool RawConnection::Send(std::string_view pBytes)
{
    while (mSocket >= 0 && !pBytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE; send may write fewer bytes than asked, so the loop drops what went out and
        // retries the rest.
        const ssize_t sent = send(mSocket, pBytes.data(), pBytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        pBytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    // A connection that never opened returns false, even when there is nothing to send.
    return mSocket >= 0;
}

std::string RawConnection::Receive(int pTimeoutMs, std::string_view pUntil)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(pTimeoutMs);
    std::string received;
    // pUntil is searched in everything received so far, so a marker split across two reads still
    // stops the loop.
    while (mSocket >= 0 && (pUntil.empty() || received.find(pUntil) == std::string::npos)) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready { mSocket, POLLIN, 0 };
        // The remaining time is recomputed on each pass, so the total wait over several reads
        // stays within pTimeoutMs; a spent budget, a poll timeout or a poll error ends the loop
        // with whatever has arrived.
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t got = recv(mSocket, buffer, sizeof buffer, 0);
        // Zero means the service closed the connection and a negative value is an error; either
        // way the bytes gathered so far are returned.
        if (got <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    return received;
}

std::string Q(const std::string& pValue) { return PercentEncode(pValue); }

} // namespace snipvault::server::test
