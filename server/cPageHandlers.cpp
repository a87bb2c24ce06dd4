// The browser pages: sign-in and sign-out, the home page with its forms, and clip editing.

#include "server/cServerHandlers.h"
#include "server/cServerPages.h"
#include "server/cServerText.h"

namespace snipvault::server {

namespace {

    // Counted in code points by CodePointCount, so a name of 100 accented letters passes even
    // though it takes more than 100 bytes.
    constexpr std::size_t kMaxProjectNameLength = 100; // code points
    // Holds the sign-in form token; SignInCookie limits it to the sign-in path, so it travels with
    // no other request.
    const char* const kSignInCookie = "snipvault_signin";

    // Where to go after signing in: only a path of this site, never another site.
    std::string SafeNext(const std::string& pNext)
    {
        // Refused: an empty value, one not starting with '/', a leading "//" which browsers read
        // as another host, any backslash since browsers may treat it as a slash, and control
        // characters. Example: "/api/v1/clips/7/edit" is kept, "//x/y" becomes kHomePath.
        if (pNext.size() < 1 || pNext.front() != '/' || pNext.rfind("//", 0) == 0
            || pNext.find('\\') != std::string::npos || HasControlCharacter(pNext)) {
            return kHomePath;
        }
        return pNext;
    }

    // The clip fields of a submitted form; the name falls back to the first line of the text.
    TClipDraft DraftFromForm(const TForm& pForm, std::string& pTagsText)
    {
        TClipDraft draft;
        // A missing or unparseable project_id becomes -1, which PostHomeClip refuses with "Choose
        // a project.".
        draft.mProjectId = ParseId(Field(pForm, "project_id")).value_or(-1);
        draft.mName = std::string(Trim(Field(pForm, "name")));
        draft.mAbbrev = std::string(Trim(Field(pForm, "abbrev")));
        // The raw tag text goes back through pTagsText so that a refused form can show it exactly
        // as typed.
        pTagsText = Field(pForm, "tags");
        draft.mTags = SplitTagList(pTagsText);
        draft.mContent = Field(pForm, "content");
        // A name is derived only when none was typed, and only from content that is valid UTF-8.
        if (draft.mName.empty() && IsValidUtf8(draft.mContent)) {
            draft.mName = NameFromContent(draft.mContent, kUploadNameLength);
        }
        return draft;
    }

    // Maps the done parameter of the redirects sent after a successful write to a notice; any
    // other value, or none, gives an empty notice. Example: ?done=saved gives "Clip saved.".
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

    TPageUser UserOf(const TSessionInfo& pSession) { return { pSession.mEmail, pSession.mCsrf }; }

    TReply NotFoundPage(const TSessionInfo& pSession, const std::string& pText)
    {
        return PageReply(404, RenderMessagePage(UserOf(pSession), "Not found", pText));
    }

    TReply NotAllowedPage(const TSessionInfo& pSession, const std::string& pText)
    {
        return PageReply(403, RenderMessagePage(UserOf(pSession), "Not allowed", pText));
    }

    std::string SignInCsrf(const httplib::Request& pRequest)
    {
        const std::string current = CookieValue(pRequest.get_header_value("Cookie"), kSignInCookie);
        // A 64-character token already in the cookie is reused, so a sign-in form opened earlier
        // in another tab still matches; anything else gets a fresh token.
        return current.size() == 64 ? current : RandomToken();
    }

    std::string SignInCookie(const TServiceContext& pContext, const std::string& pCsrf)
    {
        // Secure is added only under TLS, since a browser does not send a Secure cookie back over
        // plain http.
        return std::string(kSignInCookie) + "=" + pCsrf
            + "; Path=/users/sign_in; HttpOnly; SameSite=Strict"
            + (pContext.mTls ? "; Secure" : "");
    }

    TReply GetSignIn(TServiceContext& pContext, const httplib::Request& pRequest)
    {
        const std::string next = SafeNext(pRequest.get_param_value("next"));
        // A browser already signed in skips the form and goes straight to next.
        if (pContext.mStore->FindSession(
                CookieValue(pRequest.get_header_value("Cookie"), kSessionCookie))) {
            return SeeOther(next);
        }
        const std::string csrf = SignInCsrf(pRequest);
        return PageReply(200, RenderSignInPage(csrf, next, {}, {}))
            .Header("Set-Cookie", SignInCookie(pContext, csrf));
    }

