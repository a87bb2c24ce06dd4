#pragma once

// The operating system's store of secrets (the Secret Service through QtKeychain on Linux, the
// Credential Manager on Windows), chosen with the backend when the program is configured. Qt
// Core only, so that the headless core reaches it. A secret goes there or nowhere: no call
// falls back to a file or the settings.

#include <QString>

#include <chrono>

namespace snipvault {

enum class TSecretAnswer {
    Done, // read, written or removed
    Missing, // the store holds no such secret
    Unavailable, // no store, locked or refused
    TimedOut, // the store did not answer within the time given
};

// Reads the secret pKey of pService into pValue (untouched unless Done), waiting at most
// pTimeout. Stores that answer asynchronously wait in a local event loop that leaves user input
// queued, so call it on a thread with a Qt event dispatcher.
TSecretAnswer ReadSystemSecret(const QString& pService, const QString& pKey, QString& pValue,
    std::chrono::milliseconds pTimeout);
// Stores pValue as the secret pKey of pService, replacing an older one.
TSecretAnswer WriteSystemSecret(const QString& pService, const QString& pKey, const QString& pValue,
    std::chrono::milliseconds pTimeout);
// Removes the secret pKey of pService; Missing when there was none.
TSecretAnswer DeleteSystemSecret(
    const QString& pService, const QString& pKey, std::chrono::milliseconds pTimeout);

} // namespace snipvault
