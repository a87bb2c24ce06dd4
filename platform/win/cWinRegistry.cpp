/*
 * Reads and writes typed values under one HKEY_CURRENT_USER key. The store opens that key at
 * construction, creating it when missing, and holds it until destruction. Each call opens its
 * section afresh through TSectionKey, which creates the section only for writes and closes it when
 * the call ends; the empty section uses the root itself. Read asks the registry for the size
 * first, then turns REG_SZ/REG_EXPAND_SZ, four-byte REG_DWORD and REG_BINARY data into a
 * TRegistryValue and leaves all else Missing. SetLaunchAtLogin works on the Run key directly,
 * apart from any store.
 */
#include "platform/win/cWinRegistry.h"

#include <cstring>

namespace snipvault::win {

namespace {

    std::wstring TrimBackslashes(const std::wstring& pPath)
    {
        const size_t first = pPath.find_first_not_of(L'\\');
        if (first == std::wstring::npos) {
            return {};
        }
        return pPath.substr(first, pPath.find_last_not_of(L'\\') - first + 1);
    }

    // A subkey handle that closes itself, or the root borrowed when the section is empty.
    class TSectionKey {
    public:
        TSectionKey(HKEY pRoot, const std::wstring& pSection, bool pCreate, REGSAM pAccess)
        {
            // With a root that failed to open, the key stays null, so callers see the section as
            // missing or unwritable.
            if (pRoot == nullptr) {
                return;
            }
            // The root is borrowed and mOwned stays false, so the destructor never closes the
            // store's own handle.
            if (pSection.empty()) {
                mKey = pRoot;
                return;
            }
            HKEY key = nullptr;
            const LSTATUS status = pCreate
                ? RegCreateKeyExW(pRoot, pSection.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                    pAccess, nullptr, &key, nullptr)
                : RegOpenKeyExW(pRoot, pSection.c_str(), 0, pAccess, &key);
            // On failure mKey stays null and mOwned false, and Get reports the section as absent.
            if (status == ERROR_SUCCESS) {
                mKey = key;
                mOwned = true;
            }
        }
        ~TSectionKey()
        {
            if (mOwned) {
                RegCloseKey(mKey);
            }
        }
        TSectionKey(const TSectionKey&) = delete;
        TSectionKey& operator=(const TSectionKey&) = delete;
        HKEY Get() const { return mKey; }

    private:
        HKEY mKey = nullptr;
        bool mOwned = false;
    };

} // namespace

TRegistryStore::TRegistryStore(const std::wstring& pRoot)
    : mPath(TrimBackslashes(pRoot))
{
    HKEY key = nullptr;
    // A failed create leaves mRoot null. IsOpen then reports false, every Read gives Missing,
    // writes and Flush give false, and DeleteValue does nothing.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, mPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
            KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
        == ERROR_SUCCESS) {
        mRoot = key;
    }
}

TRegistryStore::~TRegistryStore()
{
    if (mRoot != nullptr) {
        RegCloseKey(mRoot);
    }
}

TRegistryValue TRegistryStore::Read(const std::wstring& pSection, const std::wstring& pIdent) const
{
    TRegistryValue value;
    TSectionKey key(mRoot, pSection, false, KEY_READ);
    if (key.Get() == nullptr) {
        return value;
    }
    DWORD type = 0;
    std::vector<uint8_t> bytes;
    LSTATUS status = ERROR_MORE_DATA;
    // The value may grow between asking for its size and reading it.
    for (int attempt = 0; attempt < 3 && status == ERROR_MORE_DATA; ++attempt) {
        DWORD size = 0;
        // A null data pointer asks only for the size, and a missing value ends here as Missing.
        status = RegQueryValueExW(key.Get(), pIdent.c_str(), nullptr, &type, nullptr, &size);
        if (status != ERROR_SUCCESS) {
            return value;
        }
        bytes.resize(size);
        // status starts at ERROR_MORE_DATA so that the first pass runs. A pass repeats only when
        // this read found the value grown past the size just asked for. After three such passes,
        // the ERROR_MORE_DATA left falls through to Missing.
        status = RegQueryValueExW(key.Get(), pIdent.c_str(), nullptr, &type,
            bytes.empty() ? nullptr : bytes.data(), &size);
        // Trims the buffer to the byte count this read reported.
        bytes.resize(size);
    }
    if (status != ERROR_SUCCESS) {
        return value;
    }
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        // Stored strings need not be terminated, nor end at their terminator.
        std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
        // The division drops an odd trailing byte; for example, 7 bytes give 3 characters.
        std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
        // Cuts at the first null, so "ab\0cd" reads as "ab" and a stored terminator is not kept.
        text.resize(std::wcslen(text.c_str()));
        value.mKind = TRegistryValue::TKind::Text;
        value.mText = std::move(text);
        break;
    }
    case REG_DWORD:
        // A REG_DWORD of any other length stays Missing.
        if (bytes.size() == sizeof(DWORD)) {
            value.mKind = TRegistryValue::TKind::Integer;
            std::memcpy(&value.mInteger, bytes.data(), sizeof(value.mInteger));
        }
        break;
    case REG_BINARY:
        value.mKind = TRegistryValue::TKind::Binary;
        value.mBytes = std::move(bytes);
        break;
    default:
        break;
    }
    return value;
}

