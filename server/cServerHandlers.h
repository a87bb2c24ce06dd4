#pragma once

// What the handlers of the three audiences share: the service's context, the guards that wrap
// handlers, and the rules for clips, passwords and log-ins.

#include "server/cServerConfig.h"
#include "server/cServerReply.h"
#include "server/cServerStore.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace snipvault::server {

// Everything a handler may use; owned by the service and alive while it serves.
struct TServiceContext {
    TServerConfig mConfig;
    TServerStore* mStore = nullptr;
    TInstallerSigner* mSigner = nullptr; // none: the feed carries no signatures
    std::string mPublicUrl; // without a trailing slash
    bool mTls = false;
};

constexpr std::size_t kMaxPasswordBytes = 1024;
constexpr std::size_t kMinPasswordLength = 8; // code points
constexpr std::size_t kUploadNameLength = 60; // code points of a name made from the text
inline const char* const kHomePath = "/api/v1/users/home";
inline const char* const kSessionCookie = "snipvault_session";

// The 403 page for a form without the session's form token.
TReply FormExpiredPage(const TSessionInfo& pSession);

// Checks the editable fields of a clip; an empty text when they are fine.
std::string CheckDraft(const TClipDraft& pDraft);

struct TLoginOutcome {
    std::optional<std::int64_t> mUserId; // set when the password matched
    std::int64_t mRetryAfter = 0; // seconds; positive when refused for too many failures
};
// Checks a password under the failed log-in limits of the caller's address and of the e-mail.
TLoginOutcome TryLogin(TServiceContext& pContext, const std::string& pAddress,
    const std::string& pEmail, const std::string& pPassword);

// The Set-Cookie value of the browser session (an empty token and age 0 end it).
std::string SessionCookie(
    const TServiceContext& pContext, const std::string& pToken, std::int64_t pMaxAge);

using TForm = std::map<std::string, std::string>;
using TOpenHandler = TReply (*)(TServiceContext&, const httplib::Request&);
using TSessionHandler = TReply (*)(TServiceContext&, const httplib::Request&, const TSessionInfo&);
using TFormHandler
    = TReply (*)(TServiceContext&, const httplib::Request&, const TSessionInfo&, const TForm&);

// A handler open to anyone (it checks what it needs itself).
THandler Open(TServiceContext& pContext, TOpenHandler pHandler);
// The paster's session from the query value auth_token; 401 without a live one.
THandler ApiSession(TServiceContext& pContext, TSessionHandler pHandler);
// The browser's session from its cookie; without one, a redirect to the sign-in page. With
// pTokenSignIn (pages the paster opens), an auth_token in the address first signs the browser in
// and redirects to the address without it.
THandler PageSession(TServiceContext& pContext, TSessionHandler pHandler, bool pTokenSignIn);
// PageSession plus a form body carrying the session's form token; otherwise a 403 page.
THandler PageForm(TServiceContext& pContext, TFormHandler pHandler);

// The catalogue document the paster reads, with pDelay seconds as its refresh period.
std::string CatalogueJson(const TCatalogue& pCatalogue, int pDelay);

// The routes of each audience.
TRoutes ApiRoutes(TServiceContext& pContext); // the paster's API
TRoutes PageRoutes(TServiceContext& pContext); // the browser pages: sign-in, home, edit
TRoutes SiteRoutes(TServiceContext& pContext); // the product page, update feed and downloads

} // namespace snipvault::server
