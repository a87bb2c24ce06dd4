#pragma once

// Runs the real clip service in-process on 127.0.0.1 with a port of the system's choice.

#include "server/cClipServer.h"
#include "server/cSqliteStore.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace snipvault::server::test {

// The stores the service can run on; tests of behaviour run against each.
enum class TStoreKind { skSqlite, skPostgres };

inline auto AllStores() { return ::testing::Values(TStoreKind::skSqlite, TStoreKind::skPostgres); }
std::string StoreName(const ::testing::TestParamInfo<TStoreKind>& pInfo);

// A new empty database of pKind: an SQLite file in pFolder, or a database of the tests' private
// PostgreSQL server (started at first use; throws when it cannot start).
std::string NewDatabase(TStoreKind pKind, const std::string& pFolder);

// A fresh database and service per test, with cheap password hashing, a clock the test can move
// and the access log kept in memory.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adjusts the configuration before the service starts; the default changes nothing.
    virtual void Configure(TServerConfig&) { }
    virtual TStoreKind StoreKind() const { return TStoreKind::skSqlite; }

    httplib::Client Client() const;
    // Signs up a new account through the API and answers its token.
    std::string SignUp(const std::string& pEmail, const std::string& pPassword = "correct horse");
    std::int64_t UserId(const std::string& pEmail);
    // A project of the user's own "Personal" team.
    std::int64_t PersonalProject(const std::string& pToken);
    // Adds a clip straight through the store.
    std::int64_t AddClip(std::int64_t pUserId, std::int64_t pProjectId, const std::string& pName,
        const std::string& pContent, std::vector<std::string> pTags = {});
    // GET /api/v1/clips with the token and timestamp; the body, or the status as text on failure.
    std::string Catalogue(const std::string& pToken, std::int64_t pTimestamp = 0);
    std::vector<std::string> LogLines() const;
    // Signs a browser in through a page address holding the token; answers its Cookie header.
    std::string BrowserCookie(const std::string& pToken);
    // The form token of a browser session, as its home page carries it.
    std::string CsrfOf(const std::string& pCookie);
    std::string DatabaseFolder() const { return mFolder; }
    // The service's --db: an SQLite path or a PostgreSQL address.
    const std::string& Database() const { return mDatabase; }

    std::unique_ptr<TClipServer> mServer;
    TServerStore* mStore = nullptr;
    std::atomic<std::int64_t> mNow { 1'700'000'000 }; // seconds, the service's clock
    std::string mFolder;
    std::string mDatabase;

private:
    mutable std::mutex mLogMutex;
    std::vector<std::string> mLog;
};

// ServerTest against each store: TEST_P, instantiated with AllStores() and StoreName.
class StoreTest : public ServerTest, public ::testing::WithParamInterface<TStoreKind> {
protected:
    TStoreKind StoreKind() const override { return GetParam(); }
};

// A TCP connection to 127.0.0.1:pPort, for requests the HTTP client cannot make (a body that never
// comes, one byte at a time) and for reading a reply exactly as sent.
class RawConnection {
public:
    explicit RawConnection(int pPort);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Send(std::string_view pBytes);
    // What arrives until the service closes the connection, pTimeoutMs milliseconds pass, or
    // (when not empty) pUntil has arrived.
    std::string Receive(int pTimeoutMs, std::string_view pUntil = {});
    bool IsOpen() const { return mSocket >= 0; }

private:
    int mSocket = -1;
};

// The "timestamp" of a catalogue document, -1 when it has none.
std::int64_t TimestampOf(const std::string& pCatalogue);

// Percent-encoding of a query value (tests build addresses by hand).
std::string Q(const std::string& pValue);

} // namespace snipvault::server::test