    TReply PostSignIn(TServiceContext& pContext, const httplib::Request& pRequest)
    {
        const auto form = ReadForm(pRequest);
        const TForm fields = form.value_or(TForm());
        const std::string next = SafeNext(Field(fields, "next"));
        const std::string email = NormaliseEmail(Field(fields, "email"));
        // Only an address that is valid UTF-8 is echoed into the page again; otherwise the field
        // comes back empty.
        const std::string shownEmail = IsValidUtf8(email) ? email : std::string();
        const std::string expected
            = CookieValue(pRequest.get_header_value("Cookie"), kSignInCookie);
        // The posted token must equal the one in the sign-in cookie; a missing cookie or
        // unreadable form fails too, and a fresh token is issued with the refusal so the next
        // attempt can succeed.
        if (!form || expected.empty() || !SecretEquals(Field(fields, "csrf"), expected)) {
            const std::string csrf = RandomToken();
            return PageReply(403,
                RenderSignInPage(
                    csrf, next, shownEmail, "This form is no longer valid. Please sign in again."))
                .Header("Set-Cookie", SignInCookie(pContext, csrf));
        }
        const auto outcome
            = TryLogin(pContext, pRequest.remote_addr, email, Field(fields, "password"));
        // A positive mRetryAfter means TryLogin is refusing attempts for now; the wait in seconds
        // goes into Retry-After.
        if (outcome.mRetryAfter > 0) {
            return PageReply(429,
                RenderSignInPage(expected, next, shownEmail,
                    "Too many failed sign-ins. Please wait a few minutes and try again."))
                .Header("Retry-After", std::to_string(outcome.mRetryAfter));
        }
        // Wrong credentials keep the same form token, so the sign-in cookie is left as it is.
        if (!outcome.mUserId) {
            return PageReply(401,
                RenderSignInPage(expected, next, shownEmail, "Wrong e-mail address or password."));
        }
        // Success creates a new session and sends its token in the session cookie before
        // redirecting to the checked next path.
        return SeeOther(next).Header("Set-Cookie",
            SessionCookie(pContext, pContext.mStore->CreateSession(*outcome.mUserId).mToken,
                pContext.mConfig.mSessionLifetime));
    }

    TReply PostSignOut(TServiceContext& pContext, const httplib::Request& pRequest)
    {
        const std::string token = CookieValue(pRequest.get_header_value("Cookie"), kSessionCookie);
        // Only a live session needs the form token; with none, the cookie is still cleared and the
        // browser sent to sign in.
        if (const auto session = pContext.mStore->FindSession(token)) {
            const auto form = ReadForm(pRequest);
            // Without the form token a page of another site could sign the user out.
            if (!form || !SecretEquals(Field(*form, "csrf"), session->mCsrf)) {
                return FormExpiredPage(*session);
            }
            pContext.mStore->DeleteSession(token);
        }
        // An empty token with lifetime 0 is what replaces the session cookie in the browser.
        return SeeOther("/users/sign_in").Header("Set-Cookie", SessionCookie(pContext, "", 0));
    }

    TReply GetHome(
        TServiceContext& pContext, const httplib::Request& pRequest, const TSessionInfo& pSession)
    {
        // The done parameter from a redirect becomes the notice shown above the catalogue.
        return PageReply(200,
            RenderHomePage(UserOf(pSession), pContext.mStore->Catalogue(pSession.mUserId),
                NoticeFor(pRequest.get_param_value("done")), {}, {}));
    }

    TReply HomeWithProblem(TServiceContext& pContext, const TSessionInfo& pSession, int pStatus,
        const std::string& pProblem, const THomeForm& pEntered)
    {
        return PageReply(pStatus,
            RenderHomePage(UserOf(pSession), pContext.mStore->Catalogue(pSession.mUserId), {},
                pProblem, pEntered));
    }

