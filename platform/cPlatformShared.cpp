#include "platform/cPlatformShared.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>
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
