#include "platform/x11/cInstanceGuard.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace snipvault {

namespace {

    QString RuntimePath(const QString& pName, const QString& pSuffix)
    {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (folder.isEmpty()) {
            folder = QDir::tempPath();
        }
        return folder + QLatin1Char('/') + pName + pSuffix;
    }

    // Longest accepted request line, in bytes; anything longer is not ours.
    constexpr qint64 kMaxRequestBytes = 64;

} // namespace

TInstanceGuard::TInstanceGuard(QObject* pParent)
    : QObject(pParent)
{
}

TInstanceGuard::~TInstanceGuard() = default;

bool TInstanceGuard::Register(const QString& pName)
{
    mServer.reset();
    mLock = std::make_unique<QLockFile>(RuntimePath(pName, QStringLiteral(".lock")));
    // Never stale by age: only a lock whose process is gone is taken over.
    mLock->setStaleLockTime(0);
    if (!mLock->tryLock(0)) {
        const bool heldByOtherCopy = mLock->error() == QLockFile::LockFailedError;
        mLock.reset();
        return !heldByOtherCopy;
    }

    const QString socketPath = RuntimePath(pName, QStringLiteral(".socket"));
    // We hold the lock, so a socket file left there belongs to a copy that has died.
    QLocalServer::removeServer(socketPath);
    mServer = std::make_unique<QLocalServer>();
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(mServer.get(), &QLocalServer::newConnection, this, &TInstanceGuard::OnNewConnection);
    // Without the socket a second start cannot reach us, but this copy runs on all the same.
    mServer->listen(socketPath);
    return true;
}

void TInstanceGuard::OnNewConnection()
{
    while (QLocalSocket* socket = mServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine(kMaxRequestBytes).trimmed() == "show") {
                    Q_EMIT showRequested();
                }
            }
            if (socket->bytesAvailable() > kMaxRequestBytes) {
                socket->abort();
            }
        });
    }
}

void TInstanceGuard::RequestShow(const QString& pName)
{
    QLocalSocket socket;
    socket.connectToServer(RuntimePath(pName, QStringLiteral(".socket")));
    if (!socket.waitForConnected(RequestTimeoutMs)) {
        return;
    }
    socket.write("show\n");
    socket.waitForBytesWritten(RequestTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(RequestTimeoutMs);
    }
}

} // namespace snipvault
