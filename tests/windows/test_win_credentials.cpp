// Secrets in the user's Credential Manager: round trips, replacement, removal, and the limits
// the system sets, checked with the raw credential API.

#include "platform/win/cWinCredentials.h"

#include <windows.h>

#include <wincred.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace snipvault::win::test {
namespace {

    // Names of their own: the tests never touch a real installation's secrets.
    const std::wstring kService = L"Snipvault-tests";

    // Whether pNeedle's bytes appear in any value below pKey of HKEY_CURRENT_USER.
    bool InRegistryValues(const std::wstring& pKey, const std::vector<uint8_t>& pNeedle)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, pKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        bool found = false;
        wchar_t name[256];
        std::vector<uint8_t> data(64 * 1024);
        for (DWORD i = 0; !found; ++i) {
            DWORD nameLength = 256;
            DWORD size = static_cast<DWORD>(data.size());
            if (RegEnumValueW(key, i, name, &nameLength, nullptr, nullptr, data.data(), &size)
                != ERROR_SUCCESS) {
                break;
            }
            found = std::search(data.begin(), data.begin() + size, pNeedle.begin(), pNeedle.end())
                != data.begin() + size;
        }
        for (DWORD i = 0; !found; ++i) {
            DWORD nameLength = 256;
            if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr)
                != ERROR_SUCCESS) {
                break;
            }
            found = InRegistryValues(pKey + L"\\" + name, pNeedle);
        }
        RegCloseKey(key);
        return found;
    }

    class WinCredentials : public testing::Test {
    protected:
        void TearDown() override
        {
            for (const wchar_t* key : { L"password", L"token" }) {
                DeleteCredential(CredentialTarget(kService, key));
            }
        }
    };

    TEST_F(WinCredentials, SecretsRoundTripAndAreReplacedAndRemoved)
    {
        const std::wstring password = CredentialTarget(kService, L"password");
        const std::wstring token = CredentialTarget(kService, L"token");
        EXPECT_EQ(password, L"Snipvault-tests/password");

        // Text beyond ASCII and Latin-1, including a surrogate pair, comes back unchanged.
        const std::wstring secret = L"p\u00e4ss w\u00f6rd \u20ac \U0001F511";
        ASSERT_EQ(TCredentialResult::Done, WriteCredential(password, L"ann@example.com", secret));
        ASSERT_EQ(TCredentialResult::Done, WriteCredential(token, L"ann@example.com", L"t-1"));

        std::wstring read = L"untouched";
        EXPECT_EQ(TCredentialResult::Done, ReadCredential(password, read));
        EXPECT_EQ(secret, read);

        // As the system keeps it: a generic credential holding the UTF-16 text.
        PCREDENTIALW raw = nullptr;
        ASSERT_TRUE(CredReadW(password.c_str(), CRED_TYPE_GENERIC, 0, &raw));
        EXPECT_EQ(secret.size() * sizeof(wchar_t), raw->CredentialBlobSize);
        EXPECT_STREQ(L"ann@example.com", raw->UserName);
        EXPECT_EQ(static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE), raw->Persist);
        CredFree(raw);

        // Wine keeps credentials in its registry: never as the plain text. (Windows keeps them
        // in the user's encrypted vault, outside the registry.)
        const auto* bytes = reinterpret_cast<const uint8_t*>(secret.data());
        const std::vector<uint8_t> utf16(bytes, bytes + secret.size() * sizeof(wchar_t));
        EXPECT_FALSE(InRegistryValues(L"Software", utf16));

        ASSERT_EQ(TCredentialResult::Done, WriteCredential(token, L"ann@example.com", L"t-2"));
        EXPECT_EQ(TCredentialResult::Done, ReadCredential(token, read));
        EXPECT_EQ(L"t-2", read);

        EXPECT_EQ(TCredentialResult::Done, DeleteCredential(password));
        read = L"untouched";
        EXPECT_EQ(TCredentialResult::Missing, ReadCredential(password, read));
        EXPECT_EQ(L"untouched", read);
        EXPECT_EQ(TCredentialResult::Missing, DeleteCredential(password));
        // The other secret of the service stays.
        EXPECT_EQ(TCredentialResult::Done, ReadCredential(token, read));
        EXPECT_EQ(L"t-2", read);
    }

    TEST_F(WinCredentials, SecretsUpToTheSystemLimitAreKeptLongerOnesRefused)
    {
        const std::wstring token = CredentialTarget(kService, L"token");
        const size_t limit = CRED_MAX_CREDENTIAL_BLOB_SIZE / sizeof(wchar_t);
        const std::wstring longest(limit, L'x');
        ASSERT_EQ(TCredentialResult::Done, WriteCredential(token, L"", longest));
        EXPECT_EQ(TCredentialResult::Failed, WriteCredential(token, L"", longest + L"y"));
        // A refused write leaves the stored secret as it was.
        std::wstring read;
        EXPECT_EQ(TCredentialResult::Done, ReadCredential(token, read));
        EXPECT_EQ(longest, read);
    }

} // namespace
} // namespace snipvault::win::test
