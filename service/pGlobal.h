#pragma once

// Shared utilities of the service client and the rest of the program.

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace pugi {
class xml_node;
}

namespace snipvault {

// A request that did not reach an HTTP answer: no connection, name not resolved, time-out, an
// address refused before sending, or a transfer stopped on request. The text is readable by the
// user and never holds the address's query (where the session token travels).
class ETransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Stop flag of one call, set by another thread to end that call's transfer at once.
using TStopFlag = std::atomic<bool>;

// Prepares the HTTP stack for the whole process. Call once at start, before any thread exists.
void InitHttp();

// Ends every running transfer at once and makes later ones fail at once (shutdown). One
// lock-free atomic store: a signal handler may call it.
void AbortAllTransfers();

// Lets transfers run again after AbortAllTransfers (tests only).
void ResumeTransfers();

// Changes the connect time-out (5 s) and the idle time-out (10 s without any data) of all later
// requests (tests only, so that no test waits real seconds).
void SetHttpTimeouts(
    std::chrono::milliseconds pConnectTimeout, std::chrono::milliseconds pIdleTimeout);

// POSTs pBody (sent as UTF-8) as JSON. True on a 2xx status, with the decoded body in pReply;
// false on any other status, pReply unchanged. Throws ETransportError on every other failure.
bool PostJSON(
    const QString& pURL, const QString& pBody, QString& pReply, const TStopFlag* pStop = nullptr);

// GETs pURL; results as for PostJSON.
bool GetJSON(const QString& pURL, QString& pReply, const TStopFlag* pStop = nullptr);

// GETs pURL with the body as UTF-8 bytes in pReply (re-encoded only when its charset is
// another), received into pSizeHint bytes reserved up front when the reply announces no length.
// Results as for PostJSON.
bool GetJSONUtf8(
    const QString& pURL, QByteArray& pReply, qsizetype pSizeHint, const TStopFlag* pStop = nullptr);

// DELETEs pURL; the reply body is dropped. Results as for PostJSON.
bool DeleteJSON(const QString& pURL, const TStopFlag* pStop = nullptr);

// The program's version as users see it: "major.release" of the four-part build version.
QString GetVersionText();

// The four parts of the build version; the outputs are left unchanged when it cannot be read.
void GetVersionNumbers(int32_t& pMajor, int32_t& pMinor, int32_t& pRelease, int32_t& pBuild);

// The per-user data folder of the program (made when missing), in native form and ending with a
// separator: $XDG_CACHE_HOME/Snipvault/ on Linux, %LOCALAPPDATA%\Snipvault\ on Windows. Empty
// when the system knows no local application-data folder.
QString GetAppDataFolder();

// True when a file or folder exists at pPath; never raises or reports anything.
bool FileExistsQuiet(const QString& pPath);

// Adds (pEnable) or removes the entry that starts pExePath when the user logs in; failures are
// silent. Windows reach these three through the platform they are given (TPlatform), so that
// their tests see the calls.
void SetLaunchAtLogin(const QString& pExePath, const QString& pValueName, bool pEnable);

// Opens a URL or file with the desktop's default handler; failures are silent.
void OpenDocument(const QString& pTarget);

// Starts pFileName with pParameters in pDirectory, detached and without a shell; false when it
// could not be started.
bool ExecuteFile(
    const QString& pFileName, const QStringList& pParameters, const QString& pDirectory);

// The attribute pAttributeName of the first direct child element of pNode named pTagName; empty
// when there is no such child or attribute.
QString GetChildAttribute(
    const pugi::xml_node& pNode, const QString& pTagName, const QString& pAttributeName);

// The text content of the first element named pTagName among pNode's direct children
// (pChildrenOnly) or all its descendants; empty when there is none.
QString GetElementText(const pugi::xml_node& pNode, const QString& pTagName, bool pChildrenOnly);

} // namespace snipvault
