// The paster's API: log-in, sign-up, log-out, catalogue, clip text and upload.

#include "server/cServerHandlers.h"
#include "server/cServerText.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <variant>

namespace snipvault::server {

namespace {

    // Sent by GetCatalogue instead of the full catalogue when the client already holds the current
    // stamp.
    const char* const kUpToDate = "{ \"up_to_date\": 1 }";

    using TJsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

    // Passes the length explicitly, so a string with embedded NUL bytes is written whole rather
    // than cut at the first NUL.
    void WriteString(TJsonWriter& pWriter, const std::string& pText)
    {
        pWriter.String(pText.c_str(), static_cast<rapidjson::SizeType>(pText.size()));
    }

    // The body as a JSON object, or the reply that refuses it.
    std::variant<rapidjson::Document, TReply> ReadJsonObject(const httplib::Request& pRequest)
    {
        rapidjson::Document document;
        // Iterative: a body of a million opening brackets must not exhaust the thread's stack.
        document.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(
            pRequest.body.c_str(), pRequest.body.size());
        // Malformed JSON, including invalid UTF-8 (the validate-encoding flag), is a 400.
        // Well-formed JSON that is not an object, such as an array or a number, is a 422.
        if (document.HasParseError()) {
            return ErrorReply(400, "the body is not valid JSON");
        }
        if (!document.IsObject()) {
            return ErrorReply(422, "the body must be a JSON object");
        }
        return document;
    }

    // Null both for a missing member and for a non-object parent, so callers can chain lookups
    // without type checks. The pointer lives only as long as its document.
    const rapidjson::Value* Member(const rapidjson::Value& pObject, const char* pName)
    {
        if (!pObject.IsObject()) {
            return nullptr;
        }
        const auto found = pObject.FindMember(pName);
        return found == pObject.MemberEnd() ? nullptr : &found->value;
    }

    // A member that is present but not a string (a number, null) counts as absent. The copy uses
    // the stored length, so embedded NULs survive.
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
        // IsInt64 is false for 3.0, for "3" and for integers beyond the int64 range, so all of
        // these are refused.
        const rapidjson::Value* value = Member(pObject, pName);
        if (value == nullptr || !value->IsInt64()) {
            return std::nullopt;
        }
        return value->GetInt64();
    }

    struct TCredentials {
        std::string mEmail;
        std::string mPassword;
    };

    // {"user":{"email":..,"password":..}}, or the reply that refuses the body.
    std::variant<TCredentials, TReply> ReadCredentials(const httplib::Request& pRequest)
    {
        // A refusal from ReadJsonObject is passed through unchanged; otherwise the document is
        // searched for user.
        auto document = ReadJsonObject(pRequest);
        if (auto* refused = std::get_if<TReply>(&document)) {
            return std::move(*refused);
        }
        const rapidjson::Value* user = Member(std::get<rapidjson::Document>(document), "user");
        // If user is missing or not an object, both lookups yield nothing, giving the single 422
        // below.
        const auto email = user ? StringMember(*user, "email") : std::nullopt;
        const auto password = user ? StringMember(*user, "password") : std::nullopt;
        if (!email || !password) {
            return ErrorReply(422, "expected {\"user\":{\"email\":\"...\",\"password\":\"...\"}}");
        }
        // Only the e-mail is normalised; the password is kept byte for byte.
        return TCredentials { NormaliseEmail(*email), *password };
    }

    // Wraps the token as {"token":"..."} with status 201; both log-in and sign-up end here.
    TReply TokenReply(const std::string& pToken)
    {
        rapidjson::StringBuffer buffer;
        TJsonWriter writer(buffer);
        writer.StartObject();
        writer.Key("token");
        WriteString(writer, pToken);
        writer.EndObject();
        return JsonReply(201, buffer.GetString());
    }

    TReply PostSession(TServiceContext& pContext, const httplib::Request& pRequest)
    {
        auto credentials = ReadCredentials(pRequest);
        if (auto* refused = std::get_if<TReply>(&credentials)) {
            return std::move(*refused);
        }
        const auto& [email, password] = std::get<TCredentials>(credentials);
        // The retry delay is checked before the user id, so a throttled caller always gets 429
        // with Retry-After set to that delay, whatever the credentials.
        const auto outcome = TryLogin(pContext, pRequest.remote_addr, email, password);
        if (outcome.mRetryAfter > 0) {
            return ErrorReply(429, "too many failed log-ins; try again later")
                .Header("Retry-After", std::to_string(outcome.mRetryAfter));
        }
        if (!outcome.mUserId) {
            return ErrorReply(401, "wrong e-mail address or password");
        }
        // A new session is created on every successful log-in.
        return TokenReply(pContext.mStore->CreateSession(*outcome.mUserId).mToken);
    }