    TReply PostHomeClip(TServiceContext& pContext, const httplib::Request&,
        const TSessionInfo& pSession, const TForm& pForm)
    {
        THomeForm entered;
        entered.mClip = DraftFromForm(pForm, entered.mTags);
        std::string problem = CheckDraft(entered.mClip);
        // Validation problems answer 422; only a refusal by the store turns this into 403.
        int status = 422;
        if (problem.empty() && entered.mClip.mProjectId < 0) {
            problem = "Choose a project.";
        }
        if (problem.empty()) {
            std::int64_t clipId = 0;
            switch (pContext.mStore->AddClip(pSession.mUserId, entered.mClip, clipId)) {
            case TWriteResult::wrOk:
                return SeeOther(std::string(kHomePath) + "?done=added");
            case TWriteResult::wrNotFound:
            // Missing, forbidden and conflicting projects share one 403 message, so the reply does
            // not tell these cases apart.
            case TWriteResult::wrForbidden:
            case TWriteResult::wrConflict:
                problem = "You cannot add clips to this project.";
                status = 403;
                break;
            }
        }
        // If any field holds invalid UTF-8 the whole form is cleared rather than echoed, so the
        // page shows empty fields with the problem.
        if (!IsValidUtf8(entered.mTags) || !IsValidUtf8(entered.mClip.mName)
            || !IsValidUtf8(entered.mClip.mAbbrev) || !IsValidUtf8(entered.mClip.mContent)) {
            entered = {};
        }
        return HomeWithProblem(pContext, pSession, status, problem, entered);
    }

    TReply PostHomeProject(TServiceContext& pContext, const httplib::Request&,
        const TSessionInfo& pSession, const TForm& pForm)
    {
        THomeForm entered;
        entered.mProjectName = std::string(Trim(Field(pForm, "project_name")));
        entered.mProjectTeamId = ParseId(Field(pForm, "team_id")).value_or(-1);
        // One check covers invalid UTF-8, an empty name, more than kMaxProjectNameLength code
        // points, and control characters such as a newline.
        if (!IsValidUtf8(entered.mProjectName) || entered.mProjectName.empty()
            || CodePointCount(entered.mProjectName) > kMaxProjectNameLength
            || HasControlCharacter(entered.mProjectName)) {
            // Only an invalid name is cleared; a too long or multi-line one is shown again for
            // editing.
            if (!IsValidUtf8(entered.mProjectName)) {
                entered.mProjectName.clear();
            }
            return HomeWithProblem(pContext, pSession, 422,
                "A project name is one line of 1 to " + std::to_string(kMaxProjectNameLength)
                    + " characters.",
                entered);
        }
        std::int64_t projectId = 0;
        // A missing or unparseable team_id reaches the store as -1.
        switch (pContext.mStore->CreateProject(
            pSession.mUserId, entered.mProjectTeamId, entered.mProjectName, projectId)) {
        case TWriteResult::wrOk:
            return SeeOther(std::string(kHomePath) + "?done=project");
        case TWriteResult::wrConflict:
            return HomeWithProblem(pContext, pSession, 422,
                "This team already has a project with that name.", entered);
        case TWriteResult::wrForbidden:
            return HomeWithProblem(
                pContext, pSession, 403, "You cannot create projects in this team.", entered);
        // wrNotFound leaves the switch and gets a 404 page instead of the home page.
        case TWriteResult::wrNotFound:
            break;
        }
        return NotFoundPage(pSession, "There is no such team.");
    }

    TReply GetEdit(
        TServiceContext& pContext, const httplib::Request& pRequest, const TSessionInfo& pSession)
    {
        // matches[1] holds the digits captured by the route pattern; a failed parse and an empty
        // result from ClipForEdit both give the same 404.
        const auto clipId = ParseId(pRequest.matches[1]);
        const auto clip
            = clipId ? pContext.mStore->ClipForEdit(pSession.mUserId, *clipId) : std::nullopt;
        if (!clip) {
            return NotFoundPage(pSession, "There is no such clip.");
        }
        return PageReply(200,
            RenderEditPage(UserOf(pSession), clip->first, clip->second,
                pContext.mStore->Catalogue(pSession.mUserId), JoinTagList(clip->first.mTags),
                NoticeFor(pRequest.get_param_value("done")), {}));
    }

