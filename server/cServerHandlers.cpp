/*
 * Holds the guards that turn typed handlers into request handlers, plus the checks the routes
 * share. Open passes the context straight through. ApiSession reads the paster's session from the
 * auth_token query value. PageSession and PageForm read the browser's cookie session through
 * PageUser, and PageForm also requires a form whose csrf field equals the session's form token.
 * Every wrapper captures the context by reference, so the context must outlive the routes.
 * TryLogin wraps the store's password check in the failed log-in limits.
 */
#include "server/cServerHandlers.h"

#include "server/cServerPages.h"
#include "server/cServerText.h"

#include <vector>

namespace snipvault::server {

namespace {

    // Clip text is capped in bytes and the other fields in code points, as counted by
    // CodePointCount. 512 * 1024 is 524288 bytes, which the message shows as 512 KiB.
    constexpr std::size_t kMaxContentBytes = 512 * 1024; // bytes of clip text
    constexpr std::size_t kMaxNameLength = 200; // code points
    constexpr std::size_t kMaxAbbrevLength = 32; // code points
    constexpr std::size_t kMaxTagLength = 40; // code points
    constexpr std::size_t kMaxTags = 20;
    // Failed log-ins allowed per window: a guessing attack on one account, or from one address.
    constexpr std::int64_t kLoginWindow = 15 * 60; // seconds
    constexpr std::int64_t kMaxFailuresPerEmail = 10;
    constexpr std::int64_t kMaxFailuresPerAddress = 30;

    // Each attempt touches two counters, one keyed by the e-mail's EmailKey and one by the
    // caller's address. Each counter allows its own number of failures per 15-minute window.
    std::vector<TLoginLimit> LoginLimits(const std::string& pAddress, const std::string& pEmail)
    {
        return { { "email:" + EmailKey(pEmail), kMaxFailuresPerEmail, kLoginWindow },
            { "address:" + pAddress, kMaxFailuresPerAddress, kLoginWindow } };
    }

    std::optional<TSessionInfo> CookieSession(
        TServiceContext& pContext, const httplib::Request& pRequest)
    {
        return pContext.mStore->FindSession(
            CookieValue(pRequest.get_header_value("Cookie"), kSessionCookie));
    }