    TReply PostSignup(TServiceContext& pContext, const httplib::Request& pRequest)
    {
        auto credentials = ReadCredentials(pRequest);
        if (auto* refused = std::get_if<TReply>(&credentials)) {
            return std::move(*refused);
        }
        const auto& [email, password] = std::get<TCredentials>(credentials);
        if (!IsValidEmail(email)) {
            return ErrorReply(422, "not a valid e-mail address");
        }
        // The minimum counts code points, but the maximum counts bytes. For example, four "é" are
        // 4 code points but 8 bytes in UTF-8.
        if (CodePointCount(password) < kMinPasswordLength || password.size() > kMaxPasswordBytes) {
            return ErrorReply(422,
                "the password needs at least " + std::to_string(kMinPasswordLength)
                    + " characters (and at most " + std::to_string(kMaxPasswordBytes) + " bytes)");
        }
        const auto userId = pContext.mStore->CreateUser(email, password);
        // Any failure of CreateUser is reported as an existing account.
        if (!userId) {
            return ErrorReply(422, "this e-mail address already has an account");
        }
        return TokenReply(pContext.mStore->CreateSession(*userId).mToken);
    }

    TReply DeleteSession(TServiceContext& pContext, const httplib::Request& pRequest)
    {
        // The token comes from the query string, not the body.
        if (!pRequest.has_param("token")) {
            return ErrorReply(400, "the query needs token");
        }
        // The same answer for a known and an unknown token: logging out twice is no error.
        pContext.mStore->DeleteSession(pRequest.get_param_value("token"));
        // Status 204 with an empty body, whether or not the token existed.
        TReply reply;
        reply.mStatus = 204;
        return reply;
    }

    TReply GetCatalogue(
        TServiceContext& pContext, const httplib::Request& pRequest, const TSessionInfo& pSession)
    {
        // A missing, zero or negative timestamp always gets the full catalogue. Only a positive
        // value equal to the stored stamp gets kUpToDate.
        std::int64_t timestamp = 0;
        if (pRequest.has_param("timestamp")) {
            const auto value = ParseInteger(pRequest.get_param_value("timestamp"));
            if (!value) {
                // For example, timestamp=abc is refused, where a missing timestamp is not.
                return ErrorReply(400, "timestamp must be a whole number");
            }
            timestamp = *value;
        }
        if (timestamp > 0 && timestamp == pContext.mStore->CatalogueStamp(pSession.mUserId)) {
            return JsonReply(200, kUpToDate);
        }
        return JsonReply(200,
            CatalogueJson(
                pContext.mStore->Catalogue(pSession.mUserId), pContext.mConfig.mServerDelay));
    }

    TReply GetContent(
        TServiceContext& pContext, const httplib::Request& pRequest, const TSessionInfo& pSession)
    {
        bool paste = false;
        if (pRequest.has_param("req_type")) {
            const std::string type = pRequest.get_param_value("req_type");
            // Only the exact strings "0" and "1" pass, so "01" or "true" are refused. A missing
            // req_type means 0.
            if (type != "0" && type != "1") {
                return ErrorReply(400, "req_type must be 0 or 1");
            }
            paste = type == "1";
        }
        // matches[1] holds the digits captured by the route's pattern. An id that ParseId rejects
        // answers the same 404 as an unknown clip.
        const auto clipId = ParseId(pRequest.matches[1]);
        const auto content = clipId ? pContext.mStore->ClipContent(pSession.mUserId, *clipId, paste)
                                    : std::nullopt;
        if (!content) {
            return ErrorReply(404, "clip not found");
        }
        TReply reply;
        reply.mBody = *content;
        reply.mContentType = "text/plain; charset=utf-8";
        return reply;
    }

