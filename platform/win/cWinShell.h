#pragma once

// Folders, starting programs and opening web addresses.

#include <windows.h>

#include <shtypes.h>

#include <string>
#include <vector>

namespace snipvault::win {

// A known folder (e.g. FOLDERID_LocalAppData) without a trailing backslash; empty when unknown.
std::wstring KnownFolder(REFKNOWNFOLDERID pFolder);
// GetTempPathW without the trailing backslash.
std::wstring TempFolder();
// pPath and its missing parents; true when it exists as a folder afterwards.
bool MakeFolders(const std::wstring& pPath);

// pArgument quoted so that CommandLineToArgvW (and the C run-time) reads it back unchanged.
std::wstring QuoteArgument(const std::wstring& pArgument);
// The program, quoted, followed by each quoted argument.
std::wstring BuildCommandLine(
    const std::wstring& pProgram, const std::vector<std::wstring>& pArguments);

// Starts pProgram with pArguments in pDirectory (the current folder when empty), without a
// shell and without waiting. A program that asks for elevation is started through the shell
// instead, which shows the consent prompt. False when it could not be started.
bool StartProgram(const std::wstring& pProgram, const std::vector<std::wstring>& pArguments,
    const std::wstring& pDirectory);

// An absolute http or https address with a host, and nothing that could make the shell do
// something else (no control characters, no quotes).
bool IsWebAddress(const std::wstring& pAddress);
// Opens a web address with the default browser; false (and nothing opened) for anything else.
bool OpenWebAddress(const std::wstring& pAddress);

} // namespace snipvault::win
