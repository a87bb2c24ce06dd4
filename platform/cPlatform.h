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

class QWindow;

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

// The keys that make a program paste its clipboard (or, for Shift+Insert in xterm and
// rxvt-unicode, the PRIMARY selection).
enum TPasteKeys : uint8_t {
    pkCtrlV,
    pkCtrlShiftV,
    pkShiftInsert,
};

// What the clipboard holds when it changed.
struct TClipboardContent {
    bool mHasText = false; // text is offered
    bool mReadOk = false; // the text could be read (the clipboard was not held elsewhere)
    bool mSecret = false; // a password manager marked it as not to be recorded
    bool mOwnWrite = false; // written by this program through WriteClipboardText
    QString mText;
};

// The controls a window manager offers on a top-level window's frame.
struct TWindowFrame {
    bool mResizable = true; // border dragging; false keeps the window at its current size
    bool mMinimize = false;
    bool mMaximize = false;
    bool mClose = true;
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
    // The names the window's program goes by, for choosing its paste keys: the two parts of
    // WM_CLASS on X11, the executable's file name without ".exe" on Windows; empty when unknown.
    virtual QStringList WindowClassNames(TWindowId pWindow) = 0;

    // Brings pWindow to the front when it still exists as a visible top-level window; false
    // when it is gone (then nothing is activated).
    virtual bool ActivateWindow(TWindowId pWindow) = 0;
    // Types pKeys into the window that is (or is about to be) active. pTarget, when not 0, is
    // the window being activated: the keys wait, without blocking the event loop and for a
    // bounded time, until it is active and no key is held. pasteKeysSent is emitted once the
    // keys went out; when pTarget never became active nothing is typed and pasteKeysDropped is
    // emitted instead, so that a clip never lands in a window the user did not choose.
    virtual void SendPasteKeys(TWindowId pTarget, TPasteKeys pKeys) = 0;

    // Clipboard: clipboardChanged is emitted after every change once watching started.
    virtual void StartClipboardWatching() = 0;
    virtual void StopClipboardWatching() = 0;
    // Reads the current clipboard (one attempt; callers retry when mReadOk is false).
    virtual TClipboardContent ReadClipboard() = 0;
    // Puts pText on the clipboard, marked as our own write; false when that failed.
    virtual bool WriteClipboardText(const QString& pText) = 0;
    // Puts pText in the PRIMARY selection, which Shift+Insert pastes in some X terminals; false
    // where the desktop has none or the write failed.
    virtual bool WritePrimarySelection(const QString& pText)
    {
        (void)pText;
        return false;
    }

    // Requests from outside to end the program: the termination signals (SIGTERM, SIGINT,
    // SIGHUP), the end of the desktop session, an installer's close request. Each emits
    // endRequested on the UI thread once this was called. pAtOnce, when given, runs the moment a
    // request arrives, before the event loop hears of it (the UI thread may be blocked in a
    // transfer): possibly inside a signal handler, so it may only store to lock-free atomics.
    virtual void WatchEndRequests(void (*pAtOnce)()) = 0;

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

    // Desktop integration beyond the essentials; the defaults suit a desktop that needs none.

    // False where the desktop lets no program type into another (a Wayland session): a paste
    // then leaves the text on the clipboard for the user to paste.
    virtual bool CanTypeKeys() { return true; }
    // True when the tray reports a click on the icon as a single activation and never as a
    // double click (StatusNotifier hosts): a single click then shows the window.
    virtual bool TraySingleClickActivates() { return false; }
    // Makes the window manager offer exactly pFrame's controls on pWindow, also where it reads
    // more than the toolkit's own hints; call it before the window is mapped.
    virtual void SetWindowFrame(QWindow* pWindow, const TWindowFrame& pFrame)
    {
        (void)pWindow;
        (void)pFrame;
    }
    // A user-readable name of hotkey pId, for desktops that list the program's shortcuts.
    virtual void DescribeHotKey(int pId, const QString& pDescription)
    {
        (void)pId;
        (void)pDescription;
    }
    // Shows a desktop notification; false where the platform has no notifications of its own
    // (the tray icon's message is used then).
    virtual bool ShowNotification(const QString& pTitle, const QString& pText)
    {
        (void)pTitle;
        (void)pText;
        return false;
    }

Q_SIGNALS:
    void hotkey(int pId);
    void foregroundChanged(snipvault::TWindowId pWindow);
    void clipboardChanged();
    void pasteKeysSent();
    void pasteKeysDropped();
    // A second start asked this copy to show its window.
    void showRequested();
    // The system or the desktop asks the program to end: it ends as after "Quit". At the end of
    // a session the process may be stopped soon after this returns: save before returning.
    void endRequested();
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
