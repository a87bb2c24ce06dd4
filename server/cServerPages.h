#pragma once

// Server-rendered HTML pages of the reference clip service; they work without JavaScript.

#include "server/cServerStore.h"

#include <optional>
#include <string>

namespace snipvault::server {

// Who is signed in, for the page header and the forms.
struct TPageUser {
    std::string mEmail;
    std::string mCsrf; // put into every form as the field "csrf"
};

// The product page "/"; pDownloadUrl empty when no release is configured.
std::string RenderProductPage(
    const std::optional<TRelease>& pRelease, const std::string& pDownloadUrl);

// The sign-in form; pCsrf goes into the form, pNext is where to go afterwards.
std::string RenderSignInPage(const std::string& pCsrf, const std::string& pNext,
    const std::string& pEmail, const std::string& pError);

// Fields of the add-clip form kept after a refused submit.
struct THomeForm {
    TClipDraft mClip;
    std::string mTags; // as typed
    std::string mProjectName;
    std::int64_t mProjectTeamId = 0;
};

// The user's teams, projects and clips with the forms that add clips and projects.
std::string RenderHomePage(const TPageUser& pUser, const TCatalogue& pCatalogue,
    const std::string& pNotice, const std::string& pError, const THomeForm& pForm);

// The edit form of one clip; pProjects are all projects of the catalogue, of which only those of
// teams the user may write to are offered.
std::string RenderEditPage(const TPageUser& pUser, const TClipRecord& pClip, TRole pRole,
    const TCatalogue& pCatalogue, const std::string& pTags, const std::string& pNotice,
    const std::string& pError);

// A short page that explains a refusal or a missing page.
std::string RenderMessagePage(
    const std::optional<TPageUser>& pUser, const std::string& pTitle, const std::string& pText);

} // namespace snipvault::server
