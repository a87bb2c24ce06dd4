#pragma once

#include "service/cSecretStore.h"

#include <QString>

#include <memory>

namespace snipvault {

class TRegistryIniFile;

// The user's account at the clip service and the session token of the current login. The
// e-mail address is kept scrambled in the settings store; the password and the token are
// secrets and live only in the system keyring (or, with no keyring, in memory for the run).
// Used on the UI thread only: the refresh worker is handed its own copy of the token.
class TAccount {
public:
    // The process's one account, made with empty fields on first use and never freed.
    static TAccount& getAccount();

    // An account with empty fields (the program uses getAccount; tests make their own).
    TAccount();
    ~TAccount();
    TAccount(const TAccount&) = delete;
    TAccount& operator=(const TAccount&) = delete;

    const QString& Email() const { return mEmail; }
    const QString& Pass() const { return mPass; }
    const QString& Token() const { return mToken; }

    // Ends any session, takes pEmail and pPassword as the account whatever the outcome, and
    // logs in. True when a token was obtained. Transport failures raise ETransportError.
    bool Login(const QString& pEmail, const QString& pPassword);
    // Ends any session and creates an account at the service. On success the credentials are
    // taken and saved at once; on failure the held ones stay. True when a token was obtained.
    bool Signup(const QString& pEmail, const QString& pPassword);
    // Logs in with the held credentials when no token is held and both are known.
    void LoginCurrentAccount();
    // Ends the session at the service (when there is one) and forgets the token; the
    // credentials stay. A transport failure raises before the token is forgotten.
    void Logout();
    // Forgets the token without telling the service.
    void ResetSession();
    // True while a token is held.
    bool LoggedIn() const { return !mToken.isEmpty(); }
    // True when both the e-mail address and the password are known.
    bool Signedup() const { return !mEmail.isEmpty() && !mPass.isEmpty(); }

    // Reads the stored account. Values an older build left in the settings store are moved into
    // the keyring. Undecodable stored values count as empty.
    void Load();
    // Stores the account: the e-mail address in the settings store, the secrets in the keyring
    // (an empty secret is removed from it). Without a keyring the secrets are not stored.
    void Save();

    // False when the keyring stopped answering; the secrets then last for this run only.
    bool KeyringReachable() const { return mSecrets.Reachable(); }

private:
    // The unscrambled text of the stored blob pName; empty when missing or undecodable.
    QString ReadStoredValue(const QString& pName);
    // Stores pText scrambled as the blob pName; failures are ignored.
    void WriteStoredValue(const QString& pText, const QString& pName);
    // The settings store of gPrefs, or one of our own when there is no gPrefs.
    TRegistryIniFile& Store();
    // Moves secrets an older build stored as blobs into the keyring; true when there were any.
    bool MoveStoredSecrets();
    // POSTs the credentials to pAddress and takes the token of a 2xx reply.
    void ObtainToken(const QString& pAddress, const QString& pEmail, const QString& pPassword);

    QString mPass;
    QString mEmail;
    QString mToken;
    TSecretStore mSecrets;
    std::unique_ptr<TRegistryIniFile> mOwnStore;
};

} // namespace snipvault
