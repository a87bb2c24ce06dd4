#pragma once

// Tools for tests that drive real X clients: bounded waits that keep the event loop running
// (this process may be asked for the clipboard while it waits), programs that are stopped when
// a test ends, and the outside view of the desktop through xdotool.

#include "platform/cPlatform.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace snipvault::test {

// Runs the event loop until pCondition holds or pTimeoutMs passed; true when it held.
bool WaitUntil(const std::function<bool()>& pCondition, int pTimeoutMs = 5000);

// Lets the event loop run for pMs; only for checking that something does NOT happen.
void RunEventsFor(int pMs);

// A program started for one test and stopped (terminated, then killed) when the object ends.
class TTestProcess {
public:
    TTestProcess(const QString& pProgram, const QStringList& pArguments);
    ~TTestProcess();
    TTestProcess(const TTestProcess&) = delete;
    TTestProcess& operator=(const TTestProcess&) = delete;

    bool IsRunning() const;
    qint64 Pid() const;
    QProcess& Process() { return *mProcess; }
    // Waits for one line of standard output (without its line end); null on time-out.
    QString ReadLine(int pTimeoutMs = 10000);
    void Stop();

private:
    std::unique_ptr<QProcess> mProcess;
};

struct TToolResult {
    bool mFinished = false; // ended by itself within the time-out
    int mExitCode = -1;
    QByteArray mOutput; // standard output
};

// Runs a short-lived tool to its end (killed after pTimeoutMs) while the event loop runs.
TToolResult RunTool(const QString& pProgram, const QStringList& pArguments,
    const QByteArray& pInput = QByteArray(), int pTimeoutMs = 10000);

// The outside view, through xdotool: a visible window whose title matches pPattern (a regular
// expression) or that belongs to process pPid, polled until pTimeoutMs; 0 when none.
TWindowId FindWindowByName(const QString& pPattern, int pTimeoutMs = 10000);
TWindowId FindWindowByPid(qint64 pPid, int pTimeoutMs = 10000);
// The active window as xdotool sees it, 0 when none.
TWindowId OutsideActiveWindow();
// Activates pWindow the way a task bar does and waits until it is active.
bool ActivateFromOutside(TWindowId pWindow, int pTimeoutMs = 10000);
// Types a key sequence with xdotool ("alt+shift+o", "Num_Lock", ...).
bool PressKeys(const QString& pKeys);

// Whether Caps Lock and Num Lock are on.
struct TLockState {
    bool mCapsLock = false;
    bool mNumLock = false;
};
// Toggles the lock keys with xdotool until the state is pWanted; false when it did not take.
bool SetLockState(const TLockState& pWanted);

// A second X client of the test, on its own connection: another program holding a key, or
// windows made with exactly the properties a case needs.
class TOtherClient {
public:
    TOtherClient();
    ~TOtherClient();
    TOtherClient(const TOtherClient&) = delete;
    TOtherClient& operator=(const TOtherClient&) = delete;

    bool IsConnected() const;
    // Grabs the key of pKeysym with exactly pModifiers (X modifier bits) on the root; false
    // when the server refused.
    bool GrabKey(uint32_t pKeysym, uint16_t pModifiers);
    TLockState ReadLockState();
    // A top-level window; the title properties are set only when not null. pUtf8WmName puts
    // WM_NAME as UTF8_STRING instead of Latin-1 STRING.
    TWindowId CreateWindow(
        const QByteArray& pNetWmName, const QByteArray& pWmName, bool pUtf8WmName = false);
    void MapWindow(TWindowId pWindow);
    void DestroyWindow(TWindowId pWindow);
    // The window that owns the CLIPBOARD selection, 0 when none.
    TWindowId ClipboardOwner();
    // The parent of pWindow (the window manager's frame of a top-level window), 0 when none.
    TWindowId Parent(TWindowId pWindow);

private:
    struct TState;
    std::unique_ptr<TState> mState;
};

// The root event mask that Qt's own connection (this process) selected.
uint32_t QtRootEventMask();

// Contents of a file, empty when it cannot be read.
QByteArray ReadFile(const QString& pPath);

// This test program, for running it in a helper role.
QString SelfPath();

// Helper roles of the test program (another X client where a test needs one):
//   --helper-editor TITLE FILE      a Qt text editor window that mirrors its text into FILE
//   --helper-secret-copy TEXT       copies TEXT marked secret, as a password manager does
//   --helper-instance NAME          holds the single-instance mark NAME; prints "registered 1"
//                                   or "registered 0", then "show" for each show request
//   --helper-second-start NAME      a second start: claims NAME, then asks the first to show
bool IsHelperRun(int pArgc, char** pArgv);
int RunHelper(const QStringList& pArguments);

} // namespace snipvault::test
