#include "platform/cPlatformShared.h"

#include <QCoreApplication>
#include <QRandomGenerator>

namespace snipvault {

QString OwnWriteFormat() { return QStringLiteral("application/x-snipvault-own-write"); }

QByteArray OwnWriteToken()
{
    static const QByteArray token = QByteArray::number(QCoreApplication::applicationPid()) + '-'
        + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    return token;
}

} // namespace snipvault
