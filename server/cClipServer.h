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

// Raised when the service cannot start (bad settings, port in use, unreadable key or certificate).
class EServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True for "localhost", 127.0.0.0/8 and ::1: addresses only this machine can reach.
bool IsLoopbackHost(const std::string& pHost);

// Why: one object owns the HTTP server, the store and the feed signer, so the program, the tests
// and the benchmark run the very same service in-process; every handler checks the caller's
// rights through the store, and nothing secret reaches the access log.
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
    void Route();
    void Log(const httplib::Request& pRequest, const httplib::Response& pResponse) const;

    // API of the paster
    void PostSession(const httplib::Request& pRequest, httplib::Response& pResponse);
    void PostSignup(const httplib::Request& pRequest, httplib::Response& pResponse);
    void DeleteSession(const httplib::Request& pRequest, httplib::Response& pResponse);
    void GetCatalogue(const httplib::Request& pRequest, httplib::Response& pResponse);
    void GetContent(const httplib::Request& pRequest, httplib::Response& pResponse);
    void PostNewClip(const httplib::Request& pRequest, httplib::Response& pResponse);

    // browser pages
    void GetSignIn(const httplib::Request& pRequest, httplib::Response& pResponse);
    void PostSignIn(const httplib::Request& pRequest, httplib::Response& pResponse);
    void PostSignOut(const httplib::Request& pRequest, httplib::Response& pResponse);
    void GetHome(const httplib::Request& pRequest, httplib::Response& pResponse);
    void PostHomeClip(const httplib::Request& pRequest, httplib::Response& pResponse);
    void PostHomeProject(const httplib::Request& pRequest, httplib::Response& pResponse);
    void GetEdit(const httplib::Request& pRequest, httplib::Response& pResponse);
    void PostEdit(const httplib::Request& pRequest, httplib::Response& pResponse);
    void PostDelete(const httplib::Request& pRequest, httplib::Response& pResponse);

    // product web site
    void GetProductPage(const httplib::Request& pRequest, httplib::Response& pResponse);
    void GetFeed(const httplib::Request& pRequest, httplib::Response& pResponse);
    void GetInstaller(const httplib::Request& pRequest, httplib::Response& pResponse);

    struct TLoginOutcome {
        std::optional<std::int64_t> mUserId; // set when the password matched
        std::int64_t mRetryAfter = 0; // seconds; positive when refused for too many failures
    };
    // Checks a password under the failed log-in limits of the caller's address and the e-mail.
    TLoginOutcome TryLogin(
        const std::string& pAddress, const std::string& pEmail, const std::string& pPassword);

    // The signed-in browser user, or a redirect to the sign-in page (then nullopt).
    std::optional<TSessionInfo> RequireWebUser(
        const httplib::Request& pRequest, httplib::Response& pResponse);
    // For a page address holding auth_token: signs the browser in and redirects to the address
    // without the token. True when it answered.
    bool TokenSignIn(const httplib::Request& pRequest, httplib::Response& pResponse);
    void SetSessionCookie(
        httplib::Response& pResponse, const std::string& pToken, std::int64_t pMaxAge) const;
    std::string DownloadUrl(const TRelease& pRelease) const;

    TServerConfig mConfig;
    std::unique_ptr<TServerStore> mStore;
    std::unique_ptr<TInstallerSigner> mSigner;
    std::unique_ptr<TRequestGate> mRequestGate;
    std::unique_ptr<httplib::Server> mServer;
    std::thread mThread;
    int mPort = 0;
    std::string mPublicUrl;
    bool mTls = false;
};

} // namespace snipvault::server
