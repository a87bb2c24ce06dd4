/*
 * Holds the half of the store that does not depend on the database: role names, password hashing
 * behind a gate that caps concurrent hashes, log-in timing, retry waits, session tokens with
 * sliding expiry, and the tag text format. Each public operation first does its slow or secret
 * work (hashing, token digests, reading the clock) and then calls a virtual hook, which the SQLite
 * or PostgreSQL store implements. OpenServerStore picks which of the two to build from the address
 * prefix.
 */
#include "server/cServerStore.h"

#include "server/cPostgresStore.h"
#include "server/cServerText.h"
#include "server/cSqliteStore.h"

#include <algorithm>
#include <chrono>

namespace snipvault::server {

// Every role other than rReader is named "member". RoleFromName accepts only these exact lowercase
// names.
std::string_view RoleName(TRole pRole) { return pRole == TRole::rReader ? "reader" : "member"; }

std::optional<TRole> RoleFromName(std::string_view pName)
{
    if (pName == "member") {
        return TRole::rMember;
    }
    if (pName == "reader") {
        return TRole::rReader;
    }
    return std::nullopt;
}

TServerStore::TServerStore(THashCost pCost, std::int64_t pSessionLifetime,
    std::function<std::int64_t()> pClock, int pMaxHashes)
    : mCost(pCost)
    , mHashGate(pMaxHashes)
    , mSessionLifetime(pSessionLifetime)
    , mClock(std::move(pClock))
{
}

TServerStore::~TServerStore() = default;

std::int64_t TServerStore::Now() const
{
    // An empty clock function means the system clock is used.
    if (mClock) {
        return mClock();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<std::int64_t> TServerStore::CreateUser(
    const std::string& pEmail, std::string_view pPassword, bool pPersonalTeam)
{
    // Slow: before the transaction, so no lock is held while hashing.
    const std::string hash = mHashGate.Run([&] { return HashPassword(pPassword, mCost); });
    return InsertUser(pEmail, EmailKey(pEmail), hash, pPersonalTeam);
}

std::optional<std::int64_t> TServerStore::CheckLogin(
    const std::string& pEmail, std::string_view pPassword)
{
    const auto stored = PasswordHashOf(EmailKey(pEmail));
    if (!stored) {
        // call_once builds the dummy hash lazily and only once, even across threads, so only the
        // first unknown e-mail pays for both hashing and verifying.
        std::call_once(mDummyOnce, [this] {
            mDummyHash
                = mHashGate.Run([this] { return HashPassword("not a password of anyone", mCost); });
        });
        mHashGate.Run([&] { return VerifyPassword(mDummyHash, pPassword); });
        return std::nullopt;
    }
    if (!mHashGate.Run([&] { return VerifyPassword(stored->second, pPassword); })) {
        return std::nullopt;
    }
    return stored->first;
}

bool TServerStore::SetPassword(const std::string& pEmail, std::string_view pPassword)
{
    const std::string hash = mHashGate.Run([&] { return HashPassword(pPassword, mCost); });
    return ReplacePasswordHash(EmailKey(pEmail), hash).has_value();
}

std::optional<std::int64_t> TServerStore::FindUser(const std::string& pEmail)
{
    return UserIdOf(EmailKey(pEmail));
}

// Each limit counts only while its window is open and its failures have reached the maximum; the
// longest remaining wait wins. For example, with a first failure at 1000, a window of 600, 5
// failures, a maximum of 5 and now at 1300, the window ends at 1600 and the wait is 300.
std::int64_t TServerStore::LoginRetryAfter(const std::vector<TLoginLimit>& pLimits)
{
    const std::int64_t now = Now();
    std::int64_t wait = 0;
    for (const auto& limit : pLimits) {
        if (const auto failures = LoginFailures(limit.mKey)) {
            const std::int64_t end = failures->first + limit.mWindow;
            if (end > now && failures->second >= limit.mMaxFailures) {
                wait = std::max(wait, end - now);
            }
        }
    }
    return wait;
}

TNewSession TServerStore::CreateSession(std::int64_t pUserId)
{
    // Two independent random tokens are made. The cookie token is stored only as its digest, while
    // the CSRF token is stored as given.
    TNewSession session { RandomToken(), RandomToken() };
    const std::int64_t now = Now();
    InsertSession(pUserId, TokenDigest(session.mToken), session.mCsrf, now, now + mSessionLifetime);
    return session;
}

std::optional<TSessionInfo> TServerStore::FindSession(std::string_view pToken)
{
    if (pToken.empty()) {
        return std::nullopt;
    }
    auto stored = SessionByDigest(TokenDigest(pToken));
    if (!stored) {
        return std::nullopt;
    }
    const std::int64_t now = Now();
    if (stored->mExpiresAt <= now) {
        // An expired session is deleted as soon as it is looked up.
        DeleteSessionById(stored->mInfo.mSessionId);
        return std::nullopt;
    }
    // Sliding expiry, written at most about once per tenth of the lifetime (an hour at most).
    const std::int64_t slack = std::min<std::int64_t>(3600, mSessionLifetime / 10);
    // With a lifetime of 86400 the slack is 3600, so the expiry is rewritten only once it falls
    // below now + 82800, that is, after more than an hour without an extension. With a lifetime of
    // 600 the slack is 60.
    if (stored->mExpiresAt < now + mSessionLifetime - slack) {
        SetSessionExpiry(stored->mInfo.mSessionId, now + mSessionLifetime);
    }
    return std::move(stored->mInfo);
}

void TServerStore::DeleteSession(std::string_view pToken)
{
    DeleteSessionByDigest(TokenDigest(pToken));
}

std::string JoinTags(const std::vector<std::string>& pTags)
{
    std::string out;
    for (const auto& tag : pTags) {
        if (!out.empty()) {
            out += '\n';
        }
        out += tag;
    }
    return out;
}

// Splitting "a\n\nb" gives "a", "" and "b", while an empty text gives no tags at all.
std::vector<std::string> SplitTags(std::string_view pText)
{
    std::vector<std::string> tags;
    while (!pText.empty()) {
        const auto cut = pText.find('\n');
        tags.emplace_back(pText.substr(0, cut));
        if (cut == std::string_view::npos) {
            break;
        }
        pText.remove_prefix(cut + 1);
    }
    return tags;
}

bool IsPostgresAddress(std::string_view pDatabase)
{
    return pDatabase.starts_with("postgresql://") || pDatabase.starts_with("postgres://");
}

bool DatabaseHoldsPassword(const std::string& pDatabase)
{
    // SQLite paths are never inspected for a password.
    return IsPostgresAddress(pDatabase) && PostgresAddressHoldsPassword(pDatabase);
}

std::string DatabaseForDisplay(const std::string& pDatabase)
{
    return IsPostgresAddress(pDatabase) ? PostgresAddressForDisplay(pDatabase) : pDatabase;
}

std::unique_ptr<TServerStore> OpenServerStore(const std::string& pDatabase, THashCost pCost,
    std::int64_t pSessionLifetime, std::function<std::int64_t()> pClock, int pMaxHashes)
{
    // Only the two address prefixes select PostgreSQL; any other text is passed on as an SQLite
    // path.
    if (IsPostgresAddress(pDatabase)) {
        return std::make_unique<TPostgresStore>(
            pDatabase, pCost, pSessionLifetime, std::move(pClock), pMaxHashes);
    }
    return std::make_unique<TSqliteStore>(
        pDatabase, pCost, pSessionLifetime, std::move(pClock), pMaxHashes);
}

} // namespace snipvault::server
