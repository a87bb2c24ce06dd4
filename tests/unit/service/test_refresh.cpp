// The catalogue refresh worker: one request, prepared and cleaned up on the worker, hand-over on
// the UI thread, abort, release.

#include "service/cRefreshThread.h"
#include "service_test_util.h"

#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>

#include <thread>

using namespace snipvault;
using namespace snipvault::test;
using namespace std::chrono_literals;

namespace {

struct TDelivery {
    QByteArray mBody; // as the prepare step got it
    bool mPreparedOnWorker = false;
    bool mSuccess = false;
    bool mOnUiThread = false;
    bool mWorkerWaiting = false; // the worker was still running while the completion ran
};

class RefreshTest : public ServiceFixture {
public:
    // Makes a worker owned by mReceiver whose completion records what it got.
    QPointer<TRefreshThread> Start(const QString& pToken, int32_t pTimeStamp)
    {
        // Written by the worker before the hand-over or after the completion, read by the test
        // only once the worker is gone or has handed over.
        auto prepared = std::make_shared<TDelivery>();
        mCleanedUp = std::make_shared<std::atomic<int>>(0);
        auto* worker = new TRefreshThread(
            mReceiver.get(),
            [this, prepared](bool pSuccess) {
                TDelivery delivery = *prepared;
                delivery.mSuccess = pSuccess;
                delivery.mOnUiThread
                    = QThread::currentThread() == QCoreApplication::instance()->thread();
                delivery.mWorkerWaiting = mWorker && mWorker->isRunning();
                mDelivered.push_back(delivery);
            },
            pToken, pTimeStamp,
            [prepared](QByteArray& pBody) {
                prepared->mBody = pBody;
                prepared->mPreparedOnWorker
                    = QThread::currentThread() != QCoreApplication::instance()->thread();
            },
            [cleanedUp = mCleanedUp] {
                // Off the UI thread, like the step before it.
                const bool worker
                    = QThread::currentThread() != QCoreApplication::instance()->thread();
                cleanedUp->fetch_add(worker ? 1 : 100);
            });
        mWorker = worker;
        return mWorker;
    }

    std::unique_ptr<QObject> mReceiver = std::make_unique<QObject>();
    QPointer<TRefreshThread> mWorker;
    std::vector<TDelivery> mDelivered;
    std::shared_ptr<std::atomic<int>> mCleanedUp; // of the last worker: 1 per clean-up on it
};

} // namespace

TEST_F(RefreshTest, HandsTheReplyToTheUiThreadWhileTheWorkerWaits)
{
    struct TCase {
        const char* mName;
        QString mToken;
        TFakeReply mReply;
        bool mRequestSent;
        QByteArray mBody; // given to the prepare step
        bool mSuccess;
    };
    TFakeReply catalogue;
    catalogue.mBody = R"({ "up_to_date": 1 })";
    TFakeReply refused;
    refused.mStatus = 401;
    refused.mBody = R"({"error":"bad token"})";
    TFakeReply empty;
    const TCase cases[] = {
        { "reply", QStringLiteral("t"), catalogue, true, "{ \"up_to_date\": 1 }", true },
        { "empty 2xx body", QStringLiteral("t"), empty, true, QByteArray(), true },
        { "HTTP error", QStringLiteral("t"), refused, true, QByteArray(), false },
        { "not logged in", QString(), catalogue, false, QByteArray(), false },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mName);
        mService.ClearRequests();
        mDelivered.clear();
        mService.Reply("GET", "/api/v1/clips", c.mReply);
        Start(c.mToken, 0);
        ASSERT_TRUE(SpinUntil([&] { return !mDelivered.empty(); }, 5000ms));
        EXPECT_EQ(c.mBody, mDelivered[0].mBody);
        EXPECT_EQ(c.mSuccess, mDelivered[0].mPreparedOnWorker);
        EXPECT_EQ(c.mSuccess, mDelivered[0].mSuccess);
        EXPECT_TRUE(mDelivered[0].mOnUiThread);
        EXPECT_TRUE(mDelivered[0].mWorkerWaiting);
        EXPECT_EQ(c.mRequestSent ? 1u : 0u, mService.Requests().size());
        // A finished worker cleans up after the completion, on its own thread, and releases
        // itself.
        EXPECT_TRUE(SpinUntil([&] { return mWorker.isNull(); }, 5000ms));
        EXPECT_EQ(1u, mDelivered.size());
        EXPECT_EQ(1, mCleanedUp->load());
    }
}

TEST_F(RefreshTest, RequestCarriesTheTokenCopyAndTimestamp)
{
    QString token = QStringLiteral("a b&c");
    Start(token, 1234);
    token = QStringLiteral("changed after the worker was made");
    ASSERT_TRUE(SpinUntil([&] { return !mDelivered.empty(); }, 5000ms));
    const auto requests = mService.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("/api/v1/clips?auth_token=a%20b%26c&timestamp=1234", requests[0].mTarget);
    EXPECT_EQ(QStringLiteral("a b&c"), requests[0].mQuery.value(QStringLiteral("auth_token")));
}

