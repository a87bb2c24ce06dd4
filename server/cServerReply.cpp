/*
 * Builds HTTP replies as plain TReply values (JSON, error JSON, HTML pages, 303 redirects) and
 * copies them into the library's response in ApplyReply, the only function here that writes to
 * httplib::Response. Handlers build a TReply with these helpers and can add headers through the
 * chained Header calls. The file also decodes form bodies into a name-to-value map and reads ids
 * from text.
 */
#include "server/cServerReply.h"

#include "server/cServerText.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <limits>

namespace snipvault::server {

TReply& TReply::Header(std::string pName, std::string pValue)
{
    mHeaders.emplace_back(std::move(pName), std::move(pValue));
    return *this;
}

TReply JsonReply(int pStatus, std::string pBody)
{
    TReply reply;
    reply.mStatus = pStatus;
    reply.mBody = std::move(pBody);
    reply.mContentType = "application/json; charset=utf-8";
    return reply;
}

TReply ErrorReply(int pStatus, const std::string& pMessage)
{
    // The rapidjson writer escapes quotes and control characters in the message, and passing the
    // size keeps any embedded zero bytes.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("error");
    writer.String(pMessage.c_str(), static_cast<rapidjson::SizeType>(pMessage.size()));
    writer.EndObject();
    return JsonReply(pStatus, buffer.GetString());
}

TReply PageReply(int pStatus, std::string pHtml)
{
    TReply reply;
    reply.mStatus = pStatus;
    reply.mBody = std::move(pHtml);
    reply.mContentType = "text/html; charset=utf-8";
    // The policy allows no scripts and no outside resources. It permits inline styles only, lets
    // forms post only to this site, and forbids framing the page.
    reply.Header("Cache-Control", "no-store")
        .Header("Referrer-Policy", "no-referrer")
        .Header("X-Content-Type-Options", "nosniff")
        .Header("Content-Security-Policy",
            "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors "
            "'none'");
    return reply;
}

TReply SeeOther(const std::string& pLocation)
{
    TReply reply;
    reply.mStatus = 303;
    // A redirect has no content type, so ApplyReply writes no body for it.
    reply.Header("Location", pLocation)
        .Header("Cache-Control", "no-store")
        .Header("Referrer-Policy", "no-referrer");
    return reply;
}

void ApplyReply(TReply pReply, httplib::Response& pResponse)
{
    // A download left without a status gets 206 from the library when it serves ranges.
    if (!pReply.mStream || pReply.mStatus != 200) {
        pResponse.status = pReply.mStatus;
    }
    for (auto& [name, value] : pReply.mHeaders) {
        pResponse.set_header(name, value);
    }
    if (pReply.mStream) {
        pResponse.set_content_provider(
            pReply.mStreamLength, pReply.mContentType, std::move(pReply.mStream));
    } else if (!pReply.mContentType.empty()) {
        // Moved, not copied: a catalogue of many clips is megabytes.
        pResponse.body = std::move(pReply.mBody);
        // Erasing first leaves exactly one Content-Type header, because set_header adds another
        // entry instead of replacing the existing one.
        pResponse.headers.erase("Content-Type");
        pResponse.set_header("Content-Type", pReply.mContentType);
    }
}

std::optional<std::map<std::string, std::string>> ReadForm(const httplib::Request& pRequest)
{
    if (pRequest.is_multipart_form_data()) {
        std::map<std::string, std::string> fields;
        // Each multipart part is taken as its content under its field name; emplace keeps the
        // first part when two share a name.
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

std::optional<std::int64_t> ParseId(const std::string& pText)
{
    const auto value = ParseInteger(pText);
    // Negatives and anything above 2147483647 are refused. For example, "2147483648" gives
    // nullopt.
    if (!value || *value < 0 || *value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return value;
}

} // namespace snipvault::server
