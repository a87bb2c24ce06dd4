// The transfer engine against the in-process fake service, and the shutdown abort of every kind
// of transfer the program makes.

#include "catalogue/cClip.h"
#include "service/cAccount.h"
#include "service/cIndyDownloader.h"
#include "service/cRefreshThread.h"
#include "service/cTransfer.h"
#include "service_test_util.h"
#include "support/test_env.h"
#include "update/cVersionFeed.h"

#include <QFile>

#include <atomic>
#include <mutex>
#include <thread>

using namespace snipvault;
using namespace snipvault::test;
using namespace std::chrono_literals;

namespace {

// Records every call the engine makes, and ends the transfer where told.
class TRecordingSink : public TTransferSink {
public:
    // Selects the callback that returns false to end the transfer; eaNever never ends it.
    enum TEndAt { eaNever, eaBegin, eaWrite, eaProgress };

    explicit TRecordingSink(TEndAt pEndAt = eaNever)
        : mEndAt(pEndAt)
    {
    }

    // Records the head and whether any body had already arrived. Returning false under eaBegin
    // ends the transfer before any body is read.
    bool Begin(const TReplyHead& pHead) override
    {
        mCalls += "B";
        mHead = pHead;
        mBeganBeforeBody = mBody.isEmpty();
        return mEndAt != eaBegin;
    }
    // Appends the chunk; the size is cast to Qt's signed size type.
    bool Write(const char* pData, size_t pSize) override
    {
        mCalls += "W";
        mBody.append(pData, qsizetype(pSize));
        return mEndAt != eaWrite;
    }
    // Under eaProgress this returns false only once some body has arrived, so the transfer is cut
    // mid-body rather than before the headers.
    bool Progress() override { return mEndAt != eaProgress || mBody.isEmpty(); }

    TEndAt mEndAt;
    QByteArray mCalls; // "B" for Begin, "W" for each Write
    TReplyHead mHead;
    QByteArray mBody;
    bool mBeganBeforeBody = false;
};

class TransferTest : public ::testing::Test {
protected:
    // The 10 s idle time-out is well above every bound in these tests, so a stall can only end
    // early through the sink.
    TTransferRequest Get(const char* pPath) const
    {
        TTransferRequest request;
        request.mURL = mService.BaseURL() + QLatin1String(pPath);
        request.mIdleTimeout = 10s;
        return request;
    }

    TFakeService mService;
};

} // namespace

TEST_F(TransferTest, SinkGetsTheHeadOnceBeforeTheBody)
{
    // A 201 reply whose content type carries a charset, sent one byte per millisecond, so the body
    // arrives in many writes.
    TFakeReply trickled(201, "{\"trickle\":1}", "application/json; charset=utf-8");
    trickled.mByteInterval = 1ms;
    mService.Reply("GET", "/slow", trickled);
    struct TCase {
        const char* mPath;
        long mStatus;
        QByteArray mContentType;
        int64_t mLength; // the size hint
        QByteArray mBody;
    };
    // mLength is the size hint from the head, equal to the body length here. A 3xx is returned as
    // it is, body and all.
    const TCase cases[] = {
        { "/scenario/200", 200, "application/json", 14, "{\"status\":200}" },
        { "/scenario/empty", 200, "application/json", 0, "" },
        // Redirects are not followed: the 3xx and its body are the result.
        { "/scenario/302", 302, "application/json", 14, "{\"status\":302}" },
        { "/no/such/route", 404, "application/json", 21, "{\"error\":\"not found\"}" },
        { "/slow", 201, "application/json; charset=utf-8", 13, "{\"trickle\":1}" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mPath);
        TRecordingSink sink;
        const TTransferResult result = PerformTransfer(Get(c.mPath), sink);
        EXPECT_TRUE(result.mCompleted);
        // Begin comes first and only once, even when the body trickles in over many writes.
        EXPECT_TRUE(sink.mCalls.startsWith("B"));
        EXPECT_EQ(1, sink.mCalls.count('B'));
        EXPECT_TRUE(sink.mBeganBeforeBody);
        EXPECT_EQ(c.mStatus, sink.mHead.mStatus);
        EXPECT_EQ(c.mStatus, result.mHead.mStatus);
        EXPECT_EQ(c.mContentType, sink.mHead.mContentType);
        EXPECT_EQ(c.mLength, sink.mHead.mContentLength);
        EXPECT_EQ(c.mBody, sink.mBody);
    }
}

