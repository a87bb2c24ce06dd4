#include "server/cClipServer.h"

#include "server/cConnectionPool.h"
#include "server/cServerHandlers.h"
#include "server/cServerPages.h"
#include "server/cServerText.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>

namespace snipvault::server {

namespace {

    constexpr std::int64_t kHstsMaxAge = 365 * 24 * 3600; // seconds
    // Bodies up to this many times the limit are read away before their 413 (see Route).
    constexpr std::uint64_t kDrainFactor = 4;

    // Pages answer errors with a page, the API with JSON.
    bool IsPagePath(const std::string& pPath)
    {
        return pPath.rfind("/api/", 0) != 0 || pPath.rfind(kHomePath, 0) == 0
            || (pPath.size() > 5 && (pPath.ends_with("/edit") || pPath.ends_with("/delete")));
    }

    TReply RefusalReply(const std::string& pPath, int pStatus, const std::string& pTitle,
        const std::string& pPageText, const std::string& pApiText)
    {
        return IsPagePath(pPath)
            ? PageReply(pStatus, RenderMessagePage(std::nullopt, pTitle, pPageText))
            : ErrorReply(pStatus, pApiText);
    }

    std::string UtcTimeText()
    {
        const std::time_t now = std::time(nullptr);
        std::tm utc {};
        gmtime_r(&now, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
        return text;
    }

} // namespace

bool IsLoopbackHost(const std::string& pHost)
{
    if (pHost == "localhost") {
        return true;
    }
    in_addr v4 {};
    if (inet_pton(AF_INET, pHost.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6 {};
    if (inet_pton(AF_INET6, pHost.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

TClipServer::TClipServer(TServerConfig pConfig)
    : mConfig(std::move(pConfig))
{
    mTls = !mConfig.mTlsCert.empty() || !mConfig.mTlsKey.empty();
    if (mTls && (mConfig.mTlsCert.empty() || mConfig.mTlsKey.empty())) {
        throw EServerError("TLS needs both --tls-cert and --tls-key");
    }
    if (!mTls && !IsLoopbackHost(mConfig.mHost)) {
        throw EServerError("refusing to listen on " + mConfig.mHost
            + " without TLS: plain http is only served on loopback (give --tls-cert and "
              "--tls-key)");
    }
    if (mConfig.mServerDelay <= 0) {
        throw EServerError("the refresh delay must be a positive number of seconds");
    }
    if (mConfig.mSessionLifetime <= 0) {
        throw EServerError("the session lifetime must be positive");
    }
    if (mConfig.mDbPath.empty()) {
        throw EServerError("no database given");
    }
    if (!mConfig.mFeedKeyPath.empty()) {
        try {
            mSigner = std::make_unique<TInstallerSigner>(mConfig.mFeedKeyPath);
        } catch (const ECryptoError& error) {
            throw EServerError(error.what());
        }
    }
    mStore = OpenServerStore(mConfig.mDbPath, mConfig.mHashCost, mConfig.mSessionLifetime,
        mConfig.mClock, mConfig.mMaxHashes);
}

TClipServer::~TClipServer() { Stop(); }

void TClipServer::Start()
{
    if (mServer) {
        return;
    }
    // A client that hangs up mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (mTls) {
        auto server = std::make_unique<httplib::SSLServer>(
            mConfig.mTlsCert.c_str(), mConfig.mTlsKey.c_str());
        if (!server->is_valid()) {
            throw EServerError("cannot load the TLS certificate or key");
        }
        mServer = std::move(server);
    } else {
        mServer = std::make_unique<httplib::Server>();
    }
    const auto connections = static_cast<std::size_t>(std::max(1, mConfig.mMaxConnections));
    mServer->new_task_queue = [connections] { return new TConnectionPool(connections); };
    mRequestGate = std::make_unique<TRequestGate>(mConfig.mThreads > 0 ? mConfig.mThreads : 8);
    mServer->set_payload_max_length(mConfig.mMaxBodyBytes);
    // The library's default adds SO_REUSEPORT, with which a second process (of anyone) could bind
    // the same port and take a share of the connections, log-ins included. The socket is kept
    // in shared memory because the library keeps the function as long as the server lives.
    auto listening = std::make_shared<int>(-1);
    mServer->set_socket_options([listening](int pSocket) {
        const int yes = 1;
        setsockopt(pSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        *listening = pSocket;
    });
    // Headers and body go out in separate writes; without this, Nagle's algorithm meeting the
    // client's delayed acknowledgement adds some 40 ms to every small reply.
    mServer->set_tcp_nodelay(true);
    mContext = std::make_unique<TServiceContext>(
        TServiceContext { mConfig, mStore.get(), mSigner.get(), {}, mTls });
    Route();
    if (mConfig.mPort == 0) {
        mPort = mServer->bind_to_any_port(mConfig.mHost);
    } else {
        mPort = mServer->bind_to_port(mConfig.mHost, mConfig.mPort) ? mConfig.mPort : -1;
    }
    if (mPort <= 0) {
        const int error = errno;
        const std::string reason
            = error == EADDRINUSE ? "the port is in use by another program" : std::strerror(error);
        mServer.reset();
        throw EServerError("cannot listen on " + mConfig.mHost + ":" + std::to_string(mConfig.mPort)
            + ": " + reason);
    }
    // The library listens with a backlog of 5: a burst of connections beyond it waits for SYN
    // retransmits (seconds). Listening again only changes the backlog.
    if (*listening >= 0) {
        listen(*listening, SOMAXCONN);
    }
    if (!mConfig.mPublicUrl.empty()) {
        mPublicUrl = mConfig.mPublicUrl;
        while (!mPublicUrl.empty() && mPublicUrl.back() == '/') {
            mPublicUrl.pop_back();
        }
    } else {
        const bool v6 = mConfig.mHost.find(':') != std::string::npos;
        mPublicUrl = std::string(mTls ? "https" : "http") + "://"
            + (v6 ? "[" + mConfig.mHost + "]" : mConfig.mHost) + ":" + std::to_string(mPort);
    }
    mContext->mPublicUrl = mPublicUrl;
    mThread = std::thread([this] { mServer->listen_after_bind(); });
}

void TClipServer::Stop()
{
    if (!mServer) {
        return;
    }
    mServer->stop();
    if (mThread.joinable()) {
        mThread.join();
    }
    mServer.reset();
}

void TClipServer::Log(const httplib::Request& pRequest, const httplib::Response& pResponse) const
{
    if (mConfig.mQuiet) {
        return;
    }
    std::string bytes = pResponse.get_header_value("Content-Length");
    if (bytes.empty()) {
        bytes = std::to_string(pResponse.body.size());
    }
    const std::string line = UtcTimeText() + " " + pRequest.remote_addr + " \""
        + RedactTarget(pRequest.method) + " " + RedactTarget(pRequest.target) + "\" "
        + std::to_string(pResponse.status) + " " + bytes;
    if (mConfig.mAccessLog) {
        mConfig.mAccessLog(line);
    } else {
        static std::mutex sMutex;
        std::lock_guard lock(sMutex);
        std::cerr << line << '\n';
    }
}

void TClipServer::Route()
{
    auto& server = *mServer;
    for (TRoutes routes : { ApiRoutes(*mContext), PageRoutes(*mContext), SiteRoutes(*mContext) }) {
        for (auto& route : routes) {
            auto handler = [this, handler = std::move(route.mHandler)](
                               const httplib::Request& pRequest, httplib::Response& pResponse) {
                const TRequestGate::TPass pass(*mRequestGate);
                ApplyReply(handler(pRequest), pResponse);
            };
            if (route.mMethod == "GET") {
                server.Get(route.mPattern, std::move(handler));
            } else if (route.mMethod == "POST") {
                server.Post(route.mPattern, std::move(handler));
            } else {
                server.Delete(route.mPattern, std::move(handler));
            }
        }
    }

    // A body announced far larger than allowed is refused before a byte of it is read; the library
    // would otherwise read it all away first, for as long as the client cares to send. A body a
    // little over the limit is still read away, so that the client, still sending, gets the 413
    // instead of a connection reset.
    server.set_pre_routing_handler([this](const httplib::Request& pRequest,
                                       httplib::Response& pResponse) {
        const std::string length = pRequest.get_header_value("Content-Length");
        const auto bytes = length.empty() ? std::optional<std::int64_t>(0) : ParseInteger(length);
        if (bytes && *bytes >= 0
            && static_cast<std::uint64_t>(*bytes) <= kDrainFactor * mConfig.mMaxBodyBytes) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        ApplyReply(RefusalReply(pRequest.path, 413, "Request refused", "The request is too large.",
                       "the request body is too large")
                       .Header("Connection", "close"),
            pResponse);
        return httplib::Server::HandlerResponse::Handled;
    });
    if (mTls) {
        server.set_post_routing_handler([](const httplib::Request&, httplib::Response& pResponse) {
            pResponse.set_header(
                "Strict-Transport-Security", "max-age=" + std::to_string(kHstsMaxAge));
        });
    }
    server.set_logger([this](const httplib::Request& pRequest, const httplib::Response& pResponse) {
        Log(pRequest, pResponse);
    });
    server.set_exception_handler([this](const httplib::Request& pRequest,
                                     httplib::Response& pResponse, std::exception_ptr pError) {
        std::string what = "unknown error";
        try {
            std::rethrow_exception(pError);
        } catch (const std::exception& error) {
            what = error.what();
        } catch (...) {
        }
        if (!mConfig.mQuiet) {
            static std::mutex sMutex;
            std::lock_guard lock(sMutex);
            std::cerr << UtcTimeText() << " error in " << RedactTarget(pRequest.path) << ": "
                      << what << '\n';
        }
        pResponse.headers.clear();
        ApplyReply(RefusalReply(pRequest.path, 500, "Server error",
                       "Something went wrong. Please try again.", "internal error"),
            pResponse);
    });
    // Errors found by the HTTP layer itself (no route, body too large) get the same short answers.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& pRequest, httplib::Response& pResponse) {
            if (!pResponse.body.empty() || pResponse.status == 416 || pResponse.status == 304) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            const bool notFound = pResponse.status == 404;
            const std::string text = notFound ? "not found"
                : pResponse.status == 413     ? "the request body is too large"
                                              : "the request cannot be handled";
            ApplyReply(RefusalReply(pRequest.path, pResponse.status,
                           notFound ? "Not found" : "Request refused",
                           notFound ? "There is no page at this address." : text, text),
                pResponse);
            return httplib::Server::HandlerResponse::Handled;
        }));
}

} // namespace snipvault::server
