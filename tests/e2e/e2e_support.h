#pragma once

// The end-to-end harness: the built program, started as a user starts it, against the reference
// service with its demo data, on a private X display (run_x11.sh) with a window manager, a tray
// host, a keyring and real X clients as paste targets. Everything is driven and observed from
// outside, the way a user and the desktop see it: xdotool for keys and windows, xclip for copies,
// xterm writing what it receives to a file, the service's catalogue for paste counts.

#include "platform/cPlatform.h"
#include "service/cAccount.h"
#include "x11/cX11TestSupport.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace snipvault::test {

// What xwininfo tells about a window.
struct TWindowInfo {
    bool mFound = false;
    bool mViewable = false; // mapped, and so are its ancestors
    int mX = 0; // absolute position, pixels
    int mY = 0;
    int mWidth = 0; // pixels
    int mHeight = 0;
};
TWindowInfo WindowInfo(TWindowId pWindow);

// Every window of process pPid, mapped or not; only those whose title matches pPattern (a
// regular expression) when it is not empty.
std::vector<TWindowId> WindowsOf(qint64 pPid, const QString& pPattern = QString());

// Types pText with xdotool into the window that has the keyboard focus.
bool TypeText(const QString& pText);

// The middle value of pValues (the mean of the two middle ones for an even count); 0 when empty.
double Median(std::vector<double> pValues);

class TEndToEndTest : public ::testing::Test {
protected:
    // The keyring, the service with fresh demo data, and the tray host, for all tests.
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The settings a user who logged in before leaves behind, in fresh settings and cache
    // folders of this test: the account (e-mail in the settings store, password and session
    // token in the keyring), the default show hotkey, and pHideAfterPaste.
    void PrepareSettings(bool pHideAfterPaste);
    // Starts the program and waits until its window is up in front (only up, when
    // pOtherWindowMayFollow: one of its own windows may take the front at once) and the first
    // catalogue arrived.
    void StartProgram(bool pOtherWindowMayFollow = false);
    // The terminals a paste goes into, each in its default configuration.
    enum TTerminal { ttXterm, ttLxterminal };
    // Starts pTerminal titled "Target e2e", writing every character it receives to
    // mReceivedFile.
    void StartTarget(TTerminal pTerminal = ttXterm);
    // Copies pText in another client (xclip) and waits until the program has read it.
    void Copy(const QString& pText);
    // Presses the show hotkey and waits until the main window is the active one; answers the
    // time that took in ms, or a negative value when it never became active.
    double ShowWithHotKey();
    // Waits until the target received exactly pExpected in all.
    bool Received(const QString& pExpected, int pTimeoutMs = 10000);
    bool MainWindowViewable() const;
    // The program's windows that are on screen now.
    int ViewableProgramWindows() const;
    // Opens the menu of the program's tray icon with a right click and waits until it shows.
    bool OpenTrayMenu();
    // Chooses "Quit", the last item of the open tray menu.
    static bool ChooseQuitInTrayMenu();
    // The number of pastes the service counted for the clip named pName; -1 when unknown.
    int PasteCount(const QString& pName) const;
    // The run count in the program's settings file; -1 when there is none.
    int StoredRunCount() const;
    QString SettingsFile() const;

    static QString ProgramPath();

    std::unique_ptr<TTestProcess> mProgram;
    std::unique_ptr<TTestProcess> mTarget;
    std::vector<std::unique_ptr<TTestProcess>> mClipboardOwners; // the xclip copies
    TWindowId mMainWindow = 0;
    TWindowId mTargetWindow = 0;
    QString mFolder; // this test's settings and cache live below it
    QString mReceivedFile;
    std::unique_ptr<TAccount> mAccount; // the same account as the program's, for the checks

    static QString sServiceURL;
    static QString sEmail;
    static QString sPassword;
    static std::unique_ptr<TTestProcess> sKeyring;
    static std::unique_ptr<TTestProcess> sService;
    static std::unique_ptr<TTestProcess> sTrayer;
};

} // namespace snipvault::test
