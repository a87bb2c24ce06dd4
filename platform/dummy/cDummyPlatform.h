#pragma once

#include "platform/cPlatform.h"

namespace snipvault {

// Stand-in for desktops without a backend: no single-instance mark, no hotkeys, no foreground
// tracking and no synthesised keys, so the program starts and its clips can be browsed. The
// clipboard, documents and programs go through Qt, which works everywhere, so that copying a
// clip still does what the user asked.
class TDummyPlatform : public TPlatform {
    Q_OBJECT
public:
    explicit TDummyPlatform(QObject* pParent = nullptr);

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
    QStringList WindowClassNames(TWindowId pWindow) override;
    bool ActivateWindow(TWindowId pWindow) override;
    void SendPasteKeys(TWindowId pTarget, TPasteKeys pKeys) override;
    void StartClipboardWatching() override;
    void StopClipboardWatching() override;
    TClipboardContent ReadClipboard() override;
    bool WriteClipboardText(const QString& pText) override;
    // Only the session manager's save request, through Qt.
    void WatchEndRequests(void (*pAtOnce)()) override;

private:
    bool mWatching = false;
};

} // namespace snipvault
