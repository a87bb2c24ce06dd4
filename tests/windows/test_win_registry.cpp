// Settings in the registry with the value types and bytes the program's data needs, checked
// with the raw registry API, and the Run value that starts the program at login.

#include "platform/win/cWinRegistry.h"

#include <gtest/gtest.h>

namespace snipvault::win::test {
namespace {

    // A key of its own, removed afterwards: the tests never touch a real installation's values.
    const std::wstring kRoot = L"\\Software\\Snipvault-tests\\";

    // Holds what the raw registry API reports for one value; mFound stays false when the read
    // fails, and then mType and mBytes keep their defaults.
    struct TRaw {
        DWORD mType = REG_NONE;
        std::vector<uint8_t> mBytes;
        bool mFound = false;
    };

    // Reads a value under HKEY_CURRENT_USER, bypassing the store. RRF_RT_ANY accepts every value
    // type and RRF_NOEXPAND returns expandable strings unexpanded, so mType and mBytes are exactly
    // what is stored. On success, size is updated to the byte count actually copied. A value
    // larger than the 512-byte buffer makes the call fail, so it reads as not found.
    TRaw ReadRaw(const std::wstring& pKey, const std::wstring& pName)
    {
        TRaw raw;
        BYTE buffer[512] = {};
        DWORD size = sizeof(buffer);
        if (RegGetValueW(HKEY_CURRENT_USER, pKey.c_str(), pName.c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                &raw.mType, buffer, &size)
            == ERROR_SUCCESS) {
            raw.mFound = true;
            raw.mBytes.assign(buffer, buffer + size);
        }
        return raw;
    }

