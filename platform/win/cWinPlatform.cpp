/*
 * Adapts the native Windows layer to the program's Qt platform interface. The constructor fills
 * the layer's callbacks so that each native report comes back as a Qt signal through a queued
 * call. The other methods convert between the integer TWindowId and HWND and pass through to the
 * layer or the win helpers. Session end is the exception: it runs the end-at-once function and
 * emits endRequested directly. ClaimInstance records the name it registered, so a later
 * RegisterInstance with that name succeeds without registering again.
 */
#include "platform/win/cWinPlatform.h"

#include "platform/cPlatformShared.h"
#include "platform/cSystemServices.h"

#include <QMetaObject>

#include "platform/win/cWinClipboard.h"
#include "platform/win/cWinInstance.h"
#include "platform/win/cWinLayer.h"
#include "platform/win/cWinWindows.h"

namespace snipvault {

namespace {

    // Ids and handles round-trip through quintptr, so id 0 and a null HWND map onto each other.
    HWND ToHandle(TWindowId pWindow)
    {
        return reinterpret_cast<HWND>(static_cast<quintptr>(pWindow));
    }

    TWindowId ToId(HWND pWindow)
    {
        return static_cast<TWindowId>(reinterpret_cast<quintptr>(pWindow));
    }

} // namespace

TWinPlatform::TWinPlatform(QObject* pParent)
    : TPlatform(pParent)
{
    // Each report is handed to the event loop, in the order it came.
    const auto later
        = [this](auto pEmit) { QMetaObject::invokeMethod(this, pEmit, Qt::QueuedConnection); };
    // Each inner lambda captures the values it emits (id, window id) by copy, so the queued call
    // does not depend on the callback's arguments still existing.
    win::TWinLayer::TCallbacks callbacks;
    callbacks.mHotKey = [this, later](int pId) { later([this, pId] { Q_EMIT hotkey(pId); }); };
    callbacks.mForeground = [this, later](HWND pWindow) {
        // The handle becomes an id before queuing, so the queued lambda holds only a plain
        // integer.
        const TWindowId window = ToId(pWindow);
        later([this, window] { Q_EMIT foregroundChanged(window); });
    };
    callbacks.mClipboardChanged = [this, later] { later([this] { Q_EMIT clipboardChanged(); }); };
    callbacks.mShowRequested = [this, later] { later([this] { Q_EMIT showRequested(); }); };
    // An installer closes the running copy this way: the program ends as after "Quit".
    callbacks.mCloseRequested = [this, later] { later([this] { Q_EMIT endRequested(); }); };
    // Not queued: the system stops the process soon after WM_ENDSESSION returns.
    callbacks.mSessionEnding = [this] {
        // mEndAtOnce stays null until WatchEndRequests sets it. When set, it runs before the
        // signal, still inside the layer's WM_ENDSESSION handling.
        if (mEndAtOnce != nullptr) {
            mEndAtOnce();
        }
        Q_EMIT endRequested();
    };
    callbacks.mPasteKeysSent = [this, later] { later([this] { Q_EMIT pasteKeysSent(); }); };
    callbacks.mPasteKeysDropped = [this, later] { later([this] { Q_EMIT pasteKeysDropped(); }); };
    // Built only after every callback is filled, because the layer takes the whole set at
    // construction and creates its window on this thread.
    mLayer = std::make_unique<win::TWinLayer>(std::move(callbacks));
}

// Defined here, where TWinLayer is complete, so that the unique_ptr can destroy it.
TWinPlatform::~TWinPlatform() = default;

namespace {
    // Set only by a successful ClaimInstance; otherwise it stays empty.
    QString gClaimedInstance; // the name this process claimed before its platform existed
} // namespace

bool TWinPlatform::RegisterInstance(const QString& pName)
{
    // The semaphore made by the early claim is this process's own mark.
    if (!gClaimedInstance.isEmpty() && pName == gClaimedInstance) {
        return true;
    }
    // Any other name, or no early claim at all, registers a new mark.
    return win::RegisterInstance(pName.toStdWString());
}

void TWinPlatform::BringToFront(const QString& pCaption)
{
    win::BringToFront(pCaption.toStdWString());
}

bool TWinPlatform::RegisterHotKey(int pId, uint32_t pModifiers, uint32_t pVirtualKey)
{
    // THotKeyModifier holds the MOD_* values themselves.
    return mLayer->RegisterHotKey(pId, pModifiers, pVirtualKey);
}

void TWinPlatform::UnregisterHotKey(int pId) { mLayer->UnregisterHotKey(pId); }

void TWinPlatform::StartForegroundTracking() { mLayer->StartForegroundTracking(); }

void TWinPlatform::StopForegroundTracking() { mLayer->StopForegroundTracking(); }

bool TWinPlatform::IsWindowVisible(TWindowId pWindow)
{
    return win::IsVisibleTopLevel(ToHandle(pWindow));
}

QString TWinPlatform::WindowTitle(TWindowId pWindow)
{
    return QString::fromStdWString(win::WindowTitle(ToHandle(pWindow), MaxTitleLength));
}

bool TWinPlatform::IsOwnWindow(TWindowId pWindow)
{
    return win::IsOwnProcessWindow(ToHandle(pWindow));
}

// Gives 0 when there is no foreground window, since a null handle converts to id 0.
TWindowId TWinPlatform::ActiveWindow() { return ToId(GetForegroundWindow()); }

QStringList TWinPlatform::WindowClassNames(TWindowId pWindow)
{
    DWORD process = 0;
    // An id of 0, or a window whose owning process can't be found, gives an empty list.
    if (pWindow == 0 || GetWindowThreadProcessId(ToHandle(pWindow), &process) == 0) {
        return {};
    }
    // Limited query rights are enough to read the image name.
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (handle == nullptr) {
        return {};
    }
    // MAX_PATH characters are offered. A longer path makes the query fail, and the list comes back
    // empty.
    std::wstring path(MAX_PATH, L'\0');
    auto length = static_cast<DWORD>(path.size());
    const bool read = QueryFullProcessImageNameW(handle, 0, path.data(), &length) != 0;
    // The handle is closed before the result is checked, so no return path leaks it.
    CloseHandle(handle);
    if (!read) {
        return {};
    }
    // Keeps the part after the last backslash. For example, C:\Tools\Editor.EXE gives Editor.EXE,
    // which the case-insensitive check below chops to Editor.
    QString name = QString::fromStdWString(path.substr(0, length)).section(u'\\', -1);
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
        name.chop(4);
    }
    return { name };
}