    TReply PostEdit(TServiceContext& pContext, const httplib::Request& pRequest,
        const TSessionInfo& pSession, const TForm& pForm)
    {
        const auto clipId = ParseId(pRequest.matches[1]);
        // The clip is loaded before the form is checked, so an unknown clip gets 404 rather than a
        // validation message, and its stored record is at hand to show again.
        const auto clip
            = clipId ? pContext.mStore->ClipForEdit(pSession.mUserId, *clipId) : std::nullopt;
        if (!clip) {
            return NotFoundPage(pSession, "There is no such clip.");
        }
        std::string tags;
        const TClipDraft draft = DraftFromForm(pForm, tags);
        const std::string problem = CheckDraft(draft);
        if (problem.empty()) {
            switch (pContext.mStore->UpdateClip(pSession.mUserId, *clipId, draft)) {
            case TWriteResult::wrOk:
                // After saving, the browser goes back to this edit page with the saved notice, so
                // a reload does not post the form again.
                return SeeOther("/api/v1/clips/" + std::to_string(*clipId) + "/edit?done=saved");
            case TWriteResult::wrNotFound:
                return NotFoundPage(pSession, "There is no such clip.");
            case TWriteResult::wrForbidden:
            case TWriteResult::wrConflict:
                return NotAllowedPage(
                    pSession, "You cannot change this clip or move it to that project.");
            }
        }
        // Show the refused values again, so that nothing typed is lost.
        TClipRecord shown = clip->first;
        // The typed values, project included, are shown only when all are valid UTF-8; otherwise
        // the stored record and its tags are shown with the problem.
        if (IsValidUtf8(draft.mName) && IsValidUtf8(draft.mAbbrev) && IsValidUtf8(draft.mContent)
            && IsValidUtf8(tags)) {
            shown.mName = draft.mName;
            shown.mAbbrev = draft.mAbbrev;
            shown.mContent = draft.mContent;
            shown.mProjectId = draft.mProjectId;
        } else {
            tags = JoinTagList(clip->first.mTags);
        }
        // Reached only when CheckDraft found a problem, since every store result returns above.
        return PageReply(422,
            RenderEditPage(UserOf(pSession), shown, clip->second,
                pContext.mStore->Catalogue(pSession.mUserId), tags, {}, problem));
    }

    TReply PostDelete(TServiceContext& pContext, const httplib::Request& pRequest,
        const TSessionInfo& pSession, const TForm&)
    {
        const auto clipId = ParseId(pRequest.matches[1]);
        // An unparseable id is treated like a clip that does not exist.
        switch (clipId ? pContext.mStore->DeleteClip(pSession.mUserId, *clipId)
                       : TWriteResult::wrNotFound) {
        case TWriteResult::wrOk:
            return SeeOther(std::string(kHomePath) + "?done=deleted");
        case TWriteResult::wrForbidden:
        case TWriteResult::wrConflict:
            return NotAllowedPage(pSession, "You cannot delete this clip.");
        case TWriteResult::wrNotFound:
            break;
        }
        return NotFoundPage(pSession, "There is no such clip.");
    }

} // namespace

TRoutes PageRoutes(TServiceContext& pContext)
{
    TServiceContext& c = pContext;
    // Pages the paster opens with its token in the address sign the browser in first.
    constexpr bool kTokenSignIn = true;
    // The edit and delete paths lie under /api/ but end in /edit or /delete, which IsPagePath uses
    // to answer their errors with pages rather than JSON.
    return {
        { "GET", "/users/sign_in", Open(c, &GetSignIn) },
        { "POST", "/users/sign_in", Open(c, &PostSignIn) },
        { "POST", "/users/sign_out", Open(c, &PostSignOut) },
        { "GET", kHomePath, PageSession(c, &GetHome, kTokenSignIn) },
        { "POST", "/api/v1/users/home/clips", PageForm(c, &PostHomeClip) },
        { "POST", "/api/v1/users/home/projects", PageForm(c, &PostHomeProject) },
        { "GET", R"(/api/v1/clips/(\d+)/edit)", PageSession(c, &GetEdit, kTokenSignIn) },
        { "POST", R"(/api/v1/clips/(\d+)/edit)", PageForm(c, &PostEdit) },
        { "POST", R"(/api/v1/clips/(\d+)/delete)", PageForm(c, &PostDelete) },
    };
}

} // namespace snipvault::server
