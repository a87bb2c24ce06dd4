#include "platform/cPlatformShared.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QUrl>

namespace snipvault {

void OpenWithDesktop(const QString& pTarget)
{
    if (pTarget.isEmpty()) {
        return;
    }
    const QUrl url(pTarget, QUrl::StrictMode);
    // A one-letter scheme is a Windows drive ("C:\..."), not a URL.
    if (url.isValid() && url.scheme().size() > 1) {
        QDesktopServices::openUrl(url);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(pTarget).absoluteFilePath()));
}

bool StartDetachedProgram(
    const QString& pFileName, const QStringList& pArguments, const QString& pDirectory)
{
    if (pFileName.isEmpty()) {
        return false;
    }
    return QProcess::startDetached(pFileName, pArguments, pDirectory);
}

QString OwnWriteFormat() { return QStringLiteral("application/x-snipvault-own-write"); }

QByteArray OwnWriteToken()
{
    static const QByteArray token = QByteArray::number(QCoreApplication::applicationPid()) + '-'
        + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    return token;
}

} // namespace snipvault
