#pragma once

#include "platform/cPlatform.h"
#include "platform/x11/cDesktopSession.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <deque>
#include <memory>

class QWindow;

namespace snipvault {

class TInstanceGuard;
class TPortalShortcuts;
class TSignalWatcher;

// The desktop services on an X11 session, done on Qt's own xcb connection so that grabs, event
// times and clipboard ownership all belong to the one client the window manager and the other
// programs see. Where Qt does not run on xcb (Wayland, offscreen), only the single-instance
// guard, the clipboard, documents and programs work; everything else answers "not done".
// In a Wayland session (Qt on the compositor or on XWayland) no keys can be typed into other
// programs, and hotkeys go through the desktop portal where it offers global shortcuts.
class TX11Platform : public TPlatform, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Needs the application object, and must be destroyed before it; installs a native event
    // filter on it.
    explicit TX11Platform(QObject* pParent = nullptr);
    ~TX11Platform() override;

    bool RegisterInstance(const QString& pName) override;
    void BringToFront(const QString& pCaption) override;
    bool RegisterHotKey(int pId, uint32_t pModifiers, uint32_t pVirtualKey) override;
    void UnregisterHotKey(int pId) override;
    void StartForegroundTracking() override;
    void StopForegroundTracking() override;
    bool IsWindowVisible(TWindowId pWindow) override;
    QString WindowTitle(TWindowId pWindow) override;
    bool IsOwnWindow(TWindowId pWindow) override;
    TWindowId ActiveWindow() override;
    // Instance and class of WM_CLASS.
    QStringList WindowClassNames(TWindowId pWindow) override;
    bool ActivateWindow(TWindowId pWindow) override;
    void SendPasteKeys(TWindowId pTarget, TPasteKeys pKeys) override;
    void StartClipboardWatching() override;
    void StopClipboardWatching() override;
    TClipboardContent ReadClipboard() override;
    bool WriteClipboardText(const QString& pText) override;
    bool WritePrimarySelection(const QString& pText) override;
    // The termination signals and the session manager's save request.
    void WatchEndRequests(void (*pAtOnce)()) override;
    // The digit row by its key codes; letters are left to the key event itself.
    uint32_t LayoutFreeKey(uint32_t pScanCode, uint32_t pVirtualKey) override;
    bool CanTypeKeys() override;
    bool TraySingleClickActivates() override;
    // _MOTIF_WM_HINTS functions and decorations, and for a fixed size WM_NORMAL_HINTS with the
    // smallest and largest size both the current one.
    void SetWindowFrame(QWindow* pWindow, const TWindowFrame& pFrame) override;
    void DescribeHotKey(int pId, const QString& pDescription) override;
    // Through org.freedesktop.Notifications in a Wayland session; false elsewhere.
    bool ShowNotification(const QString& pTitle, const QString& pText) override;

    // Sees every xcb event before Qt does; never swallows one.
    bool nativeEventFilter(const QByteArray& pEventType, void* pMessage, qintptr* pResult) override;

    // True when Qt runs on an X server, so that hotkeys, tracking and paste keys can work.
    bool HasX11() const;
    // The session, as found when this object was made.
    TDesktopSession Session() const { return mSession; }
    // The portal's shortcuts; null outside a Wayland session.
    TPortalShortcuts* PortalShortcuts() const { return mPortal.get(); }

    // Longest wait of SendPasteKeys for the target to be active and every key released, in ms.
    // After it a target that is still not active gets nothing; a key still held does not stop
    // the keys any longer.
    static constexpr int PasteWaitLimitMs = 1000;
    // Poll interval of that wait, in ms.
    static constexpr int PastePollMs = 10;
    // Longest wait for the server's answer to a time probe, in ms.
    static constexpr int TimeProbeLimitMs = 500;

private:
    struct TX11State;
    struct THotKey {
        uint16_t mModifiers = 0; // X modifier mask, without lock keys
        uint8_t mKeyCode = 0;
    };
    struct TPendingPaste {
        TWindowId mTarget = 0;
        TPasteKeys mKeys = pkCtrlV;
        QElapsedTimer mWaited; // since SendPasteKeys
    };

    void GrabHotKey(const THotKey& pKey, bool pGrab);
    bool GrabHotKeyChecked(const THotKey& pKey);
    void OnActiveWindowChanged();
    void OnPasteTimer();
    bool AnyKeyHeld() const;
    void TypePasteKeys(TPasteKeys pKeys);
    // Makes the server stamp a property change on our own window and lets Qt handle that event,
    // so that Qt's idea of the current time is fresh; answers that time (0 when none came).
    uint32_t RefreshEventTime();
    bool OwnsSelection(uint32_t pSelection) const;

    std::unique_ptr<TX11State> mX; // null when Qt does not run on xcb
    TDesktopSession mSession = dsOther;
    std::unique_ptr<TPortalShortcuts> mPortal; // in a Wayland session only
    bool mTraySingleClick = false;
    QHash<int, QString> mHotKeyDescriptions;
    std::unique_ptr<TInstanceGuard> mInstance;
    std::unique_ptr<TSignalWatcher> mSignals; // from WatchEndRequests on
    QString mInstanceName;
    QHash<int, THotKey> mHotKeys;
    bool mTracking = false;
    TWindowId mLastActive = 0;
    bool mActiveCheckQueued = false;
    bool mWatching = false;
    std::deque<TPendingPaste> mPendingPastes;
    QTimer mPasteTimer;
    std::unique_ptr<QWindow> mTimeWindow; // never shown; target of the time probes
    uint32_t mTimeProbeTime = 0; // X server time of the last probe seen, ms
    quint64 mTimeProbesSeen = 0;
};

} // namespace snipvault
