#include "service/cRefreshThread.h"

#include "service/cServiceApi.h"

#include <atomic>
#include <exception>

namespace snipvault {

namespace {
    // Size of the last catalogue body (bytes), reserved for the next one when its length is not
    // announced: a 19 MB body growing by steps costs the worker many page faults.
    std::atomic<qsizetype> gLastBodySize { 0 };
}

TRefreshThread::TRefreshThread(QObject* pReceiver, TSyncMethod pMethod, const QString& pToken,
    int32_t pTimeStamp, TPrepareMethod pPrepare, TCleanupMethod pCleanup)
    : QThread(pReceiver)
    , mReceiver(pReceiver)
    , mMethod(std::move(pMethod))
    , mPrepare(std::move(pPrepare))
    , mCleanup(std::move(pCleanup))
    , mURL(pToken.isEmpty() ? QString() : CatalogueAddress(pToken, pTimeStamp))
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

TRefreshThread::~TRefreshThread()
{
    Abort();
    wait();
}

void TRefreshThread::Abort()
{
    mStop = true;
    mHandedOver.release();
}

void TRefreshThread::run()
{
    if (!mURL.isEmpty()) {
        try {
            QByteArray body;
            if (GetJSONUtf8(mURL, body, gLastBodySize.load(), &mStop)) {
                gLastBodySize.store(body.size());
                mSuccess = true;
                if (mPrepare && !mStop) {
                    mPrepare(body);
                }
            }
        } catch (const std::exception&) {
            // Reported as a failed refresh (the completion gets mSuccess false): nothing may
            // unwind out of the thread's run.
        }
    }
    if (!mStop) {
        mResultReady.store(true, std::memory_order_release);
        // Queued to this object, which lives on the UI thread: if the worker is deleted first,
        // the pending hand-over goes with it.
        QMetaObject::invokeMethod(this, &TRefreshThread::Deliver, Qt::QueuedConnection);
        mHandedOver.acquire();
    }
    if (mCleanup && mDeliverState.load(std::memory_order_acquire) != dsRunning) {
        mCleanup();
    }
}

void TRefreshThread::Deliver()
{
    mDeliverState.store(dsRunning, std::memory_order_relaxed);
    const bool ready = mResultReady.load(std::memory_order_acquire);
    if (ready && !mStop && mReceiver && mMethod) {
        mMethod(mSuccess);
    }
    mDeliverState.store(dsDone, std::memory_order_release);
    mHandedOver.release();
}

} // namespace snipvault
