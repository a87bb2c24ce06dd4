// The JSON request helpers against the in-process fake service.

#include "service_test_util.h"

#include <QElapsedTimer>

#include <thread>

using namespace snipvault;
using namespace snipvault::test;
using namespace std::chrono_literals;

namespace {

// Sentinel stored in the reply before each call, so a test can tell whether a helper wrote to the
// reply at all.
const QString kUntouched = QStringLiteral("untouched");

// The order Get, Post, Delete must match the method-name table in SendsJsonHeadersAndTheMethod,
// which is indexed by int(GetParam()).
enum class TMethod { Get, Post, Delete };

// Calls the helper for pMethod; pReply starts as kUntouched.
bool Call(TMethod pMethod, const QString& pURL, QString& pReply, const QString& pBody = QString(),
    const TStopFlag* pStop = nullptr)
{
    // Reset first, so a path that never writes leaves exactly kUntouched. DeleteJSON never
    // receives pReply, so for Delete it always stays kUntouched.
    pReply = kUntouched;
    switch (pMethod) {
    case TMethod::Get:
        return GetJSON(pURL, pReply, pStop);
    case TMethod::Post:
        return PostJSON(pURL, pBody, pReply, pStop);
    case TMethod::Delete:
        return DeleteJSON(pURL, pStop);
    }
    // Reached only if pMethod holds a value outside the three enumerators.
    return false;
}

// Each TEST_P below runs once per TMethod, with the three values given to
// INSTANTIATE_TEST_SUITE_P.
class HttpTest : public ::testing::TestWithParam<TMethod> {
protected:
    // Switches to the short test time-outs, which give a 400 ms idle time according to the stall
    // test.
    void SetUp() override { UseTestTimeouts(); }
    // Undoes what a test may leave process-wide: an AbortAllTransfers that is still in force, and
    // the time-outs a test set.
    void TearDown() override
    {
        ResumeTransfers();
        UseDefaultTimeouts();
    }
    // The base URL carries this fixture's own service and port.
    QString Url(const char* pPath) const { return mService.BaseURL() + QLatin1String(pPath); }

    // A new fake service for each test; it records every request it receives.
    TFakeService mService;
};

} // namespace

TEST_P(HttpTest, StatusDecidesResultAndReplyIsKeptOnFailure)
{
    struct TCase {
        const char* mPath;
        bool mResult;
        const char* mReply; // expected reply of GET and POST; nullptr: left untouched
    };
    // Only 2xx gives true. A nullptr reply means GET and POST must also leave the reply untouched,
    // so a failed call never hands back an error body.
    const TCase cases[] = {
        { "/scenario/200", true, "{\"status\":200}" },
        { "/scenario/204", true, "" },
        { "/scenario/empty", true, "" },
        // 3xx is a failure: redirects are never followed.
        { "/scenario/302", false, nullptr },
        { "/scenario/401", false, nullptr },
        { "/scenario/422", false, nullptr },
        { "/scenario/500", false, nullptr },
        { "/no/such/route", false, nullptr },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mPath);
        // Cleared per case, so the count at the end holds this call only: exactly one request,
        // with no retry and no redirect followed.
        mService.ClearRequests();
        QString reply;
        // The "{}" body is used only by PostJSON.
        EXPECT_EQ(c.mResult, Call(GetParam(), Url(c.mPath), reply, QStringLiteral("{}")));
        if (GetParam() == TMethod::Delete || c.mReply == nullptr) {
            EXPECT_EQ(kUntouched, reply);
        } else {
            EXPECT_EQ(QString::fromUtf8(c.mReply), reply);
        }
        EXPECT_EQ(1u, mService.Requests().size());
    }
}

TEST_P(HttpTest, SendsJsonHeadersAndTheMethod)
{
    QString reply;
    // The percent escapes in the query check that the target is neither decoded nor encoded again
    // on its way out.
    ASSERT_TRUE(Call(GetParam(), Url("/scenario/200?a=%2B%20b&c=d"), reply, QStringLiteral("{}")));
    const auto requests = mService.Requests();
    ASSERT_EQ(1u, requests.size());
    const TFakeRequest& request = requests[0];
    const char* method[] = { "GET", "POST", "DELETE" };
    EXPECT_EQ(QByteArray(method[int(GetParam())]), request.mMethod);
    // Also where no content is sent.
    EXPECT_EQ("application/json", request.Header("Content-Type"));
    EXPECT_EQ("application/json", request.Header("Accept"));
    // The Expect header is absent, so the request never waits for a 100-continue.
    EXPECT_FALSE(request.HasHeader("Expect"));
    // The address goes out exactly as given.
    EXPECT_EQ("/scenario/200?a=%2B%20b&c=d", request.mTarget);
}

