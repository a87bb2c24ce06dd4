#pragma once

// The user's Credential Manager as a store of named secrets: generic credentials, kept by the
// system (encrypted for the user), never in the registry or a file of the program.

#include <string>

namespace snipvault::win {

enum class TCredentialResult {
    Done, // read, written or removed
    Missing, // no credential of that name
    Failed, // refused by the system, or a secret too long for a credential
};

// The credential's name: "<service>/<key>", e.g. "Snipvault/token".
std::wstring CredentialTarget(const std::wstring& pService, const std::wstring& pKey);

// Reads the secret of pTarget into pSecret (untouched unless Done).
TCredentialResult ReadCredential(const std::wstring& pTarget, std::wstring& pSecret);
// Stores pSecret (UTF-16, at most 1280 code units) under pTarget, replacing an older one;
// pUserName is shown beside it in the system's credential list.
TCredentialResult WriteCredential(
    const std::wstring& pTarget, const std::wstring& pUserName, const std::wstring& pSecret);
// Removes pTarget; Missing when there was none.
TCredentialResult DeleteCredential(const std::wstring& pTarget);

} // namespace snipvault::win
