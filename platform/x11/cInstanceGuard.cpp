#include "platform/x11/cInstanceGuard.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <cstring>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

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

    // The lock a claim made before the guard existed, and the name it holds.
    std::unique_ptr<QLockFile> gClaimedLock;
    QString gClaimedName;

    // Locks pName's file; null when it is held (pHeldElsewhere: by a live copy) or cannot be
    // made at all.
    std::unique_ptr<QLockFile> TryLock(const QString& pName, bool& pHeldElsewhere)
    {
        auto lock = std::make_unique<QLockFile>(RuntimePath(pName, QStringLiteral(".lock")));
        // Never stale by age: only a lock whose process is gone is taken over.
        lock->setStaleLockTime(0);
        pHeldElsewhere = false;
        if (!lock->tryLock(0)) {
            pHeldElsewhere = lock->error() == QLockFile::LockFailedError;
            return nullptr;
        }
        return lock;
    }

} // namespace

TInstanceGuard::TInstanceGuard(QObject* pParent)
    : QObject(pParent)
{
}

TInstanceGuard::~TInstanceGuard() = default;

bool TInstanceGuard::Claim(const QString& pName)
{
    if (gClaimedLock && gClaimedName == pName) {
        return true;
    }
    bool heldElsewhere = false;
    gClaimedLock = TryLock(pName, heldElsewhere);
    gClaimedName = gClaimedLock ? pName : QString();
    return !heldElsewhere;
}

bool TInstanceGuard::Register(const QString& pName)
{
    mServer.reset();
    if (gClaimedLock && gClaimedName == pName) {
        mLock = std::move(gClaimedLock);
        gClaimedName.clear();
    } else {
        bool heldElsewhere = false;
        mLock = TryLock(pName, heldElsewhere);
        if (!mLock) {
            return !heldElsewhere;
        }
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
                    // The launcher waits for this before it ends instead of starting the
                    // program; it is sent first, as the window may take a while to come up.
                    socket->write("shown\n");
                    socket->flush();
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
    // A plain socket: a second start then needs neither an application object nor an event
    // loop, and hands over in a few system calls.
    const QByteArray path = QFile::encodeName(RuntimePath(pName, QStringLiteral(".socket")));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
        return;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0) {
        return;
    }
    timeval limit {};
    limit.tv_sec = RequestTimeoutMs / 1000;
    limit.tv_usec = (RequestTimeoutMs % 1000) * 1000;
    ::setsockopt(socketFd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    if (::connect(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        static constexpr char kRequest[] = "show\n";
        ::send(socketFd, kRequest, sizeof(kRequest) - 1, MSG_NOSIGNAL);
    }
    ::close(socketFd);
}

} // namespace snipvault
