#pragma once

// Durable state of the reference clip service: users, sessions, teams, projects, clips, releases.

#include "server/cServerCrypto.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace snipvault::server {

// Raised when the database cannot be opened or a statement fails.
class EStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a team member may do: members read and write, readers only read (and paste).
enum class TRole { rMember, rReader };

// The text form used on the command line and in pages ("member", "reader").
std::string_view RoleName(TRole pRole);
std::optional<TRole> RoleFromName(std::string_view pName);

struct TSessionInfo {
    std::int64_t mSessionId = 0;
    std::int64_t mUserId = 0;
    std::string mEmail;
    std::string mCsrf; // form token bound to this session
};

struct TNewSession {
    std::string mToken; // handed out once; only its digest is stored
    std::string mCsrf;
};

struct TTeamRecord {
    std::int64_t mId = 0;
    std::string mName;
    TRole mRole = TRole::rMember; // the asking user's role
};

struct TProjectRecord {
    std::int64_t mId = 0;
    std::int64_t mTeamId = 0;
    std::string mName;
};

struct TClipRecord {
    std::int64_t mId = 0;
    std::int64_t mProjectId = 0;
    std::int64_t mTeamId = 0;
    std::string mName;
    std::string mAbbrev;
    std::vector<std::string> mTags;
    std::int64_t mSelectCount = 0;
    std::string mContent; // filled only by ClipForEdit
};

// One user's view: the teams they belong to and everything in them.
struct TCatalogue {
    std::int64_t mStamp = 0; // change counter of this view; grows with every visible change
    std::vector<TTeamRecord> mTeams;
    std::vector<TProjectRecord> mProjects;
    std::vector<TClipRecord> mClips;
};

// The editable fields of a clip.
struct TClipDraft {
    std::int64_t mProjectId = 0;
    std::string mName;
    std::string mAbbrev;
    std::vector<std::string> mTags;
    std::string mContent;
};

struct TRelease {
    std::int64_t mId = 0;
    int mVersion = 0;
    int mBuild = 0;
    std::string mInstallerPath; // absolute path of the installer on this machine
    std::string mFileName; // its name in the download address
    std::string mNotes; // plain text
    std::int64_t mCreatedAt = 0; // seconds since the epoch
};

// A limit on failed log-ins: at most mMaxFailures per mWindow seconds for one key (an address
// of the caller, an e-mail key).
struct TLoginLimit {
    std::string mKey;
    std::int64_t mMaxFailures = 0;
    std::int64_t mWindow = 0; // seconds from the first failure
};

// Outcome of a change asked for by a user.
enum class TWriteResult {
    wrOk,
    wrNotFound, // no such record among those the user can see
    wrForbidden, // visible, but the user may only read it (or, for a target project, not see it)
    wrConflict, // the name is taken
};

// Why: every request checks the caller's rights against the database, so the store answers only
// in terms of one user's view and never hands out a record of a team the user is not in. Two
// implementations: SQLite (embedded, one machine) and PostgreSQL (several service processes on one
// database). This class keeps what both share (password hashing, session tokens, expiry, the
// clock); each store keeps its own schema versions and migrations and makes every change one
// transaction, so concurrent paste counts and change counters are never lost.
class TServerStore {
public:
    virtual ~TServerStore();
    TServerStore(const TServerStore&) = delete;
    TServerStore& operator=(const TServerStore&) = delete;

    // --- users

    // True while no user exists (the demo data is made only then).
    virtual bool IsEmpty() = 0;
    // E-mail addresses are kept as given and compared without regard to ASCII case.

    // Creates a user (with pPersonalTeam also a team of their own holding one project); nullopt
    // when the e-mail is taken.
    std::optional<std::int64_t> CreateUser(
        const std::string& pEmail, std::string_view pPassword, bool pPersonalTeam = true);
    // The user's id when the password matches; takes as long for an unknown e-mail.
    std::optional<std::int64_t> CheckLogin(const std::string& pEmail, std::string_view pPassword);
    // Replaces the password and ends all of the user's sessions; false for an unknown e-mail.
    bool SetPassword(const std::string& pEmail, std::string_view pPassword);
    std::optional<std::int64_t> FindUser(const std::string& pEmail);

    // --- failed log-ins, counted in the database so that all processes share them

    // Seconds until a log-in may be tried again under the strictest exceeded limit; 0: now.
    std::int64_t LoginRetryAfter(const std::vector<TLoginLimit>& pLimits);
    // Counts one failure against each limit's key.
    virtual void NoteLoginFailure(const std::vector<TLoginLimit>& pLimits) = 0;
    // Forgets the failures of pKey (after a successful log-in).
    virtual void ClearLoginFailures(const std::string& pKey) = 0;
    // The most password hashes that ever ran at once in this process.
    int HashPeak() const { return mHashGate.Peak(); }

    // --- sessions

    TNewSession CreateSession(std::int64_t pUserId);
    // The live session of pToken (its lifetime is extended); nullopt when unknown or expired.
    std::optional<TSessionInfo> FindSession(std::string_view pToken);
    void DeleteSession(std::string_view pToken);

    // --- teams

    virtual std::int64_t CreateTeam(const std::string& pName) = 0;
    // Ids of the teams called pName, oldest first.
    virtual std::vector<std::int64_t> FindTeams(const std::string& pName) = 0;
    virtual std::optional<std::string> TeamName(std::int64_t pTeamId) = 0;
    // Adds the user to the team or changes their role; false when either does not exist.
    virtual bool SetMembership(std::int64_t pUserId, std::int64_t pTeamId, TRole pRole) = 0;

