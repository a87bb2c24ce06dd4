#pragma once

// The clipboard's Unicode text, with the marks that keep a text out of the clip list: our own
// writes (a private format carrying this process's token) and the formats password managers
// set.

#include <windows.h>

#include <string>

namespace snipvault::win {

struct TClipboardText {
    bool mHasText = false; // text is offered
    bool mReadOk = false; // the clipboard could be opened and the text read
    bool mSecret = false; // a password manager asked monitors to leave it alone
    bool mOwnWrite = false; // written by this process through WriteClipboardText
    std::wstring mText;
};

// Names of the registered formats a password manager sets on a secret.
inline constexpr wchar_t kExcludeFromMonitorFormat[]
    = L"ExcludeClipboardContentFromMonitorProcessing";
inline constexpr wchar_t kViewerIgnoreFormat[] = L"Clipboard Viewer Ignore";
// Its DWORD value 0 keeps the content out of clipboard history.
inline constexpr wchar_t kIncludeInHistoryFormat[] = L"CanIncludeInClipboardHistory";
// Our own marker; its value is OwnWriteToken().
inline constexpr wchar_t kOwnWriteFormat[] = L"Snipvault Own Write";

// One attempt; the clipboard is opened for pOwner (may be null), but not for a write of ours
// through pOwner. mReadOk false means it was held by another program at that moment.
TClipboardText ReadClipboardText(HWND pOwner);
// Replaces the clipboard with pText and our marker; false when it could not be opened or set.
bool WriteClipboardText(HWND pOwner, const std::wstring& pText);
// The marker's value for this process: a marker left by another process does not count.
const std::string& OwnWriteToken();

} // namespace snipvault::win
