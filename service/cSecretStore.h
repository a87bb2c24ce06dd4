#pragma once

#include <QString>

#include <chrono>

namespace snipvault {

// The system keyring (Secret Service on Linux, Credential Manager on Windows, reached through
// the platform) as a small blocking store of named texts. A keyring may never answer when it is
// locked, so each call waits for a bounded time; once a call timed out the keyring is not asked
// again by this object. Nothing is ever written anywhere else.
// Use on a thread with a Qt event dispatcher (the UI thread).
class TSecretStore {
public:
    enum class TResult {
        Found, // the value was read
        Missing, // the keyring holds no such value
        Unavailable, // no keyring, locked, refused or timed out
    };

    // Entries are filed under the keyring service pService ("Snipvault").
    explicit TSecretStore(const QString& pService);

    // Reads pKey into pValue (untouched unless Found).
    TResult Read(const QString& pKey, QString& pValue);
    // Stores pValue under pKey; false when the keyring is unavailable.
    bool Write(const QString& pKey, const QString& pValue);
    // Removes pKey; true when it is gone afterwards (also when it was missing).
    bool Remove(const QString& pKey);
    // Write for a non-empty pValue, Remove for an empty one.
    bool Store(const QString& pKey, const QString& pValue);

    // False once a call timed out: the keyring is then left alone for this object's life.
    bool Reachable() const { return !mTimedOut; }

    // How long one call waits for the keyring (5 s; tests only).
    static void SetTimeout(std::chrono::milliseconds pTimeout);

private:
    QString mService;
    bool mTimedOut = false;
};

} // namespace snipvault
