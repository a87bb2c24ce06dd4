/*
 * Serves as the platform on desktops without a backend: the instance, hotkey, window and paste-key
 * calls give fixed "nothing there" answers, and the clipboard goes through Qt's own clipboard. The
 * constructor's connection forwards clipboard changes as clipboardChanged only while mWatching is
 * set, which StartClipboardWatching and StopClipboardWatching switch. A write is tagged with
 * OwnWriteFormat and OwnWriteToken and then read back to learn whether it took.
 */
#include "platform/dummy/cDummyPlatform.h"

#include "platform/cPlatformShared.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace snipvault {

TDummyPlatform::TDummyPlatform(QObject* pParent)
    : TPlatform(pParent)
{
    // When Qt reports no clipboard, no connection is made and clipboardChanged is never emitted,
    // whatever the watching state.
    if (QGuiApplication::clipboard() != nullptr) {
        connect(QGuiApplication::clipboard(), &QClipboard::changed, this,
            [this](QClipboard::Mode pMode) {
                // Only changes of the main clipboard count; selection and find-buffer changes, and
                // every change while not watching, are dropped.
                if (mWatching && pMode == QClipboard::Clipboard) {
                    Q_EMIT clipboardChanged();
                }
            });
    }
}

bool TDummyPlatform::RegisterInstance(const QString&) { return true; }

void TDummyPlatform::BringToFront(const QString&) { }

bool TDummyPlatform::RegisterHotKey(int, uint32_t, uint32_t) { return false; }

void TDummyPlatform::UnregisterHotKey(int) { }

void TDummyPlatform::StartForegroundTracking() { }

void TDummyPlatform::StopForegroundTracking() { }

bool TDummyPlatform::IsWindowVisible(TWindowId) { return false; }

QString TDummyPlatform::WindowTitle(TWindowId) { return QString(); }

bool TDummyPlatform::IsOwnWindow(TWindowId) { return false; }

TWindowId TDummyPlatform::ActiveWindow() { return 0; }

QStringList TDummyPlatform::WindowClassNames(TWindowId) { return {}; }

bool TDummyPlatform::ActivateWindow(TWindowId) { return false; }

void TDummyPlatform::SendPasteKeys(TWindowId, TPasteKeys) { }

void TDummyPlatform::StartClipboardWatching() { mWatching = true; }

void TDummyPlatform::StopClipboardWatching() { mWatching = false; }

TClipboardContent TDummyPlatform::ReadClipboard() { return ReadQtClipboard(); }

bool TDummyPlatform::WriteClipboardText(const QString& pText)
{
    // The clipboard takes ownership of the mime data passed to setMimeData, so it is not deleted
    // here.
    auto* data = new QMimeData;
    data->setText(pText);
    data->setData(OwnWriteFormat(), OwnWriteToken());
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data, QClipboard::Clipboard);
    // Success is judged by reading back: true only when the clipboard now carries our own token,
    // so a refused or already replaced write answers false.
    const QMimeData* now = clipboard->mimeData(QClipboard::Clipboard);
    return now != nullptr && now->data(OwnWriteFormat()) == OwnWriteToken();
}

void TDummyPlatform::WatchEndRequests(void (*pAtOnce)()) { ForwardSessionEnd(*this, pAtOnce); }

} // namespace snipvault