    // Builds the bytes a REG_SZ value holds for pText: each 16-bit code unit low byte first, then
    // a two-byte terminator. For example, "0" gives 30 00 00 00. This relies on wchar_t being 16
    // bits, as on Windows.
    std::vector<uint8_t> Utf16Bytes(const std::wstring& pText)
    {
        std::vector<uint8_t> bytes;
        for (const wchar_t c : pText) {
            bytes.push_back(static_cast<uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
        return bytes;
    }

    class WinRegistry : public testing::Test {
    protected:
        // Removes the whole test tree after each fixture test, so every test starts without values
        // left by an earlier one.
        void TearDown() override
        {
            // This takes a subkey relative to HKEY_CURRENT_USER, so it has no leading backslash,
            // unlike kRoot.
            RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Snipvault-tests");
        }
    };

    TEST_F(WinRegistry, ValuesAreStoredWithTheirOwnTypesAndBytes)
    {
        {
            // The inner block ends this store's life before the raw reads below, so those reads
            // see only what reached the registry.
            TRegistryStore store(kRoot);
            ASSERT_TRUE(store.IsOpen());
            // The reported location drops the leading and trailing backslashes that kRoot carries.
            EXPECT_EQ(store.Location(), L"HKEY_CURRENT_USER\\Software\\Snipvault-tests");
            EXPECT_TRUE(store.WriteText(L"Settings", L"HotKey", L"Alt + Shift + \u00d6"));
            EXPECT_TRUE(store.WriteText(L"Settings", L"LaunchAtLogin", L"0"));
            EXPECT_TRUE(store.WriteInteger(L"Settings", L"RunCount", 7));
            // A negative integer is stored as its 32-bit two's complement, so -2 becomes FE FF FF
            // FF.
            EXPECT_TRUE(store.WriteInteger(L"Settings", L"ShowLocalClips", -2));
            // The account blob of the text "ab": tag 2, length 2, two UTF-16 code units.
            EXPECT_TRUE(
                store.WriteBinary(L"", L"Clipboard1", { 0x02, 0x02, 0x61, 0x00, 0x62, 0x00 }));
            // An empty section name writes to the root key itself, which the cases below read
            // through root.
            EXPECT_TRUE(store.WriteBinary(L"", L"Clipboard2", { 0x02, 0x00 }));
            EXPECT_TRUE(store.Flush());
        }
        const std::wstring settings = L"Software\\Snipvault-tests\\Settings";
        const std::wstring root = L"Software\\Snipvault-tests";
        struct TCase {
            std::wstring mKey;
            std::wstring mName;
            DWORD mType;
            std::vector<uint8_t> mBytes;
        };
        // Expected raw type and bytes for each value written above. The text "0" is stored as
        // REG_SZ, not as a number.
        const TCase cases[] = {
            { settings, L"HotKey", REG_SZ, Utf16Bytes(L"Alt + Shift + \u00d6") },
            { settings, L"LaunchAtLogin", REG_SZ, { 0x30, 0x00, 0x00, 0x00 } },
            { settings, L"RunCount", REG_DWORD, { 7, 0, 0, 0 } },
            { settings, L"ShowLocalClips", REG_DWORD, { 0xFE, 0xFF, 0xFF, 0xFF } },
            { root, L"Clipboard1", REG_BINARY, { 0x02, 0x02, 0x61, 0x00, 0x62, 0x00 } },
            { root, L"Clipboard2", REG_BINARY, { 0x02, 0x00 } },
        };
        for (const TCase& c : cases) {
            // Narrows each wide character, which is enough for these ASCII names.
            SCOPED_TRACE(std::string(c.mName.begin(), c.mName.end()));
            const TRaw raw = ReadRaw(c.mKey, c.mName);
            ASSERT_TRUE(raw.mFound);
            EXPECT_EQ(raw.mType, c.mType);
            EXPECT_EQ(raw.mBytes, c.mBytes);
        }

        // A new store (a later start) reads them all back.
        TRegistryStore again(kRoot);
        EXPECT_EQ(again.Read(L"Settings", L"HotKey").mText, L"Alt + Shift + \u00d6");
        EXPECT_EQ(again.Read(L"Settings", L"HotKey").mKind, TRegistryValue::TKind::Text);
        EXPECT_EQ(again.Read(L"Settings", L"RunCount").mKind, TRegistryValue::TKind::Integer);
        EXPECT_EQ(again.Read(L"Settings", L"RunCount").mInteger, 7);
        EXPECT_EQ(again.Read(L"Settings", L"ShowLocalClips").mInteger, -2);
        EXPECT_EQ(again.Read(L"", L"Clipboard1").mKind, TRegistryValue::TKind::Binary);
        EXPECT_EQ(again.Read(L"", L"Clipboard1").mBytes,
            (std::vector<uint8_t> { 0x02, 0x02, 0x61, 0x00, 0x62, 0x00 }));

        // Rewriting changes the type when the caller asks for another.
        EXPECT_TRUE(again.WriteText(L"Settings", L"RunCount", L"8"));
        // The same name now holds REG_SZ instead of REG_DWORD.
        EXPECT_EQ(ReadRaw(settings, L"RunCount").mType, static_cast<DWORD>(REG_SZ));
        again.DeleteValue(L"", L"Clipboard1");
        // Deleting an already deleted value, or one in a section that does not exist, is done on
        // purpose. The test only checks that the value stays gone.
        again.DeleteValue(L"", L"Clipboard1");
        again.DeleteValue(L"NoSuchSection", L"Clipboard1");
        EXPECT_FALSE(ReadRaw(root, L"Clipboard1").mFound);
        EXPECT_EQ(again.Read(L"", L"Clipboard1").mKind, TRegistryValue::TKind::Missing);
    }

    TEST_F(WinRegistry, ValuesTheProgramCannotUseReadAsMissing)
    {
        TRegistryStore store(kRoot);
        HKEY key = nullptr;
        // Opens the section with the raw API to write types and sizes the store itself does not
        // produce.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Snipvault-tests\\Settings", 0,
                      nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        const uint64_t wide = 5;
        // An eight-byte REG_QWORD. The store reads it as Missing rather than as an integer.
        RegSetValueExW(key, L"Qword", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&wide), 8);
        const uint16_t half = 5;
        // A REG_DWORD of only two bytes is also read as Missing, instead of being padded or read
        // past its end.
        RegSetValueExW(key, L"ShortDword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&half), 2);
        // Written by hand without a terminator, and with text after it.
        const wchar_t unterminated[] = { L'a', L'b' };
        RegSetValueExW(key, L"Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated),
            sizeof(unterminated));
        const wchar_t early[] = { L'x', L'\0', L'y', L'\0' };
        RegSetValueExW(
            key, L"EarlyEnd", 0, REG_SZ, reinterpret_cast<const BYTE*>(early), sizeof(early));
        RegCloseKey(key);

        EXPECT_EQ(store.Read(L"Settings", L"Qword").mKind, TRegistryValue::TKind::Missing);
        EXPECT_EQ(store.Read(L"Settings", L"ShortDword").mKind, TRegistryValue::TKind::Missing);
        // The text is kept even without its terminator, and it stops at the first null in
        // EarlyEnd.
        EXPECT_EQ(store.Read(L"Settings", L"Unterminated").mText, L"ab");
        EXPECT_EQ(store.Read(L"Settings", L"EarlyEnd").mText, L"x");
        EXPECT_EQ(store.Read(L"Settings", L"Absent").mKind, TRegistryValue::TKind::Missing);
        EXPECT_EQ(store.Read(L"NoSection", L"HotKey").mKind, TRegistryValue::TKind::Missing);
    }

    TEST(WinLaunchAtLogin, TheRunValueIsTheQuotedPathAndIsRemovedAgain)
    {
        // The process id keeps the name unique in the real Run key. TearDown does not clean that
        // key, so this test removes the value itself.
        const std::wstring name = L"Snipvault-test-" + std::to_wstring(GetCurrentProcessId());
        const std::wstring exe = L"C:\\Program Files\\Snipvault Paster\\snipvault.exe";
        ASSERT_TRUE(SetLaunchAtLogin(exe, name, true));
        const TRaw raw = ReadRaw(kRunKey, name);
        ASSERT_TRUE(raw.mFound);
        EXPECT_EQ(raw.mType, static_cast<DWORD>(REG_SZ));
        // The stored command is the path wrapped in double quotes, needed because it contains
        // spaces, and it ends with the REG_SZ terminator.
        EXPECT_EQ(raw.mBytes, Utf16Bytes(L"\"" + exe + L"\""));

        EXPECT_TRUE(SetLaunchAtLogin(exe, name, false));
        EXPECT_FALSE(ReadRaw(kRunKey, name).mFound);
        // Off again with no value: no error, nothing written.
        EXPECT_TRUE(SetLaunchAtLogin(exe, name, false));
        EXPECT_FALSE(ReadRaw(kRunKey, name).mFound);

        // A path that cannot be quoted is refused, not written half-quoted.
        EXPECT_FALSE(SetLaunchAtLogin(L"C:\\odd\"path.exe", name, true));
        EXPECT_FALSE(SetLaunchAtLogin(L"", name, true));
        // Neither refused call left a value behind.
        EXPECT_FALSE(ReadRaw(kRunKey, name).mFound);
    }

} // namespace
} // namespace snipvault::win::test
