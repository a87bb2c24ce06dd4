#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace snipvault {

// One running copy per user and name: a lock file in the user's runtime folder marks the copy
// (a lock left by a crashed copy is recognised by its dead process and taken over), and a local
// socket beside it lets a second start ask the running copy to show itself.
class TInstanceGuard : public QObject {
    Q_OBJECT
public:
    explicit TInstanceGuard(QObject* pParent = nullptr);
    ~TInstanceGuard() override;

    // True when no live copy holds pName; the mark then stays until this object is destroyed.
    // A folder where no lock can be made at all also answers true, so the program still runs.
    // A mark this process claimed for pName is taken over.
    bool Register(const QString& pName);

    // The lock alone, before any application object exists: true when no live copy holds
    // pName, and then the mark stays for Register to take over (or until the process ends).
    static bool Claim(const QString& pName);

    // Asks the copy that holds pName to show its window; returns once the request is sent, or
    // at once when no copy listens. Needs no application object; blocks for at most about one
    // second.
    static void RequestShow(const QString& pName);

    // Longest wait of RequestShow for the connection and for the request to be sent, in ms.
    static constexpr int RequestTimeoutMs = 1000;

Q_SIGNALS:
    // A second start asked this copy to show its window.
    void showRequested();

private:
    void OnNewConnection();

    std::unique_ptr<QLockFile> mLock;
    std::unique_ptr<QLocalServer> mServer;
};

} // namespace snipvault