    TReply PostNewClip(TServiceContext& pContext, const httplib::Request& pRequest)
    {
        auto parsed = ReadJsonObject(pRequest);
        if (auto* refused = std::get_if<TReply>(&parsed)) {
            return std::move(*refused);
        }
        const auto& document = std::get<rapidjson::Document>(parsed);
        // The token is read from the body before any other field. A body with a valid token but
        // bad fields gets 422, while an unknown token gets 401 first.
        const auto token = StringMember(document, "auth_token");
        if (!token) {
            return ErrorReply(422, "auth_token must be a string");
        }
        const auto session = pContext.mStore->FindSession(*token);
        if (!session) {
            return ErrorReply(401, "not signed in");
        }
        const auto projectId = IntegerMember(document, "project_id");
        const auto content = StringMember(document, "content");
        // team_id may be absent. If it is present it must be an integer, so "3" or null is
        // refused; hasTeam separates these two cases.
        const bool hasTeam = Member(document, "team_id") != nullptr;
        const auto teamId = IntegerMember(document, "team_id");
        if (!projectId || !content || (hasTeam && !teamId)) {
            return ErrorReply(
                422, "expected auth_token, team_id, project_id (integers) and content (a string)");
        }
        // -1 is the project id meaning none was chosen, and it gets its own message.
        if (*projectId == -1) {
            return ErrorReply(422, "choose a project for the clip");
        }
        const auto project = pContext.mStore->FindProject(session->mUserId, *projectId);
        // Only the rMember role may add clips; a project the user cannot find and any other role
        // both get 403.
        if (!project || project->second != TRole::rMember) {
            return ErrorReply(403, "you cannot add clips to this project");
        }
        // An absent team_id or -1 skips this check. Otherwise it must equal the project's own
        // team.
        if (teamId && *teamId != -1 && *teamId != project->first.mTeamId) {
            return ErrorReply(422, "team_id is not the team of the project");
        }
        TClipDraft draft;
        draft.mProjectId = *projectId;
        // Line breaks are decoded before the name is derived and CheckDraft runs, so both see the
        // text as stored.
        draft.mContent = DecodeLineBreaks(*content);
        draft.mName = NameFromContent(draft.mContent, kUploadNameLength);
        if (const std::string problem = CheckDraft(draft); !problem.empty()) {
            return ErrorReply(422, problem);
        }
        std::int64_t clipId = 0;
        // AddClip writes the new id into clipId; the id is used only after wrOk.
        switch (pContext.mStore->AddClip(session->mUserId, draft, clipId)) {
        case TWriteResult::wrOk:
            break;
        case TWriteResult::wrNotFound:
        case TWriteResult::wrForbidden:
        case TWriteResult::wrConflict:
            // The project was visible a moment ago: it went, or the role changed.
            return ErrorReply(403, "you cannot add clips to this project");
        }
        const std::string message = "The clip \"" + draft.mName + "\" was added to the project \""
            + project->first.mName + "\".";
        // For example, clip 42 gives mPublicUrl followed by "/api/v1/clips/42/edit".
        const std::string redirect
            = pContext.mPublicUrl + "/api/v1/clips/" + std::to_string(clipId) + "/edit";
        // The writer escapes quotes inside the clip and project names, so the message stays valid
        // JSON.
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
        return JsonReply(201, buffer.GetString());
    }

} // namespace

// Writes teams, projects and clips in catalogue order, then the delay and the stamp. Clients send
// that stamp back as timestamp so that GetCatalogue can answer kUpToDate.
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
        // Tags are written as a plain array of strings.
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

// Handlers given through ApiSession also receive a TSessionInfo, while those given through Open
// get only the context and request. The content route's capture group is what GetContent reads as
// matches[1].
TRoutes ApiRoutes(TServiceContext& pContext)
{
    TServiceContext& c = pContext;
    return {
        { "POST", "/api/v1/sessions", Open(c, &PostSession) },
        { "POST", "/api/v1/signups", Open(c, &PostSignup) },
        { "DELETE", "/api/v1/sessions", Open(c, &DeleteSession) },
        { "GET", "/api/v1/clips", ApiSession(c, &GetCatalogue) },
        { "GET", R"(/api/v1/clips/(\d+)/getcontent)", ApiSession(c, &GetContent) },
        // The token comes in the body here, so the handler checks it itself.
        { "POST", "/api/v1/clips/new", Open(c, &PostNewClip) },
    };
}

} // namespace snipvault::server