// stall-before goes silent before the headers and stall-during after part of the body. Either way
// the call must raise an ETransportError naming a timeout rather than return.
TEST_P(HttpTest, ServerSilentForTheIdleTimeRaisesAtOnce)
{
    for (const char* path : { "/scenario/stall-before", "/scenario/stall-during" }) {
        SCOPED_TRACE(path);
        QElapsedTimer timer;
        timer.start();
        QString reply;
        try {
            // The result is ignored: any normal return falls through to ADD_FAILURE.
            Call(GetParam(), Url(path), reply, QStringLiteral("{}"));
            ADD_FAILURE() << "no error raised";
        } catch (const ETransportError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("Timeout")) << e.what();
        }
        // Idle time 400 ms; the server would stay silent for 5 s.
        EXPECT_GE(timer.elapsed(), 350);
        // Far below the 5 s stall, so only the idle time-out can have ended the call.
        EXPECT_LT(timer.elapsed(), 2000);
        // The exception leaves the reply as it was.
        EXPECT_EQ(kUntouched, reply);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, HttpTest, ::testing::Values(TMethod::Get, TMethod::Post, TMethod::Delete));

using HttpGetTest = HttpTest;

// HttpGetTest reuses HttpTest's set-up and tear-down for tests that do not take a parameter.
TEST_F(HttpGetTest, SlowButSteadyReplyIsNotCutOff)
{
    // 13 bytes at one per 100 ms: longer in total than the 400 ms idle time, never idle for it.
    QString reply;
    // 13 bytes at 100 ms each take about 1.3 s in total. The call must still succeed, because the
    // idle clock restarts with each byte.
    ASSERT_TRUE(GetJSON(Url("/scenario/slow-steady"), reply));
    EXPECT_EQ(QStringLiteral("{\"slow\":true}"), reply);
}

TEST_F(HttpGetTest, ReplyIsDecodedByItsCharsetElseAsUtf8)
{
    // Both routes must decode to this text: one through its charset, the other through the UTF-8
    // default.
    const QString expected = QStringLiteral("caf\u00E9 \u00BD");
    for (const char* path : { "/scenario/latin1", "/scenario/no-charset" }) {
        SCOPED_TRACE(path);
        QString reply;
        ASSERT_TRUE(GetJSON(Url(path), reply));
        EXPECT_EQ(expected, reply);
    }
    TFakeReply utf16;
    // The charset value is quoted, so the parser must strip the quotes.
    utf16.mContentType = "application/json; charset=\"UTF-16LE\"";
    const QString text = QStringLiteral("\u20AC\U0001F600");
    // The raw UTF-16 code units, 2 bytes each. The euro sign is 1 unit and the emoji a surrogate
    // pair of 2, so 3 units give 6 bytes.
    utf16.mBody = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    mService.Reply("GET", "/utf16", utf16);
    QString reply;
    ASSERT_TRUE(GetJSON(Url("/utf16"), reply));
    EXPECT_EQ(text, reply);
}

TEST_F(HttpGetTest, PostBodyGoesOutAsUtf8WithoutBom)
{
    const QString body = QStringLiteral("{\"t\":\"\u00E9\u20AC\U0001F600\"}");
    QString reply;
    ASSERT_TRUE(PostJSON(Url("/scenario/echo"), body, reply));
    const QByteArray received = mService.Requests().at(0).mBody;
    // Exactly the UTF-8 bytes, with no byte-order mark in front.
    EXPECT_EQ(body.toUtf8(), received);
    // The echo route sends the body back, so the decoded reply equals what was posted.
    EXPECT_EQ(body, reply);
}

TEST_F(HttpGetTest, LargePostIsSentAtOnceWithoutWaitingForContinue)
{
    // curl asks for a 100-continue on bodies over 1 MiB unless told not to. The echo of 2 MiB
    // can take longer than the short test idle time on a loaded machine.
    SetHttpTimeouts(2000ms, 10000ms);
    // 2 MiB of 'x' is 2097152 one-byte UTF-8 characters, above the 1 MiB point.
    const QString body = QString(2 * 1024 * 1024, u'x');
    QString reply;
    ASSERT_TRUE(PostJSON(Url("/scenario/echo"), body, reply));
    // Only the lengths are compared.
    EXPECT_EQ(body.size(), reply.size());
    EXPECT_FALSE(mService.Requests().at(0).HasHeader("Expect"));
}

