#pragma once

// What the Windows tests share: a message pump that waits, the helper program, and synthetic
// keys.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace snipvault::win::test {

using namespace std::chrono_literals;

// Runs this thread's message loop until pDone answers true or pLimit passed; answers pDone().
bool PumpUntil(const std::function<bool()>& pDone, std::chrono::milliseconds pLimit = 10s);
void PumpFor(std::chrono::milliseconds pTime);

// pName beside the test program.
std::wstring BesideTests(const std::wstring& pName);
// win_helper.exe beside the test program.
std::wstring HelperPath();

// A running helper; ended (if still running) when it goes out of scope.
class THelper {
public:
    explicit THelper(const std::vector<std::wstring>& pArguments);
    // Any other program, e.g. an installer.
    THelper(const std::wstring& pProgram, const std::vector<std::wstring>& pArguments);
    ~THelper();
    THelper(const THelper&) = delete;
    THelper& operator=(const THelper&) = delete;
    bool Started() const { return mProcess != nullptr; }
    // Waits (pumping messages, since the helper may send some to us) for the exit code; -1 when
    // it did not end within pLimit.
    int Wait(std::chrono::milliseconds pLimit = 20s);

private:
    HANDLE mProcess = nullptr;
};

// Runs a helper to its end and answers its exit code.
int RunHelper(const std::vector<std::wstring>& pArguments);

// A visible top-level window titled exactly pTitle, waited for; null when none came.
HWND WaitForWindow(const std::wstring& pTitle, std::chrono::milliseconds pLimit = 20s);

// Activates pWindow until it has stayed in front for a moment: the window manager may still
// hand the focus to a window mapped just before, after the activation took effect.
bool BringToFront(HWND pWindow, std::chrono::milliseconds pLimit = 5s);

// A paste target: the helper's window with an edit control, in front.
class TTarget {
public:
    explicit TTarget(const std::wstring& pTitle);
    // The helper started as pProgram (a copy under another program's name).
    TTarget(const std::wstring& pTitle, const std::wstring& pProgram);
    ~TTarget();
    TTarget(const TTarget&) = delete;
    TTarget& operator=(const TTarget&) = delete;
    HWND Window() const { return mWindow; }
    // The edit control's text, asked across the process boundary.
    std::wstring Text() const;
    // The key combinations the edit control got, each ended by ';' ("Ctrl+Shift+V;").
    std::wstring Keys() const;
    // Empties the edit control and the key list.
    void Clear() const;

private:
    THelper mHelper;
    HWND mWindow = nullptr;
};

// True under Wine, where some Windows behaviour is missing (and tests say so instead of failing).
bool IsWine();

// Key presses and releases through SendInput, as a user's keyboard would make them.
void PressKeys(const std::vector<std::pair<WORD, bool>>& pKeys); // (virtual key, up)
// Presses pKey and answers once it stayed down for a second. Under Wine a focus change re-reads the
// X server's keyboard, which never saw a synthetic key, and so lets it go again.
bool HoldKey(WORD pKey);
void TapCombination(const std::vector<WORD>& pKeys); // all down in order, then up in reverse

} // namespace snipvault::win::test
