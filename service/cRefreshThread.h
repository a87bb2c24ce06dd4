#pragma once

#include "service/pGlobal.h"

#include <QByteArray>
#include <QPointer>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>

namespace snipvault {

// Completion of a catalogue refresh: whether the request succeeded. Runs on the receiver's (UI)
// thread, after the prepare step.
using TSyncMethod = std::function<void(bool pSuccess)>;
// Runs on the worker with the UTF-8 body of a successful reply, before the hand-over: what can be
// made of the reply off the UI thread is made here. The body is its to use up.
using TPrepareMethod = std::function<void(QByteArray& pBody)>;
// Runs on the worker once the completion has returned, or when the result is dropped: frees what
// the other steps left behind, off the UI thread.
using TCleanupMethod = std::function<void()>;

// Fetches the catalogue on its own thread so the window never waits for the network, prepares
// what it can of the reply there, then hands over to the UI thread and waits until the
// completion has returned, so the records in use are only ever touched by the UI thread; last it
// cleans up on its own thread. One request per worker; it is not reused.
//
// Ownership: the worker is a child of its receiver, so it can never outlive it nor deliver to
// it once gone. Once finished it deletes itself; owners hold it in a QPointer and clear that in
// the completion. Deleting it (or Abort) stops the transfer at once and drops the result. It
// must not be deleted from inside its own completion.
class TRefreshThread final : public QThread {
    Q_OBJECT
public:
    // Starts at once. pToken and pTimeStamp are copies taken now; with an empty token no
    // request is made and the completion gets failure. The address comes from the ServiceURL
    // setting, read here on the UI thread.
    TRefreshThread(QObject* pReceiver, TSyncMethod pMethod, const QString& pToken,
        int32_t pTimeStamp, TPrepareMethod pPrepare = {}, TCleanupMethod pCleanup = {});
    // Aborts and waits for the thread to end.
    ~TRefreshThread() override;

    // Stops the transfer at once; the completion will not run. UI thread only.
    void Abort();

protected:
    void run() override;

private:
    void Deliver();

    enum TDeliverState { dsWaiting, dsRunning, dsDone };

    QPointer<QObject> mReceiver;
    TSyncMethod mMethod;
    TPrepareMethod mPrepare;
    TCleanupMethod mCleanup;
    QString mURL; // empty when there is no token
    bool mSuccess = false;
    // Published by the worker before the hand-over is queued and read first by Deliver, so the
    // result's hand-off is ordered in the C++ memory model itself, not only by Qt's event queue
    // (whose locks the thread sanitizer cannot see).
    std::atomic<bool> mResultReady { false };
    // Where Deliver is; while the completion runs (an Abort from inside it wakes the worker),
    // the worker leaves the clean-up to the objects' owners.
    std::atomic<int> mDeliverState { dsWaiting };
    TStopFlag mStop { false };
    QSemaphore mHandedOver;
};

} // namespace snipvault
