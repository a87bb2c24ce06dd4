/*
 * Keeps the service's users, sessions, teams, memberships, projects, clips, log-in failure counts
 * and releases in one SQLite file. Every operation borrows a connection from TPool for its
 * duration. It wraps that connection in a TTransaction when it writes or reads several rows
 * together, and runs TQuery statements that are prepared once per connection and reset after each
 * use. Writes that change what a user's catalogue shows take a new number from the change counter
 * in meta and stamp the affected team or user with it; StampOf reads those stamps back. The
 * constructor creates the tables and migrates an older file to the current schema version before
 * anything else runs.
 */
#include "server/cSqliteStore.h"

#include "server/cServerText.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <unordered_map>

namespace snipvault::server {

namespace {

    // Passed to sqlite3_busy_timeout: a connection waits up to this long for a lock before its
    // statement fails as busy.
    constexpr int kBusyTimeoutMs = 10000; // milliseconds a writer waits for another one
    // Stored in meta under 'schema'. It must be one more than the number of migrations, which the
    // static_assert below enforces.
    constexpr std::int64_t kSchemaVersion = 2;

    // Runs on every start. Each statement is IF NOT EXISTS or INSERT OR IGNORE, so on an existing
    // file it changes nothing and keeps the stored schema version and change counter. A new file
    // starts at schema version 1 and is migrated up from there.
    const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
INSERT OR IGNORE INTO meta(key, value) VALUES ('schema', 1), ('changes', 1);
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  stamp INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_digest BLOB NOT NULL UNIQUE,
  csrf TEXT NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_expiry ON sessions(expires_at);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS teams(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  stamp INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS teams_name ON teams(name);
CREATE TABLE IF NOT EXISTS memberships(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  team_id INTEGER NOT NULL REFERENCES teams(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('member', 'reader')),
  PRIMARY KEY (user_id, team_id)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS memberships_team ON memberships(team_id);
CREATE TABLE IF NOT EXISTS projects(
  id INTEGER PRIMARY KEY,
  team_id INTEGER NOT NULL REFERENCES teams(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  UNIQUE (team_id, name));
CREATE TABLE IF NOT EXISTS clips(
  id INTEGER PRIMARY KEY,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  abbrev TEXT NOT NULL,
  tags TEXT NOT NULL,
  content TEXT NOT NULL,
  selectcount INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS clips_project ON clips(project_id);
CREATE TABLE IF NOT EXISTS releases(
  id INTEGER PRIMARY KEY,
  version INTEGER NOT NULL,
  build INTEGER NOT NULL,
  installer_path TEXT NOT NULL,
  file_name TEXT NOT NULL,
  notes TEXT NOT NULL,
  created_at INTEGER NOT NULL);
)sql";

    // Steps from one schema version to the next; kMigrations[i] makes version i + 2.
    const char* const kMigrations[] = {
        // Addresses keep their case as typed and are compared by a folded key; failed log-ins
        // are counted here so that every process of the service sees the same counts.
        R"sql(
ALTER TABLE users ADD COLUMN email_key TEXT NOT NULL DEFAULT '';
UPDATE users SET email_key = lower(email);
CREATE UNIQUE INDEX users_email_key ON users(email_key);
CREATE TABLE login_failures(
  key TEXT PRIMARY KEY,
  first_at INTEGER NOT NULL,
  count INTEGER NOT NULL) WITHOUT ROWID;
)sql",
    };
    // Adding a migration without raising kSchemaVersion, or the reverse, stops the build.
    static_assert(std::size(kMigrations) == kSchemaVersion - 1);

} // namespace

// ---------------------------------------------------------------------------------------------
// Connections and statements

namespace {

    // One SQLite connection with its prepared statements; used by one thread at a time.
    struct TConnection {
        // Owned by this connection; the destructor closes it after finalizing the statements.
        sqlite3* mDb = nullptr;
        // Keyed by the pointer, not the text. The same SQL passed from two literals at different
        // addresses is prepared twice, and a pointer to a changing buffer would find a stale
        // statement.
        std::unordered_map<const char*, sqlite3_stmt*> mStatements; // keyed by the SQL literal

        ~TConnection()
        {
            for (auto& [sql, statement] : mStatements) {
                // Statements are finalized before the close, so that sqlite3_close_v2 can release
                // the connection at once.
                sqlite3_finalize(statement);
            }
            sqlite3_close_v2(mDb);
        }

        // Appends SQLite's latest error message for this connection, so it must be called right
        // after the failing call.
        [[noreturn]] void Fail(const std::string& pWhat) const
        {
            throw EStoreError(pWhat + ": " + sqlite3_errmsg(mDb));
        }

        void Exec(const char* pSql)
        {
            // sqlite3_exec runs every statement of a multi-statement text, which is how kSchema
            // and each migration run in one call.
            if (sqlite3_exec(mDb, pSql, nullptr, nullptr, nullptr) != SQLITE_OK) {
                Fail("database statement failed");
            }
        }
    };

    // A prepared statement borrowed from its connection's cache; reset when it goes out of scope.
    class TQuery {
    public:
        TQuery(TConnection& pConnection, const char* pSql)
            : mConnection(pConnection)
        {
            // operator[] inserts a null slot on first use. A failed prepare erases that slot, so
            // the next attempt prepares again instead of finding a null statement.
            auto& slot = pConnection.mStatements[pSql];
            if (slot == nullptr
                && sqlite3_prepare_v3(
                       pConnection.mDb, pSql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr)
                    != SQLITE_OK) {
                pConnection.mStatements.erase(pSql);
                pConnection.Fail("cannot prepare a statement");
            }
            mStatement = slot;
        }
        // Resetting releases the statement's locks and readies it for the next TQuery of the same
        // SQL; clearing the bindings keeps old values out of that next use. Two TQuery objects for
        // the same literal alive at once on one connection would share one statement.
        ~TQuery()
        {
            sqlite3_reset(mStatement);
            sqlite3_clear_bindings(mStatement);
        }
        TQuery(const TQuery&) = delete;
        TQuery& operator=(const TQuery&) = delete;

        TQuery& Bind(int pIndex, std::int64_t pValue)
        {
            Check(sqlite3_bind_int64(mStatement, pIndex, pValue));
            return *this;
        }
        TQuery& Bind(int pIndex, std::string_view pText)
        {
            Check(sqlite3_bind_text64(
                mStatement, pIndex, pText.data(), pText.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
            return *this;
        }
        // Binds a BLOB, not TEXT. SQLite never treats a BLOB as equal to a TEXT value, so a digest
        // must be bound this way both when it is stored and when it is looked up.
        TQuery& BindBlob(int pIndex, std::string_view pBytes)
        {
            Check(sqlite3_bind_blob64(
                mStatement, pIndex, pBytes.data(), pBytes.size(), SQLITE_TRANSIENT));
            return *this;
        }

        // Advances to the next row; false when there is none.
        bool Next()
        {
            // Busy waits happen inside sqlite3_step through the busy timeout. Any result other
            // than a row or the end, a constraint violation included, becomes EStoreError.
            const int rc = sqlite3_step(mStatement);
            if (rc == SQLITE_ROW) {
                return true;
            }
            if (rc != SQLITE_DONE) {
                mConnection.Fail("database query failed");
            }
            return false;
        }
        void Run()
        {
            // Steps to the end, so an UPDATE or INSERT with RETURNING finishes all its rows before
            // the statement is reset.
            while (Next()) { }
        }
        // Runs a statement that yields one integer (an id from RETURNING) to its end.
        std::int64_t RunForInt(const char* pWhat)
        {
            // No row means the RETURNING statement did nothing; the failure is reported with
            // pWhat.
            if (!Next()) {
                mConnection.Fail(pWhat);
            }
            const std::int64_t value = Int(0);
            Run();
            return value;
        }

        // Valid only after Next has returned true. A NULL column reads as 0.
        std::int64_t Int(int pColumn) const { return sqlite3_column_int64(mStatement, pColumn); }
        std::string Text(int pColumn) const
        {
            const auto* text
                = reinterpret_cast<const char*>(sqlite3_column_text(mStatement, pColumn));
            // A NULL column gives an empty string. The byte count keeps text that holds NUL bytes
            // whole.
            return text == nullptr ? std::string()
                                   : std::string(text, sqlite3_column_bytes(mStatement, pColumn));
        }

    private:
        void Check(int pRc) const
        {
            if (pRc != SQLITE_OK) {
                mConnection.Fail("cannot bind a value");
            }
        }

        TConnection& mConnection;
        sqlite3_stmt* mStatement = nullptr;
    };

    // A transaction that rolls back unless committed. Writers start IMMEDIATE: a deferred one
    // that later wants to write can fail at once instead of waiting for the other writer.
    class TTransaction {
    public:
        TTransaction(TConnection& pConnection, bool pWrite)
            : mConnection(pConnection)
        {
            // A plain BEGIN takes no lock until its first read.
            mConnection.Exec(pWrite ? "BEGIN IMMEDIATE" : "BEGIN");
        }
        // Every early return in the methods below ends here, so a rejected request leaves no
        // partial write. Read transactions that are not committed are rolled back too.
        ~TTransaction()
        {
            if (!mDone) {
                sqlite3_exec(mConnection.mDb, "ROLLBACK", nullptr, nullptr, nullptr);
            }
        }
        TTransaction(const TTransaction&) = delete;
        TTransaction& operator=(const TTransaction&) = delete;

        void Commit()
        {
            // If COMMIT throws, mDone stays false and the destructor rolls back.
            mConnection.Exec("COMMIT");
            mDone = true;
        }

    private:
        TConnection& mConnection;
        bool mDone = false;
    };

    // Raises the 'changes' row of meta by one and returns the new value. It runs inside a write
    // transaction, so each stamp is unique and larger than every earlier one, across all processes
    // that use the file.
    std::int64_t NextChange(TConnection& pConnection)
    {
        return TQuery(
            pConnection, "UPDATE meta SET value = value + 1 WHERE key = 'changes' RETURNING value")
            .RunForInt("change counter missing");
    }

    // Marks the team's content as changed, so the catalogue stamp of every member moves.
    void TouchTeam(TConnection& pConnection, std::int64_t pTeamId)
    {
        const std::int64_t stamp = NextChange(pConnection);
        TQuery(pConnection, "UPDATE teams SET stamp = ? WHERE id = ?")
            .Bind(1, stamp)
            .Bind(2, pTeamId)
            .Run();
    }

    // Used when the user's set of teams changes, which the teams' own stamps would not show.
    void TouchUser(TConnection& pConnection, std::int64_t pUserId)
    {
        const std::int64_t stamp = NextChange(pConnection);
        TQuery(pConnection, "UPDATE users SET stamp = ? WHERE id = ?")
            .Bind(1, stamp)
            .Bind(2, pUserId)
            .Run();
    }

    // The user's role in the team of pProjectId; nullopt when the user cannot see that project.
    std::optional<std::pair<std::int64_t, TRole>> ProjectAccess(
        TConnection& pConnection, std::int64_t pUserId, std::int64_t pProjectId)
    {
        // The join on the membership makes a project of another team look the same as a missing
        // one.
        TQuery query(pConnection,
            "SELECT p.team_id, m.role FROM projects p"
            " JOIN memberships m ON m.team_id = p.team_id AND m.user_id = ? WHERE p.id = ?");
        query.Bind(1, pUserId).Bind(2, pProjectId);
        if (!query.Next()) {
            return std::nullopt;
        }
        // An unrecognised role name falls back to rReader, the role without write rights.
        return std::pair { query.Int(0), RoleFromName(query.Text(1)).value_or(TRole::rReader) };
    }

    // The team of a clip the user can see, and the user's role there.
    std::optional<std::pair<std::int64_t, TRole>> ClipAccess(
        TConnection& pConnection, std::int64_t pUserId, std::int64_t pClipId)
    {
        TQuery query(pConnection,
            "SELECT p.team_id, m.role FROM clips c JOIN projects p ON p.id = c.project_id"
            " JOIN memberships m ON m.team_id = p.team_id AND m.user_id = ? WHERE c.id = ?");
        query.Bind(1, pUserId).Bind(2, pClipId);
        if (!query.Next()) {
            return std::nullopt;
        }
        return std::pair { query.Int(0), RoleFromName(query.Text(1)).value_or(TRole::rReader) };
    }

} // namespace

// Hands out connections to the request threads; grows to as many as run at once.
class TSqliteStore::TPool {
public:
    explicit TPool(std::string pPath)
        : mPath(std::move(pPath))
    {
    }

    // Each connection is set up the same way. foreign_keys is a per-connection setting, and the
    // schema's ON DELETE CASCADE clauses act only while it is on.
    std::unique_ptr<TConnection> Open() const
    {
        auto connection = std::make_unique<TConnection>();
        // SQLITE_OPEN_NOMUTEX drops SQLite's own locking for this connection; instead, the pool
        // gives each connection to one thread at a time.
        const int rc = sqlite3_open_v2(mPath.c_str(), &connection->mDb,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // A failed open can still return a handle that holds the message; the TConnection
            // destructor closes it. With no handle at all, the failure was memory.
            const std::string message
                = connection->mDb != nullptr ? sqlite3_errmsg(connection->mDb) : "out of memory";
            throw EStoreError("cannot open the database " + mPath + ": " + message);
        }
        sqlite3_busy_timeout(connection->mDb, kBusyTimeoutMs);
        sqlite3_extended_result_codes(connection->mDb, 1);
        connection->Exec("PRAGMA foreign_keys = ON");
        // WAL keeps readers and the writer apart; NORMAL sync stays consistent after a crash.
        connection->Exec("PRAGMA journal_mode = WAL");
        connection->Exec("PRAGMA synchronous = NORMAL");
        return connection;
    }

    // A connection borrowed for one operation and given back when the lease ends.
    class TLease {
    public:
        // Owns the connection until its destructor hands it back to the pool, which also happens
        // when the operation throws.
        TLease(TPool& pPool, std::unique_ptr<TConnection> pConnection)
            : mPool(pPool)
            , mConnection(std::move(pConnection))
        {
        }
        ~TLease() { mPool.GiveBack(std::move(mConnection)); }
        TLease(const TLease&) = delete;
        TLease& operator=(const TLease&) = delete;
        TConnection& operator*() { return *mConnection; }

    private:
        TPool& mPool;
        std::unique_ptr<TConnection> mConnection;
    };

    // Returning TLease by value relies on guaranteed copy elision, as the lease can be neither
    // copied nor moved. The lock is held only to take a free connection; a new one is opened
    // outside it, so a slow open blocks no one. The connection given back last is reused first.
    TLease Borrow()
    {
        {
            std::lock_guard lock(mMutex);
            if (!mFree.empty()) {
                auto connection = std::move(mFree.back());
                mFree.pop_back();
                return TLease(*this, std::move(connection));
            }
        }
        return TLease(*this, Open());
    }

private:
    // Connections are never closed while the pool lives, so the free list keeps as many as were
    // ever in use at once.
    void GiveBack(std::unique_ptr<TConnection> pConnection)
    {
        std::lock_guard lock(mMutex);
        mFree.push_back(std::move(pConnection));
    }

    std::string mPath;
    std::mutex mMutex;
    std::vector<std::unique_ptr<TConnection>> mFree;
};

// ---------------------------------------------------------------------------------------------

TSqliteStore::TSqliteStore(const std::string& pPath, THashCost pCost, std::int64_t pSessionLifetime,
    std::function<std::int64_t()> pClock, int pMaxHashes)
    : TServerStore(pCost, pSessionLifetime, std::move(pClock), pMaxHashes)
    , mPool(std::make_unique<TPool>(pPath))
{
    // The whole set-up runs in one write transaction. Another process starting at the same time
    // waits, then sees the finished schema. A failed migration leaves the file at its old version.
    auto lease = mPool->Borrow();
    TConnection& db = *lease;
    TTransaction transaction(db, true);
    db.Exec(kSchema);
    std::int64_t version = 0;
    {
        TQuery query(db, "SELECT value FROM meta WHERE key = 'schema'");
        version = query.Next() ? query.Int(0) : 0;
    }
    // A missing row reads as 0 and is refused, just like a version newer than this code knows.
    if (version < 1 || version > kSchemaVersion) {
        throw EStoreError(
            "the database " + pPath + " was made by another version of snipvault-server");
    }
    // Example: a file at version 1 runs kMigrations[0] and ends at 2, while a file at 2 runs none.
    for (; version < kSchemaVersion; ++version) {
        db.Exec(kMigrations[version - 1]);
    }
    // Written even when no migration ran; version now equals kSchemaVersion.
    TQuery(db, "UPDATE meta SET value = ? WHERE key = 'schema'").Bind(1, version).Run();
    transaction.Commit();
}

TSqliteStore::~TSqliteStore() = default;

bool TSqliteStore::IsEmpty()
{
    auto lease = mPool->Borrow();
    TQuery query(*lease, "SELECT EXISTS (SELECT 1 FROM users)");
    // EXISTS yields 1 or 0, so the store counts as empty only when 0 comes back.
    return query.Next() && query.Int(0) == 0;
}

std::optional<std::int64_t> TSqliteStore::InsertUser(const std::string& pEmail,
    const std::string& pEmailKey, const std::string& pHash, bool pPersonalTeam)
{
    auto lease = mPool->Borrow();
    TConnection& db = *lease;
    TTransaction transaction(db, true);
    {
        // Checked inside the write transaction, so two sign-ups with the same key cannot both
        // pass; the unique index on email_key also holds to this.
        TQuery taken(db, "SELECT 1 FROM users WHERE email_key = ?");
        if (taken.Bind(1, pEmailKey).Next()) {
            return std::nullopt;
        }
    }
    // The user and, below, its personal team take the same stamp.
    const std::int64_t stamp = NextChange(db);
    const std::int64_t userId = TQuery(db,
        "INSERT INTO users(email, email_key, password_hash, stamp, created_at)"
        " VALUES (?, ?, ?, ?, ?) RETURNING id")
                                    .Bind(1, pEmail)
                                    .Bind(2, pEmailKey)
                                    .Bind(3, pHash)
                                    .Bind(4, stamp)
                                    .Bind(5, Now())
                                    .RunForInt("cannot add a user");
    if (pPersonalTeam) {
        // A new account can upload at once: it gets a team of its own with one project.
        const std::int64_t teamId
            = TQuery(db, "INSERT INTO teams(name, stamp) VALUES ('Personal', ?) RETURNING id")
                  .Bind(1, stamp)
                  .RunForInt("cannot add a team");
        TQuery(db, "INSERT INTO memberships(user_id, team_id, role) VALUES (?, ?, 'member')")
            .Bind(1, userId)
            .Bind(2, teamId)
            .Run();
        // Project names are unique only within a team, so every personal team can have one named
        // 'My clips'.
        TQuery(db, "INSERT INTO projects(team_id, name) VALUES (?, 'My clips')")
            .Bind(1, teamId)
            .Run();
    }
    transaction.Commit();
    return userId;
}

std::optional<std::pair<std::int64_t, std::string>> TSqliteStore::PasswordHashOf(
    const std::string& pEmailKey)
{
    auto lease = mPool->Borrow();
    // Looks up by the folded key, so the address may have been typed in any case.
    TQuery query(*lease, "SELECT id, password_hash FROM users WHERE email_key = ?");
    if (!query.Bind(1, pEmailKey).Next()) {
        return std::nullopt;
    }
    // The pair holds the user id and the stored password hash; nullopt means there is no such
    // account.
    return std::pair { query.Int(0), query.Text(1) };
}

std::optional<std::int64_t> TSqliteStore::ReplacePasswordHash(
    const std::string& pEmailKey, const std::string& pHash)
{
    auto lease = mPool->Borrow();
    TConnection& db = *lease;
    TTransaction transaction(db, true);
    const auto userId = [&]() -> std::optional<std::int64_t> {
        // RETURNING id both tells whether a row matched and gives the id whose sessions are
        // deleted below.
        TQuery query(db, "UPDATE users SET password_hash = ? WHERE email_key = ? RETURNING id");
        if (!query.Bind(1, pHash).Bind(2, pEmailKey).Next()) {
            return std::nullopt;
        }
        const std::int64_t id = query.Int(0);
        // Steps to the end. When the lambda ends, the statement is reset before the DELETE runs.
        query.Run();
        return id;
    }();
    if (!userId) {
        return std::nullopt;
    }
    // A password change ends every session of the account in the same transaction, so no earlier
    // log-in outlives the new hash.
    TQuery(db, "DELETE FROM sessions WHERE user_id = ?").Bind(1, *userId).Run();
    transaction.Commit();
    return userId;
}

std::optional<std::int64_t> TSqliteStore::UserIdOf(const std::string& pEmailKey)
{
    auto lease = mPool->Borrow();
    TQuery query(*lease, "SELECT id FROM users WHERE email_key = ?");
    if (!query.Bind(1, pEmailKey).Next()) {
        return std::nullopt;
    }
    return query.Int(0);
}

std::optional<std::pair<std::int64_t, std::int64_t>> TSqliteStore::LoginFailures(
    const std::string& pKey)
{
    auto lease = mPool->Borrow();
    // The pair holds when the current window began and how many failures it has counted.
    TQuery query(*lease, "SELECT first_at, count FROM login_failures WHERE key = ?");
    if (!query.Bind(1, pKey).Next()) {
        return std::nullopt;
    }
    return std::pair { query.Int(0), query.Int(1) };
}

void TSqliteStore::NoteLoginFailure(const std::vector<TLoginLimit>& pLimits)
{
    const std::int64_t now = Now();
    auto lease = mPool->Borrow();
    TConnection& db = *lease;
    TTransaction transaction(db, true);
    // One row per limit key, and all keys change together or not at all. Example: with a window of
    // 600 and a row begun at 1000 holding 4, a failure at 1500 makes the count 5, while one at
    // 1600 (1000 + 600 <= 1600) restarts it at 1 from 1600. Both CASE tests see the row's old
    // first_at, as every SET expression is evaluated on the old values.
    for (const auto& limit : pLimits) {
        // A window that has run out starts again from this failure.
        TQuery(db,
            "INSERT INTO login_failures(key, first_at, count) VALUES (?1, ?2, 1)"
            " ON CONFLICT(key) DO UPDATE SET"
            " count = CASE WHEN first_at + ?3 <= ?2 THEN 1 ELSE count + 1 END,"
            " first_at = CASE WHEN first_at + ?3 <= ?2 THEN ?2 ELSE first_at END")
            .Bind(1, limit.mKey)
            .Bind(2, now)
            .Bind(3, limit.mWindow)
            .Run();
    }
    // Old windows are of no use; removing them keeps the table as small as the recent attacks.
    TQuery(db, "DELETE FROM login_failures WHERE first_at < ?").Bind(1, now - 86400).Run();
    // The pruning above drops any row whose window began 86400 or more before now, so a limit with
    // a longer window starts counting afresh after that.
    transaction.Commit();
}

void TSqliteStore::ClearLoginFailures(const std::string& pKey)
{
    auto lease = mPool->Borrow();
    // A single statement, run without an explicit transaction.
    TQuery(*lease, "DELETE FROM login_failures WHERE key = ?").Bind(1, pKey).Run();
}

void TSqliteStore::InsertSession(std::int64_t pUserId, const std::string& pDigest,
    const std::string& pCsrf, std::int64_t pNow, std::int64_t pExpiresAt)
{
    auto lease = mPool->Borrow();
    TConnection& db = *lease;
    TTransaction transaction(db, true);
    // Whenever any session is inserted, the expired sessions of every user are removed in the same
    // transaction as the new row.
    TQuery(db, "DELETE FROM sessions WHERE expires_at <= ?").Bind(1, pNow).Run();
    // token_digest is unique, so a repeated digest makes the insert fail with EStoreError.
    TQuery(db, "INSERT INTO sessions(user_id, token_digest, csrf, expires_at) VALUES (?, ?, ?, ?)")
        .Bind(1, pUserId)
        .BindBlob(2, pDigest)
        .Bind(3, pCsrf)
        .Bind(4, pExpiresAt)
        .Run();
    transaction.Commit();
}

std::optional<TServerStore::TStoredSession> TSqliteStore::SessionByDigest(
    const std::string& pDigest)
{
    auto lease = mPool->Borrow();
    // The join also leaves out a session whose user is gone. The expiry is returned, not checked.
    TQuery query(*lease,
        "SELECT s.id, s.user_id, s.csrf, s.expires_at, u.email FROM sessions s"
        " JOIN users u ON u.id = s.user_id WHERE s.token_digest = ?");
    if (!query.BindBlob(1, pDigest).Next()) {
        return std::nullopt;
    }
    TStoredSession session;
    session.mInfo.mSessionId = query.Int(0);
    session.mInfo.mUserId = query.Int(1);
    session.mInfo.mCsrf = query.Text(2);
    session.mExpiresAt = query.Int(3);
    session.mInfo.mEmail = query.Text(4);
    return session;
}

void TSqliteStore::SetSessionExpiry(std::int64_t pSessionId, std::int64_t pExpiresAt)
{
    auto lease = mPool->Borrow();
    // Only the expiry moves. A missing id changes nothing and reports nothing.
    TQuery(*lease, "UPDATE sessions SET expires_at = ? WHERE id = ?")
        .Bind(1, pExpiresAt)
        .Bind(2, pSessionId)
        .Run();
}

void TSqliteStore::DeleteSessionById(std::int64_t pSessionId)
{
    auto lease = mPool->Borrow();
    TQuery(*lease, "DELETE FROM sessions WHERE id = ?").Bind(1, pSessionId).Run();
}

void TSqliteStore::DeleteSessionByDigest(const std::string& pDigest)
{
    auto lease = mPool->Borrow();
    TQuery(*lease, "DELETE FROM sessions WHERE token_digest = ?").BindBlob(1, pDigest).Run();
}

// The new team has no members. Its stamp comes from the change counter, as for the other writes
// that touch catalogues.
std::int64_t TSqliteStore::CreateTeam(const std::string& pName)
{
    auto lease = mPool->Borrow();
    TConnection& db = *lease;
    TTransaction transaction(db, true);
    const std::int64_t stamp = NextChange(db);
    const std::int64_t id = TQuery(db, "INSERT INTO teams(name, stamp) VALUES (?, ?) RETURNING id")
                                .Bind(1, pName)
                                .Bind(2, stamp)
                                .RunForInt("cannot add a team");
    transaction.Commit();
    return id;
}

std::vector<std::int64_t> TSqliteStore::FindTeams(const std::string& pName)
{
    auto lease = mPool->Borrow();
    // Team names are not unique, so several ids can come back, oldest first.
    TQuery query(*lease, "SELECT id FROM teams WHERE name = ? ORDER BY id");
    query.Bind(1, pName);
    std::vector<std::int64_t> ids;
    while (query.Next()) {
        ids.push_back(query.Int(0));
    }
    return ids;
}

std::optional<std::string> TSqliteStore::TeamName(std::int64_t pTeamId)
{
    auto lease = mPool->Borrow();
    TQuery query(*lease, "SELECT name FROM teams WHERE id = ?");
    if (!query.Bind(1, pTeamId).Next()) {
        return std::nullopt;
    }
    return query.Text(0);
}

bool TSqliteStore::SetMembership(std::int64_t pUserId, std::int64_t pTeamId, TRole pRole)
{
    auto lease = mPool->Borrow();
    TConnection& db = *lease;
    TTransaction transaction(db, true);
    {
        // Each subquery gives 1 or NULL. NULL AND 1 is NULL, which Int reads as 0, so a missing
        // user or team returns false before any write.
        TQuery exists(
            db, "SELECT (SELECT 1 FROM users WHERE id = ?) AND (SELECT 1 FROM teams WHERE id = ?)");
        if (!exists.Bind(1, pUserId).Bind(2, pTeamId).Next() || exists.Int(0) != 1) {
            return false;
        }
    }
    // An existing membership keeps its row and only takes the new role.
    TQuery(db,
        "INSERT INTO memberships(user_id, team_id, role) VALUES (?, ?, ?)"
        " ON CONFLICT (user_id, team_id) DO UPDATE SET role = excluded.role")
        .Bind(1, pUserId)
        .Bind(2, pTeamId)
        .Bind(3, RoleName(pRole))
        .Run();
    // The user is touched, not the team: joining a team whose stamp is older than the user's would
    // otherwise leave the catalogue stamp unchanged.
    TouchUser(db, pUserId);
    transaction.Commit();
    return true;
}

namespace {

    std::int64_t StampOf(TConnection& pConnection, std::int64_t pUserId)
    {
        // The greater of the user's own stamp and the newest stamp of any of the user's teams;
        // coalesce gives 0 for a user without teams. Example: a user stamp of 40 and team stamps
        // of 35 and 52 give 52.
        TQuery query(pConnection,
            "SELECT max(u.stamp, coalesce((SELECT max(t.stamp) FROM memberships m"
            " JOIN teams t ON t.id = m.team_id WHERE m.user_id = u.id), 0))"
            " FROM users u WHERE u.id = ?");
        // An unknown user gives 0.
        return query.Bind(1, pUserId).Next() ? query.Int(0) : 0;
    }

} // namespace

// Each team change stamped through TouchTeam and each membership change raises this value, so
// comparing it with an earlier one shows whether the catalogue must be read again.
std::int64_t TSqliteStore::CatalogueStamp(std::int64_t pUserId)
{
    auto lease = mPool->Borrow();
    return StampOf(*lease, pUserId);
}

TCatalogue TSqliteStore::Catalogue(std::int64_t pUserId)
{
    auto lease = mPool->Borrow();
    TConnection& db = *lease;
    TCatalogue catalogue;
    // One read transaction: the stamp describes exactly the rows read with it.
    TTransaction transaction(db, false);
    catalogue.mStamp = StampOf(db, pUserId);
    {
        // Sorts teams by name, ignoring ASCII case, with the id breaking ties between equal names.
        TQuery query(db,
            "SELECT t.id, t.name, m.role FROM memberships m JOIN teams t ON t.id = m.team_id"
            " WHERE m.user_id = ? ORDER BY t.name COLLATE NOCASE, t.id");
        query.Bind(1, pUserId);
        while (query.Next()) {
            catalogue.mTeams.push_back({ query.Int(0), query.Text(1),
                RoleFromName(query.Text(2)).value_or(TRole::rReader) });
        }
    }
    {
        // Fetches every project of every team the user belongs to.
        TQuery query(db,
            "SELECT p.id, p.team_id, p.name FROM projects p JOIN memberships m ON m.team_id = "
            "p.team_id"
            " WHERE m.user_id = ? ORDER BY p.name COLLATE NOCASE, p.id");
        query.Bind(1, pUserId);
        while (query.Next()) {
            catalogue.mProjects.push_back({ query.Int(0), query.Int(1), query.Text(2) });
        }
    }
    {
        // Each clip takes its team id from its project. The content is left out; ClipContent
        // fetches it one clip at a time.
        TQuery query(db,
            "SELECT c.id, c.project_id, p.team_id, c.name, c.abbrev, c.tags, c.selectcount FROM "
            "clips c"
            " JOIN projects p ON p.id = c.project_id JOIN memberships m ON m.team_id = p.team_id"
            " WHERE m.user_id = ? ORDER BY c.name COLLATE NOCASE, c.id");
        query.Bind(1, pUserId);
        while (query.Next()) {
            TClipRecord clip;
            clip.mId = query.Int(0);
            clip.mProjectId = query.Int(1);
            clip.mTeamId = query.Int(2);
            clip.mName = query.Text(3);
            clip.mAbbrev = query.Text(4);
            clip.mTags = SplitTags(query.Text(5));
            clip.mSelectCount = query.Int(6);
            catalogue.mClips.push_back(std::move(clip));
        }
    }
    // Committing ends the read transaction.
    transaction.Commit();
    return catalogue;
}

std::optional<std::string> TSqliteStore::ClipContent(
    std::int64_t pUserId, std::int64_t pClipId, bool pCountPaste)
{
    auto lease = mPool->Borrow();
    TConnection& db = *lease;
    // Only counting a paste writes, so only then does the transaction start as IMMEDIATE.
    TTransaction transaction(db, pCountPaste);
    // Readers may fetch content too; no role is required here.
    const auto access = ClipAccess(db, pUserId, pClipId);
    if (!access) {
        return std::nullopt;
    }
    std::string content;
    {
        TQuery query(db, "SELECT content FROM clips WHERE id = ?");
        if (!query.Bind(1, pClipId).Next()) {
            return std::nullopt;
        }
        content = query.Text(0);
    }
    if (pCountPaste) {
        // A paste raises selectcount and touches the team, since catalogues show the count.
        TQuery(db, "UPDATE clips SET selectcount = selectcount + 1 WHERE id = ?")
            .Bind(1, pClipId)
            .Run();
        TouchTeam(db, access->first);
    }
    transaction.Commit();
    return content;
}

std::optional<std::pair<TClipRecord, TRole>> TSqliteStore::ClipForEdit(
    std::int64_t pUserId, std::int64_t pClipId)
{
    auto lease = mPool->Borrow();
    TConnection& db = *lease;
    // Runs without a transaction, as one SELECT reads a single snapshot.
    TQuery query(db,
        "SELECT c.id, c.project_id, p.team_id, c.name, c.abbrev, c.tags, c.selectcount, c.content, "
        "m.role"
        " FROM clips c JOIN projects p ON p.id = c.project_id"
        " JOIN memberships m ON m.team_id = p.team_id AND m.user_id = ? WHERE c.id = ?");
    if (!query.Bind(1, pUserId).Bind(2, pClipId).Next()) {
        return std::nullopt;
    }
    TClipRecord clip;
    clip.mId = query.Int(0);
    clip.mProjectId = query.Int(1);
    clip.mTeamId = query.Int(2);
    clip.mName = query.Text(3);
    clip.mAbbrev = query.Text(4);
    clip.mTags = SplitTags(query.Text(5));
    clip.mSelectCount = query.Int(6);
    clip.mContent = query.Text(7);
    return std::pair { std::move(clip), RoleFromName(query.Text(8)).value_or(TRole::rReader) };
}

TWriteResult TSqliteStore::AddClip(
    std::int64_t pUserId, const TClipDraft& pDraft, std::int64_t& pNewId)
{
    auto lease = mPool->Borrow();
    TConnection& db = *lease;
    TTransaction transaction(db, true);
    const auto access = ProjectAccess(db, pUserId, pDraft.mProjectId);
    // A project the user cannot see and a reader role both give wrForbidden, so the answer does
    // not tell which of the two it was.
    if (!access || access->second != TRole::rMember) {
        return TWriteResult::wrForbidden;
    }
    pNewId = TQuery(db,
        "INSERT INTO clips(project_id, name, abbrev, tags, content, updated_at) VALUES (?, ?, ?, "
        "?, ?, ?)"
        " RETURNING id")
                 .Bind(1, pDraft.mProjectId)
                 .Bind(2, pDraft.mName)
                 .Bind(3, pDraft.mAbbrev)
                 .Bind(4, JoinTags(pDraft.mTags))
                 .Bind(5, pDraft.mContent)
                 .Bind(6, Now())
                 .RunForInt("cannot add a clip");
    TouchTeam(db, access->first);
    transaction.Commit();
    return TWriteResult::wrOk;
}

TWriteResult TSqliteStore::UpdateClip(
    std::int64_t pUserId, std::int64_t pClipId, const TClipDraft& pDraft)
{
    auto lease = mPool->Borrow();
    TConnection& db = *lease;
    TTransaction transaction(db, true);
    // The clip must be visible to the user; otherwise the answer is wrNotFound.
    const auto clip = ClipAccess(db, pUserId, pClipId);
    if (!clip) {
        return TWriteResult::wrNotFound;
    }
    const auto target = ProjectAccess(db, pUserId, pDraft.mProjectId);
    // Moving a clip needs the member role both in the clip's current team and in the team of the
    // target project.
    if (clip->second != TRole::rMember || !target || target->second != TRole::rMember) {
        return TWriteResult::wrForbidden;
    }
    TQuery(db,
        "UPDATE clips SET project_id = ?, name = ?, abbrev = ?, tags = ?, content = ?, updated_at "
        "= ? WHERE id = ?")
        .Bind(1, pDraft.mProjectId)
        .Bind(2, pDraft.mName)
        .Bind(3, pDraft.mAbbrev)
        .Bind(4, JoinTags(pDraft.mTags))
        .Bind(5, pDraft.mContent)
        .Bind(6, Now())
        .Bind(7, pClipId)
        .Run();
    // When the clip moves between teams, both teams are touched, so members of either team see the
    // change.
    TouchTeam(db, clip->first);
    if (target->first != clip->first) {
        TouchTeam(db, target->first);
    }
    transaction.Commit();
    return TWriteResult::wrOk;
}

TWriteResult TSqliteStore::DeleteClip(std::int64_t pUserId, std::int64_t pClipId)
{
    auto lease = mPool->Borrow();
    TConnection& db = *lease;
    TTransaction transaction(db, true);
    const auto clip = ClipAccess(db, pUserId, pClipId);
    if (!clip) {
        return TWriteResult::wrNotFound;
    }
    // Readers can see a clip but cannot remove it.
    if (clip->second != TRole::rMember) {
        return TWriteResult::wrForbidden;
    }
    TQuery(db, "DELETE FROM clips WHERE id = ?").Bind(1, pClipId).Run();
    TouchTeam(db, clip->first);
    transaction.Commit();
    return TWriteResult::wrOk;
}

TWriteResult TSqliteStore::CreateProject(
    std::int64_t pUserId, std::int64_t pTeamId, const std::string& pName, std::int64_t& pNewId)
{
    auto lease = mPool->Borrow();
    TConnection& db = *lease;
    TTransaction transaction(db, true);
    {
        // A user who is not a member gets wrNotFound. A member whose role is reader, or whose role
        // name is unknown, gets wrForbidden.
        TQuery role(db, "SELECT role FROM memberships WHERE user_id = ? AND team_id = ?");
        if (!role.Bind(1, pUserId).Bind(2, pTeamId).Next()) {
            return TWriteResult::wrNotFound;
        }
        if (RoleFromName(role.Text(0)) != TRole::rMember) {
            return TWriteResult::wrForbidden;
        }
    }
    {
        // Names are compared as exact bytes, the same rule as the UNIQUE (team_id, name)
        // constraint. Finding the clash here returns wrConflict instead of raising a constraint
        // error.
        TQuery taken(db, "SELECT 1 FROM projects WHERE team_id = ? AND name = ?");
        if (taken.Bind(1, pTeamId).Bind(2, pName).Next()) {
            return TWriteResult::wrConflict;
        }
    }
    // The team is touched below, so its members' catalogues show the new project.
    pNewId = TQuery(db, "INSERT INTO projects(team_id, name) VALUES (?, ?) RETURNING id")
                 .Bind(1, pTeamId)
                 .Bind(2, pName)
                 .RunForInt("cannot add a project");
    TouchTeam(db, pTeamId);
    transaction.Commit();
    return TWriteResult::wrOk;
}

std::optional<std::pair<TProjectRecord, TRole>> TSqliteStore::FindProject(
    std::int64_t pUserId, std::int64_t pProjectId)
{
    auto lease = mPool->Borrow();
    TQuery query(*lease,
        "SELECT p.id, p.team_id, p.name, m.role FROM projects p"
        " JOIN memberships m ON m.team_id = p.team_id AND m.user_id = ? WHERE p.id = ?");
    if (!query.Bind(1, pUserId).Bind(2, pProjectId).Next()) {
        return std::nullopt;
    }
    return std::pair { TProjectRecord { query.Int(0), query.Int(1), query.Text(2) },
        RoleFromName(query.Text(3)).value_or(TRole::rReader) };
}

// Releases belong to no team and touch no stamp.
std::int64_t TSqliteStore::AddRelease(const TRelease& pRelease)
{
    auto lease = mPool->Borrow();
    TConnection& db = *lease;
    TTransaction transaction(db, true);
    const std::int64_t id = TQuery(db,
        "INSERT INTO releases(version, build, installer_path, file_name, notes, created_at)"
        " VALUES (?, ?, ?, ?, ?, ?) RETURNING id")
                                .Bind(1, pRelease.mVersion)
                                .Bind(2, pRelease.mBuild)
                                .Bind(3, pRelease.mInstallerPath)
                                .Bind(4, pRelease.mFileName)
                                .Bind(5, pRelease.mNotes)
                                .Bind(6, Now())
                                .RunForInt("cannot add a release");
    transaction.Commit();
    return id;
}

namespace {

    // Reads only the first row, and narrows version and build to int. The column order must match
    // the SELECT lists below.
    std::optional<TRelease> ReadRelease(TQuery& pQuery)
    {
        if (!pQuery.Next()) {
            return std::nullopt;
        }
        TRelease release;
        release.mId = pQuery.Int(0);
        release.mVersion = static_cast<int>(pQuery.Int(1));
        release.mBuild = static_cast<int>(pQuery.Int(2));
        release.mInstallerPath = pQuery.Text(3);
        release.mFileName = pQuery.Text(4);
        release.mNotes = pQuery.Text(5);
        release.mCreatedAt = pQuery.Int(6);
        return release;
    }

} // namespace

std::optional<TRelease> TSqliteStore::LatestRelease()
{
    auto lease = mPool->Borrow();
    // Takes the release added last by id, not the one with the highest version number.
    TQuery query(*lease,
        "SELECT id, version, build, installer_path, file_name, notes, created_at FROM releases"
        " ORDER BY id DESC LIMIT 1");
    return ReadRelease(query);
}

std::optional<TRelease> TSqliteStore::ReleaseByFileName(const std::string& pFileName)
{
    auto lease = mPool->Borrow();
    // Several releases may share a file name; the newest of them is returned.
    TQuery query(*lease,
        "SELECT id, version, build, installer_path, file_name, notes, created_at FROM releases"
        " WHERE file_name = ? ORDER BY id DESC LIMIT 1");
    query.Bind(1, pFileName);
    return ReadRelease(query);
}

} // namespace snipvault::server