TEST_F(TransferTest, SinkEndsAStalledTransferAtOnceWithoutAnError)
{
    // Headers and half the body, then 5 s of silence: only the sink can end it quickly.
    struct TCase {
        TRecordingSink::TEndAt mEndAt;
        QByteArray mCalls;
    };
    // eaBegin ends before any Write. eaWrite ends after the first Write. eaProgress ends through
    // Progress once some body is there; startsWith allows further writes before that.
    const TCase cases[] = {
        { TRecordingSink::eaBegin, "B" }, // the body is never read
        { TRecordingSink::eaWrite, "BW" },
        { TRecordingSink::eaProgress, "BW" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mCalls.data());
        TRecordingSink sink(c.mEndAt);
        QElapsedTimer timer;
        timer.start();
        const TTransferResult result = PerformTransfer(Get("/scenario/stall-during"), sink);
        // Well under the 5 s stall and the 10 s idle time-out.
        EXPECT_LT(timer.elapsed(), 2000);
        // Ending through the sink is reported as an incomplete result, not an exception, and the
        // 200 head is still kept.
        EXPECT_FALSE(result.mCompleted);
        EXPECT_EQ(200, result.mHead.mStatus);
        EXPECT_TRUE(sink.mCalls.startsWith(c.mCalls)) << sink.mCalls.data();
        if (c.mEndAt == TRecordingSink::eaBegin) {
            EXPECT_TRUE(sink.mBody.isEmpty());
        }
    }
}

TEST_F(TransferTest, RequestGoesOutAsDescribed)
{
    // This route, registered with an empty method, must answer all three methods used below, since
    // each case expects a completed transfer.
    mService.Route(
        "", "/echo", [](const TFakeRequest& pRequest) { return TFakeReply(200, pRequest.mBody); });
    struct TCase {
        const char* mName;
        TTransferMethod mMethod;
        QByteArray mBody;
        int64_t mResumeFrom;
        QByteArray mUserAgent;
        const char* mSentMethod;
        QByteArray mRange; // empty: no Range header
    };
    // A resume offset turns into "Range: bytes=N-". An empty user agent means no User-Agent header
    // at all.
    const TCase cases[] = {
        { "get", tmGet, "", 0, "", "GET", "" },
        { "resumed get", tmGet, "", 12345, "Agent/1", "GET", "bytes=12345-" },
        { "post", tmPost, "{\"a\":\"\xC3\xA9\"}", 0, "Agent/2", "POST", "" },
        { "delete", tmDelete, "", 0, "", "DELETE", "" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mName);
        mService.ClearRequests();
        TTransferRequest request = Get("/echo?x=%2B%20y");
        request.mMethod = c.mMethod;
        request.mBody = c.mBody;
        request.mResumeFrom = c.mResumeFrom;
        request.mUserAgent = c.mUserAgent;
        // The Accept given here is the one the service sees, so a caller's header overrides any
        // default.
        request.mHeaders = { "X-One: 1", "Accept: text/x-test" };
        TBufferSink sink;
        ASSERT_TRUE(PerformTransfer(request, sink).mCompleted);
        const auto requests = mService.Requests();
        ASSERT_EQ(1u, requests.size());
        const TFakeRequest& sent = requests[0];
        EXPECT_EQ(c.mSentMethod, sent.mMethod);
        EXPECT_EQ("/echo?x=%2B%20y", sent.mTarget);
        EXPECT_EQ(c.mBody, sent.mBody);
        // The echo route returns the request body, so the sink must hold what was sent.
        EXPECT_EQ(c.mBody, sink.Body());
        EXPECT_EQ("1", sent.Header("X-One"));
        EXPECT_EQ("text/x-test", sent.Header("Accept"));
        EXPECT_EQ(c.mRange, sent.Header("Range"));
        EXPECT_EQ(!c.mUserAgent.isEmpty(), sent.HasHeader("User-Agent"));
        EXPECT_EQ(c.mUserAgent, sent.Header("User-Agent"));
        EXPECT_FALSE(sent.HasHeader("Expect"));
    }
}

