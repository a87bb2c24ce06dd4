#pragma once

#include "platform/cPlatform.h"
#include "platform/fake/cFakeSystemServices.h"

#include <QHash>
#include <QSet>
#include <QStringList>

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
    bool ActivateWindow(TWindowId pWindow) override;
    void SendPasteKeys(TWindowId pTarget) override;
    void StartClipboardWatching() override;
    void StopClipboardWatching() override;
    TClipboardContent ReadClipboard() override;
    bool WriteClipboardText(const QString& pText) override;
    // From mLayoutFreeKeys, by scan code.
    uint32_t LayoutFreeKey(uint32_t pScanCode, uint32_t pVirtualKey) override;
    // mServices.
    TSystemServices& Services() override;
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
    TWindowId mActiveWindow = 0;
    TClipboardContent mClipboard; // what ReadClipboard answers
    int mFailingReads = 0; // the next this many reads fail (mReadOk false)
    bool mWriteFails = false; // WriteClipboardText fails and leaves the clipboard alone
    QHash<uint32_t, uint32_t> mLayoutFreeKeys; // native scan code -> key that LayoutFreeKey names

    // State that the calls leave behind.
    QHash<int, QString> mHotKeys; // registered id -> "modifiers key"
    bool mTracking = false;
    bool mWatching = false;
    void (*mEndAtOnce)() = nullptr; // given to WatchEndRequests

private:
    void Record(const QString& pCall);
};

} // namespace snipvault
