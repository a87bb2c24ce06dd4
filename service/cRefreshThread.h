#pragma once

#include "service/pGlobal.h"

#include <QPointer>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>

namespace snipvault {

// Completion of a catalogue refresh: the reply body (empty unless the request succeeded) and
// whether it succeeded. Runs on the receiver's (UI) thread.
using TSyncMethod = std::function<void(const QString& pJSONString, bool pSuccess)>;

// Fetches the catalogue on its own thread so the window never waits for the network, then hands
// the reply to the UI thread and waits there until the completion has returned, so the records
// are only ever touched by the UI thread. One request per worker; it is not reused.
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
    TRefreshThread(
        QObject* pReceiver, TSyncMethod pMethod, const QString& pToken, int32_t pTimeStamp);
    // Aborts and waits for the thread to end.
    ~TRefreshThread() override;

    // Stops the transfer at once; the completion will not run. UI thread only.
    void Abort();

protected:
    void run() override;

private:
    void Deliver();

    QPointer<QObject> mReceiver;
    TSyncMethod mMethod;
    QString mURL; // empty when there is no token
    QString mJSONString;
    bool mSuccess = false;
    // Published by the worker before the hand-over is queued and read first by Deliver, so the
    // result's hand-off is ordered in the C++ memory model itself, not only by Qt's event queue
    // (whose locks the thread sanitizer cannot see).
    std::atomic<bool> mResultReady { false };
    TStopFlag mStop { false };
    QSemaphore mHandedOver;
};

} // namespace snipvault
