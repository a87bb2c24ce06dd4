#pragma once

// The shared store of the reference clip service: a PostgreSQL database that several service
// processes use at once.

#include "server/cServerStore.h"

namespace snipvault::server {

// Why: several snipvault-server processes on one database must act as one service, so everything
// they share (sessions, paste counts, the change counter, failed log-ins) lives in the database.
// libpq with prepared statements on a pool of connections; each change is one transaction. The
// change counter is one row that every change updates: its row lock orders the changes, so a
// counter value is only ever seen after every change that took a lower one is visible too.
class TPostgresStore final : public TServerStore {
public:
    // Connects to pAddress (a libpq connection URI) and on first use creates or migrates the
    // schema; throws EStoreError.
    TPostgresStore(const std::string& pAddress, THashCost pCost, std::int64_t pSessionLifetime,
        std::function<std::int64_t()> pClock = {}, int pMaxHashes = 2);
    ~TPostgresStore() override;

    bool IsEmpty() override;
    void NoteLoginFailure(const std::vector<TLoginLimit>& pLimits) override;
    void ClearLoginFailures(const std::string& pKey) override;
    std::int64_t CreateTeam(const std::string& pName) override;
    std::vector<std::int64_t> FindTeams(const std::string& pName) override;
    std::optional<std::string> TeamName(std::int64_t pTeamId) override;
    bool SetMembership(std::int64_t pUserId, std::int64_t pTeamId, TRole pRole) override;
    std::int64_t CatalogueStamp(std::int64_t pUserId) override;
    TCatalogue Catalogue(std::int64_t pUserId) override;
    std::optional<std::string> ClipContent(
        std::int64_t pUserId, std::int64_t pClipId, bool pCountPaste) override;
    std::optional<std::pair<TClipRecord, TRole>> ClipForEdit(
        std::int64_t pUserId, std::int64_t pClipId) override;
    TWriteResult AddClip(
        std::int64_t pUserId, const TClipDraft& pDraft, std::int64_t& pNewId) override;
    TWriteResult UpdateClip(
        std::int64_t pUserId, std::int64_t pClipId, const TClipDraft& pDraft) override;
    TWriteResult DeleteClip(std::int64_t pUserId, std::int64_t pClipId) override;
    TWriteResult CreateProject(std::int64_t pUserId, std::int64_t pTeamId, const std::string& pName,
        std::int64_t& pNewId) override;
    std::optional<std::pair<TProjectRecord, TRole>> FindProject(
        std::int64_t pUserId, std::int64_t pProjectId) override;
    std::int64_t AddRelease(const TRelease& pRelease) override;
    std::optional<TRelease> LatestRelease() override;
    std::optional<TRelease> ReleaseByFileName(const std::string& pFileName) override;

protected:
    std::optional<std::int64_t> InsertUser(const std::string& pEmail, const std::string& pEmailKey,
        const std::string& pHash, bool pPersonalTeam) override;
    std::optional<std::pair<std::int64_t, std::string>> PasswordHashOf(
        const std::string& pEmailKey) override;
    std::optional<std::int64_t> ReplacePasswordHash(
        const std::string& pEmailKey, const std::string& pHash) override;
    std::optional<std::int64_t> UserIdOf(const std::string& pEmailKey) override;
    std::optional<std::pair<std::int64_t, std::int64_t>> LoginFailures(
        const std::string& pKey) override;
    void InsertSession(std::int64_t pUserId, const std::string& pDigest, const std::string& pCsrf,
        std::int64_t pNow, std::int64_t pExpiresAt) override;
    std::optional<TStoredSession> SessionByDigest(const std::string& pDigest) override;
    void SetSessionExpiry(std::int64_t pSessionId, std::int64_t pExpiresAt) override;
    void DeleteSessionById(std::int64_t pSessionId) override;
    void DeleteSessionByDigest(const std::string& pDigest) override;

private:
    class TPool;
    std::unique_ptr<TPool> mPool;
};

// True when pAddress carries a password.
bool PostgresAddressHoldsPassword(const std::string& pAddress);

// pAddress without its password, fit for messages.
std::string PostgresAddressForDisplay(const std::string& pAddress);

} // namespace snipvault::server
