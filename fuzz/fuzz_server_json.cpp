// The reference service's JSON API bodies, sent over loopback to the real service running
// in-process: whatever the body, the answer is a client error or success, never a server error or
// a dropped connection. The first byte picks the endpoint; "@T" in the body stands for a valid
// session token, so the fuzzer reaches the code behind the sign-in check.

#include "fuzz_support.h"

#include "server/cClipServer.h"

#include <httplib.h>

#include <memory>
#include <string>

using namespace snipvault;
using namespace snipvault::server;

namespace {

std::unique_ptr<TClipServer> gServer;
std::unique_ptr<httplib::Client> gClient;
std::string gToken;

const char* const kPaths[] = { "/api/v1/sessions", "/api/v1/signups", "/api/v1/clips/new" };

void StopServer()
{
    gClient.reset();
    gServer.reset();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    TServerConfig config;
    config.mDbPath = fuzz::ScratchFolder() + "/clips.sqlite";
    config.mPort = 0;
    config.mHashCost = THashCost::hcMinimal;
    config.mQuiet = true;
    config.mThreads = 2;
    gServer = std::make_unique<TClipServer>(config);
    gServer->Start();
    std::atexit(StopServer);
    gClient = std::make_unique<httplib::Client>("127.0.0.1", gServer->Port());
    gClient->set_keep_alive(true);
    gClient->set_tcp_nodelay(true); // headers and body go out in two writes
    gClient->set_read_timeout(20, 0);
    const auto reply = gClient->Post("/api/v1/signups",
        R"({"user":{"email":"fuzz@example.org","password":"fuzz-password"}})", "application/json");
    fuzz::Check(reply && reply->status == 201, "the fuzz account signs up");
    const std::string marker = "\"token\":\"";
    const size_t start = reply->body.find(marker) + marker.size();
    gToken = reply->body.substr(start, reply->body.find('"', start) - start);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize)
{
    if (pSize == 0) {
        return 0;
    }
    std::string body(reinterpret_cast<const char*>(pData + 1), pSize - 1);
    for (size_t at = body.find("@T"); at != std::string::npos; at = body.find("@T", at)) {
        body.replace(at, 2, gToken);
        at += gToken.size();
    }
    const auto reply
        = gClient->Post(kPaths[pData[0] % std::size(kPaths)], body, "application/json");
    fuzz::Check(static_cast<bool>(reply), "the service answers");
    fuzz::Check(reply->status >= 200 && reply->status < 500, "no server error");
    return 0;
}
