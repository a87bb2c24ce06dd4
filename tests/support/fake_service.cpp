#include "support/fake_service.h"

#include <QHostAddress>
#include <QTcpServer>

#include <httplib.h>

#include <stdexcept>

namespace snipvault::test {

namespace {
    QByteArray ToBytes(const std::string& pText)
    {
        return QByteArray(pText.data(), qsizetype(pText.size()));
    }

    // A reply that reports its own status as a small JSON body; 204 gets no body.
    TFakeReply StatusReply(int pStatus)
    {
        TFakeReply reply;
        reply.mStatus = pStatus;
        if (pStatus != 204) {
            reply.mBody = QByteArrayLiteral("{\"status\":") + QByteArray::number(pStatus) + '}';
        }
        if (pStatus == 302) {
            // The 302 points at the 200 scenario, so following the redirect ends at a success
            // reply.
            reply.mHeaders.append(qMakePair(QByteArray("Location"), QByteArray("/scenario/200")));
        }
        return reply;
    }
}

QByteArray TFakeRequest::Header(const QByteArray& pName) const
{
    // Serve stores every header name lower-cased, so lowering the asked name makes the lookup
    // case-insensitive.
    const QByteArray name = pName.toLower();
    for (const auto& [key, value] : mHeaders) {
        if (key == name) {
            return value;
        }
    }
    return QByteArray();
}

bool TFakeRequest::HasHeader(const QByteArray& pName) const
{
    const QByteArray name = pName.toLower();
    for (const auto& header : mHeaders) {
        if (header.first == name) {
            return true;
        }
    }
    return false;
}

TFakeService::TFakeService()
    : mServer(std::make_unique<httplib::Server>())
{
    // The built-in scenarios use an empty method, so they answer any method on their paths.
    for (int status : { 200, 204, 302, 401, 422, 500 }) {
        Reply("", "/scenario/" + QByteArray::number(status), StatusReply(status));
    }
    Reply("", "/scenario/empty", TFakeReply {});
    TFakeReply latin1;
    // Served with an explicit ISO-8859-1 content type, while the next reply's body has no content
    // type at all.
    latin1.mBody = QByteArrayLiteral("caf\xE9 \xBD");
    latin1.mContentType = "application/json; charset=ISO-8859-1";
    Reply("", "/scenario/latin1", latin1);
    TFakeReply noCharset;
    noCharset.mBody = QByteArrayLiteral("caf\xC3\xA9 \xC2\xBD");
    Reply("", "/scenario/no-charset", noCharset);
    TFakeReply stallBefore = StatusReply(200);
    stallBefore.mStallBeforeHeaders = kStall;
    Reply("", "/scenario/stall-before", stallBefore);
    TFakeReply stallDuring;
    stallDuring.mBody = QByteArrayLiteral("{\"half\":1,\"other half\":2}");
    stallDuring.mStallMidBody = kStall;
    Reply("", "/scenario/stall-during", stallDuring);
    TFakeReply slow;
    slow.mBody = QByteArrayLiteral("{\"slow\":true}");
    slow.mByteInterval = std::chrono::milliseconds(100);
    Reply("", "/scenario/slow-steady", slow);
    // Echoes the request body back with default status and no content type.
    Route("", "/scenario/echo", [](const TFakeRequest& pRequest) {
        TFakeReply reply;
        reply.mBody = pRequest.mBody;
        return reply;
    });

    const auto handler = [this](const httplib::Request& pRequest, httplib::Response& pResponse) {
        Serve(pRequest, pResponse);
    };
    // Every method goes to Serve; its own route table decides the answer.
    mServer->Get(".*", handler);
    mServer->Post(".*", handler);
    mServer->Put(".*", handler);
    mServer->Patch(".*", handler);
    mServer->Delete(".*", handler);
    mServer->Options(".*", handler);
    // Allows a single request per connection.
    mServer->set_keep_alive_max_count(1);
    // Binds a free port chosen by the system; a value of zero or less means binding failed.
    mPort = mServer->bind_to_any_port("127.0.0.1");
    if (mPort <= 0) {
        throw std::runtime_error("the fake service cannot listen on 127.0.0.1");
    }
    mThread = std::thread([this] { mServer->listen_after_bind(); });
    // Waits until the server thread accepts connections, so a test can use BaseURL as soon as the
    // constructor returns.
    while (!mServer->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TFakeService::~TFakeService()
{
    {
        std::lock_guard lock(mMutex);
        // Set under the lock so a Pause waiting on the condition sees it and returns false.
        mStopping = true;
    }
    // Wakes stalled replies first, so their handlers end and stop() and join() do not wait out the
    // full stall.
    mChanged.notify_all();
    mServer->stop();
    mThread.join();
}

QString TFakeService::BaseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(mPort); }

void TFakeService::Route(const QByteArray& pMethod, const QByteArray& pPath, TFakeHandler pHandler)
{
    std::lock_guard lock(mMutex);
    // Assigning replaces an earlier route for the same method and path.
    mRoutes[{ pMethod, pPath }] = std::move(pHandler);
}

void TFakeService::Reply(
    const QByteArray& pMethod, const QByteArray& pPath, const TFakeReply& pReply)
{
    Route(pMethod, pPath, [pReply](const TFakeRequest&) { return pReply; });
}

std::vector<TFakeRequest> TFakeService::Requests() const
{
    std::lock_guard lock(mMutex);
    return mRequests;
}

void TFakeService::ClearRequests()
{
    std::lock_guard lock(mMutex);
    mRequests.clear();
}

bool TFakeService::WaitForRequests(size_t pCount, std::chrono::milliseconds pTimeout) const
{
    std::unique_lock lock(mMutex);
    // True once at least pCount requests have been logged, false if the timeout passes first.
    return mChanged.wait_for(lock, pTimeout, [&] { return mRequests.size() >= pCount; });
}

int TFakeService::RefusedPort()
{
    // Bound and closed again: nothing listens there afterwards.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    const int port = probe.serverPort();
    probe.close();
    return port;
}

bool TFakeService::Pause(std::chrono::milliseconds pDuration)
{
    std::unique_lock lock(mMutex);
    // True if the whole duration passed, false if the service began stopping, which tells the
    // caller to abandon the reply.
    return !mChanged.wait_for(lock, pDuration, [this] { return mStopping; });
}

void TFakeService::Serve(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    TFakeRequest request;
    request.mMethod = ToBytes(pRequest.method);
    request.mPath = ToBytes(pRequest.path);
    request.mTarget = ToBytes(pRequest.target);
    for (const auto& [name, value] : pRequest.params) {
        request.mQuery.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    for (const auto& [name, value] : pRequest.headers) {
        request.mHeaders.append(qMakePair(ToBytes(name).toLower(), ToBytes(value)));
    }
    request.mBody = ToBytes(pRequest.body);

    TFakeHandler handler;
    {
        std::lock_guard lock(mMutex);
        mRequests.push_back(request);
        // The exact method is tried before the empty-method wildcard, so a specific route wins
        // over a catch-all.
        for (const QByteArray& method : { request.mMethod, QByteArray() }) {
            const auto route = mRoutes.find({ method, request.mPath });
            if (route != mRoutes.end()) {
                // Copied out under the lock and called after it is released, so a slow handler
                // never blocks other requests.
                handler = route->second;
                break;
            }
        }
    }
    mChanged.notify_all();

    TFakeReply reply;
    if (handler) {
        reply = handler(request);
    } else {
        reply.mStatus = 404;
        reply.mBody = QByteArrayLiteral("{\"error\":\"not found\"}");
    }
    // A stall cut short by shutdown returns without filling in the response.
    if (reply.mStallBeforeHeaders.count() > 0 && !Pause(reply.mStallBeforeHeaders)) {
        return;
    }
    pResponse.status = reply.mStatus;
    for (const auto& [name, value] : reply.mHeaders) {
        pResponse.set_header(name.toStdString(), value.toStdString());
    }
    const std::string body = reply.mBody.toStdString();
    const std::string contentType = reply.mContentType.toStdString();
    // Without stalls the body goes out in one piece; set_content is skipped when both body and
    // type are empty.
    if (reply.mStallMidBody.count() == 0 && reply.mByteInterval.count() == 0) {
        if (!body.empty() || !contentType.empty()) {
            pResponse.set_content(body, contentType.c_str());
        }
        return;
    }
    const auto stallMidBody = reply.mStallMidBody;
    const auto byteInterval = reply.mByteInterval;
    pResponse.set_content_provider(body.size(), contentType,
        [this, body, stallMidBody, byteInterval](size_t pOffset, size_t, httplib::DataSink& pSink) {
            if (byteInterval.count() > 0) {
                if (pOffset > 0 && !Pause(byteInterval)) {
                    return false;
                }
                // Byte-by-byte mode writes one byte per call and pauses before every byte but the
                // first.
                return pSink.write(body.data() + pOffset, 1);
            }
            // Integer halving: a 1000000-byte body goes out as 500000 bytes, a pause, then 500000;
            // a 5-byte body as 2, then 3.
            const size_t half = body.size() / 2;
            if (pOffset == 0) {
                return pSink.write(body.data(), half);
            }
            // Reached on the second call, at the half; a shutdown during the pause aborts the
            // transfer, and the client sees a failed download.
            if (!Pause(stallMidBody)) {
                return false;
            }
            return pSink.write(body.data() + pOffset, body.size() - pOffset);
        });
}

} // namespace snipvault::test
