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
// in terms of one user's view and never hands out a record of a team the user is not in. SQLite in
// WAL mode with one connection per concurrent request; every write is one IMMEDIATE transaction,
// so a crash or kill leaves the file consistent and concurrent paste counts never get lost.
class TServerStore {
public:
    // Opens (and on first use creates or migrates) the database; pSessionLifetime in seconds;
    // at most pMaxHashes password hashes run at once.
    TServerStore(const std::string& pPath, THashCost pCost, std::int64_t pSessionLifetime,
        std::function<std::int64_t()> pClock = {}, int pMaxHashes = 2);
    ~TServerStore();
    TServerStore(const TServerStore&) = delete;
    TServerStore& operator=(const TServerStore&) = delete;

    // --- users

    // True while no user exists (the demo data is made only then).
    bool IsEmpty();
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
    void NoteLoginFailure(const std::vector<TLoginLimit>& pLimits);
    // Forgets the failures of pKey (after a successful log-in).
    void ClearLoginFailures(const std::string& pKey);
    // The most password hashes that ever ran at once.
    int HashPeak() const { return mHashGate.Peak(); }

    // --- sessions

    TNewSession CreateSession(std::int64_t pUserId);
    // The live session of pToken (its lifetime is extended); nullopt when unknown or expired.
    std::optional<TSessionInfo> FindSession(std::string_view pToken);
    void DeleteSession(std::string_view pToken);

    // --- teams

    std::int64_t CreateTeam(const std::string& pName);
    // Ids of the teams called pName, oldest first.
    std::vector<std::int64_t> FindTeams(const std::string& pName);
    std::optional<std::string> TeamName(std::int64_t pTeamId);
    // Adds the user to the team or changes their role; false when either does not exist.
    bool SetMembership(std::int64_t pUserId, std::int64_t pTeamId, TRole pRole);

    // --- catalogue and clips

    // The change counter of the user's view, cheap enough for every refresh.
    std::int64_t CatalogueStamp(std::int64_t pUserId);
    TCatalogue Catalogue(std::int64_t pUserId);
    // The clip's text when the user can see it; pCountPaste adds one to its paste count.
    std::optional<std::string> ClipContent(
        std::int64_t pUserId, std::int64_t pClipId, bool pCountPaste);
    // The clip with its text, and the user's role in its team.
    std::optional<std::pair<TClipRecord, TRole>> ClipForEdit(
        std::int64_t pUserId, std::int64_t pClipId);
    // Adds a clip to a project the user may write to; pNewId receives its id.
    TWriteResult AddClip(std::int64_t pUserId, const TClipDraft& pDraft, std::int64_t& pNewId);
    TWriteResult UpdateClip(std::int64_t pUserId, std::int64_t pClipId, const TClipDraft& pDraft);
    TWriteResult DeleteClip(std::int64_t pUserId, std::int64_t pClipId);
    // Creates a project in a team the user may write to.
    TWriteResult CreateProject(
        std::int64_t pUserId, std::int64_t pTeamId, const std::string& pName, std::int64_t& pNewId);
    // The project with its team id and the user's role there; nullopt when not visible.
    std::optional<std::pair<TProjectRecord, TRole>> FindProject(
        std::int64_t pUserId, std::int64_t pProjectId);

    // --- releases

    std::int64_t AddRelease(const TRelease& pRelease);
    std::optional<TRelease> LatestRelease();
    // The newest release whose installer is called pFileName.
    std::optional<TRelease> ReleaseByFileName(const std::string& pFileName);

    // Seconds since the epoch by the configured clock.
    std::int64_t Now() const;

private:
    class TPool;
    std::unique_ptr<TPool> mPool;
    THashCost mCost;
    THashGate mHashGate;
    std::int64_t mSessionLifetime; // seconds
    std::function<std::int64_t()> mClock;
    std::once_flag mDummyOnce;
    std::string mDummyHash; // checked for unknown e-mails so that timing tells nothing
};

} // namespace snipvault::server