TEST_F(HttpGetTest, RefusedConnectionRaisesCurlsMessage)
{
    // Nothing listens on RefusedPort. The substring "onnect" matches both "Connect" and "connect"
    // in curl's message.
    const QString url = QStringLiteral("http://127.0.0.1:%1/x").arg(TFakeService::RefusedPort());
    QString reply = kUntouched;
    try {
        GetJSON(url, reply);
        FAIL() << "no error raised";
    } catch (const ETransportError& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("onnect")) << e.what();
    }
    // The error is raised before anything is written to the reply.
    EXPECT_EQ(kUntouched, reply);
}

TEST_F(HttpGetTest, PlainHttpOnlyToThisComputer)
{
    const QString port = QString::number(mService.Port());
    // Refused before anything is sent (none of these hosts is contacted).
    for (const QString& url : {
             QStringLiteral("http://example.com/api/v1/clips"),
             QStringLiteral("http://10.1.2.3:8750/"),
             QStringLiteral("http://127.0.0.1.example.com/"),
             QStringLiteral("http://127.0.0.1@example.com/"),
             QStringLiteral("http://localhost.example.com/"),
             QStringLiteral("ftp://127.0.0.1/"),
             QStringLiteral("file:///etc/passwd"),
         }) {
        SCOPED_TRACE(url.toStdString());
        QString reply;
        try {
            GetJSON(url, reply);
            ADD_FAILURE() << "accepted";
        } catch (const ETransportError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("must use https")) << e.what();
        }
    }
    // Loopback names and forms reach the service.
    for (const QString& url : {
             // A literal loopback address, the localhost name, and the short form 127.1 with an
             // upper-case scheme all pass the plain-http rule.
             QStringLiteral("http://127.0.0.1:%1/scenario/200").arg(port),
             QStringLiteral("http://localhost:%1/scenario/200").arg(port),
             QStringLiteral("HTTP://127.1:%1/scenario/200").arg(port),
         }) {
        SCOPED_TRACE(url.toStdString());
        QString reply;
        EXPECT_TRUE(GetJSON(url, reply));
    }
    // https is allowed anywhere, and its certificate check fails on a plain-http server.
    QString reply;
    // An https address passes the scheme rule and fails later in TLS, so the error must not be the
    // plain-http refusal.
    try {
        GetJSON(QStringLiteral("https://127.0.0.1:%1/scenario/200").arg(port), reply);
        ADD_FAILURE() << "no error raised";
    } catch (const ETransportError& e) {
        EXPECT_EQ(std::string::npos, std::string(e.what()).find("must use https")) << e.what();
    }
}

TEST_F(HttpGetTest, StopFlagsEndATransferAtOnce)
{
    // Long idle time, so only the stop can end the stalled request quickly.
    SetHttpTimeouts(2000ms, 10000ms);
    struct TCase {
        const char* mName;
        std::function<void(TStopFlag&)> mStop;
    };
    // Two ways to stop the call: the flag passed to this one call, and the process-wide
    // AbortAllTransfers.
    const TCase cases[] = {
        { "per call", [](TStopFlag& pFlag) { pFlag = true; } },
        { "all transfers", [](TStopFlag&) { AbortAllTransfers(); } },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mName);
        mService.ClearRequests();
        // Set from the test thread while the caller thread is blocked inside GetJSON.
        TStopFlag stop { false };
        // Written only by the caller thread and read only after join, which orders the two
        // accesses.
        std::string error;
        QElapsedTimer timer;
        std::thread caller([&] {
            try {
                QString reply;
                GetJSON(Url("/scenario/stall-before"), reply, &stop);
            } catch (const ETransportError& e) {
                error = e.what();
            }
        });
        // Waits until the service has the request, so the stop hits a transfer that is already in
        // flight.
        ASSERT_TRUE(mService.WaitForRequests(1, 2000ms));
        timer.start();
        c.mStop(stop);
        caller.join();
        EXPECT_LT(timer.elapsed(), 1000); // the idle time-out is 10 s, the stall 5 s
        // Both kinds of stop raise the same exact message.
        EXPECT_EQ("The transfer was aborted", error);
        // AbortAllTransfers stays in force until resumed; the next case, and the per-call case,
        // need it lifted.
        ResumeTransfers();
    }
}

// While an abort is in force, a new call raises at once and no request reaches the service.
TEST_F(HttpGetTest, AfterAbortAllNothingIsSent)
{
    AbortAllTransfers();
    QString reply;
    EXPECT_THROW(GetJSON(Url("/scenario/200"), reply), ETransportError);
    EXPECT_TRUE(mService.Requests().empty());
    ResumeTransfers();
    // After ResumeTransfers the same call goes through again.
    EXPECT_TRUE(GetJSON(Url("/scenario/200"), reply));
}
