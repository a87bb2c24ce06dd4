#pragma once

// The reference clip service: the paster's API, the browser pages, the update feed and installer.

#include "server/cServerConfig.h"
#include "server/cServerStore.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace snipvault::server {

class TRequestGate;
struct TServiceContext;

// Raised when the service cannot start (bad settings, port in use, unreadable key or certificate).
class EServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True for "localhost", 127.0.0.0/8 and ::1: addresses only this machine can reach.
bool IsLoopbackHost(const std::string& pHost);

// Why: one object owns the HTTP server, the store and the feed signer, so the program, the tests
// and the benchmark run the very same service in-process. The handlers live apart by audience
// (cApiHandlers, cPageHandlers, cSiteHandlers); this class routes to them, bounds the work done at
// once and keeps secrets out of the access log.
class TClipServer {
public:
    // Checks the settings and opens the database; throws EServerError or EStoreError.
    explicit TClipServer(TServerConfig pConfig);
    ~TClipServer();
    TClipServer(const TClipServer&) = delete;
    TClipServer& operator=(const TClipServer&) = delete;

    // Binds the address and serves on a background thread; throws EServerError when it cannot.
    void Start();
    // Stops serving and waits for the background thread; safe to call twice.
    void Stop();

    // The port actually listened on (the system's choice for port 0); valid after Start.
    int Port() const { return mPort; }
    // The address the service's links use, without a trailing slash; valid after Start.
    const std::string& PublicUrl() const { return mPublicUrl; }
    TServerStore& Store() { return *mStore; }

private:
    // Registers the routes of every audience, each behind the request gate.
    void Route();
    void Log(const httplib::Request& pRequest, const httplib::Response& pResponse) const;

    TServerConfig mConfig;
    std::unique_ptr<TServerStore> mStore;
    std::unique_ptr<TInstallerSigner> mSigner;
    std::unique_ptr<TRequestGate> mRequestGate;
    std::unique_ptr<TServiceContext> mContext; // what the handlers use; outlives mServer
    std::unique_ptr<httplib::Server> mServer;
    std::thread mThread;
    int mPort = 0;
    std::string mPublicUrl;
    bool mTls = false;
};

} // namespace snipvault::server