    // For a page address holding auth_token: signs the browser in as the paster's user and
    // redirects to the address without the token, so that it leaves the browser's history.
    TReply TokenSignIn(TServiceContext& pContext, const httplib::Request& pRequest)
    {
        // The redirect keeps the path and every other query parameter, dropping only auth_token.
        // It is sent whether or not the token is live, so a stale token also leaves the address.
        std::string location = pRequest.path;
        if (const std::string query = QueryWithout(pRequest.target, "auth_token"); !query.empty()) {
            location += "?" + query;
        }
        TReply reply = SeeOther(location);
        const auto paster = pContext.mStore->FindSession(pRequest.get_param_value("auth_token"));
        if (paster) {
            const auto current = CookieSession(pContext, pRequest);
            // A new browser session is made only when the browser has none or is signed in as
            // another user; an existing session of the same user is kept.
            if (!current || current->mUserId != paster->mUserId) {
                reply.Header("Set-Cookie",
                    SessionCookie(pContext, pContext.mStore->CreateSession(paster->mUserId).mToken,
                        pContext.mConfig.mSessionLifetime));
            }
        }
        return reply;
    }

} // namespace

TReply FormExpiredPage(const TSessionInfo& pSession)
{
    return PageReply(403,
        RenderMessagePage(TPageUser { pSession.mEmail, pSession.mCsrf }, "Form expired",
            "This form is no longer valid. Go back, reload the page and try again."));
}

std::string CheckDraft(const TClipDraft& pDraft)
{
    // Validity is checked first so that the code point counts below run on valid UTF-8. Only the
    // message of the first failing check is answered.
    for (const std::string* text : { &pDraft.mName, &pDraft.mAbbrev, &pDraft.mContent }) {
        if (!IsValidUtf8(*text)) {
            return "The form holds text that is not valid UTF-8.";
        }
    }
    // Only the text must be non-empty; an empty name or key passes the checks below.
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
    if (CodePointCount(pDraft.mAbbrev) > kMaxAbbrevLength || HasControlCharacter(pDraft.mAbbrev)) {
        return "The key must be one line of at most " + std::to_string(kMaxAbbrevLength)
            + " characters.";
    }
    if (pDraft.mTags.size() > kMaxTags) {
        return "A clip has at most " + std::to_string(kMaxTags) + " tags.";
    }
    for (const auto& tag : pDraft.mTags) {
        if (!IsValidUtf8(tag) || CodePointCount(tag) > kMaxTagLength || HasControlCharacter(tag)) {
            return "Each tag is one line of at most " + std::to_string(kMaxTagLength)
                + " characters.";
        }
    }
    return {};
}

TLoginOutcome TryLogin(TServiceContext& pContext, const std::string& pAddress,
    const std::string& pEmail, const std::string& pPassword)
{
    TServerStore& store = *pContext.mStore;
    const auto limits = LoginLimits(pAddress, pEmail);
    // Checked before hashing: a refused attempt costs no argon2id work.
    if (const std::int64_t wait = store.LoginRetryAfter(limits); wait > 0) {
        return { std::nullopt, wait };
    }
    std::optional<std::int64_t> userId;
    // An empty e-mail or an over-long password skips the argon2id check altogether. It still
    // counts as a failure below, so oversized input costs no hashing.
    if (!pEmail.empty() && pPassword.size() <= kMaxPasswordBytes) {
        userId = store.CheckLogin(pEmail, pPassword);
    }
    if (!userId) {
        store.NoteLoginFailure(limits);
        return {};
    }
    // Only the e-mail counter (the first limit) is cleared on success. The address counter keeps
    // its failures, so one address trying many accounts still reaches its own limit.
    store.ClearLoginFailures(limits.front().mKey);
    return { userId, 0 };
}

std::string SessionCookie(
    const TServiceContext& pContext, const std::string& pToken, std::int64_t pMaxAge)
{
    // Example without TLS: token abc and age 3600 give the kSessionCookie name, then "=abc;
    // Path=/; Max-Age=3600; HttpOnly; SameSite=Lax". "; Secure" is appended only when the service
    // serves TLS.
    return std::string(kSessionCookie) + "=" + pToken + "; Path=/; Max-Age="
        + std::to_string(pMaxAge) + "; HttpOnly; SameSite=Lax" + (pContext.mTls ? "; Secure" : "");
}

THandler Open(TServiceContext& pContext, TOpenHandler pHandler)
{
    return [&pContext, pHandler](
               const httplib::Request& pRequest) { return pHandler(pContext, pRequest); };
}

THandler ApiSession(TServiceContext& pContext, TSessionHandler pHandler)
{
    return [&pContext, pHandler](const httplib::Request& pRequest) {
        // The paster sends its token as a query value, not a cookie. An absent or ended session
        // gives 401 before the handler runs.
        const auto session = pContext.mStore->FindSession(pRequest.get_param_value("auth_token"));
        if (!session) {
            return ErrorReply(401, "not signed in");
        }
        return pHandler(pContext, pRequest, *session);
    };
}

namespace {

    // The browser's session, or the reply that sends it to the sign-in page.
    std::optional<TSessionInfo> PageUser(
        TServiceContext& pContext, const httplib::Request& pRequest, TReply& pRefusal)
    {
        auto session = CookieSession(pContext, pRequest);
        if (!session) {
            // Only a GET can be repeated after sign-in, so any other method sends the user to the
            // home page instead. The query string is not kept in next.
            const std::string next
                = pRequest.method == "GET" ? pRequest.path : std::string(kHomePath);
            pRefusal = SeeOther("/users/sign_in?next=" + PercentEncode(next));
        }
        return session;
    }

} // namespace

THandler PageSession(TServiceContext& pContext, TSessionHandler pHandler, bool pTokenSignIn)
{
    return [&pContext, pHandler, pTokenSignIn](const httplib::Request& pRequest) {
        // A token in the address takes precedence over the cookie, and the wrapped handler does
        // not run on this request. The browser follows the redirect and is checked again then.
        if (pTokenSignIn && pRequest.has_param("auth_token")) {
            return TokenSignIn(pContext, pRequest);
        }
        TReply refusal;
        const auto session = PageUser(pContext, pRequest, refusal);
        return session ? pHandler(pContext, pRequest, *session) : refusal;
    };
}

THandler PageForm(TServiceContext& pContext, TFormHandler pHandler)
{
    return [&pContext, pHandler](const httplib::Request& pRequest) {
        TReply refusal;
        const auto session = PageUser(pContext, pRequest, refusal);
        if (!session) {
            return refusal;
        }
        // A body that cannot be read as a form gets the same 403 page as a wrong or missing csrf
        // value.
        const auto form = ReadForm(pRequest);
        if (!form || !SecretEquals(Field(*form, "csrf"), session->mCsrf)) {
            return FormExpiredPage(*session);
        }
        return pHandler(pContext, pRequest, *session, *form);
    };
}

} // namespace snipvault::server
