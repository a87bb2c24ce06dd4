#include "platform/win/cWinLayer.h"

#include "platform/win/cWinWindows.h"

namespace snipvault::win {

namespace {

    constexpr UINT_PTR kPasteTimerId = 1;
    constexpr UINT_PTR kRegrabTimerId = 2;
    // The modifiers a hotkey combination is matched on (not MOD_NOREPEAT).
    constexpr UINT kModifierMask = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;

    // The layer whose foreground hook is installed: out-of-context hook callbacks carry no
    // context of their own. One layer per process tracks the foreground.
    TWinLayer* gForegroundTracker = nullptr;

} // namespace

UINT TWinLayer::ShowRequestMessage()
{
    static const UINT message = RegisterWindowMessageW(L"Snipvault.ShowRequest");
    return message;
}

TWinLayer::TWinLayer(TCallbacks pCallbacks, const wchar_t* pClassName, const wchar_t* pTitle)
    : mCallbacks(std::move(pCallbacks))
    , mClassName(pClassName)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &TWinLayer::WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = mClassName.c_str();
    // A class left registered by an earlier layer of this process is reused as it is.
    RegisterClassExW(&windowClass);
    // Top-level (not message-only), so that EnumWindows finds it; never shown.
    mWindow = CreateWindowExW(WS_EX_TOOLWINDOW, mClassName.c_str(), pTitle, WS_POPUP, 0, 0, 0, 0,
        nullptr, nullptr, instance, this);
}

TWinLayer::~TWinLayer()
{
    StopClipboardWatching();
    StopForegroundTracking();
    for (const auto& [id, key] : mHotKeys) {
        ::UnregisterHotKey(mWindow, id);
    }
    if (mWindow != nullptr) {
        if (mPasteTimerRunning) {
            KillTimer(mWindow, kPasteTimerId);
        }
        KillTimer(mWindow, kRegrabTimerId);
        SetWindowLongPtrW(mWindow, GWLP_USERDATA, 0);
        DestroyWindow(mWindow);
    }
}

bool TWinLayer::RegisterHotKey(int pId, UINT pModifiers, UINT pVirtualKey)
{
    UnregisterHotKey(pId);
    if (mWindow == nullptr || !::RegisterHotKey(mWindow, pId, pModifiers, pVirtualKey)) {
        return false;
    }
    mHotKeys[pId] = THotKey { pModifiers, pVirtualKey };
    return true;
}

void TWinLayer::UnregisterHotKey(int pId)
{
    mReleasedHotKeys.erase(pId);
    if (mHotKeys.erase(pId) > 0) {
        ::UnregisterHotKey(mWindow, pId);
    }
}

bool TWinLayer::StartForegroundTracking()
{
    if (mForegroundHook != nullptr) {
        return true;
    }
    gForegroundTracker = this;
    // Out of context: the callback runs on this thread from its message loop.
    mForegroundHook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
        &TWinLayer::ForegroundEventProc, 0, 0, WINEVENT_OUTOFCONTEXT);
    return mForegroundHook != nullptr;
}

void TWinLayer::StopForegroundTracking()
{
    if (mForegroundHook != nullptr) {
        UnhookWinEvent(mForegroundHook);
        mForegroundHook = nullptr;
    }
    if (gForegroundTracker == this) {
        gForegroundTracker = nullptr;
    }
}

bool TWinLayer::StartClipboardWatching(TClipboardWatchMode pMode)
{
    StopClipboardWatching();
    if (mWindow == nullptr) {
        return false;
    }
    // The change that is on the clipboard now is not news (the viewer chain announces it to a
    // new viewer at once).
    mLastSequence = GetClipboardSequenceNumber();
    mWatchMode = pMode;
    mWatching = true;
    if (pMode == TClipboardWatchMode::Listener) {
        if (AddClipboardFormatListener(mWindow)) {
            return true;
        }
        mWatchMode = TClipboardWatchMode::ViewerChain;
    }
    SetLastError(ERROR_SUCCESS);
    mNextViewer = SetClipboardViewer(mWindow);
    // Null is also the answer for the first viewer of the chain; only an error code tells.
    if (mNextViewer == nullptr && GetLastError() != ERROR_SUCCESS) {
        mWatching = false;
        return false;
    }
    return true;
}

