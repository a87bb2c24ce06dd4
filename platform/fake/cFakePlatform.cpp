/*
 * Stands in for the platform in tests: every overridden call appends one line to mCalls through
 * Record and answers from public fields, while the Fire methods let a test emit the platform's
 * signals. mServices writes into the same mCalls, so platform and service calls share one ordered
 * log. The paste-key results and the change caused by our own clipboard write are queued through
 * the event loop, so a test sees them only after it runs that loop.
 */
#include "platform/fake/cFakePlatform.h"

#include <QMetaObject>

namespace snipvault {

// mServices binds to mCalls by reference; mCalls is declared first, so it already exists when the
// services take it.
TFakePlatform::TFakePlatform(QObject* pParent)
    : TPlatform(pParent)
    , mServices(mCalls)
{
}

void TFakePlatform::Record(const QString& pCall) { mCalls.append(pCall); }

bool TFakePlatform::RegisterInstance(const QString& pName)
{
    Record(QStringLiteral("RegisterInstance ") + pName);
    // Fails only while a test sets mInstanceRunning, as when another copy holds the mark.
    return !mInstanceRunning;
}

void TFakePlatform::BringToFront(const QString& pCaption)
{
    Record(QStringLiteral("BringToFront ") + pCaption);
}

bool TFakePlatform::RegisterHotKey(int pId, uint32_t pModifiers, uint32_t pVirtualKey)
{
    Record(QStringLiteral("RegisterHotKey %1 %2 %3").arg(pId).arg(pModifiers).arg(pVirtualKey));
    // A refused id is recorded but never enters mHotKeys, so a later FireHotKey for it returns
    // false.
    if (mRefusedHotKeys.contains(pId)) {
        return false;
    }
    // Registering an id again replaces its entry: RegisterHotKey(1, 5, 79) leaves mHotKeys[1] as
    // "5 79".
    mHotKeys.insert(pId, QStringLiteral("%1 %2").arg(pModifiers).arg(pVirtualKey));
    return true;
}

void TFakePlatform::UnregisterHotKey(int pId)
{
    Record(QStringLiteral("UnregisterHotKey %1").arg(pId));
    mHotKeys.remove(pId);
}

void TFakePlatform::StartForegroundTracking()
{
    Record(QStringLiteral("StartForegroundTracking"));
    mTracking = true;
}

void TFakePlatform::StopForegroundTracking()
{
    Record(QStringLiteral("StopForegroundTracking"));
    mTracking = false;
}

bool TFakePlatform::IsWindowVisible(TWindowId pWindow)
{
    Record(QStringLiteral("IsWindowVisible %1").arg(pWindow));
    return mVisibleWindows.contains(pWindow);
}

QString TFakePlatform::WindowTitle(TWindowId pWindow)
{
    Record(QStringLiteral("WindowTitle %1").arg(pWindow));
    return mWindowTitles.value(pWindow);
}

bool TFakePlatform::IsOwnWindow(TWindowId pWindow)
{
    Record(QStringLiteral("IsOwnWindow %1").arg(pWindow));
    return mOwnWindows.contains(pWindow);
}

TWindowId TFakePlatform::ActiveWindow()
{
    Record(QStringLiteral("ActiveWindow"));
    return mActiveWindow;
}

QStringList TFakePlatform::WindowClassNames(TWindowId pWindow)
{
    Record(QStringLiteral("WindowClassNames %1").arg(pWindow));
    return mWindowClasses.value(pWindow);
}

bool TFakePlatform::ActivateWindow(TWindowId pWindow)
{
    Record(QStringLiteral("ActivateWindow %1").arg(pWindow));
    // Id 0 and windows outside mExistingWindows fail; a stubborn window succeeds without becoming
    // active, so paste keys sent to it afterwards are dropped.
    if (pWindow == 0 || !mExistingWindows.contains(pWindow)) {
        return false;
    }
    if (!mStubbornWindows.contains(pWindow)) {
        mActiveWindow = pWindow;
    }
    return true;
}

void TFakePlatform::SendPasteKeys(TWindowId pTarget, TPasteKeys pKeys)
{
    // Any key choice other than the two below adds no suffix, so Ctrl+V to window 7 is recorded as
    // "SendPasteKeys 7".
    QString call = QStringLiteral("SendPasteKeys %1").arg(pTarget);
    if (pKeys == pkCtrlShiftV) {
        call += QStringLiteral(" Ctrl+Shift+V");
    } else if (pKeys == pkShiftInsert) {
        call += QStringLiteral(" Shift+Insert");
    }
    Record(call);
    // Decided at send time: with window 7 active, target 9 is dropped while target 7 or target 0
    // counts as sent.
    const bool dropped = pTarget != 0 && pTarget != mActiveWindow;
    // Queued, so the result signal arrives after the caller has returned, as a real desktop
    // reports it later.
    QMetaObject::invokeMethod(
        this,
        [this, dropped] {
            if (dropped) {
                Q_EMIT pasteKeysDropped();
            } else {
                Q_EMIT pasteKeysSent();
            }
        },
        Qt::QueuedConnection);
}

void TFakePlatform::StartClipboardWatching()
{
    Record(QStringLiteral("StartClipboardWatching"));
    mWatching = true;
}

void TFakePlatform::StopClipboardWatching()
{
    Record(QStringLiteral("StopClipboardWatching"));
    mWatching = false;
}

TClipboardContent TFakePlatform::ReadClipboard()
{
    Record(QStringLiteral("ReadClipboard"));
    // Works on a copy, so a failing read leaves mClipboard intact; each failure uses up one count,
    // so 2 makes the next two reads fail and the third answer mClipboard.
    TClipboardContent content = mClipboard;
    if (mFailingReads > 0) {
        --mFailingReads;
        content.mReadOk = false;
        content.mText.clear();
    }
    return content;
}

bool TFakePlatform::WriteClipboardText(const QString& pText)
{
    Record(QStringLiteral("WriteClipboardText ") + pText);
    if (mWriteFails) {
        return false;
    }
    // The write replaces mClipboard, so the next ReadClipboard answers pText.
    mClipboard = TClipboardContent { true, true, false, true, pText };
    // Watching is checked both now and on delivery, so a StopClipboardWatching before the event
    // loop runs suppresses the signal.
    if (mWatching) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (mWatching) {
                    Q_EMIT clipboardChanged();
                }
            },
            Qt::QueuedConnection);
    }
    return true;
}

