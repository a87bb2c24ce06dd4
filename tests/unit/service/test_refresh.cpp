// The catalogue refresh worker: one request, hand-over on the UI thread, abort, release.

#include "service/cRefreshThread.h"
#include "service_test_util.h"

#include <QPointer>
#include <QThread>

#include <thread>

using namespace snipvault;
using namespace snipvault::test;
using namespace std::chrono_literals;

namespace {

struct TDelivery {
    QString mJSONString;
    bool mSuccess = false;
    bool mOnUiThread = false;
    bool mWorkerWaiting = false; // the worker was still running while the completion ran
};

class RefreshTest : public ServiceFixture {
public:
    // Makes a worker owned by mReceiver whose completion records what it got.
    QPointer<TRefreshThread> Start(const QString& pToken, int32_t pTimeStamp)
    {
        auto* worker = new TRefreshThread(
            mReceiver.get(),
            [this](const QString& pJSONString, bool pSuccess) {
                TDelivery delivery;
                delivery.mJSONString = pJSONString;
                delivery.mSuccess = pSuccess;
                delivery.mOnUiThread
                    = QThread::currentThread() == QCoreApplication::instance()->thread();
                delivery.mWorkerWaiting = mWorker && mWorker->isRunning();
                mDelivered.push_back(delivery);
            },
            pToken, pTimeStamp);
        mWorker = worker;
        return mWorker;
    }

    std::unique_ptr<QObject> mReceiver = std::make_unique<QObject>();
    QPointer<TRefreshThread> mWorker;
    std::vector<TDelivery> mDelivered;
};

} // namespace

TEST_F(RefreshTest, HandsTheReplyToTheUiThreadWhileTheWorkerWaits)
{
    struct TCase {
        const char* mName;
        QString mToken;
        TFakeReply mReply;
        bool mRequestSent;
        QString mJSONString;
        bool mSuccess;
    };
    TFakeReply catalogue;
    catalogue.mBody = R"({ "up_to_date": 1 })";
    TFakeReply refused;
    refused.mStatus = 401;
    refused.mBody = R"({"error":"bad token"})";
    TFakeReply empty;
    const TCase cases[] = {
        { "reply", QStringLiteral("t"), catalogue, true, QStringLiteral("{ \"up_to_date\": 1 }"),
            true },
        { "empty 2xx body", QStringLiteral("t"), empty, true, QString(), true },
        { "HTTP error", QStringLiteral("t"), refused, true, QString(), false },
        { "not logged in", QString(), catalogue, false, QString(), false },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mName);
        mService.ClearRequests();
        mDelivered.clear();
        mService.Reply("GET", "/api/v1/clips", c.mReply);
        Start(c.mToken, 0);
        ASSERT_TRUE(SpinUntil([&] { return !mDelivered.empty(); }, 5000ms));
        EXPECT_EQ(c.mJSONString, mDelivered[0].mJSONString);
        EXPECT_EQ(c.mSuccess, mDelivered[0].mSuccess);
        EXPECT_TRUE(mDelivered[0].mOnUiThread);
        EXPECT_TRUE(mDelivered[0].mWorkerWaiting);
        EXPECT_EQ(c.mRequestSent ? 1u : 0u, mService.Requests().size());
        // A finished worker releases itself.
        EXPECT_TRUE(SpinUntil([&] { return mWorker.isNull(); }, 5000ms));
        EXPECT_EQ(1u, mDelivered.size());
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
        EXPECT_TRUE(mDelivered[0].mJSONString.isEmpty());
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
    QPointer<TRefreshThread> worker = new TRefreshThread(
        mReceiver.get(),
        [&](const QString&, bool) {
            called = true;
            worker->Abort();
        },
        QStringLiteral("t"), 0);
    ASSERT_TRUE(SpinUntil([&] { return called && worker.isNull(); }, 5000ms));
}
