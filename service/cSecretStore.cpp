/*
 * Wraps the platform's keyring calls with a shared timeout and maps their answers onto TResult or
 * a bool. The first timeout sets mTimedOut, after which every call returns at once without asking
 * the keyring.
 */
#include "service/cSecretStore.h"

#include "platform/cSystemSecrets.h"

#include <atomic>

namespace snipvault {

namespace {

    // Shared by all stores and read again at each call.
    std::atomic<int64_t> gTimeoutMs { 5000 };

    std::chrono::milliseconds Timeout() { return std::chrono::milliseconds(gTimeoutMs.load()); }

} // namespace

TSecretStore::TSecretStore(const QString& pService)
    : mService(pService)
{
}

void TSecretStore::SetTimeout(std::chrono::milliseconds pTimeout) { gTimeoutMs = pTimeout.count(); }

TSecretStore::TResult TSecretStore::Read(const QString& pKey, QString& pValue)
{
    if (mTimedOut) {
        return TResult::Unavailable;
    }
    switch (ReadSystemSecret(mService, pKey, pValue, Timeout())) {
    case TSecretAnswer::Done:
        return TResult::Found;
    case TSecretAnswer::Missing:
        return TResult::Missing;
    case TSecretAnswer::TimedOut:
        mTimedOut = true;
        break;
    case TSecretAnswer::Unavailable:
        break;
    }
    return TResult::Unavailable;
}

bool TSecretStore::Write(const QString& pKey, const QString& pValue)
{
    if (mTimedOut) {
        return false;
    }
    const TSecretAnswer answer = WriteSystemSecret(mService, pKey, pValue, Timeout());
    // This can only become true here, since a timed-out store returns at the check above.
    mTimedOut = answer == TSecretAnswer::TimedOut;
    return answer == TSecretAnswer::Done;
}

bool TSecretStore::Remove(const QString& pKey)
{
    if (mTimedOut) {
        return false;
    }
    const TSecretAnswer answer = DeleteSystemSecret(mService, pKey, Timeout());
    mTimedOut = answer == TSecretAnswer::TimedOut;
    // Missing also counts as success, because the key is gone either way.
    return answer == TSecretAnswer::Done || answer == TSecretAnswer::Missing;
}

bool TSecretStore::Store(const QString& pKey, const QString& pValue)
{
    // An empty value clears the entry instead of storing an empty text.
    return pValue.isEmpty() ? Remove(pKey) : Write(pKey, pValue);
}

} // namespace snipvault