    // --- catalogue and clips

    // The change counter of the user's view, cheap enough for every refresh.
    virtual std::int64_t CatalogueStamp(std::int64_t pUserId) = 0;
    // Read in one snapshot: the stamp describes exactly the rows returned with it.
    virtual TCatalogue Catalogue(std::int64_t pUserId) = 0;
    // The clip's text when the user can see it; pCountPaste adds one to its paste count.
    virtual std::optional<std::string> ClipContent(
        std::int64_t pUserId, std::int64_t pClipId, bool pCountPaste)
        = 0;
    // The clip with its text, and the user's role in its team.
    virtual std::optional<std::pair<TClipRecord, TRole>> ClipForEdit(
        std::int64_t pUserId, std::int64_t pClipId)
        = 0;
    // Adds a clip to a project the user may write to; pNewId receives its id.
    virtual TWriteResult AddClip(
        std::int64_t pUserId, const TClipDraft& pDraft, std::int64_t& pNewId)
        = 0;
    virtual TWriteResult UpdateClip(
        std::int64_t pUserId, std::int64_t pClipId, const TClipDraft& pDraft)
        = 0;
    virtual TWriteResult DeleteClip(std::int64_t pUserId, std::int64_t pClipId) = 0;
    // Creates a project in a team the user may write to.
    virtual TWriteResult CreateProject(
        std::int64_t pUserId, std::int64_t pTeamId, const std::string& pName, std::int64_t& pNewId)
        = 0;
    // The project with its team id and the user's role there; nullopt when not visible.
    virtual std::optional<std::pair<TProjectRecord, TRole>> FindProject(
        std::int64_t pUserId, std::int64_t pProjectId)
        = 0;

    // --- releases

    virtual std::int64_t AddRelease(const TRelease& pRelease) = 0;
    virtual std::optional<TRelease> LatestRelease() = 0;
    // The newest release whose installer is called pFileName.
    virtual std::optional<TRelease> ReleaseByFileName(const std::string& pFileName) = 0;

    // Seconds since the epoch by the configured clock.
    std::int64_t Now() const;

protected:
    // pSessionLifetime in seconds; at most pMaxHashes password hashes run at once.
    TServerStore(THashCost pCost, std::int64_t pSessionLifetime,
        std::function<std::int64_t()> pClock, int pMaxHashes);

    // What each database does for the operations above; pEmailKey is EmailKey of the address,
    // pDigest the TokenDigest of a session token.
    struct TStoredSession {
        TSessionInfo mInfo;
        std::int64_t mExpiresAt = 0; // seconds since the epoch
    };
    virtual std::optional<std::int64_t> InsertUser(const std::string& pEmail,
        const std::string& pEmailKey, const std::string& pHash, bool pPersonalTeam)
        = 0;
    virtual std::optional<std::pair<std::int64_t, std::string>> PasswordHashOf(
        const std::string& pEmailKey)
        = 0;
    // Also ends the user's sessions; the user's id, nullopt when unknown.
    virtual std::optional<std::int64_t> ReplacePasswordHash(
        const std::string& pEmailKey, const std::string& pHash)
        = 0;
    virtual std::optional<std::int64_t> UserIdOf(const std::string& pEmailKey) = 0;
    // The first failure of pKey's window and the failures counted since; nullopt when none.
    virtual std::optional<std::pair<std::int64_t, std::int64_t>> LoginFailures(
        const std::string& pKey)
        = 0;
    // Also removes the sessions that expired by pNow.
    virtual void InsertSession(std::int64_t pUserId, const std::string& pDigest,
        const std::string& pCsrf, std::int64_t pNow, std::int64_t pExpiresAt)
        = 0;
    virtual std::optional<TStoredSession> SessionByDigest(const std::string& pDigest) = 0;
    virtual void SetSessionExpiry(std::int64_t pSessionId, std::int64_t pExpiresAt) = 0;
    virtual void DeleteSessionById(std::int64_t pSessionId) = 0;
    virtual void DeleteSessionByDigest(const std::string& pDigest) = 0;

private:
    THashCost mCost;
    THashGate mHashGate;
    std::int64_t mSessionLifetime; // seconds
    std::function<std::int64_t()> mClock;
    std::once_flag mDummyOnce;
    std::string mDummyHash; // checked for unknown e-mails so that timing tells nothing
};

// The one text column that holds a clip's tags: joined by line feeds, which a tag never holds.
std::string JoinTags(const std::vector<std::string>& pTags);
std::vector<std::string> SplitTags(std::string_view pText);

// True when pDatabase names a PostgreSQL database (a postgresql:// or postgres:// address);
// anything else is the path of an SQLite file.
bool IsPostgresAddress(std::string_view pDatabase);

// True for a PostgreSQL address that carries a password.
bool DatabaseHoldsPassword(const std::string& pDatabase);

// pDatabase fit to show in messages and logs: a PostgreSQL address without its password.
std::string DatabaseForDisplay(const std::string& pDatabase);

// Opens (and on first use creates or migrates) the database named by pDatabase: a PostgreSQL
// address or an SQLite path. pSessionLifetime in seconds; throws EStoreError.
std::unique_ptr<TServerStore> OpenServerStore(const std::string& pDatabase, THashCost pCost,
    std::int64_t pSessionLifetime, std::function<std::int64_t()> pClock = {}, int pMaxHashes = 2);

} // namespace snipvault::server
