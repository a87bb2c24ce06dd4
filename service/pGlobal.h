#pragma once

// Shared utilities of the service client and the rest of the program.

#include <QString>

#include <cstdint>

namespace snipvault {

// The program's version as users see it: "major.release" of the four-part build version.
QString GetVersionText();

// The four parts of the build version; the outputs are left unchanged when it cannot be read.
void GetVersionNumbers(int32_t& pMajor, int32_t& pMinor, int32_t& pRelease, int32_t& pBuild);

// The per-user data folder of the program (made when missing), ending with a separator:
// $XDG_CACHE_HOME/Snipvault/ on Linux, %LOCALAPPDATA%\Snipvault\ on Windows.
QString GetAppDataFolder();

// True when a file or folder exists at pPath; never raises or reports anything.
bool FileExistsQuiet(const QString& pPath);

// Adds (pEnable) or removes the entry that starts pExePath when the user logs in.
void SetLaunchAtLogin(const QString& pExePath, const QString& pValueName, bool pEnable);

} // namespace snipvault