bool TFakePlatform::WritePrimarySelection(const QString& pText)
{
    Record(QStringLiteral("WritePrimarySelection ") + pText);
    mPrimary = pText;
    return true;
}

uint32_t TFakePlatform::LayoutFreeKey(uint32_t pScanCode, uint32_t pVirtualKey)
{
    Record(QStringLiteral("LayoutFreeKey %1 %2").arg(pScanCode).arg(pVirtualKey));
    // A scan code with no entry answers 0; the virtual key is only recorded.
    return mLayoutFreeKeys.value(pScanCode, 0);
}

TSystemServices& TFakePlatform::Services() { return mServices; }

void TFakePlatform::SetWindowFrame(QWindow* pWindow, const TWindowFrame& pFrame)
{
    // Kept apart from mCalls, so frames never appear in the call log.
    mFrames.emplace_back(pWindow, pFrame);
}

void TFakePlatform::DescribeHotKey(int pId, const QString& pDescription)
{
    mHotKeyDescriptions.insert(pId, pDescription);
}

bool TFakePlatform::ShowNotification(const QString& pTitle, const QString& pText)
{
    mNotifications.append(pTitle + QStringLiteral(": ") + pText);
    return mHasNotifications;
}

bool TFakePlatform::FireHotKey(int pId)
{
    // Only registered ids fire; ids never registered, refused or unregistered return false with no
    // signal.
    if (!mHotKeys.contains(pId)) {
        return false;
    }
    Q_EMIT hotkey(pId);
    return true;
}

void TFakePlatform::FireForegroundChange(TWindowId pWindow)
{
    // The active window changes even while not tracking; only the signal depends on tracking.
    mActiveWindow = pWindow;
    if (mTracking) {
        Q_EMIT foregroundChanged(pWindow);
    }
}

void TFakePlatform::FireClipboardChange(const TClipboardContent& pContent)
{
    // The content is replaced even while not watching, so a later ReadClipboard still answers it.
    mClipboard = pContent;
    if (mWatching) {
        Q_EMIT clipboardChanged();
    }
}

void TFakePlatform::FireShowRequested() { Q_EMIT showRequested(); }

void TFakePlatform::WatchEndRequests(void (*pAtOnce)())
{
    Record(QStringLiteral("WatchEndRequests"));
    mEndAtOnce = pAtOnce;
}

// The stored function runs first, then endRequested; with no function given, endRequested is still
// emitted.
void TFakePlatform::FireEndRequest()
{
    if (mEndAtOnce != nullptr) {
        mEndAtOnce();
    }
    Q_EMIT endRequested();
}

} // namespace snipvault
