#include "server/cClipServer.h"

#include "server/cConnectionPool.h"
#include "server/cServerFeed.h"
#include "server/cServerPages.h"
#include "server/cServerText.h"

#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>

namespace snipvault::server {

namespace {

    constexpr std::size_t kMaxContentBytes = 512 * 1024; // bytes of clip text
    constexpr std::size_t kMaxNameLength = 200; // code points
    constexpr std::size_t kUploadNameLength = 60; // code points of a name made from the text
    constexpr std::size_t kMaxAbbrevLength = 32; // code points
    constexpr std::size_t kMaxTagLength = 40; // code points
    constexpr std::size_t kMaxTags = 20;
    constexpr std::size_t kMaxProjectNameLength = 100; // code points
    constexpr std::size_t kMaxPasswordBytes = 1024;
    constexpr std::size_t kMinPasswordLength = 8; // code points
    constexpr std::size_t kMaxRanges = 8; // byte ranges served in one request
    // Failed log-ins allowed per window: a guessing attack on one account, or from one address.
    constexpr std::int64_t kLoginWindow = 15 * 60; // seconds
    constexpr std::int64_t kMaxFailuresPerEmail = 10;
    constexpr std::int64_t kMaxFailuresPerAddress = 30;
    constexpr std::int64_t kHstsMaxAge = 365 * 24 * 3600; // seconds
    // Bodies up to this many times the limit are read away before their 413 (see Route).
    constexpr std::uint64_t kDrainFactor = 4;

    const char* const kSessionCookie = "snipvault_session";
    const char* const kSignInCookie = "snipvault_signin";
    const char* const kHomePath = "/api/v1/users/home";
    const char* const kUpToDate = "{ \"up_to_date\": 1 }";

    using TJsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

    void SendJson(httplib::Response& pResponse, int pStatus, const std::string& pBody)
    {
        pResponse.status = pStatus;
        pResponse.set_content(pBody, "application/json; charset=utf-8");
    }

    void SendError(httplib::Response& pResponse, int pStatus, const std::string& pMessage)
    {
        rapidjson::StringBuffer buffer;
        TJsonWriter writer(buffer);
        writer.StartObject();
        writer.Key("error");
        writer.String(pMessage.c_str(), static_cast<rapidjson::SizeType>(pMessage.size()));
        writer.EndObject();
        SendJson(pResponse, pStatus, buffer.GetString());
    }

    void WriteString(TJsonWriter& pWriter, const std::string& pText)
    {
        pWriter.String(pText.c_str(), static_cast<rapidjson::SizeType>(pText.size()));
    }

    // The body as a JSON object; otherwise answers 400 and gives nullopt.
    std::optional<rapidjson::Document> ReadJsonObject(
        const httplib::Request& pRequest, httplib::Response& pResponse)
    {
        rapidjson::Document document;
        // Iterative: a body of a million opening brackets must not exhaust the thread's stack.
        document.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(
            pRequest.body.c_str(), pRequest.body.size());
        if (document.HasParseError()) {
            SendError(pResponse, 400, "the body is not valid JSON");
            return std::nullopt;
        }
        if (!document.IsObject()) {
            SendError(pResponse, 422, "the body must be a JSON object");
            return std::nullopt;
        }
        return document;
    }

    const rapidjson::Value* Member(const rapidjson::Value& pObject, const char* pName)
    {
        if (!pObject.IsObject()) {
            return nullptr;
        }
        const auto found = pObject.FindMember(pName);
        return found == pObject.MemberEnd() ? nullptr : &found->value;
    }

    std::optional<std::string> StringMember(const rapidjson::Value& pObject, const char* pName)
    {
        const rapidjson::Value* value = Member(pObject, pName);
        if (value == nullptr || !value->IsString()) {
            return std::nullopt;
        }
        return std::string(value->GetString(), value->GetStringLength());
    }

    // Ids come as JSON integers; anything else is refused rather than guessed at.
    std::optional<std::int64_t> IntegerMember(const rapidjson::Value& pObject, const char* pName)
    {
        const rapidjson::Value* value = Member(pObject, pName);
        if (value == nullptr || !value->IsInt64()) {
            return std::nullopt;
        }
        return value->GetInt64();
    }

