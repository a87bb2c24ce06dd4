#pragma once

#include "platform/cPlatform.h"
#include "platform/fake/cFakeSystemServices.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <utility>
#include <vector>

namespace snipvault {

// Test double of the platform: records every call in order and answers from fields that tests
// set, so that the program's use of the platform can be checked without a desktop. Events are
// fired by the tests; the notifications that a real desktop delivers later (our own clipboard
// write, the paste keys having gone out) are delivered through the event loop, as on X11.
class TFakePlatform : public TPlatform {
    Q_OBJECT
public:
    explicit TFakePlatform(QObject* pParent = nullptr);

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
    // From mWindowClasses.
    QStringList WindowClassNames(TWindowId pWindow) override;
    bool ActivateWindow(TWindowId pWindow) override;
    // Recorded as "SendPasteKeys <target>" for Ctrl+V, with " Ctrl+Shift+V" or " Shift+Insert"
    // appended for the others. A target that is not mActiveWindow drops the keys.
    void SendPasteKeys(TWindowId pTarget, TPasteKeys pKeys) override;
    void StartClipboardWatching() override;
    void StopClipboardWatching() override;
    TClipboardContent ReadClipboard() override;
    bool WriteClipboardText(const QString& pText) override;
    // Sets mPrimary.
    bool WritePrimarySelection(const QString& pText) override;
    // From mLayoutFreeKeys, by scan code.
    uint32_t LayoutFreeKey(uint32_t pScanCode, uint32_t pVirtualKey) override;
    // mServices.
    TSystemServices& Services() override;
    bool CanTypeKeys() override { return mCanTypeKeys; }
    bool TraySingleClickActivates() override { return mTraySingleClick; }
    // Kept in mFrames and mHotKeyDescriptions, not in mCalls.
    void SetWindowFrame(QWindow* pWindow, const TWindowFrame& pFrame) override;
    void DescribeHotKey(int pId, const QString& pDescription) override;
    // Kept in mNotifications; answers mHasNotifications.
    bool ShowNotification(const QString& pTitle, const QString& pText) override;
    // Keeps pAtOnce for FireEndRequest.
    void WatchEndRequests(void (*pAtOnce)()) override;

    // Fires hotkey pId when it is registered; false (and nothing fired) otherwise.
    bool FireHotKey(int pId);
    // pWindow becomes the active window; foregroundChanged is emitted while tracking.
    void FireForegroundChange(TWindowId pWindow);
    // Another program put pContent on the clipboard; clipboardChanged is emitted while watching.
    void FireClipboardChange(const TClipboardContent& pContent);
    // A second start of the program asks this copy to show its window.
    void FireShowRequested();
    // A request from outside to end the program: the function given to WatchEndRequests, then
    // endRequested, as a termination signal arrives.
    void FireEndRequest();

    // Every call so far, one entry each, for example "RegisterHotKey 1 5 79"; the calls of
    // mServices too.
    QStringList mCalls;
    // The services this platform hands out (Services()), recording into mCalls.
    TFakeSystemServices mServices;

    // Answers.
    bool mInstanceRunning = false; // another copy holds the instance mark
    QSet<int> mRefusedHotKeys; // hotkey ids whose registration fails
    QSet<TWindowId> mVisibleWindows;
    QHash<TWindowId, QString> mWindowTitles;
    QSet<TWindowId> mOwnWindows;
    QSet<TWindowId> mExistingWindows; // windows that ActivateWindow finds
    // Windows that ActivateWindow finds but that never come to the front (a window manager
    // refusing the focus change).
    QSet<TWindowId> mStubbornWindows;
    QHash<TWindowId, QStringList> mWindowClasses;
    TWindowId mActiveWindow = 0;
    TClipboardContent mClipboard; // what ReadClipboard answers
    int mFailingReads = 0; // the next this many reads fail (mReadOk false)
    bool mWriteFails = false; // WriteClipboardText fails and leaves the clipboard alone
    QString mPrimary; // what WritePrimarySelection put there
    QHash<uint32_t, uint32_t> mLayoutFreeKeys; // native scan code -> key that LayoutFreeKey names
    bool mCanTypeKeys = true; // false plays a Wayland session
    bool mTraySingleClick = false; // true plays a StatusNotifier tray
    bool mHasNotifications = false; // desktop notifications of the platform's own

    // State that the calls leave behind.
    QHash<int, QString> mHotKeys; // registered id -> "modifiers key"
    bool mTracking = false;
    bool mWatching = false;
    std::vector<std::pair<QWindow*, TWindowFrame>> mFrames; // every SetWindowFrame, in order
    QHash<int, QString> mHotKeyDescriptions;
    QStringList mNotifications; // "title: text" of each ShowNotification
    void (*mEndAtOnce)() = nullptr; // given to WatchEndRequests

private:
    void Record(const QString& pCall);
};

} // namespace snipvault