bool TWinPlatform::ActivateWindow(TWindowId pWindow)
{
    // A refused activation still counts as success when the window is a visible top-level one.
    // Only a vanished or hidden target gives false.
    return win::ActivateWindow(ToHandle(pWindow)) || win::IsVisibleTopLevel(ToHandle(pWindow));
}

void TWinPlatform::SendPasteKeys(TWindowId pTarget, TPasteKeys pKeys)
{
    // The layer waits for the target to be in front (the window manager of a desktop like
    // Wine's may take a moment) and drops the keys when it never comes.
    win::TPasteCombination keys = win::TPasteCombination::CtrlV;
    // pkCtrlV keeps the default, and so does any value outside the three cases.
    switch (pKeys) {
    case pkCtrlV:
        break;
    case pkCtrlShiftV:
        keys = win::TPasteCombination::CtrlShiftV;
        break;
    case pkShiftInsert:
        keys = win::TPasteCombination::ShiftInsert;
        break;
    }
    // PasteWaitLimitMs is 1000 ms, the same as the layer's own default.
    mLayer->SendPasteKeys(ToHandle(pTarget), keys, std::chrono::milliseconds(PasteWaitLimitMs));
}

void TWinPlatform::StartClipboardWatching() { mLayer->StartClipboardWatching(); }

void TWinPlatform::StopClipboardWatching() { mLayer->StopClipboardWatching(); }

TClipboardContent TWinPlatform::ReadClipboard()
{
    // The layer's hidden window is handed to the reader, and the fields are copied across with the
    // text converted from UTF-16.
    const win::TClipboardText text = win::ReadClipboardText(mLayer->Window());
    TClipboardContent content;
    content.mHasText = text.mHasText;
    content.mReadOk = text.mReadOk;
    content.mSecret = text.mSecret;
    content.mOwnWrite = text.mOwnWrite;
    content.mText = QString::fromStdWString(text.mText);
    return content;
}

bool TWinPlatform::WriteClipboardText(const QString& pText)
{
    return win::WriteClipboardText(mLayer->Window(), pText.toStdWString());
}

uint32_t TWinPlatform::LayoutFreeKey(uint32_t pScanCode, uint32_t pVirtualKey)
{
    (void)pScanCode;
    // Only the digit keys 0x30–0x39 and the letter keys 0x41–0x5A pass, and pScanCode is ignored.
    // For example, 0x41 gives 0x41, while 0x70 gives 0.
    const bool digit = pVirtualKey >= 0x30 && pVirtualKey <= 0x39;
    const bool letter = pVirtualKey >= 0x41 && pVirtualKey <= 0x5A;
    return digit || letter ? pVirtualKey : 0;
}

std::unique_ptr<TPlatform> CreatePlatform() { return std::make_unique<TWinPlatform>(); }

// The pointer is kept for the WM_ENDSESSION callback and is also passed, with this platform, to
// ForwardSessionEnd.
void TWinPlatform::WatchEndRequests(void (*pAtOnce)())
{
    mEndAtOnce = pAtOnce;
    ForwardSessionEnd(*this, pAtOnce);
}

bool ClaimInstance(const QString& pName)
{
    // The name is remembered only on success, so after a failed claim RegisterInstance registers
    // on its own.
    if (!win::RegisterInstance(pName.toStdWString())) {
        return false;
    }
    gClaimedInstance = pName;
    return true;
}

void ShowRunningInstance(const QString&, const QString& pCaption)
{
    // The first argument is unused; the running copy is found by its caption.
    win::BringToFront(pCaption.toStdWString());
}

} // namespace snipvault
