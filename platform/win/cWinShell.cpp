/*
 * Wraps shell and process calls for folders, program starts and web addresses. Paths from the
 * shell and the temp folder come back without a trailing backslash, except at a drive root.
 * StartProgram builds a command line with QuoteArgument's escaping and starts the program
 * directly. It retries through ShellExecuteExW only when Windows reports that the program needs
 * elevation. OpenWebAddress hands an address to the shell only after IsWebAddress accepts its
 * scheme, its host start and its characters.
 */
#include "platform/win/cWinShell.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cwctype>

namespace snipvault::win {

namespace {

    // CreateProcessW's answer for a program whose manifest asks for administrator rights (not
    // in every SDK's headers).
    constexpr DWORD kErrorElevationRequired = 740;

    std::wstring WithoutTrailingBackslash(std::wstring pPath)
    {
        // "C:\" keeps its backslash: "C:" would mean the current folder of drive C.
        while (pPath.size() > 3 && pPath.back() == L'\\') {
            pPath.pop_back();
        }
        return pPath;
    }

    // pPrefix must already be lower case, since only pText is lowered.
    bool StartsWithNoCase(const std::wstring& pText, const std::wstring& pPrefix)
    {
        if (pText.size() < pPrefix.size()) {
            return false;
        }
        for (size_t i = 0; i < pPrefix.size(); ++i) {
            if (std::towlower(pText[i]) != pPrefix[i]) {
                return false;
            }
        }
        return true;
    }

} // namespace

std::wstring KnownFolder(REFKNOWNFOLDERID pFolder)
{
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(pFolder, KF_FLAG_DEFAULT, nullptr, &path))) {
        result = WithoutTrailingBackslash(path);
    }
    // The buffer is freed whether or not the call succeeded, and a null pointer is allowed here.
    CoTaskMemFree(path);
    return result;
}

std::wstring TempFolder()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // On success GetTempPathW gives the length without the null; when the buffer is too small, it
    // gives the size it needs. Anything over MAX_PATH is therefore failure and gives an empty
    // path.
    if (length == 0 || length > MAX_PATH) {
        return {};
    }
    return WithoutTrailingBackslash(std::wstring(buffer, length));
}

bool MakeFolders(const std::wstring& pPath)
{
    if (pPath.empty()) {
        return false;
    }
    // The create's result is ignored so that an existing folder counts as success; the attribute
    // check decides.
    SHCreateDirectoryExW(nullptr, pPath.c_str(), nullptr);
    const DWORD attributes = GetFileAttributesW(pPath.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring QuoteArgument(const std::wstring& pArgument)
{
    // An argument without space, tab, newline, vertical tab or quote goes unquoted. An empty one
    // still gets quotes, so it is not lost.
    if (!pArgument.empty() && pArgument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return pArgument;
    }
    // Backslashes are literal except right before a quote, where they come in pairs; the
    // closing quote counts as one too.
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : pArgument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // For example, for a\"b the single backslash before the quote becomes three (two for
            // itself, one to escape the quote), giving "a\\\"b".
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

std::wstring BuildCommandLine(
    const std::wstring& pProgram, const std::vector<std::wstring>& pArguments)
{
    // The program name is read up to the next quote, without escapes; paths have no quotes.
    std::wstring line = L"\"" + pProgram + L"\"";
    for (const std::wstring& argument : pArguments) {
        line += L' ';
        line += QuoteArgument(argument);
    }
    return line;
}

bool StartProgram(const std::wstring& pProgram, const std::vector<std::wstring>& pArguments,
    const std::wstring& pDirectory)
{
    // A quote in the program path is refused, because the first token is read only up to the next
    // quote.
    if (pProgram.empty() || pProgram.find(L'"') != std::wstring::npos) {
        return false;
    }
    std::wstring commandLine = BuildCommandLine(pProgram, pArguments);
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process {};
    // The application name is given, so nothing is looked up along the search path.
    if (CreateProcessW(pProgram.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
            pDirectory.empty() ? nullptr : pDirectory.c_str(), &startup, &process)) {
        // Both handles are closed at once, so the started process is neither waited for nor
        // tracked.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }
    if (GetLastError() != kErrorElevationRequired) {
        return false;
    }
    // An installer that asks for administrator rights: only the shell can show the prompt.
    std::wstring parameters;
    // The parameters are the arguments alone, quoted the same way, because the program goes in
    // lpFile.
    for (const std::wstring& argument : pArguments) {
        if (!parameters.empty()) {
            parameters += L' ';
        }
        parameters += QuoteArgument(argument);
    }
    SHELLEXECUTEINFOW execute {};
    execute.cbSize = sizeof(execute);
    // SEE_MASK_NOASYNC makes the call finish before it returns, and SEE_MASK_FLAG_NO_UI suppresses
    // the shell's error dialogs.
    execute.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    execute.lpVerb = L"open";
    execute.lpFile = pProgram.c_str();
    execute.lpParameters = parameters.c_str();
    execute.lpDirectory = pDirectory.empty() ? nullptr : pDirectory.c_str();
    execute.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&execute) != 0;
}

bool IsWebAddress(const std::wstring& pAddress)
{
    size_t hostStart = 0;
    if (StartsWithNoCase(pAddress, L"https://")) {
        // hostStart is the length of the matched scheme prefix.
        hostStart = 8;
    } else if (StartsWithNoCase(pAddress, L"http://")) {
        hostStart = 7;
    } else {
        return false;
    }
    if (hostStart >= pAddress.size() || pAddress[hostStart] == L'/' || pAddress[hostStart] == L'?'
        || pAddress[hostStart] == L'#' || pAddress[hostStart] == L':') {
        return false;
    }
    for (const wchar_t c : pAddress) {
        // A control character, space, DEL or quote anywhere in the address rejects it.
        if (c <= L' ' || c == 0x7F || c == L'"') {
            return false;
        }
    }
    return true;
}

bool OpenWebAddress(const std::wstring& pAddress)
{
    if (!IsWebAddress(pAddress)) {
        return false;
    }
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", pAddress.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32; smaller values are error codes.
    return result > 32;
}

} // namespace snipvault::win