TEST(DecodeReplyText, CharsetOfTheReplyElseUtf8)
{
    const QString cafe = QStringLiteral("caf\u00E9");
    const QString text16 = QStringLiteral("<a>\u20AC</a>");
    // The UTF-16LE byte-order mark followed by the raw code units of text16.
    const QByteArray utf16le = QByteArray("\xFF\xFE", 2)
        + QByteArray(reinterpret_cast<const char*>(text16.utf16()), text16.size() * 2);
    const QByteArray latin1Xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>";
    struct TCase {
        const char* mName;
        QByteArray mContentType;
        QByteArray mBody;
        QString mText;
    };
    // Rules shown by the cases: a charset parameter wins, however it is quoted, spaced or cased.
    // Failing that, an XML media type uses its byte-order mark or encoding declaration. Otherwise,
    // and for an unknown charset, the text is read as UTF-8. A JSON body's declaration is ignored.
    const TCase cases[] = {
        { "charset", "application/json; charset=ISO-8859-1", "caf\xE9", cafe },
        { "quoted, spaced, any case", "text/plain;Charset = \"latin1\"", "caf\xE9", cafe },
        { "no charset", "application/json", "caf\xC3\xA9", cafe },
        { "no content type", "", "caf\xC3\xA9", cafe },
        { "unknown charset", "text/plain; charset=x-no-such", "caf\xC3\xA9", cafe },
        { "xml declaration", "text/xml", latin1Xml, QString::fromLatin1(latin1Xml) },
        { "charset before declaration", "application/rss+xml; charset=utf-8",
            QString::fromLatin1(latin1Xml).toUtf8(), QString::fromLatin1(latin1Xml) },
        { "xml byte-order mark", "application/xml", utf16le, text16 },
        // Only an XML media type names its encoding inside the document.
        { "declaration in json", "application/json", latin1Xml, QString::fromUtf8(latin1Xml) },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(c.mText, DecodeReplyText(c.mBody, c.mContentType));
    }
}

namespace {

// Far beyond the 1 s bound and the abort wait, so a timely end can only come from the abort.
constexpr auto kLongStall = 30s;

// One kind of transfer the program makes, started against a service that stalls it.
struct TTransferKind {
    const char* mName;
    QByteArray mMethod;
    QByteArray mPath;
    // Starts the transfer on another thread; pEnded(outcome) is called once it has ended.
    std::function<void(QObject* pReceiver, std::function<void(QString)> pEnded)> mStart;
    // The one outcome expected after the abort. For the update feed it is the empty string
    // FetchFeedText hands back.
    QString mOutcome;
};

// Runs pTransfer on a thread of its own and reports what it answered or raised.
std::thread Background(
    std::function<QString()> pTransfer, const std::function<void(QString)>& pEnded)
{
    // Only ETransportError is caught. A return or that exception each call pEnded once.
    return std::thread([pTransfer = std::move(pTransfer), pEnded] {
        try {
            pEnded(pTransfer());
        } catch (const ETransportError& e) {
            pEnded(QString::fromUtf8(e.what()));
        }
    });
}

} // namespace

