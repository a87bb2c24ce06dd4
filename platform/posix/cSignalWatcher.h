#pragma once

#include <QObject>

class QSocketNotifier;

namespace snipvault {

// Turns the termination signals into an event of the Qt loop, so that the program ends through
// its own loop and saves its settings. A signal handler may do almost nothing safely: it writes
// one byte into a pipe whose reading end the loop watches (the self-pipe pattern).
class TSignalWatcher : public QObject {
    Q_OBJECT
public:
    // Handles SIGTERM, SIGINT and SIGHUP from now on, except those the process was started with
    // ignored (as nohup does). pAtOnce, when given, runs inside the handler. One per process.
    explicit TSignalWatcher(void (*pAtOnce)(), QObject* pParent = nullptr);
    // Gives the signals their default action back.
    ~TSignalWatcher() override;
    TSignalWatcher(const TSignalWatcher&) = delete;
    TSignalWatcher& operator=(const TSignalWatcher&) = delete;

Q_SIGNALS:
    // pSignal arrived. Each signal is handled once: a second one takes its default action, so
    // that an end that hangs can still be broken off.
    void signalled(int pSignal);

private:
    void ReadPipe();

    int mReadEnd = -1;
    QSocketNotifier* mNotifier = nullptr;
};

} // namespace snipvault
