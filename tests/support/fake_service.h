#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace snipvault::test {

// One request as the fake service received it.
struct TFakeRequest {
    QByteArray mMethod;
    QByteArray mPath; // without the query
    QByteArray mTarget; // path and query exactly as sent
    QMap<QString, QString> mQuery; // decoded query values
    QList<QPair<QByteArray, QByteArray>> mHeaders; // names in lower case, in arrival order
    QByteArray mBody;

    // The first value of the header pName (any case); empty when absent.
    QByteArray Header(const QByteArray& pName) const;
    // True when the header pName (any case) was sent, even with an empty value.
    bool HasHeader(const QByteArray& pName) const;
};

// What a route answers, and how slowly.
struct TFakeReply {
    TFakeReply() = default;
    TFakeReply(int pStatus, QByteArray pBody, QByteArray pContentType = "application/json")
        : mStatus(pStatus)
        , mBody(std::move(pBody))
        , mContentType(std::move(pContentType))
    {
    }

    int mStatus = 200;
    QByteArray mBody;
    QByteArray mContentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> mHeaders; // extra headers, e.g. Location
    std::chrono::milliseconds mStallBeforeHeaders { 0 }; // silence before anything is sent
    std::chrono::milliseconds mStallMidBody { 0 }; // silence after the first half of the body
    std::chrono::milliseconds mByteInterval { 0 }; // sends the body one byte per interval
};

using TFakeHandler = std::function<TFakeReply(const TFakeRequest&)>;

// An HTTP service on 127.0.0.1 with an OS-chosen port, run on its own thread inside the test
// program, standing in for the clip service. Tests register routes (at any time, also while
// requests run) and read back what was received. Scenario routes present from the start:
//   /scenario/200 /scenario/204 /scenario/302 /scenario/401 /scenario/422 /scenario/500
//     that status (302 with a Location to /scenario/200), body {"status":<code>} except 204;
//   /scenario/empty          200 with an empty body;
//   /scenario/latin1         200, "café ½" in ISO-8859-1 with charset=ISO-8859-1;
//   /scenario/no-charset     200, "café ½" in UTF-8, Content-Type without charset;
//   /scenario/stall-before   nothing for kStall, then 200;
//   /scenario/stall-during   headers and half the body, nothing for kStall, then the rest;
//   /scenario/slow-steady    a 13-byte body, one byte every 100 ms;
//   /scenario/echo           200 with the request body as its body.
// Unknown routes answer 404. Stalls end at once when the service is destroyed.
class TFakeService {
public:
    static constexpr std::chrono::milliseconds kStall { 5000 };

    TFakeService();
    ~TFakeService();
    TFakeService(const TFakeService&) = delete;
    TFakeService& operator=(const TFakeService&) = delete;

    int Port() const { return mPort; }
    // "http://127.0.0.1:<port>", no trailing slash.
    QString BaseURL() const;

    // Answers requests for pPath (exact, without query) with pHandler; pMethod "" for any method.
    void Route(const QByteArray& pMethod, const QByteArray& pPath, TFakeHandler pHandler);
    // Answers requests for pPath with the fixed pReply.
    void Reply(const QByteArray& pMethod, const QByteArray& pPath, const TFakeReply& pReply);

    // Every request received so far, oldest first.
    std::vector<TFakeRequest> Requests() const;
    // Forgets the received requests.
    void ClearRequests();
    // Waits until at least pCount requests arrived; false on time-out.
    bool WaitForRequests(size_t pCount, std::chrono::milliseconds pTimeout) const;

    // A port on 127.0.0.1 where nothing listens (connections are refused).
    static int RefusedPort();

private:
    void Serve(const httplib::Request& pRequest, httplib::Response& pResponse);
    // Waits pDuration or until the service stops; false when it stopped.
    bool Pause(std::chrono::milliseconds pDuration);

    std::unique_ptr<httplib::Server> mServer;
    std::thread mThread;
    int mPort = 0;

    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged; // a request arrived or the service stops
    bool mStopping = false;
    std::map<std::pair<QByteArray, QByteArray>, TFakeHandler> mRoutes; // (method, path)
    std::vector<TFakeRequest> mRequests;
};

} // namespace snipvault::test
