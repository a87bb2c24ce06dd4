/*
 * Wraps the system calls that read, write and delete generic credentials named by
 * CredentialTarget. FromError turns each system error into Missing or Failed. Secret bytes held in
 * memory by this code are zeroed once they are used.
 */
#include "platform/win/cWinCredentials.h"

#include <windows.h>

#include <wincred.h>

#include <vector>

namespace snipvault::win {

namespace {

    TCredentialResult FromError(DWORD pError)
    {
        // ERROR_NOT_FOUND is the only error told apart; any other error counts as Failed.
        return pError == ERROR_NOT_FOUND ? TCredentialResult::Missing : TCredentialResult::Failed;
    }

} // namespace

std::wstring CredentialTarget(const std::wstring& pService, const std::wstring& pKey)
{
    return pService + L"/" + pKey;
}

TCredentialResult ReadCredential(const std::wstring& pTarget, std::wstring& pSecret)
{
    PCREDENTIALW credential = nullptr;
    // On success the system allocates the credential, and it must go back through CredFree.
    if (!CredReadW(pTarget.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        return FromError(GetLastError());
    }
    TCredentialResult result = TCredentialResult::Failed;
    // Written by us as whole UTF-16 code units; anything else is not ours to read.
    if (credential->CredentialBlobSize % sizeof(wchar_t) == 0) {
        // For example, a 10-byte blob gives 5 code units; a 9-byte blob leaves pSecret untouched
        // and gives Failed.
        pSecret.assign(reinterpret_cast<const wchar_t*>(credential->CredentialBlob),
            credential->CredentialBlobSize / sizeof(wchar_t));
        result = TCredentialResult::Done;
    }
    // Wiped before it is freed, so the secret does not linger in freed memory.
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return result;
}

TCredentialResult WriteCredential(
    const std::wstring& pTarget, const std::wstring& pUserName, const std::wstring& pSecret)
{
    const size_t size = pSecret.size() * sizeof(wchar_t);
    // For example, 1281 code units make 2562 bytes, which is above the limit, so the system is
    // never called.
    if (size > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
        return TCredentialResult::Failed;
    }
    // CredWriteW takes non-const pointers; a private copy keeps the caller's strings untouched
    // and is wiped afterwards.
    std::wstring target = pTarget;
    std::wstring user = pUserName;
    std::vector<wchar_t> blob(pSecret.begin(), pSecret.end());
    CREDENTIALW credential = {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(size);
    // An empty secret is stored with size 0 and no blob.
    credential.CredentialBlob = blob.empty() ? nullptr : reinterpret_cast<LPBYTE>(blob.data());
    // Kept across log-ons on this computer, never roamed to others.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool written = CredWriteW(&credential, 0) != FALSE;
    // Taken straight after the call, before later steps could change it.
    const DWORD error = GetLastError();
    SecureZeroMemory(blob.data(), blob.size() * sizeof(wchar_t));
    return written ? TCredentialResult::Done : FromError(error);
}

TCredentialResult DeleteCredential(const std::wstring& pTarget)
{
    if (!CredDeleteW(pTarget.c_str(), CRED_TYPE_GENERIC, 0)) {
        return FromError(GetLastError());
    }
    return TCredentialResult::Done;
}

} // namespace snipvault::win