TEST_F(RefreshTest, TransportFailureIsAFailedRefresh)
{
    for (const QString& base :
        { QStringLiteral("http://127.0.0.1:%1").arg(TFakeService::RefusedPort()),
            QStringLiteral("http://example.com") }) {
        SCOPED_TRACE(base.toStdString());
        mDelivered.clear();
        mPrefs->SetServiceURL(base);
        Start(QStringLiteral("t"), 0);
        ASSERT_TRUE(SpinUntil([&] { return !mDelivered.empty(); }, 5000ms));
        EXPECT_FALSE(mDelivered[0].mSuccess);
        EXPECT_TRUE(mDelivered[0].mBody.isEmpty());
    }
    // The idle time-out too.
    mPrefs->SetServiceURL(mService.BaseURL());
    mService.Reply("GET", "/api/v1/clips", [] {
        TFakeReply stall;
        stall.mStallBeforeHeaders = 5s;
        return stall;
    }());
    mDelivered.clear();
    Start(QStringLiteral("t"), 0);
    ASSERT_TRUE(SpinUntil([&] { return !mDelivered.empty(); }, 3000ms));
    EXPECT_FALSE(mDelivered[0].mSuccess);
}

TEST_F(RefreshTest, StoppingEndsTheTransferAtOnceAndDropsTheResult)
{
    SetHttpTimeouts(2000ms, 10000ms);
    TFakeReply stall;
    stall.mStallBeforeHeaders = 5s;
    mService.Reply("GET", "/api/v1/clips", stall);
    struct TCase {
        const char* mName;
        std::function<void(RefreshTest&)> mStop;
        bool mFailureDelivered; // else nothing is delivered
    };
    const TCase cases[] = {
        { "abort", [](RefreshTest& pTest) { pTest.mWorker->Abort(); }, false },
        { "delete the worker", [](RefreshTest& pTest) { delete pTest.mWorker.data(); }, false },
        { "delete the receiver", [](RefreshTest& pTest) { pTest.mReceiver.reset(); }, false },
        // Every transfer of the process stops; a receiver still there hears of the failure.
        { "shutdown", [](RefreshTest&) { AbortAllTransfers(); }, true },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mName);
        mService.ClearRequests();
        mDelivered.clear();
        mReceiver = std::make_unique<QObject>();
        Start(QStringLiteral("t"), 0);
        ASSERT_TRUE(mService.WaitForRequests(1, 2000ms));
        QElapsedTimer timer;
        timer.start();
        c.mStop(*this);
        EXPECT_TRUE(SpinUntil([&] { return mWorker.isNull(); }, 2000ms));
        EXPECT_LT(timer.elapsed(), 1000); // the idle time-out is 10 s, the stall 5 s
        SpinUntil([] { return false; }, 100ms);
        if (c.mFailureDelivered) {
            ASSERT_EQ(1u, mDelivered.size());
            EXPECT_FALSE(mDelivered[0].mSuccess);
        } else {
            EXPECT_TRUE(mDelivered.empty());
        }
        // A dropped result is cleaned up all the same.
        EXPECT_EQ(1, mCleanedUp->load());
        ResumeTransfers();
    }
}

TEST_F(RefreshTest, ResultPendingForADestroyedReceiverIsNeverDelivered)
{
    mService.Reply("GET", "/api/v1/clips", TFakeReply { 200, "{}" });
    Start(QStringLiteral("t"), 0);
    ASSERT_TRUE(mService.WaitForRequests(1, 2000ms));
    // Let the worker post its hand-over without the UI thread taking it.
    std::this_thread::sleep_for(200ms);
    mReceiver.reset();
    EXPECT_TRUE(mWorker.isNull());
    SpinUntil([] { return false; }, 200ms);
    EXPECT_TRUE(mDelivered.empty());
}

TEST_F(RefreshTest, AbortFromInsideTheCompletionIsHarmless)
{
    mService.Reply("GET", "/api/v1/clips", TFakeReply { 200, "{}" });
    bool called = false;
    // The abort wakes the worker while the completion still runs: it must not clean up under
    // the completion's feet.
    std::atomic<bool> cleanedUp { false };
    QPointer<TRefreshThread> worker = new TRefreshThread(
        mReceiver.get(),
        [&](bool) {
            called = true;
            worker->Abort();
            QThread::msleep(100);
        },
        QStringLiteral("t"), 0, {}, [&] { cleanedUp = true; });
    ASSERT_TRUE(SpinUntil([&] { return called && worker.isNull(); }, 5000ms));
    EXPECT_FALSE(cleanedUp);
}
