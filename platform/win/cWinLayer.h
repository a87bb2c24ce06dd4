#pragma once

// The program's native window on Windows and what hangs on it: global hotkeys, clipboard
// watching, foreground tracking, the paste keys' wait, and the single-instance mark that a
// second start looks for. Plain Win32, no Qt: any message loop of the thread (Qt's included)
// drives it, and the tests drive it with their own.

#include "platform/win/cWinWindows.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace snipvault::win {

// Class and title of the layer's window: a second start and an installer find the running copy
// by them.
inline constexpr wchar_t kMainWindowClass[] = L"TfmMain";
inline constexpr wchar_t kMainWindowTitle[] = L"Snipvault";

// How clipboard changes are learnt.
enum class TClipboardWatchMode {
    Listener, // AddClipboardFormatListener (Vista and later)
    ViewerChain, // SetClipboardViewer, for systems without the listener
};

class TWinLayer {
public:
    struct TCallbacks {
        std::function<void(int pId)> mHotKey;
        // A window of another process came to the front (hook event or hotkey moment).
        std::function<void(HWND pWindow)> mForeground;
        std::function<void()> mClipboardChanged;
        // A second start (or anyone showing our marker window) asked for the main window.
        std::function<void()> mShowRequested;
        // WM_CLOSE on the marker window, as an installer sends it: the program should end.
        std::function<void()> mCloseRequested;
        // WM_ENDSESSION: the session ends, and the process is stopped soon after this returns.
        std::function<void()> mSessionEnding;
        // The paste keys went out.
        std::function<void()> mPasteKeysSent;
        // The paste's target never came to the front: nothing was typed.
        std::function<void()> mPasteKeysDropped;
    };

    // Creates the hidden window on the calling thread, which must run a message loop.
    explicit TWinLayer(TCallbacks pCallbacks, const wchar_t* pClassName = kMainWindowClass,
        const wchar_t* pTitle = kMainWindowTitle);
    ~TWinLayer();
    TWinLayer(const TWinLayer&) = delete;
    TWinLayer& operator=(const TWinLayer&) = delete;

    HWND Window() const { return mWindow; }
    // The registered message a second start posts to ask for the main window.
    static UINT ShowRequestMessage();

    // False when the combination is taken (by another program or another id of ours).
    bool RegisterHotKey(int pId, UINT pModifiers, UINT pVirtualKey);
    void UnregisterHotKey(int pId);

    // The foreground event hook. Windows of this process are never reported.
    bool StartForegroundTracking();
    void StopForegroundTracking();

    bool StartClipboardWatching(TClipboardWatchMode pMode = TClipboardWatchMode::Listener);
    void StopClipboardWatching();
    TClipboardWatchMode ClipboardWatchMode() const { return mWatchMode; }
    // The next viewer when in the viewer chain; null otherwise or when we are the last.
    HWND NextClipboardViewer() const { return mNextViewer; }

    // Queues the paste keys. They go out once pTarget (when not null) is the foreground window
    // and no modifier or hotkey key is held any more; at pWaitLimit they go out if only a key is
    // still held, and are dropped if pTarget is not in front (a clip never lands in a window the
    // user did not choose). The wait runs on a timer of this window, so the message loop goes on.
    void SendPasteKeys(HWND pTarget, TPasteCombination pKeys = TPasteCombination::CtrlV,
        std::chrono::milliseconds pWaitLimit = std::chrono::milliseconds(1000));
    bool PastePending() const { return !mPendingPastes.empty(); }

    static constexpr UINT PastePollMs = 10;
    // How long a hotkey of ours on the typed paste keys stays released after they went out, ms:
    // Windows looks for hotkeys when it takes the keys from its input queue, after SendInput
    // returned.
    static constexpr UINT HotKeyRegrabMs = 100;

private:
    struct TPendingPaste {
        HWND mTarget = nullptr;
        TPasteCombination mKeys = TPasteCombination::CtrlV;
        std::chrono::steady_clock::time_point mDeadline;
    };
    struct THotKey {
        UINT mModifiers = 0;
        UINT mVirtualKey = 0;
    };

    static LRESULT CALLBACK WindowProc(HWND pWindow, UINT pMessage, WPARAM pW, LPARAM pL);
    static void CALLBACK ForegroundEventProc(HWINEVENTHOOK pHook, DWORD pEvent, HWND pWindow,
        LONG pObject, LONG pChild, DWORD pThread, DWORD pTime);
    LRESULT HandleMessage(UINT pMessage, WPARAM pW, LPARAM pL);
    void OnHotKey(int pId);
    void OnClipboardChange();
    void OnPasteTimer();
    bool KeysHeld() const;
    void TypePasteKeys(TPasteCombination pKeys);
    void RegrabHotKeys();
    void ReportForeground(HWND pWindow);

    TCallbacks mCallbacks;
    std::wstring mClassName;
    HWND mWindow = nullptr;
    std::map<int, THotKey> mHotKeys;
    std::set<int> mReleasedHotKeys; // ids of mHotKeys released around typed paste keys
    HWINEVENTHOOK mForegroundHook = nullptr;
    bool mWatching = false;
    TClipboardWatchMode mWatchMode = TClipboardWatchMode::Listener;
    HWND mNextViewer = nullptr;
    DWORD mLastSequence = 0; // clipboard sequence number of the last reported change
    std::deque<TPendingPaste> mPendingPastes;
    bool mPasteTimerRunning = false;
};

} // namespace snipvault::win
