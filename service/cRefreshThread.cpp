#include "service/cRefreshThread.h"

#include "service/cServiceApi.h"

#include <exception>

namespace snipvault {

TRefreshThread::TRefreshThread(
    QObject* pReceiver, TSyncMethod pMethod, const QString& pToken, int32_t pTimeStamp)
    : QThread(pReceiver)
    , mReceiver(pReceiver)
    , mMethod(std::move(pMethod))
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
            QString reply;
            if (GetJSON(mURL, reply, &mStop)) {
                mJSONString = reply;
                mSuccess = true;
            }
        } catch (const std::exception&) {
            // Reported as a failed refresh (the completion gets mSuccess false): nothing may
            // unwind out of the thread's run.
        }
    }
    if (mStop) {
        return;
    }
    mResultReady.store(true, std::memory_order_release);
    // Queued to this object, which lives on the UI thread: if the worker is deleted first, the
    // pending hand-over goes with it.
    QMetaObject::invokeMethod(this, &TRefreshThread::Deliver, Qt::QueuedConnection);
    mHandedOver.acquire();
}

void TRefreshThread::Deliver()
{
    const bool ready = mResultReady.load(std::memory_order_acquire);
    if (ready && !mStop && mReceiver && mMethod) {
        mMethod(mJSONString, mSuccess);
    }
    mHandedOver.release();
}

} // namespace snipvault