TEST(AbortAtShutdown, EveryTransferKindEndsAtOnce)
{
    // Only the abort can end a transfer quickly: every time-out is far longer than the bound.
    SetHttpTimeouts(2000ms, 60000ms);
    SetFeedReadTimeout(60000ms);
    std::vector<std::thread> threads;
    // Owned here until after the outcome, then cleared along with the joined threads.
    std::vector<std::unique_ptr<TIndyDownloader>> downloaders;
    const QString installer = TestHome() + QStringLiteral("/abort/snipvaultsetup.exe");

    const TTransferKind kinds[] = {
        { "log-in", "POST", "/api/v1/sessions",
            [&](QObject*, std::function<void(QString)> pEnded) {
                threads.push_back(Background(
                    [] {
                        TAccount::getAccount().Login(QStringLiteral("a@b.c"), QStringLiteral("pw"));
                        return QStringLiteral("ended");
                    },
                    pEnded));
            },
            QStringLiteral("The transfer was aborted") },
        { "clip text for a paste", "GET", "/api/v1/clips/5/getcontent",
            [&](QObject*, std::function<void(QString)> pEnded) {
                threads.push_back(Background(
                    [] {
                        TClip clip(ctCloud);
                        clip.SetClipID(5);
                        clip.GetContents(true);
                        return QStringLiteral("ended");
                    },
                    pEnded));
            },
            QStringLiteral("The transfer was aborted") },
        { "catalogue", "GET", "/api/v1/clips",
            [&](QObject* pReceiver, std::function<void(QString)> pEnded) {
                // Not stored anywhere. It is tied to pReceiver, which is reset once the outcome is
                // in.
                new TRefreshThread(
                    pReceiver,
                    [pEnded](bool pSuccess) {
                        pEnded(pSuccess ? QStringLiteral("success") : QStringLiteral("failure"));
                    },
                    QStringLiteral("t"), 0);
            },
            QStringLiteral("failure") },
        { "update feed", "GET", "/snipvault_paster_for_pc.xml",
            [&](QObject*, std::function<void(QString)> pEnded) {
                threads.push_back(Background(
                    [] { return FetchFeedText(FeedURL(gPrefs->WebsiteURL())); }, pEnded));
            },
            QString() },
        { "installer download", "GET", "/downloads/setup.exe",
            [&](QObject*, std::function<void(QString)> pEnded) {
                // Each run starts with no file at the target path.
                QFile::remove(installer);
                auto downloader = std::make_unique<TIndyDownloader>(
                    gPrefs->WebsiteURL() + QStringLiteral("/downloads/setup.exe"), installer);
                // Kept because the unique_ptr is moved into the vector before start is called.
                TIndyDownloader* raw = downloader.get();
                downloader->OnDownloadError
                    = [pEnded](TIndyDownloader* pSender) { pEnded(pSender->ErrorText()); };
                downloader->OnDownloadDone
                    = [pEnded](TIndyDownloader*) { pEnded(QStringLiteral("done")); };
                downloaders.push_back(std::move(downloader));
                raw->start();
            },
            QStringLiteral("The transfer was aborted") },
    };

    for (const TTransferKind& kind : kinds) {
        for (const bool midBody : { false, true }) {
            SCOPED_TRACE(testing::Message() << kind.mName << (midBody ? ", mid-body" : ""));
            // A fresh service each time: its stalled handlers end only when it goes.
            TFakeService service;
            TSnipvaultPrefs prefs;
            prefs.SetServiceURL(service.BaseURL());
            prefs.SetWebsiteURL(service.BaseURL());
            gPrefs = &prefs;
            // 4000 bytes, stalled for kLongStall either before the headers or after part of the
            // body.
            TFakeReply stall(200, QByteArray(4000, 'x'));
            (midBody ? stall.mStallMidBody : stall.mStallBeforeHeaders) = kLongStall;
            service.Reply(kind.mMethod, kind.mPath, stall);

            std::mutex mutex;
            std::vector<QString> outcomes;
            // Called from background threads, and for the catalogue on the UI side, so the vector
            // is guarded by the mutex.
            const auto ended = [&](QString pOutcome) {
                std::lock_guard lock(mutex);
                outcomes.push_back(std::move(pOutcome));
            };
            const auto endedCount = [&] {
                std::lock_guard lock(mutex);
                return outcomes.size();
            };
            auto receiver = std::make_unique<QObject>();
            kind.mStart(receiver.get(), ended);
            // The request has arrived; the extra 100 ms puts the client inside the stall.
            ASSERT_TRUE(service.WaitForRequests(1, 5000ms));
            std::this_thread::sleep_for(100ms); // well inside the transfer by now

            QElapsedTimer timer;
            timer.start();
            AbortAllTransfers();
            EXPECT_TRUE(SpinUntil([&] { return endedCount() > 0; }, 10000ms));
            EXPECT_LT(timer.elapsed(), 1000);
            // Threads are joined before anything their lambdas refer to goes away.
            for (std::thread& thread : threads) {
                thread.join();
            }
            threads.clear();
            downloaders.clear();
            receiver.reset();
            // Lifts the abort, so the next kind can send again.
            ResumeTransfers();
            gPrefs = nullptr;

            std::lock_guard lock(mutex);
            // Each kind must report exactly once, even though it was aborted.
            ASSERT_EQ(1u, outcomes.size());
            EXPECT_EQ(kind.mOutcome.toStdString(), outcomes[0].toStdString());
        }
    }
    // Puts the feed read time-out back to 10 s and the HTTP time-outs back to their defaults for
    // later tests.
    SetFeedReadTimeout(10000ms);
    UseDefaultTimeouts();
}
