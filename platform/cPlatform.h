#pragma once

// The operating-system services the program needs beyond Qt, behind one interface so that the
// program logic is the same on every desktop and can be driven by tests through the fake
// backend. One instance exists per process; it is made by CreatePlatform() at start.

#include "platform/cSystemServices.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace snipvault {

// Opaque native window id (an X11 window, a Win32 HWND); 0 means none.
using TWindowId = quint64;

// Modifier bits of a hotkey: the Windows MOD_* values, named apart from the Win32 macros.
enum THotKeyModifier : uint32_t {
    ModAlt = 0x1, // MOD_ALT
    ModControl = 0x2, // MOD_CONTROL
    ModShift = 0x4, // MOD_SHIFT
    ModWin = 0x8, // MOD_WIN
};

// What the clipboard holds when it changed.
struct TClipboardContent {
    bool mHasText = false; // text is offered
    bool mReadOk = false; // the text could be read (the clipboard was not held elsewhere)
    bool mSecret = false; // a password manager marked it as not to be recorded
    bool mOwnWrite = false; // written by this program through WriteClipboardText
    QString mText;
};

class TPlatform : public QObject {
    Q_OBJECT
public:
    explicit TPlatform(QObject* pParent = nullptr)
        : QObject(pParent)
    {
    }
    ~TPlatform() override = default;

    // Single instance. True when this is the only running copy for the user; the mark stays
    // until the process ends. A stale mark of a crashed copy does not count.
    virtual bool RegisterInstance(const QString& pName) = 0;
    // Asks the running copy to bring its window to the front; returns when the request is sent
    // (or when there is no copy to ask).
    virtual void BringToFront(const QString& pCaption) = 0;

    // Global hotkeys. pVirtualKey is a Windows virtual-key code ('A'..'Z', '0'..'9', ...).
    // False when the combination could not be registered (for example held by another program).
    virtual bool RegisterHotKey(int pId, uint32_t pModifiers, uint32_t pVirtualKey) = 0;
    virtual void UnregisterHotKey(int pId) = 0;

    // Foreground tracking: foregroundChanged is emitted for every window of any program that
    // becomes the active window, once StartForegroundTracking was called.
    virtual void StartForegroundTracking() = 0;
    virtual void StopForegroundTracking() = 0;
    virtual bool IsWindowVisible(TWindowId pWindow) = 0;
    virtual QString WindowTitle(TWindowId pWindow) = 0;
    // True for the program's own top-level windows.
    virtual bool IsOwnWindow(TWindowId pWindow) = 0;
    // The currently active top-level window, 0 when unknown.
    virtual TWindowId ActiveWindow() = 0;

    // Brings pWindow to the front when it still exists as a visible top-level window; false
    // when it is gone (then nothing is activated).
    virtual bool ActivateWindow(TWindowId pWindow) = 0;
    // Types Ctrl+V into the window that is (or is about to be) active. pTarget, when not 0, is
    // the window being activated: backends whose activation is asynchronous wait, without
    // blocking the event loop and for a bounded time, until it is active and no key is held.
    // pasteKeysSent is emitted once the keys went out.
    virtual void SendPasteKeys(TWindowId pTarget) = 0;

    // Clipboard: clipboardChanged is emitted after every change once watching started.
    virtual void StartClipboardWatching() = 0;
    virtual void StopClipboardWatching() = 0;
    // Reads the current clipboard (one attempt; callers retry when mReadOk is false).
    virtual TClipboardContent ReadClipboard() = 0;
    // Puts pText on the clipboard, marked as our own write; false when that failed.
    virtual bool WriteClipboardText(const QString& pText) = 0;

    // The main-keyboard digit or capital letter, as a virtual-key code 0x30-0x39 or 0x41-0x5A,
    // that a key event's native codes (QKeyEvent::nativeScanCode, nativeVirtualKey) name
    // whatever the layout's Shift level; 0 when they name none or the backend cannot tell.
    virtual uint32_t LayoutFreeKey(uint32_t pScanCode, uint32_t pVirtualKey)
    {
        (void)pScanCode;
        (void)pVirtualKey;
        return 0;
    }

    // The system services of the program: SystemServices() unless the backend brings its own
    // (the fake, which records them in its log).
    virtual TSystemServices& Services() { return SystemServices(); }
    // Opens a URL or file with the desktop's default handler; see TSystemServices.
    bool OpenDocument(const QString& pTarget) { return Services().OpenDocument(pTarget); }
    // Starts a program with arguments and working folder, without a shell; false on failure.
    bool StartProgram(
        const QString& pFileName, const QStringList& pArguments, const QString& pDirectory)
    {
        return Services().StartProgram(pFileName, pArguments, pDirectory);
    }

Q_SIGNALS:
    void hotkey(int pId);
    void foregroundChanged(snipvault::TWindowId pWindow);
    void clipboardChanged();
    void pasteKeysSent();
    // A second start asked this copy to show its window.
    void showRequested();
};

// The backend chosen when the program was configured (x11, or dummy where there is none).
std::unique_ptr<TPlatform> CreatePlatform();

// The single-instance check of the chosen backend in a form that needs no application object, so
// that a second start hands over before any GUI starts. True when no other copy holds pName: this
// process holds it until it ends, and RegisterInstance(pName) of its platform then answers true.
// False when a copy runs.
bool ClaimInstance(const QString& pName);
// Asks the running copy that holds pName, whose main window is titled pCaption, to show that
// window in front; returns once the request is sent, or at once when no copy listens.
void ShowRunningInstance(const QString& pName, const QString& pCaption);

} // namespace snipvault
