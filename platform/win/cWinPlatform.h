#pragma once

#include "platform/cPlatform.h"

#include <memory>

namespace snipvault {

namespace win {
    class TWinLayer;
}

// The desktop services on Windows: a thin Qt face on the native layer (platform/win), whose
// hidden "TfmMain" window receives hotkeys, clipboard changes, the paste keys' timer and a
// second start's request through Qt's own message loop. Signals are queued, so that program
// code never runs inside a window procedure.
class TWinPlatform : public TPlatform {
    Q_OBJECT
public:
    explicit TWinPlatform(QObject* pParent = nullptr);
    ~TWinPlatform() override;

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
    // The executable's file name without ".exe".
    QStringList WindowClassNames(TWindowId pWindow) override;
    // True also when Windows refused the foreground change to a window that exists, so that
    // SendPasteKeys learns of the target and types nothing into another window.
    bool ActivateWindow(TWindowId pWindow) override;
    void SendPasteKeys(TWindowId pTarget, TPasteKeys pKeys) override;
    void StartClipboardWatching() override;
    void StopClipboardWatching() override;
    TClipboardContent ReadClipboard() override;
    bool WriteClipboardText(const QString& pText) override;
    // An installer's WM_CLOSE, WM_ENDSESSION and the session manager's save request.
    void WatchEndRequests(void (*pAtOnce)()) override;
    // Windows reports the layout-free virtual key itself.
    uint32_t LayoutFreeKey(uint32_t pScanCode, uint32_t pVirtualKey) override;

    // Longest wait of SendPasteKeys for the target to be in front and the keys released, in ms.
    static constexpr int PasteWaitLimitMs = 1000;
    // Longest title read, in characters.
    static constexpr int MaxTitleLength = 255;

private:
    std::unique_ptr<win::TWinLayer> mLayer;
    void (*mEndAtOnce)() = nullptr; // given to WatchEndRequests
};

} // namespace snipvault
