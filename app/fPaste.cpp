// Pasting a clip into the application the user was typing in, and recording what the user copies
// as local clips: the members of TfmMain that deal with the previous window and the clipboard.

#include "app/fMain.h"

#include "browser/cPasteKeys.h"
#include "settings/cSnipvaultPrefs.h"
#include "widgets/pGlobalUi.h"

#include <QThread>

#include <algorithm>
#include <stdexcept>

namespace snipvault {

void TfmMain::ForegroundEventProc(TWindowId pWindow)
{
    if (pWindow == 0) {
        return;
    }
    // Bringing this window up must not make it its own paste target.
    if (mPlatform.IsOwnWindow(pWindow)) {
        return;
    }
    // Another program is in front: the next activation of ours is a new one.
    mProgramActive = false;
    if (!mPlatform.IsWindowVisible(pWindow)) {
        return;
    }
    // Untitled windows (menus, tooltips, splash screens) are not where the user types.
    if (!mPlatform.WindowTitle(pWindow).isEmpty()) {
        LastForegroundWindow = pWindow;
    }
}

void TfmMain::PasteIntoPreviousWindow(TClip* pClip)
{
    const TWindowId target = LastForegroundWindow;
    // Activation may run the event loop while it waits for the window manager, and a refresh
    // delivered then replaces every cloud clip: the clip is held by its handle meanwhile.
    const TClipHandle clip = TCatalogueModel::HandleOf(pClip);
    const bool activated = target != 0 && mPlatform.ActivateWindow(target);
    PasteClip(mCatalogue.Resolve(clip), activated ? target : 0);
    if (gPrefs->HideWindowAfterPaste()) {
        hide(); // the tray icon stays
    }
}

void TfmMain::PasteSelectedClip()
{
    TClip* clip = SelectedClip();
    if (clip == nullptr && !mClips.empty()) {
        // The unfiltered list: a search that hides every card still leaves something to paste.
        clip = mClips.front().get();
    }
    PasteClip(clip, 0);
}

void TfmMain::PasteClip(TClip* pClip, TWindowId pTarget)
{
    if (pClip == nullptr) {
        return;
    }
    // Terminals take Ctrl+V as a control character; their keys go by the program's name.
    const TWindowId window = pTarget != 0 ? pTarget : mPlatform.ActiveWindow();
    const TPasteKeys keys = window != 0
        ? ChoosePasteKeys(mPlatform.WindowClassNames(window), gPrefs->PasteKeys())
        : pkCtrlV;
    {
        // Cleared on every way out, errors included, so that a failed paste never leaves
        // clipboard watching switched off.
        TGuardFlag ignoring(mIgnoreClipboard);
        // An HTTP error status keeps the text the clip already holds (possibly none); only a
        // transport failure raises, and ends the paste here.
        (void)pClip->GetContents(true);
        // Copied before the write: writing may run the event loop, and the clip with it.
        const QString text = pClip->ClipContents();
        if (!mPlatform.WriteClipboardText(text)) {
            throw std::runtime_error("Cannot open clipboard");
        }
        if (keys == pkShiftInsert) {
            // Where there is no PRIMARY (Windows), Shift+Insert pastes the clipboard itself.
            (void)mPlatform.WritePrimarySelection(text);
        }
    }
    SendPasteKeys(pTarget, keys);
}

void TfmMain::SendPasteKeys(TWindowId pTarget, TPasteKeys pKeys)
{
    if (mPlatform.CanTypeKeys()) {
        mPlatform.SendPasteKeys(pTarget, pKeys);
        return;
    }
    // The text waits on the clipboard; the window steps aside so the user's own Ctrl+V lands
    // in the program they were typing in.
    hide();
    const QString copied = QStringLiteral("Copied: press Ctrl+V");
    ShowStatus(copied);
    if (!mPlatform.ShowNotification(windowTitle(), copied) && mTrayIconData != nullptr) {
        mTrayIconData->showMessage(windowTitle(), copied, QSystemTrayIcon::Information);
    }
}

void TfmMain::PasteKeysDropped()
{
    const QString text = QStringLiteral(
        "Not pasted: the window did not come to the front. The text is on the clipboard.");
    ShowStatus(text);
    if (!isVisible() && mTrayIconData != nullptr) {
        mTrayIconData->showMessage(windowTitle(), text, QSystemTrayIcon::Warning);
    }
}

void TfmMain::btPasteClick() { PasteIntoPreviousWindow(SelectedClip()); }

TClipboardContent TfmMain::ReadClipboardWithRetries()
{
    TClipboardContent content;
    for (int attempt = 1; attempt <= ClipboardReadAttempts; ++attempt) {
        content = mPlatform.ReadClipboard();
        if (content.mReadOk || !content.mHasText || content.mOwnWrite || content.mSecret) {
            break; // read, or nothing worth reading
        }
        if (attempt < ClipboardReadAttempts) {
            // Another program may hold the clipboard for a moment right after its change.
            QThread::msleep(ClipboardRetryPauseMs);
        }
    }
    return content;
}

void TfmMain::WMDrawClipboard()
{
    if (mIgnoreClipboard) {
        return;
    }
    const TClipboardContent content = ReadClipboardWithRetries();
    // Our own write is usually reported only after mIgnoreClipboard was cleared: its marker
    // tells it apart. A secret marked by a password manager is never kept.
    if (content.mOwnWrite) {
        return;
    }
    if (content.mHasText && content.mReadOk && !content.mSecret) {
        mCatalogue.RecordCopiedText(content.mText);
    }
    // While hidden, the cards are rebuilt when the window is next shown.
    if (isVisible()) {
        RebuildClipView(-1, -1, -1);
    }
}

} // namespace snipvault