bool TRegistryStore::Write(const std::wstring& pSection, const std::wstring& pIdent, DWORD pType,
    const void* pData, DWORD pSize)
{
    // Writes create the section when it is missing, so a value can go into a new section directly.
    TSectionKey key(mRoot, pSection, true, KEY_WRITE);
    return key.Get() != nullptr
        && RegSetValueExW(
               key.Get(), pIdent.c_str(), 0, pType, static_cast<const BYTE*>(pData), pSize)
        == ERROR_SUCCESS;
}

bool TRegistryStore::WriteText(
    const std::wstring& pSection, const std::wstring& pIdent, const std::wstring& pValue)
{
    // The size includes the terminating null; for example, "abc" is written as 8 bytes.
    return Write(pSection, pIdent, REG_SZ, pValue.c_str(),
        static_cast<DWORD>((pValue.size() + 1) * sizeof(wchar_t)));
}

bool TRegistryStore::WriteInteger(
    const std::wstring& pSection, const std::wstring& pIdent, int32_t pValue)
{
    // The bits go into the REG_DWORD unchanged, so a negative value comes back the same through
    // Read's memcpy.
    return Write(pSection, pIdent, REG_DWORD, &pValue, sizeof(pValue));
}

bool TRegistryStore::WriteBinary(
    const std::wstring& pSection, const std::wstring& pIdent, const std::vector<uint8_t>& pValue)
{
    // An empty vector writes a zero-length value.
    return Write(pSection, pIdent, REG_BINARY, pValue.data(), static_cast<DWORD>(pValue.size()));
}

void TRegistryStore::DeleteValue(const std::wstring& pSection, const std::wstring& pIdent)
{
    // Asks only for set-value rights and never creates the section. The delete's result is
    // ignored, so a missing value passes silently.
    TSectionKey key(mRoot, pSection, false, KEY_SET_VALUE);
    if (key.Get() != nullptr) {
        RegDeleteValueW(key.Get(), pIdent.c_str());
    }
}

// Flushes only the root key, and gives false when the store never opened it.
bool TRegistryStore::Flush() { return mRoot != nullptr && RegFlushKey(mRoot) == ERROR_SUCCESS; }

std::wstring TRegistryStore::Location() const { return L"HKEY_CURRENT_USER\\" + mPath; }

bool SetLaunchAtLogin(const std::wstring& pExePath, const std::wstring& pValueName, bool pEnable)
{
    HKEY key = nullptr;
    if (pEnable) {
        // A quote inside the path could not be written unambiguously (and no Windows path has
        // one).
        if (pExePath.empty() || pExePath.find(L'"') != std::wstring::npos) {
            return false;
        }
        // Windows always has the key; a fresh profile elsewhere (Wine) may not.
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                KEY_SET_VALUE, nullptr, &key, nullptr)
            != ERROR_SUCCESS) {
            return false;
        }
        // Quoted, so that a path with spaces is not read as a program and arguments.
        const std::wstring command = L"\"" + pExePath + L"\"";
        // The size counts the two quotes and the terminating null.
        const bool written = RegSetValueExW(key, pValueName.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(command.c_str()),
                                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)))
            == ERROR_SUCCESS;
        RegCloseKey(key);
        return written;
    }
    // Disabling never creates the key: a missing Run key means there is nothing to delete, which
    // counts as success.
    const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
    if (opened == ERROR_FILE_NOT_FOUND) {
        return true;
    }
    if (opened != ERROR_SUCCESS) {
        return false;
    }
    const LSTATUS deleted = RegDeleteValueW(key, pValueName.c_str());
    RegCloseKey(key);
    // A value that is already gone also counts as success.
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

} // namespace snipvault::win