    // An id in a path or query; ids beyond 32 bits never exist.
    std::optional<std::int64_t> ParseId(const std::string& pText)
    {
        const auto value = ParseInteger(pText);
        if (!value || *value < 0 || *value > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        return value;
    }

    std::vector<TLoginLimit> LoginLimits(const std::string& pAddress, const std::string& pEmail)
    {
        return { { "email:" + EmailKey(pEmail), kMaxFailuresPerEmail, kLoginWindow },
            { "address:" + pAddress, kMaxFailuresPerAddress, kLoginWindow } };
    }

    struct TCredentials {
        std::string mEmail;
        std::string mPassword;
    };

    // {"user":{"email":..,"password":..}}; otherwise answers and gives nullopt.
    std::optional<TCredentials> ReadCredentials(
        const httplib::Request& pRequest, httplib::Response& pResponse)
    {
        const auto document = ReadJsonObject(pRequest, pResponse);
        if (!document) {
            return std::nullopt;
        }
        const rapidjson::Value* user = Member(*document, "user");
        const auto email = user ? StringMember(*user, "email") : std::nullopt;
        const auto password = user ? StringMember(*user, "password") : std::nullopt;
        if (!email || !password) {
            SendError(
                pResponse, 422, "expected {\"user\":{\"email\":\"...\",\"password\":\"...\"}}");
            return std::nullopt;
        }
        return TCredentials { NormaliseEmail(*email), *password };
    }

    void SendToken(httplib::Response& pResponse, const std::string& pToken)
    {
        rapidjson::StringBuffer buffer;
        TJsonWriter writer(buffer);
        writer.StartObject();
        writer.Key("token");
        WriteString(writer, pToken);
        writer.EndObject();
        SendJson(pResponse, 201, buffer.GetString());
    }

    std::string CatalogueJson(const TCatalogue& pCatalogue, int pDelay)
    {
        rapidjson::StringBuffer buffer;
        TJsonWriter writer(buffer);
        writer.StartObject();
        writer.Key("teams");
        writer.StartArray();
        for (const auto& team : pCatalogue.mTeams) {
            writer.StartObject();
            writer.Key("id");
            writer.Int64(team.mId);
            writer.Key("name");
            WriteString(writer, team.mName);
            writer.EndObject();
        }
        writer.EndArray();
        writer.Key("projects");
        writer.StartArray();
        for (const auto& project : pCatalogue.mProjects) {
            writer.StartObject();
            writer.Key("id");
            writer.Int64(project.mId);
            writer.Key("name");
            WriteString(writer, project.mName);
            writer.Key("team_id");
            writer.Int64(project.mTeamId);
            writer.EndObject();
        }
        writer.EndArray();
        writer.Key("clips");
        writer.StartArray();
        for (const auto& clip : pCatalogue.mClips) {
            writer.StartObject();
            writer.Key("id");
            writer.Int64(clip.mId);
            writer.Key("name");
            WriteString(writer, clip.mName);
            writer.Key("abbrev");
            WriteString(writer, clip.mAbbrev);
            writer.Key("selectcount");
            writer.Int64(clip.mSelectCount);
            writer.Key("tags");
            writer.StartArray();
            for (const auto& tag : clip.mTags) {
                WriteString(writer, tag);
            }
            writer.EndArray();
            writer.Key("project_id");
            writer.Int64(clip.mProjectId);
            writer.Key("team_id");
            writer.Int64(clip.mTeamId);
            writer.EndObject();
        }
        writer.EndArray();
        writer.Key("delay");
        writer.Int(pDelay);
        writer.Key("timestamp");
        writer.Int64(pCatalogue.mStamp);
        writer.EndObject();
        return buffer.GetString();
    }

    // --- pages

    void SendPage(httplib::Response& pResponse, int pStatus, const std::string& pHtml)
    {
        pResponse.status = pStatus;
        pResponse.set_header("Cache-Control", "no-store");
        pResponse.set_header("Referrer-Policy", "no-referrer");
        pResponse.set_header("X-Content-Type-Options", "nosniff");
        pResponse.set_header("Content-Security-Policy",
            "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors "
            "'none'");
        pResponse.set_content(pHtml, "text/html; charset=utf-8");
    }

    void SeeOther(httplib::Response& pResponse, const std::string& pLocation)
    {
        pResponse.status = 303;
        pResponse.set_header("Location", pLocation);
        pResponse.set_header("Cache-Control", "no-store");
        pResponse.set_header("Referrer-Policy", "no-referrer");
    }

    // Where to go after signing in: only a path of this site, never another site.
    std::string SafeNext(const std::string& pNext)
    {
        if (pNext.size() < 1 || pNext.front() != '/' || pNext.rfind("//", 0) == 0
            || pNext.find('\\') != std::string::npos || HasControlCharacter(pNext)) {
            return kHomePath;
        }
        return pNext;
    }

    // Fields of a form body, multipart or url-encoded; nullopt when it cannot be decoded.
    std::optional<std::map<std::string, std::string>> ReadForm(const httplib::Request& pRequest)
    {
        if (pRequest.is_multipart_form_data()) {
            std::map<std::string, std::string> fields;
            for (const auto& [name, part] : pRequest.files) {
                fields.emplace(name, part.content);
            }
            return fields;
        }
        return ParseUrlEncoded(pRequest.body);
    }

    std::string Field(const std::map<std::string, std::string>& pForm, const std::string& pName)
    {
        const auto found = pForm.find(pName);
        return found == pForm.end() ? std::string() : found->second;
    }

    // Checks the editable fields of a clip; an empty text when they are fine.
    std::string CheckDraft(const TClipDraft& pDraft)
    {
        for (const std::string* text : { &pDraft.mName, &pDraft.mAbbrev, &pDraft.mContent }) {
            if (!IsValidUtf8(*text)) {
                return "The form holds text that is not valid UTF-8.";
            }
        }
        if (Trim(pDraft.mContent).empty()) {
            return "The clip needs a text.";
        }
        if (pDraft.mContent.size() > kMaxContentBytes) {
            return "The text is too long (at most " + std::to_string(kMaxContentBytes / 1024)
                + " KiB).";
        }
        if (CodePointCount(pDraft.mName) > kMaxNameLength || HasControlCharacter(pDraft.mName)) {
            return "The name must be one line of at most " + std::to_string(kMaxNameLength)
                + " characters.";
        }
        if (CodePointCount(pDraft.mAbbrev) > kMaxAbbrevLength
            || HasControlCharacter(pDraft.mAbbrev)) {
            return "The key must be one line of at most " + std::to_string(kMaxAbbrevLength)
                + " characters.";
        }
        if (pDraft.mTags.size() > kMaxTags) {
            return "A clip has at most " + std::to_string(kMaxTags) + " tags.";
        }
        for (const auto& tag : pDraft.mTags) {
            if (!IsValidUtf8(tag) || CodePointCount(tag) > kMaxTagLength
                || HasControlCharacter(tag)) {
                return "Each tag is one line of at most " + std::to_string(kMaxTagLength)
                    + " characters.";
            }
        }
        return {};
    }

    // The clip fields of a submitted form; the name falls back to the first line of the text.
    TClipDraft DraftFromForm(
        const std::map<std::string, std::string>& pForm, std::string& pTagsText)
    {
        TClipDraft draft;
        draft.mProjectId = ParseId(Field(pForm, "project_id")).value_or(-1);
        draft.mName = std::string(Trim(Field(pForm, "name")));
        draft.mAbbrev = std::string(Trim(Field(pForm, "abbrev")));
        pTagsText = Field(pForm, "tags");
        draft.mTags = SplitTagList(pTagsText);
        draft.mContent = Field(pForm, "content");
        if (draft.mName.empty() && IsValidUtf8(draft.mContent)) {
            draft.mName = NameFromContent(draft.mContent, kUploadNameLength);
        }
        return draft;
    }

    std::string NoticeFor(const std::string& pDone)
    {
        if (pDone == "added") {
            return "Clip added.";
        }
        if (pDone == "saved") {
            return "Clip saved.";
        }
        if (pDone == "deleted") {
            return "Clip deleted.";
        }
        if (pDone == "project") {
            return "Project created.";
        }
        return {};
    }

    bool IsPagePath(const std::string& pPath)
    {
        return pPath.rfind("/api/", 0) != 0 || pPath.rfind(kHomePath, 0) == 0
            || (pPath.size() > 5 && (pPath.ends_with("/edit") || pPath.ends_with("/delete")));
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
        throw EServerError("no database path given");
    }
    if (!mConfig.mFeedKeyPath.empty()) {
        try {
            mSigner = std::make_unique<TInstallerSigner>(mConfig.mFeedKeyPath);
        } catch (const ECryptoError& error) {
            throw EServerError(error.what());
        }
    }
    mStore = std::make_unique<TServerStore>(mConfig.mDbPath, mConfig.mHashCost,
        mConfig.mSessionLifetime, mConfig.mClock, mConfig.mMaxHashes);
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
    // the same port and take a share of the connections, log-ins included.
    int listening = -1;
    mServer->set_socket_options([&listening](int pSocket) {
        const int yes = 1;
        setsockopt(pSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = pSocket;
    });
    // Headers and body go out in separate writes; without this, Nagle's algorithm meeting the
    // client's delayed acknowledgement adds some 40 ms to every small reply.
    mServer->set_tcp_nodelay(true);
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
    if (listening >= 0) {
        listen(listening, SOMAXCONN);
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
    const auto bind
        = [this](void (TClipServer::*pHandler)(const httplib::Request&, httplib::Response&)) {
              return
                  [this, pHandler](const httplib::Request& pRequest, httplib::Response& pResponse) {
                      const TRequestGate::TPass pass(*mRequestGate);
                      (this->*pHandler)(pRequest, pResponse);
                  };
          };
    server.Post("/api/v1/sessions", bind(&TClipServer::PostSession));
    server.Post("/api/v1/signups", bind(&TClipServer::PostSignup));
    server.Delete("/api/v1/sessions", bind(&TClipServer::DeleteSession));
    server.Get("/api/v1/clips", bind(&TClipServer::GetCatalogue));
    server.Get(R"(/api/v1/clips/(\d+)/getcontent)", bind(&TClipServer::GetContent));
    server.Post("/api/v1/clips/new", bind(&TClipServer::PostNewClip));

    server.Get("/users/sign_in", bind(&TClipServer::GetSignIn));
    server.Post("/users/sign_in", bind(&TClipServer::PostSignIn));
    server.Post("/users/sign_out", bind(&TClipServer::PostSignOut));
    server.Get(kHomePath, bind(&TClipServer::GetHome));
    server.Post("/api/v1/users/home/clips", bind(&TClipServer::PostHomeClip));
    server.Post("/api/v1/users/home/projects", bind(&TClipServer::PostHomeProject));
    server.Get(R"(/api/v1/clips/(\d+)/edit)", bind(&TClipServer::GetEdit));
    server.Post(R"(/api/v1/clips/(\d+)/edit)", bind(&TClipServer::PostEdit));
    server.Post(R"(/api/v1/clips/(\d+)/delete)", bind(&TClipServer::PostDelete));

    server.Get("/", bind(&TClipServer::GetProductPage));
    server.Get("/snipvault_paster_for_pc.xml", bind(&TClipServer::GetFeed));
    server.Get("/downloads/([^/]+)", bind(&TClipServer::GetInstaller));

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
        pResponse.set_header("Connection", "close");
        if (IsPagePath(pRequest.path)) {
            SendPage(pResponse, 413,
                RenderMessagePage(std::nullopt, "Request refused", "The request is too large."));
        } else {
            SendError(pResponse, 413, "the request body is too large");
        }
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
        if (IsPagePath(pRequest.path)) {
            SendPage(pResponse, 500,
                RenderMessagePage(
                    std::nullopt, "Server error", "Something went wrong. Please try again."));
        } else {
            SendError(pResponse, 500, "internal error");
        }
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
            if (IsPagePath(pRequest.path)) {
                const int status = pResponse.status;
                SendPage(pResponse, status,
                    RenderMessagePage(std::nullopt, notFound ? "Not found" : "Request refused",
                        notFound ? "There is no page at this address." : text));
            } else {
                SendError(pResponse, pResponse.status, text);
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
}

// ---------------------------------------------------------------------------------------------
// API of the paster

TClipServer::TLoginOutcome TClipServer::TryLogin(
    const std::string& pAddress, const std::string& pEmail, const std::string& pPassword)
{
    const auto limits = LoginLimits(pAddress, pEmail);
    // Checked before hashing: a refused attempt costs no argon2id work.
    if (const std::int64_t wait = mStore->LoginRetryAfter(limits); wait > 0) {
        return { std::nullopt, wait };
    }
    std::optional<std::int64_t> userId;
    if (!pEmail.empty() && pPassword.size() <= kMaxPasswordBytes) {
        userId = mStore->CheckLogin(pEmail, pPassword);
    }
    if (!userId) {
        mStore->NoteLoginFailure(limits);
        return {};
    }
    mStore->ClearLoginFailures(limits.front().mKey);
    return { userId, 0 };
}

void TClipServer::PostSession(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    const auto credentials = ReadCredentials(pRequest, pResponse);
    if (!credentials) {
        return;
    }
    const auto outcome
        = TryLogin(pRequest.remote_addr, credentials->mEmail, credentials->mPassword);
    if (outcome.mRetryAfter > 0) {
        pResponse.set_header("Retry-After", std::to_string(outcome.mRetryAfter));
        SendError(pResponse, 429, "too many failed log-ins; try again later");
        return;
    }
    if (!outcome.mUserId) {
        SendError(pResponse, 401, "wrong e-mail address or password");
        return;
    }
    SendToken(pResponse, mStore->CreateSession(*outcome.mUserId).mToken);
}

void TClipServer::PostSignup(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    const auto credentials = ReadCredentials(pRequest, pResponse);
    if (!credentials) {
        return;
    }
    if (!IsValidEmail(credentials->mEmail)) {
        SendError(pResponse, 422, "not a valid e-mail address");
        return;
    }
    if (CodePointCount(credentials->mPassword) < kMinPasswordLength
        || credentials->mPassword.size() > kMaxPasswordBytes) {
        SendError(pResponse, 422,
            "the password needs at least " + std::to_string(kMinPasswordLength)
                + " characters (and at most " + std::to_string(kMaxPasswordBytes) + " bytes)");
        return;
    }
    const auto userId = mStore->CreateUser(credentials->mEmail, credentials->mPassword);
    if (!userId) {
        SendError(pResponse, 422, "this e-mail address already has an account");
        return;
    }
    SendToken(pResponse, mStore->CreateSession(*userId).mToken);
}

void TClipServer::DeleteSession(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    if (!pRequest.has_param("token")) {
        SendError(pResponse, 400, "the query needs token");
        return;
    }
    // The same answer for a known and an unknown token: logging out twice is no error.
    mStore->DeleteSession(pRequest.get_param_value("token"));
    pResponse.status = 204;
}

void TClipServer::GetCatalogue(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    const auto session = mStore->FindSession(pRequest.get_param_value("auth_token"));
    if (!session) {
        SendError(pResponse, 401, "not signed in");
        return;
    }
    std::int64_t timestamp = 0;
    if (pRequest.has_param("timestamp")) {
        const auto value = ParseInteger(pRequest.get_param_value("timestamp"));
        if (!value) {
            SendError(pResponse, 400, "timestamp must be a whole number");
            return;
        }
        timestamp = *value;
    }
    if (timestamp > 0 && timestamp == mStore->CatalogueStamp(session->mUserId)) {
        SendJson(pResponse, 200, kUpToDate);
        return;
    }
    SendJson(
        pResponse, 200, CatalogueJson(mStore->Catalogue(session->mUserId), mConfig.mServerDelay));
}

void TClipServer::GetContent(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    const auto session = mStore->FindSession(pRequest.get_param_value("auth_token"));
    if (!session) {
        SendError(pResponse, 401, "not signed in");
        return;
    }
    bool paste = false;
    if (pRequest.has_param("req_type")) {
        const std::string type = pRequest.get_param_value("req_type");
        if (type != "0" && type != "1") {
            SendError(pResponse, 400, "req_type must be 0 or 1");
            return;
        }
        paste = type == "1";
    }
    const auto clipId = ParseId(pRequest.matches[1]);
    const auto content
        = clipId ? mStore->ClipContent(session->mUserId, *clipId, paste) : std::nullopt;
    if (!content) {
        SendError(pResponse, 404, "clip not found");
        return;
    }
    pResponse.status = 200;
    pResponse.set_content(*content, "text/plain; charset=utf-8");
}

void TClipServer::PostNewClip(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    const auto document = ReadJsonObject(pRequest, pResponse);
    if (!document) {
        return;
    }
    const auto token = StringMember(*document, "auth_token");
    if (!token) {
        SendError(pResponse, 422, "auth_token must be a string");
        return;
    }
    const auto session = mStore->FindSession(*token);
    if (!session) {
        SendError(pResponse, 401, "not signed in");
        return;
    }
    const auto projectId = IntegerMember(*document, "project_id");
    const auto content = StringMember(*document, "content");
    const bool hasTeam = Member(*document, "team_id") != nullptr;
    const auto teamId = IntegerMember(*document, "team_id");
    if (!projectId || !content || (hasTeam && !teamId)) {
        SendError(pResponse, 422,
            "expected auth_token, team_id, project_id (integers) and content (a string)");
        return;
    }
    if (*projectId == -1) {
        SendError(pResponse, 422, "choose a project for the clip");
        return;
    }
    const auto project = mStore->FindProject(session->mUserId, *projectId);
    if (!project || project->second != TRole::rMember) {
        SendError(pResponse, 403, "you cannot add clips to this project");
        return;
    }
    if (teamId && *teamId != -1 && *teamId != project->first.mTeamId) {
        SendError(pResponse, 422, "team_id is not the team of the project");
        return;
    }
    TClipDraft draft;
    draft.mProjectId = *projectId;
    draft.mContent = DecodeLineBreaks(*content);
    draft.mName = NameFromContent(draft.mContent, kUploadNameLength);
    if (const std::string problem = CheckDraft(draft); !problem.empty()) {
        SendError(pResponse, 422, problem);
        return;
    }
    std::int64_t clipId = 0;
    if (mStore->AddClip(session->mUserId, draft, clipId) != TWriteResult::wrOk) {
        SendError(pResponse, 403, "you cannot add clips to this project");
        return;
    }
    const std::string message = "The clip \"" + draft.mName + "\" was added to the project \""
        + project->first.mName + "\".";
    const std::string redirect = mPublicUrl + "/api/v1/clips/" + std::to_string(clipId) + "/edit";
    rapidjson::StringBuffer buffer;
    TJsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("added");
    writer.Bool(true);
    writer.Key("redirect_url");
    WriteString(writer, redirect);
    writer.Key("msg");
    WriteString(writer, message);
    writer.EndObject();
    SendJson(pResponse, 201, buffer.GetString());
}

// ---------------------------------------------------------------------------------------------
// Browser pages

void TClipServer::SetSessionCookie(
    httplib::Response& pResponse, const std::string& pToken, std::int64_t pMaxAge) const
{
    pResponse.set_header("Set-Cookie",
        std::string(kSessionCookie) + "=" + pToken + "; Path=/; Max-Age=" + std::to_string(pMaxAge)
            + "; HttpOnly; SameSite=Lax" + (mTls ? "; Secure" : ""));
}

bool TClipServer::TokenSignIn(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    if (!pRequest.has_param("auth_token")) {
        return false;
    }
    // The address without the token, so that it does not stay in the browser's history.
    std::string location = pRequest.path;
    if (const std::string query = QueryWithout(pRequest.target, "auth_token"); !query.empty()) {
        location += "?" + query;
    }
    const auto paster = mStore->FindSession(pRequest.get_param_value("auth_token"));
    if (paster) {
        const auto current
            = mStore->FindSession(CookieValue(pRequest.get_header_value("Cookie"), kSessionCookie));
        if (!current || current->mUserId != paster->mUserId) {
            SetSessionCookie(
                pResponse, mStore->CreateSession(paster->mUserId).mToken, mConfig.mSessionLifetime);
        }
    }
    SeeOther(pResponse, location);
    return true;
}

std::optional<TSessionInfo> TClipServer::RequireWebUser(
    const httplib::Request& pRequest, httplib::Response& pResponse)
{
    auto session
        = mStore->FindSession(CookieValue(pRequest.get_header_value("Cookie"), kSessionCookie));
    if (!session) {
        const std::string next = pRequest.method == "GET" ? pRequest.path : std::string(kHomePath);
        SeeOther(pResponse, "/users/sign_in?next=" + PercentEncode(next));
    }
    return session;
}

namespace {

    // A form of a signed-in user: decoded, and carrying the session's form token.
    std::optional<std::map<std::string, std::string>> ReadCheckedForm(
        const httplib::Request& pRequest, httplib::Response& pResponse,
        const TSessionInfo& pSession)
    {
        auto form = ReadForm(pRequest);
        if (!form || !SecretEquals(Field(*form, "csrf"), pSession.mCsrf)) {
            SendPage(pResponse, 403,
                RenderMessagePage(TPageUser { pSession.mEmail, pSession.mCsrf }, "Form expired",
                    "This form is no longer valid. Go back, reload the page and try again."));
            return std::nullopt;
        }
        return form;
    }

    std::string SignInCsrf(const httplib::Request& pRequest)
    {
        const std::string current = CookieValue(pRequest.get_header_value("Cookie"), kSignInCookie);
        return current.size() == 64 ? current : RandomToken();
    }

    void SetSignInCookie(httplib::Response& pResponse, const std::string& pCsrf, bool pTls)
    {
        pResponse.set_header("Set-Cookie",
            std::string(kSignInCookie) + "=" + pCsrf
                + "; Path=/users/sign_in; HttpOnly; SameSite=Strict" + (pTls ? "; Secure" : ""));
    }

} // namespace

void TClipServer::GetSignIn(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    const std::string next = SafeNext(pRequest.get_param_value("next"));
    if (mStore->FindSession(CookieValue(pRequest.get_header_value("Cookie"), kSessionCookie))) {
        SeeOther(pResponse, next);
        return;
    }
    const std::string csrf = SignInCsrf(pRequest);
    SetSignInCookie(pResponse, csrf, mTls);
    SendPage(pResponse, 200, RenderSignInPage(csrf, next, {}, {}));
}

void TClipServer::PostSignIn(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    const auto form = ReadForm(pRequest);
    const std::map<std::string, std::string> fields
        = form.value_or(std::map<std::string, std::string>());
    const std::string next = SafeNext(Field(fields, "next"));
    const std::string email = NormaliseEmail(Field(fields, "email"));
    const std::string expected = CookieValue(pRequest.get_header_value("Cookie"), kSignInCookie);
    if (!form || expected.empty() || !SecretEquals(Field(fields, "csrf"), expected)) {
        const std::string csrf = RandomToken();
        SetSignInCookie(pResponse, csrf, mTls);
        SendPage(pResponse, 403,
            RenderSignInPage(csrf, next, IsValidUtf8(email) ? email : std::string(),
                "This form is no longer valid. Please sign in again."));
        return;
    }
    const auto outcome = TryLogin(pRequest.remote_addr, email, Field(fields, "password"));
    if (!outcome.mUserId) {
        const bool limited = outcome.mRetryAfter > 0;
        if (limited) {
            pResponse.set_header("Retry-After", std::to_string(outcome.mRetryAfter));
        }
        SendPage(pResponse, limited ? 429 : 401,
            RenderSignInPage(expected, next, IsValidUtf8(email) ? email : std::string(),
                limited ? "Too many failed sign-ins. Please wait a few minutes and try again."
                        : "Wrong e-mail address or password."));
        return;
    }
    SetSessionCookie(
        pResponse, mStore->CreateSession(*outcome.mUserId).mToken, mConfig.mSessionLifetime);
    SeeOther(pResponse, next);
}

void TClipServer::PostSignOut(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    const std::string token = CookieValue(pRequest.get_header_value("Cookie"), kSessionCookie);
    const auto session = mStore->FindSession(token);
    if (session) {
        if (!ReadCheckedForm(pRequest, pResponse, *session)) {
            return;
        }
        mStore->DeleteSession(token);
    }
    SetSessionCookie(pResponse, "", 0);
    SeeOther(pResponse, "/users/sign_in");
}

void TClipServer::GetHome(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    if (TokenSignIn(pRequest, pResponse)) {
        return;
    }
    const auto session = RequireWebUser(pRequest, pResponse);
    if (!session) {
        return;
    }
    SendPage(pResponse, 200,
        RenderHomePage({ session->mEmail, session->mCsrf }, mStore->Catalogue(session->mUserId),
            NoticeFor(pRequest.get_param_value("done")), {}, {}));
}

void TClipServer::PostHomeClip(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    const auto session = RequireWebUser(pRequest, pResponse);
    if (!session) {
        return;
    }
    const auto form = ReadCheckedForm(pRequest, pResponse, *session);
    if (!form) {
        return;
    }
    THomeForm entered;
    entered.mClip = DraftFromForm(*form, entered.mTags);
    std::string problem = CheckDraft(entered.mClip);
    if (problem.empty() && entered.mClip.mProjectId < 0) {
        problem = "Choose a project.";
    }
    std::int64_t clipId = 0;
    if (problem.empty()) {
        if (mStore->AddClip(session->mUserId, entered.mClip, clipId) == TWriteResult::wrOk) {
            SeeOther(pResponse, std::string(kHomePath) + "?done=added");
            return;
        }
        problem = "You cannot add clips to this project.";
    }
    if (!IsValidUtf8(entered.mTags) || !IsValidUtf8(entered.mClip.mName)
        || !IsValidUtf8(entered.mClip.mAbbrev) || !IsValidUtf8(entered.mClip.mContent)) {
        entered = {};
    }
    SendPage(pResponse, problem.rfind("You cannot", 0) == 0 ? 403 : 422,
        RenderHomePage({ session->mEmail, session->mCsrf }, mStore->Catalogue(session->mUserId), {},
            problem, entered));
}

void TClipServer::PostHomeProject(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    const auto session = RequireWebUser(pRequest, pResponse);
    if (!session) {
        return;
    }
    const auto form = ReadCheckedForm(pRequest, pResponse, *session);
    if (!form) {
        return;
    }
    THomeForm entered;
    entered.mProjectName = std::string(Trim(Field(*form, "project_name")));
    entered.mProjectTeamId = ParseId(Field(*form, "team_id")).value_or(-1);
    std::string problem;
    int status = 422;
    if (!IsValidUtf8(entered.mProjectName) || entered.mProjectName.empty()
        || CodePointCount(entered.mProjectName) > kMaxProjectNameLength
        || HasControlCharacter(entered.mProjectName)) {
        problem = "A project name is one line of 1 to " + std::to_string(kMaxProjectNameLength)
            + " characters.";
        if (!IsValidUtf8(entered.mProjectName)) {
            entered.mProjectName.clear();
        }
    } else {
        std::int64_t projectId = 0;
        switch (mStore->CreateProject(
            session->mUserId, entered.mProjectTeamId, entered.mProjectName, projectId)) {
        case TWriteResult::wrOk:
            SeeOther(pResponse, std::string(kHomePath) + "?done=project");
            return;
        case TWriteResult::wrConflict:
            problem = "This team already has a project with that name.";
            break;
        case TWriteResult::wrForbidden:
            problem = "You cannot create projects in this team.";
            status = 403;
            break;
        case TWriteResult::wrNotFound:
            SendPage(pResponse, 404,
                RenderMessagePage(TPageUser { session->mEmail, session->mCsrf }, "Not found",
                    "There is no such team."));
            return;
        }
    }
    SendPage(pResponse, status,
        RenderHomePage({ session->mEmail, session->mCsrf }, mStore->Catalogue(session->mUserId), {},
            problem, entered));
}

void TClipServer::GetEdit(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    if (TokenSignIn(pRequest, pResponse)) {
        return;
    }
    const auto session = RequireWebUser(pRequest, pResponse);
    if (!session) {
        return;
    }
    const TPageUser user { session->mEmail, session->mCsrf };
    const auto clipId = ParseId(pRequest.matches[1]);
    const auto clip = clipId ? mStore->ClipForEdit(session->mUserId, *clipId) : std::nullopt;
    if (!clip) {
        SendPage(pResponse, 404, RenderMessagePage(user, "Not found", "There is no such clip."));
        return;
    }
    SendPage(pResponse, 200,
        RenderEditPage(user, clip->first, clip->second, mStore->Catalogue(session->mUserId),
            JoinTagList(clip->first.mTags), NoticeFor(pRequest.get_param_value("done")), {}));
}

void TClipServer::PostEdit(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    const auto session = RequireWebUser(pRequest, pResponse);
    if (!session) {
        return;
    }
    const auto form = ReadCheckedForm(pRequest, pResponse, *session);
    if (!form) {
        return;
    }
    const TPageUser user { session->mEmail, session->mCsrf };
    const auto clipId = ParseId(pRequest.matches[1]);
    const auto clip = clipId ? mStore->ClipForEdit(session->mUserId, *clipId) : std::nullopt;
    if (!clip) {
        SendPage(pResponse, 404, RenderMessagePage(user, "Not found", "There is no such clip."));
        return;
    }
    std::string tags;
    const TClipDraft draft = DraftFromForm(*form, tags);
    std::string problem = CheckDraft(draft);
    if (problem.empty()) {
        switch (mStore->UpdateClip(session->mUserId, *clipId, draft)) {
        case TWriteResult::wrOk:
            SeeOther(pResponse, "/api/v1/clips/" + std::to_string(*clipId) + "/edit?done=saved");
            return;
        case TWriteResult::wrNotFound:
            SendPage(
                pResponse, 404, RenderMessagePage(user, "Not found", "There is no such clip."));
            return;
        case TWriteResult::wrForbidden:
        case TWriteResult::wrConflict:
            SendPage(pResponse, 403,
                RenderMessagePage(user, "Not allowed",
                    "You cannot change this clip or move it to that project."));
            return;
        }
    }
    // Show the refused values again, so that nothing typed is lost.
    TClipRecord shown = clip->first;
    if (IsValidUtf8(draft.mName) && IsValidUtf8(draft.mAbbrev) && IsValidUtf8(draft.mContent)
        && IsValidUtf8(tags)) {
        shown.mName = draft.mName;
        shown.mAbbrev = draft.mAbbrev;
        shown.mContent = draft.mContent;
        shown.mProjectId = draft.mProjectId;
    } else {
        tags = JoinTagList(clip->first.mTags);
    }
    SendPage(pResponse, 422,
        RenderEditPage(
            user, shown, clip->second, mStore->Catalogue(session->mUserId), tags, {}, problem));
}

void TClipServer::PostDelete(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    const auto session = RequireWebUser(pRequest, pResponse);
    if (!session) {
        return;
    }
    if (!ReadCheckedForm(pRequest, pResponse, *session)) {
        return;
    }
    const TPageUser user { session->mEmail, session->mCsrf };
    const auto clipId = ParseId(pRequest.matches[1]);
    switch (clipId ? mStore->DeleteClip(session->mUserId, *clipId) : TWriteResult::wrNotFound) {
    case TWriteResult::wrOk:
        SeeOther(pResponse, std::string(kHomePath) + "?done=deleted");
        return;
    case TWriteResult::wrForbidden:
    case TWriteResult::wrConflict:
        SendPage(
            pResponse, 403, RenderMessagePage(user, "Not allowed", "You cannot delete this clip."));
        return;
    case TWriteResult::wrNotFound:
        SendPage(pResponse, 404, RenderMessagePage(user, "Not found", "There is no such clip."));
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Product web site

std::string TClipServer::DownloadUrl(const TRelease& pRelease) const
{
    return mPublicUrl + "/downloads/" + PercentEncode(pRelease.mFileName);
}

void TClipServer::GetProductPage(const httplib::Request&, httplib::Response& pResponse)
{
    const auto release = mStore->LatestRelease();
    SendPage(pResponse, 200,
        RenderProductPage(release, release ? DownloadUrl(*release) : std::string()));
}

void TClipServer::GetFeed(const httplib::Request&, httplib::Response& pResponse)
{
    auto release = mStore->LatestRelease();
    TFeedEnclosure enclosure;
    if (release) {
        std::error_code error;
        enclosure.mLength = std::filesystem::file_size(release->mInstallerPath, error);
        if (error) {
            // Announcing a file that cannot be downloaded would only make updates fail.
            release.reset();
        } else {
            enclosure.mUrl = DownloadUrl(*release);
            if (mSigner) {
                enclosure.mSignature = mSigner->SignFile(release->mInstallerPath);
            }
        }
    }
    pResponse.status = 200;
    pResponse.set_content(
        BuildFeed(mPublicUrl, release, enclosure), "application/rss+xml; charset=utf-8");
}

void TClipServer::GetInstaller(const httplib::Request& pRequest, httplib::Response& pResponse)
{
    const auto release = mStore->ReleaseByFileName(pRequest.matches[1]);
    std::error_code error;
    const std::uintmax_t size
        = release ? std::filesystem::file_size(release->mInstallerPath, error) : 0;
    auto file = release && !error
        ? std::make_shared<std::ifstream>(release->mInstallerPath, std::ios::binary)
        : std::shared_ptr<std::ifstream>();
    if (!file || !*file) {
        SendError(pResponse, 404, "no such file");
        return;
    }
    pResponse.set_header("Accept-Ranges", "bytes");
    // The HTTP library serves the ranges it parsed without checking them against the length, so
    // they are clamped here: a range past the end answers 416 instead of reading past the file.
    auto& ranges = const_cast<httplib::Request&>(pRequest).ranges;
    if (!ranges.empty()) {
        httplib::Ranges usable;
        const auto length = static_cast<ssize_t>(size);
        for (auto range : ranges) {
            if (range.first < 0) {
                if (range.second <= 0 || length == 0) {
                    continue;
                }
                range.first = std::max<ssize_t>(0, length - range.second);
                range.second = length - 1;
            } else {
                if (range.first >= length) {
                    continue;
                }
                if (range.second < 0 || range.second >= length) {
                    range.second = length - 1;
                }
            }
            usable.push_back(range);
        }
        if (usable.empty()) {
            ranges.clear();
            pResponse.status = 416;
            pResponse.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        ranges = usable.size() <= kMaxRanges ? usable : httplib::Ranges();
    }
    if (size == 0) {
        pResponse.set_content(std::string(), "application/octet-stream");
        return;
    }
    pResponse.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
        [file](size_t pOffset, size_t pLength, httplib::DataSink& pSink) {
            char buffer[64 * 1024];
            file->clear();
            file->seekg(static_cast<std::streamoff>(pOffset));
            file->read(buffer, static_cast<std::streamsize>(std::min(pLength, sizeof buffer)));
            const std::streamsize got = file->gcount();
            // A file that shrank while being served ends the transfer instead of sending less.
            return got > 0 && pSink.write(buffer, static_cast<size_t>(got));
        });
}

} // namespace snipvault::server
