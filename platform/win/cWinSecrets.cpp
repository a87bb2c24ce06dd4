/*
 * Puts the program's system secret calls on the Windows Credential Manager. Each call maps the
 * service and key to one credential target name, calls the matching credential function, and turns
 * its three-way result into a TSecretAnswer. Read and write overwrite their local wide-string copy
 * of the secret with zeros before returning.
 */
#include "platform/cSystemSecrets.h"

#include "platform/win/cWinCredentials.h"

#include <algorithm>

namespace snipvault {

namespace {

    TSecretAnswer Answer(win::TCredentialResult pResult)
    {
        switch (pResult) {
        case win::TCredentialResult::Done:
            return TSecretAnswer::Done;
        case win::TCredentialResult::Missing:
            return TSecretAnswer::Missing;
        case win::TCredentialResult::Failed:
            break;
        }
        // Failed, and any value outside the enum, become Unavailable.
        return TSecretAnswer::Unavailable;
    }

    std::wstring Target(const QString& pService, const QString& pKey)
    {
        return win::CredentialTarget(pService.toStdWString(), pKey.toStdWString());
    }

} // namespace

// The Credential Manager answers at once, so there is nothing to time out.

TSecretAnswer ReadSystemSecret(
    const QString& pService, const QString& pKey, QString& pValue, std::chrono::milliseconds)
{
    std::wstring secret;
    const TSecretAnswer answer = Answer(win::ReadCredential(Target(pService, pKey), secret));
    // pValue is left untouched unless the read succeeded.
    if (answer == TSecretAnswer::Done) {
        pValue = QString::fromStdWString(secret);
    }
    std::fill(secret.begin(), secret.end(), L'\0');
    return answer;
}

TSecretAnswer WriteSystemSecret(
    const QString& pService, const QString& pKey, const QString& pValue, std::chrono::milliseconds)
{
    std::wstring secret = pValue.toStdWString();
    const TSecretAnswer answer
        = Answer(win::WriteCredential(Target(pService, pKey), pKey.toStdWString(), secret));
    std::fill(secret.begin(), secret.end(), L'\0');
    return answer;
}

TSecretAnswer DeleteSystemSecret(
    const QString& pService, const QString& pKey, std::chrono::milliseconds)
{
    return Answer(win::DeleteCredential(Target(pService, pKey)));
}

} // namespace snipvault
