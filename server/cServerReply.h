#pragma once

// Replies as values, and the routes of the service grouped by audience.

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace snipvault::server {

// Why: a handler answers with a value instead of writing into the library's response, so guards
// can wrap it, tests can read it, and the HTTP library stays at one place (the service's routing).
struct TReply {
    int mStatus = 200;
    std::string mBody;
    std::string mContentType;
    std::vector<std::pair<std::string, std::string>> mHeaders;
    // A body read on demand (a download): its length in bytes and the function that writes a part.
    std::size_t mStreamLength = 0;
    httplib::ContentProvider mStream;

    TReply& Header(std::string pName, std::string pValue);
};

// {"error": pMessage} with pStatus.
TReply ErrorReply(int pStatus, const std::string& pMessage);
TReply JsonReply(int pStatus, std::string pBody);
// An HTML page with the headers every page carries (no caching, no referrer, a strict policy).
TReply PageReply(int pStatus, std::string pHtml);
// 303 to pLocation, a path of this site.
TReply SeeOther(const std::string& pLocation);
// Writes pReply into the library's response.
void ApplyReply(TReply pReply, httplib::Response& pResponse);

using THandler = std::function<TReply(const httplib::Request&)>;

struct TRoute {
    std::string mMethod; // "GET", "POST", "DELETE"
    std::string mPattern; // regular expression of the path; groups reach Request::matches
    THandler mHandler;
};
using TRoutes = std::vector<TRoute>;

// Fields of a form body, multipart or url-encoded; nullopt when it cannot be decoded.
std::optional<std::map<std::string, std::string>> ReadForm(const httplib::Request& pRequest);
// The field pName, empty when missing.
std::string Field(const std::map<std::string, std::string>& pForm, const std::string& pName);
// An id in a path, query or form; ids beyond 32 bits never exist.
std::optional<std::int64_t> ParseId(const std::string& pText);

} // namespace snipvault::server