void TWinLayer::StopClipboardWatching()
{
    if (!mWatching) {
        return;
    }
    mWatching = false;
    if (mWatchMode == TClipboardWatchMode::Listener) {
        RemoveClipboardFormatListener(mWindow);
    } else {
        ChangeClipboardChain(mWindow, mNextViewer);
        mNextViewer = nullptr;
    }
}

void TWinLayer::SendPasteKeys(
    HWND pTarget, TPasteCombination pKeys, std::chrono::milliseconds pWaitLimit)
{
    mPendingPastes.push_back(
        TPendingPaste { pTarget, pKeys, std::chrono::steady_clock::now() + pWaitLimit });
    if (!mPasteTimerRunning && mWindow != nullptr) {
        mPasteTimerRunning = SetTimer(mWindow, kPasteTimerId, PastePollMs, nullptr) != 0;
    }
    if (!mPasteTimerRunning) {
        // Nothing would look again later: the keys go out now.
        for (TPendingPaste& paste : mPendingPastes) {
            paste.mDeadline = std::chrono::steady_clock::now();
        }
        OnPasteTimer();
    }
}

LRESULT CALLBACK TWinLayer::WindowProc(HWND pWindow, UINT pMessage, WPARAM pW, LPARAM pL)
{
    if (pMessage == WM_NCCREATE) {
        auto* created
            = static_cast<TWinLayer*>(reinterpret_cast<const CREATESTRUCTW*>(pL)->lpCreateParams);
        created->mWindow = pWindow;
        SetWindowLongPtrW(pWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    // Null after the layer let go of its window.
    auto* layer = reinterpret_cast<TWinLayer*>(GetWindowLongPtrW(pWindow, GWLP_USERDATA));
    if (layer == nullptr) {
        return DefWindowProcW(pWindow, pMessage, pW, pL);
    }
    return layer->HandleMessage(pMessage, pW, pL);
}

LRESULT TWinLayer::HandleMessage(UINT pMessage, WPARAM pW, LPARAM pL)
{
    switch (pMessage) {
    case WM_HOTKEY:
        OnHotKey(static_cast<int>(pW));
        return 0;
    case WM_CLIPBOARDUPDATE:
        OnClipboardChange();
        return 0;
    case WM_DRAWCLIPBOARD:
        OnClipboardChange();
        if (mNextViewer != nullptr) {
            SendMessageW(mNextViewer, WM_DRAWCLIPBOARD, pW, pL);
        }
        return 0;
    case WM_CHANGECBCHAIN:
        if (reinterpret_cast<HWND>(pW) == mNextViewer) {
            mNextViewer = reinterpret_cast<HWND>(pL);
        } else if (mNextViewer != nullptr) {
            SendMessageW(mNextViewer, WM_CHANGECBCHAIN, pW, pL);
        }
        return 0;
    case WM_TIMER:
        if (pW == kPasteTimerId) {
            OnPasteTimer();
            return 0;
        }
        if (pW == kRegrabTimerId) {
            RegrabHotKeys();
            return 0;
        }
        break;
    case WM_WINDOWPOSCHANGING: {
        // Someone (a second start of an older kind) shows the marker window: it stays hidden,
        // and the request becomes a show request for the program's real window.
        auto* position = reinterpret_cast<WINDOWPOS*>(pL);
        if ((position->flags & SWP_SHOWWINDOW) != 0) {
            position->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
            PostMessageW(mWindow, ShowRequestMessage(), 0, 0);
        }
        return 0;
    }
    case WM_ENDSESSION:
        if (pW != FALSE && mCallbacks.mSessionEnding) {
            mCallbacks.mSessionEnding();
        }
        return 0;
    case WM_CLOSE:
        // Never destroyed from outside: the program ends and the layer goes with it.
        if (mCallbacks.mCloseRequested) {
            mCallbacks.mCloseRequested();
        }
        return 0;
    default:
        if (pMessage == ShowRequestMessage()) {
            if (mCallbacks.mShowRequested) {
                mCallbacks.mShowRequested();
            }
            return 0;
        }
        break;
    }
    return DefWindowProcW(mWindow, pMessage, pW, pL);
}

void TWinLayer::OnHotKey(int pId)
{
    // The window in front when the hotkey fired is where the user was typing; the foreground
    // event may come late, or never (Wine sends none).
    if (gForegroundTracker == this) {
        ReportForeground(GetForegroundWindow());
    }
    if (mCallbacks.mHotKey) {
        mCallbacks.mHotKey(pId);
    }
}

void CALLBACK TWinLayer::ForegroundEventProc(HWINEVENTHOOK /*pHook*/, DWORD pEvent, HWND pWindow,
    LONG pObject, LONG /*pChild*/, DWORD /*pThread*/, DWORD /*pTime*/)
{
    if (pEvent == EVENT_SYSTEM_FOREGROUND && pObject == OBJID_WINDOW
        && gForegroundTracker != nullptr) {
        gForegroundTracker->ReportForeground(pWindow);
    }
}

void TWinLayer::ReportForeground(HWND pWindow)
{
    if (pWindow == nullptr || IsOwnProcessWindow(pWindow) || !mCallbacks.mForeground) {
        return;
    }
    mCallbacks.mForeground(pWindow);
}

void TWinLayer::OnClipboardChange()
{
    if (!mWatching) {
        return;
    }
    // One change can be announced twice (a delayed render, the chain's greeting); the
    // sequence number tells a new change from a repeat.
    const DWORD sequence = GetClipboardSequenceNumber();
    if (sequence != 0 && sequence == mLastSequence) {
        return;
    }
    mLastSequence = sequence;
    if (mCallbacks.mClipboardChanged) {
        mCallbacks.mClipboardChanged();
    }
}

bool TWinLayer::KeysHeld() const
{
    if (ModifierOrKeyHeld()) {
        return true;
    }
    for (const auto& [id, key] : mHotKeys) {
        if (ModifierOrKeyHeld(key.mVirtualKey)) {
            return true;
        }
    }
    return false;
}

void TWinLayer::OnPasteTimer()
{
    while (!mPendingPastes.empty()) {
        const TPendingPaste paste = mPendingPastes.front();
        // Keys typed while the hotkey's keys are still down would make another combination
        // (Ctrl+Shift+V, Alt+V); keys typed before the target is in front go elsewhere.
        const bool inFront = paste.mTarget == nullptr || GetForegroundWindow() == paste.mTarget;
        if (!(inFront && !KeysHeld()) && std::chrono::steady_clock::now() < paste.mDeadline) {
            return;
        }
        mPendingPastes.pop_front();
        if (!inFront) {
            if (mCallbacks.mPasteKeysDropped) {
                mCallbacks.mPasteKeysDropped();
            }
            continue;
        }
        TypePasteKeys(paste.mKeys);
        if (mCallbacks.mPasteKeysSent) {
            mCallbacks.mPasteKeysSent();
        }
    }
    if (mPasteTimerRunning) {
        KillTimer(mWindow, kPasteTimerId);
        mPasteTimerRunning = false;
    }
}

void TWinLayer::TypePasteKeys(TPasteCombination pKeys)
{
    // A hotkey of ours on the typed combination (Ctrl+Shift+V, the paste keys of terminals)
    // would take the keys for itself: the target would get nothing and we would paste again.
    const THotKeyCombination typed = AsHotKey(pKeys);
    for (const auto& [id, key] : mHotKeys) {
        if ((key.mModifiers & kModifierMask) == typed.mModifiers
            && key.mVirtualKey == typed.mVirtualKey && mReleasedHotKeys.insert(id).second) {
            ::UnregisterHotKey(mWindow, id);
        }
    }
    SendPasteCombination(pKeys);
    if (!mReleasedHotKeys.empty()
        && (mWindow == nullptr
            || SetTimer(mWindow, kRegrabTimerId, HotKeyRegrabMs, nullptr) == 0)) {
        RegrabHotKeys(); // no timer: better the hotkey back at once than lost
    }
}

void TWinLayer::RegrabHotKeys()
{
    if (mWindow != nullptr) {
        KillTimer(mWindow, kRegrabTimerId);
    }
    for (const int id : mReleasedHotKeys) {
        const auto key = mHotKeys.find(id);
        // Taken by another program meanwhile: ours no longer, as after a failed registration.
        if (key != mHotKeys.end()
            && !::RegisterHotKey(mWindow, id, key->second.mModifiers, key->second.mVirtualKey)) {
            mHotKeys.erase(key);
        }
    }
    mReleasedHotKeys.clear();
}

} // namespace snipvault::win
