#include "platform/win/cWinClipboard.h"

#include <cstring>
#include <random>

namespace snipvault::win {

namespace {

    // OpenClipboard fails while another program has it open; writes try a few times.
    constexpr int kWriteAttempts = 5;
    constexpr DWORD kWritePauseMs = 20;

    UINT Format(const wchar_t* pName) { return RegisterClipboardFormatW(pName); }

    // Closes the clipboard when it goes out of scope.
    struct TOpenClipboard {
        bool mOpen;
        explicit TOpenClipboard(HWND pOwner)
            : mOpen(OpenClipboard(pOwner) != 0)
        {
        }
        ~TOpenClipboard()
        {
            if (mOpen) {
                CloseClipboard();
            }
        }
        TOpenClipboard(const TOpenClipboard&) = delete;
        TOpenClipboard& operator=(const TOpenClipboard&) = delete;
    };

    // The bytes of a format on the open clipboard; false when it has none.
    bool ReadBytes(UINT pFormat, std::string& pBytes)
    {
        HANDLE data = GetClipboardData(pFormat);
        if (data == nullptr) {
            return false;
        }
        const void* memory = GlobalLock(data);
        if (memory == nullptr) {
            return false;
        }
        pBytes.assign(static_cast<const char*>(memory), GlobalSize(data));
        GlobalUnlock(data);
        return true;
    }

    // Hands pSize bytes to the open clipboard as pFormat.
    bool SetBytes(UINT pFormat, const void* pData, size_t pSize)
    {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, pSize);
        if (memory == nullptr) {
            return false;
        }
        void* target = GlobalLock(memory);
        if (target == nullptr) {
            GlobalFree(memory);
            return false;
        }
        std::memcpy(target, pData, pSize);
        GlobalUnlock(memory);
        if (SetClipboardData(pFormat, memory) == nullptr) {
            GlobalFree(memory);
            return false;
        }
        return true;
    }

} // namespace

const std::string& OwnWriteToken()
{
    static const std::string token = [] {
        std::random_device random;
        const uint64_t nonce = (static_cast<uint64_t>(random()) << 32) ^ random();
        return std::to_string(GetCurrentProcessId()) + '-' + std::to_string(nonce);
    }();
    return token;
}

TClipboardText ReadClipboardText(HWND pOwner)
{
    TClipboardText result;
    result.mHasText = IsClipboardFormatAvailable(CF_UNICODETEXT) != 0
        || IsClipboardFormatAvailable(CF_TEXT) != 0;
    // Presence alone marks a secret for these two; no need to open the clipboard.
    result.mSecret = IsClipboardFormatAvailable(Format(kExcludeFromMonitorFormat)) != 0
        || IsClipboardFormatAvailable(Format(kViewerIgnoreFormat)) != 0;
    // Our own write is told without opening the clipboard: the paste keys follow the write at
    // once, and a target that finds the clipboard open pastes nothing. Only a window of ours
    // that emptied the clipboard makes it the owner.
    if (pOwner != nullptr && GetClipboardOwner() == pOwner
        && IsClipboardFormatAvailable(Format(kOwnWriteFormat)) != 0) {
        result.mOwnWrite = true;
        result.mReadOk = true;
        return result;
    }

    TOpenClipboard clipboard(pOwner);
    if (!clipboard.mOpen) {
        return result;
    }
    std::string bytes;
    if (!result.mSecret && ReadBytes(Format(kIncludeInHistoryFormat), bytes)
        && bytes.size() >= sizeof(DWORD)) {
        DWORD include = 1;
        std::memcpy(&include, bytes.data(), sizeof(include));
        result.mSecret = include == 0;
    }
    if (ReadBytes(Format(kOwnWriteFormat), bytes)) {
        // The clipboard's memory may be rounded up; the token is compared without the tail.
        result.mOwnWrite = bytes.compare(0, OwnWriteToken().size(), OwnWriteToken()) == 0
            && bytes.find_first_not_of('\0', OwnWriteToken().size()) == std::string::npos;
    }
    // A secret is never read into this process; our own text is known already.
    if (!result.mHasText || result.mSecret || result.mOwnWrite) {
        result.mReadOk = true;
        return result;
    }
    // CF_UNICODETEXT is synthesised from CF_TEXT by the system when only that was set.
    if (!ReadBytes(CF_UNICODETEXT, bytes)) {
        return result;
    }
    const size_t units = bytes.size() / sizeof(wchar_t);
    std::wstring text(units, L'\0');
    std::memcpy(text.data(), bytes.data(), units * sizeof(wchar_t));
    // The text ends at its terminator; the memory block may be longer.
    text.resize(std::wcslen(text.c_str()));
    result.mText = std::move(text);
    result.mReadOk = true;
    return result;
}

bool WriteClipboardText(HWND pOwner, const std::wstring& pText)
{
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        if (attempt > 0) {
            Sleep(kWritePauseMs);
        }
        TOpenClipboard clipboard(pOwner);
        if (!clipboard.mOpen) {
            continue;
        }
        if (!EmptyClipboard()) {
            return false;
        }
        const std::string& token = OwnWriteToken();
        return SetBytes(CF_UNICODETEXT, pText.c_str(), (pText.size() + 1) * sizeof(wchar_t))
            && SetBytes(Format(kOwnWriteFormat), token.data(), token.size());
    }
    return false;
}

} // namespace snipvault::win
