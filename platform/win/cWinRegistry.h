#pragma once

// Settings under HKEY_CURRENT_USER with the registry's own value types (REG_SZ text, REG_DWORD
// integers, REG_BINARY blobs), and the per-user Run value that starts the program at login.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace snipvault::win {

struct TRegistryValue {
    enum class TKind { Missing, Text, Integer, Binary };
    TKind mKind = TKind::Missing;
    std::wstring mText;
    int32_t mInteger = 0;
    std::vector<uint8_t> mBytes;
};

// A key under HKEY_CURRENT_USER (e.g. "\Software\Snipvault"), created when missing. A section
// is a subkey ("" is the key itself), an identifier a value in it.
class TRegistryStore {
public:
    explicit TRegistryStore(const std::wstring& pRoot);
    ~TRegistryStore();
    TRegistryStore(const TRegistryStore&) = delete;
    TRegistryStore& operator=(const TRegistryStore&) = delete;

    bool IsOpen() const { return mRoot != nullptr; }
    // Missing for a missing section or value, and for types the program never writes (they are
    // treated as absent, never converted).
    TRegistryValue Read(const std::wstring& pSection, const std::wstring& pIdent) const;
    bool WriteText(
        const std::wstring& pSection, const std::wstring& pIdent, const std::wstring& pValue);
    bool WriteInteger(const std::wstring& pSection, const std::wstring& pIdent, int32_t pValue);
    bool WriteBinary(const std::wstring& pSection, const std::wstring& pIdent,
        const std::vector<uint8_t>& pValue);
    // A missing value is no error.
    void DeleteValue(const std::wstring& pSection, const std::wstring& pIdent);
    bool Flush();
    // "HKEY_CURRENT_USER\Software\Snipvault"
    std::wstring Location() const;

private:
    bool Write(const std::wstring& pSection, const std::wstring& pIdent, DWORD pType,
        const void* pData, DWORD pSize);

    std::wstring mPath; // without leading or trailing backslashes
    HKEY mRoot = nullptr;
};

// The per-user Run key.
inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Writes the Run value pValueName as the quoted path pExePath, or deletes it (a missing value is
// no error). False when the key could not be opened or written, or the path cannot be quoted.
bool SetLaunchAtLogin(const std::wstring& pExePath, const std::wstring& pValueName, bool pEnable);

} // namespace snipvault::win
