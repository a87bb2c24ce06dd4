// Secrets in the user's Credential Manager: round trips, replacement, removal, and the limits
// the system sets, checked with the raw credential API.

#include "platform/win/cWinCredentials.h"

#include <windows.h>

#include <wincred.h>

#include <gtest/gtest.h>

namespace snipvault::win::test {
namespace {

    // Names of their own: the tests never touch a real installation's secrets.
    const std::wstring kService = L"Snipvault-tests";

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
