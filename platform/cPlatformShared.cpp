#include "platform/cPlatformShared.h"

#include "platform/cPlatform.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSessionManager>
#include <QStringList>

namespace snipvault {

namespace {

    // The mark a password manager puts on a copied secret, and the value that means "secret".
    const QString kPasswordHintFormat = QStringLiteral("x-kde-passwordManagerHint");
    constexpr char kPasswordHintSecret[] = "secret";

} // namespace

QString OwnWriteFormat() { return QStringLiteral("application/x-snipvault-own-write"); }

QByteArray OwnWriteToken()
{
    static const QByteArray token = QByteArray::number(QCoreApplication::applicationPid()) + '-'
        + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    return token;
}

void ForwardSessionEnd(TPlatform& pPlatform, void (*pAtOnce)())
{
    if (qGuiApp == nullptr) {
        return;
    }
    // Direct: the session manager may stop the process soon after the request was answered.
    QObject::connect(
        qGuiApp, &QGuiApplication::commitDataRequest, &pPlatform,
        [&pPlatform, pAtOnce](QSessionManager&) {
            if (pAtOnce != nullptr) {
                pAtOnce();
            }
            Q_EMIT pPlatform.endRequested();
        },
        Qt::DirectConnection);
}

TClipboardContent ReadQtClipboard()
{
    TClipboardContent content;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data
        = clipboard != nullptr ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (data == nullptr) {
        return content;
    }
    const QStringList formats = data->formats();
    content.mOwnWrite
        = formats.contains(OwnWriteFormat()) && data->data(OwnWriteFormat()) == OwnWriteToken();
    content.mSecret = formats.contains(kPasswordHintFormat)
        && data->data(kPasswordHintFormat).trimmed() == kPasswordHintSecret;
    content.mHasText = data->hasText();
    if (content.mHasText) {
        content.mText = data->text();
        // An offered text that arrives empty is taken as a failed transfer (the owner did not
        // answer in time); the caller's retry then asks again.
        content.mReadOk = !content.mText.isEmpty();
    }
    return content;
}

} // namespace snipvault
