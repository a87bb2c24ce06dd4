#include "platform/cPlatformShared.h"

#include "platform/cPlatform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QSessionManager>

namespace snipvault {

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

} // namespace snipvault
