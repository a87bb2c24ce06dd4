/*
 * Renders the HTML pages of the browser interface as strings. Each public Render function builds a
 * body and hands it to Layout, which adds the head, the shared style sheet, and a header showing
 * either the signed-in user with a sign-out form or a sign-in link. The helpers escape the values
 * they insert, but not the body given to Layout or the field names given to TextInput and
 * TextArea, so callers must escape those themselves. Writing rights come from the team role: only
 * rMember teams get edit, delete, add and new-project forms, and other teams are shown read-only.
 */
#include "server/cServerPages.h"

#include "server/cServerFeed.h"
#include "server/cServerText.h"

#include <algorithm>

namespace snipvault::server {

namespace {

    // One style sheet, inlined into the head of each page.
    const char* const kStyle = R"css(
body{font-family:system-ui,sans-serif;margin:0;color:#1d2430;background:#f6f7f9}
header{display:flex;align-items:center;gap:1em;padding:.6em 1.5em;background:#24405e;color:#fff}
header a{color:#fff;text-decoration:none;font-weight:600}
header .who{margin-left:auto}
header form{display:inline}
main{max-width:60em;margin:1.5em auto;padding:0 1.5em}
section{background:#fff;border:1px solid #dde1e6;border-radius:6px;padding:1em 1.2em;margin-bottom:1.2em}
table{border-collapse:collapse;width:100%}
th,td{text-align:left;padding:.3em .5em;border-bottom:1px solid #eceff2;vertical-align:top}
td form{display:inline}
label{display:block;margin:.6em 0 .2em;font-weight:600}
input[type=text],input[type=email],input[type=password],select,textarea{width:100%;box-sizing:border-box;padding:.4em;font:inherit}
textarea{min-height:12em;font-family:ui-monospace,monospace}
button{margin-top:.8em;padding:.4em 1em;font:inherit;cursor:pointer}
td button{margin-top:0}
.notice{background:#e6f4ea;border:1px solid #b7dfc2;padding:.5em .8em;border-radius:4px}
.error{background:#fdecea;border:1px solid #f5c2bd;padding:.5em .8em;border-radius:4px}
.muted{color:#687385}
)css";

    // pBody is inserted as it stands, while pTitle and the user's e-mail and form token are
    // escaped. The sign-out button is a POST form carrying the form token, since PageForm refuses
    // any form without it.
    std::string Layout(
        const std::string& pTitle, const std::optional<TPageUser>& pUser, const std::string& pBody)
    {
        std::string html
            = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
        html += EscapeHtml(pTitle) + " - Snipvault</title>\n<style>" + kStyle
            + "</style>\n</head>\n<body>\n";
        html += "<header><a href=\"/\">Snipvault</a>";
        if (pUser) {
            html += "<a href=\"/api/v1/users/home\">My clips</a><span class=\"who\">"
                + EscapeHtml(pUser->mEmail)
                + "</span><form method=\"post\" action=\"/users/sign_out\">"
                  "<input type=\"hidden\" name=\"csrf\" value=\""
                + EscapeHtml(pUser->mCsrf) + "\"><button type=\"submit\">Sign out</button></form>";
        } else {
            html += "<span class=\"who\"><a href=\"/users/sign_in\">Sign in</a></span>";
        }
        html += "</header>\n<main>\n" + pBody + "</main>\n</body>\n</html>\n";
        return html;
    }

    // Either message may be empty and is then left out. The error carries role=alert so that
    // screen readers announce it.
    std::string Messages(const std::string& pNotice, const std::string& pError)
    {
        std::string html;
        if (!pNotice.empty()) {
            html += "<p class=\"notice\">" + EscapeHtml(pNotice) + "</p>\n";
        }
        if (!pError.empty()) {
            html += "<p class=\"error\" role=\"alert\">" + EscapeHtml(pError) + "</p>\n";
        }
        return html;
    }

    // Every form posted to a PageForm route must carry this field with the session's token.
    std::string CsrfField(const std::string& pCsrf)
    {
        return "<input type=\"hidden\" name=\"csrf\" value=\"" + EscapeHtml(pCsrf) + "\">";
    }

    // pName is used unescaped as the id, the name and the label target, so it must be a fixed
    // field name, as in each call here. maxlength only limits typing in the browser; CheckDraft
    // still checks lengths on the server.
    std::string TextInput(const std::string& pName, const std::string& pLabel,
        const std::string& pValue, std::size_t pMaxLength, bool pDisabled = false)
    {
        return "<label for=\"" + pName + "\">" + EscapeHtml(pLabel)
            + "</label><input type=\"text\" id=\"" + pName + "\" name=\"" + pName
            + "\" maxlength=\"" + std::to_string(pMaxLength) + "\" value=\"" + EscapeHtml(pValue)
            + "\"" + (pDisabled ? " disabled" : "") + ">\n";
    }

    // A text area keeps its text exactly: the newline after the tag stops the browser from eating
    // a leading line break of the clip.
    std::string TextArea(const std::string& pName, const std::string& pLabel,
        const std::string& pValue, bool pDisabled)
    {
        return "<label for=\"" + pName + "\">" + EscapeHtml(pLabel) + "</label><textarea id=\""
            + pName + "\" name=\"" + pName + "\"" + (pDisabled ? " disabled" : "") + ">\n"
            + EscapeHtml(pValue) + "</textarea>\n";
    }

    // A linear search of the catalogue's teams; answers nullptr when the id is not among them.
    const TTeamRecord* TeamOf(const TCatalogue& pCatalogue, std::int64_t pTeamId)
    {
        const auto found = std::find_if(pCatalogue.mTeams.begin(), pCatalogue.mTeams.end(),
            [&](const TTeamRecord& t) { return t.mId == pTeamId; });
        return found == pCatalogue.mTeams.end() ? nullptr : &*found;
    }

    // Projects the user may write to, grouped by team, with pSelected chosen.
    std::string ProjectOptions(const TCatalogue& pCatalogue, std::int64_t pSelected, bool pAll)
    {
        // With pAll false, only teams where the user is rMember are listed. pAll true lists every
        // team, which lets the read-only edit page still show the clip's own project as selected.
        // A team without projects yields no optgroup, so the result is empty when no listed team
        // has a project.
        std::string html;
        for (const auto& team : pCatalogue.mTeams) {
            if (team.mRole != TRole::rMember && !pAll) {
                continue;
            }
            std::string options;
            for (const auto& project : pCatalogue.mProjects) {
                if (project.mTeamId != team.mId) {
                    continue;
                }
                options += "<option value=\"" + std::to_string(project.mId) + "\""
                    + (project.mId == pSelected ? " selected" : "") + ">"
                    + EscapeHtml(project.mName) + "</option>";
            }
            if (!options.empty()) {
                html += "<optgroup label=\"" + EscapeHtml(team.mName) + "\">" + options
                    + "</optgroup>";
            }
        }
        return html;
    }

    bool CanWriteAnywhere(const TCatalogue& pCatalogue)
    {
        // True when at least one team grants rMember. Without such a team the home page shows
        // neither the add form nor the new-project form.
        return std::any_of(pCatalogue.mTeams.begin(), pCatalogue.mTeams.end(),
            [](const TTeamRecord& t) { return t.mRole == TRole::rMember; });
    }

} // namespace

std::string RenderProductPage(
    const std::optional<TRelease>& pRelease, const std::string& pDownloadUrl)
{
    std::string body
        = "<section>\n<h1>Snipvault</h1>\n"
          "<p>Snipvault is a desktop paster for teams. A hotkey brings up your clips as cards; "
          "type a "
          "few letters, press Enter, and the text lands in the program you were typing in.</p>\n"
          "<ul><li>Clips shared in teams and projects, with tags and abbreviations</li>"
          "<li>Everything you copy becomes a local clip you can upload</li>"
          "<li>Lives in the notification area and stays out of your way</li></ul>\n";
    // The download link and the notes appear only when there is both a release and a download
    // address. The notes go in as NotesToHtml gives them, already escaped; only the feed escapes
    // the fragment a second time.
    if (pRelease && !pDownloadUrl.empty()) {
        body += "<p><a href=\"" + EscapeHtml(pDownloadUrl) + "\">Download Snipvault "
            + std::to_string(pRelease->mVersion) + "." + std::to_string(pRelease->mBuild)
            + "</a></p>\n";
        if (!pRelease->mNotes.empty()) {
            body += "<h2>What's new</h2>\n<p>" + NotesToHtml(pRelease->mNotes) + "</p>\n";
        }
    }
    body += "<p><a href=\"/users/sign_in\">Sign in</a> to manage your clips.</p>\n</section>\n";
    // The product page shows no signed-in user, even to a browser that has a session.
    return Layout("Snipvault", std::nullopt, body);
}

std::string RenderSignInPage(const std::string& pCsrf, const std::string& pNext,
    const std::string& pEmail, const std::string& pError)
{
    // pNext travels as a hidden field so that the sign-in form can return the user to the page
    // that sent them there. Only the e-mail is echoed back into the form; the password never is.
    std::string body = "<section>\n<h1>Sign in</h1>\n" + Messages({}, pError);
    body += "<form method=\"post\" action=\"/users/sign_in\">" + CsrfField(pCsrf)
        + "<input type=\"hidden\" name=\"next\" value=\"" + EscapeHtml(pNext) + "\">\n"
        + "<label for=\"email\">E-mail</label><input type=\"email\" id=\"email\" name=\"email\" "
          "autocomplete=\"username\" required value=\""
        + EscapeHtml(pEmail)
        + "\">\n<label for=\"password\">Password</label><input type=\"password\" id=\"password\" "
          "name=\"password\" autocomplete=\"current-password\" required>\n"
          "<button type=\"submit\">Sign in</button>\n</form>\n"
          "<p class=\"muted\">New here? Create an account from the Snipvault "
          "paster.</p>\n</section>\n";
    return Layout("Sign in", std::nullopt, body);
}

std::string RenderHomePage(const TPageUser& pUser, const TCatalogue& pCatalogue,
    const std::string& pNotice, const std::string& pError, const THomeForm& pForm)
{
    std::string body = "<h1>My clips</h1>\n" + Messages(pNotice, pError);
    // A user in no team sees only this note, and since no team is writable, no forms follow.
    if (pCatalogue.mTeams.empty()) {
        body += "<section><p>You are not in any team yet.</p></section>\n";
    }
    // Teams, projects and clips are flat lists joined here by id: each team's projects, then each
    // project's clips, in catalogue order.
    for (const auto& team : pCatalogue.mTeams) {
        // Read-only teams still list their clips, linking to the same edit address, which then
        // shows disabled fields.
        const bool writable = team.mRole == TRole::rMember;
        body += "<section>\n<h2>" + EscapeHtml(team.mName) + "</h2>\n";
        if (!writable) {
            body += "<p class=\"muted\">You can read and paste the clips of this team, but not "
                    "change them.</p>\n";
        }
        bool anyProject = false;
        for (const auto& project : pCatalogue.mProjects) {
            if (project.mTeamId != team.mId) {
                continue;
            }
            anyProject = true;
            body += "<h3>" + EscapeHtml(project.mName) + "</h3>\n";
            std::string rows;
            for (const auto& clip : pCatalogue.mClips) {
                if (clip.mProjectId != project.mId) {
                    continue;
                }
                const std::string id = std::to_string(clip.mId);
                rows += "<tr><td>" + EscapeHtml(clip.mName) + "</td><td>" + EscapeHtml(clip.mAbbrev)
                    + "</td><td>" + EscapeHtml(JoinTagList(clip.mTags)) + "</td><td>"
                    + std::to_string(clip.mSelectCount) + "</td><td><a href=\"/api/v1/clips/" + id
                    + "/edit\">" + (writable ? "Edit" : "View") + "</a>";
                // Each delete button is its own POST form carrying the form token, so a delete
                // always goes through PageForm's check.
                if (writable) {
                    rows += " <form method=\"post\" action=\"/api/v1/clips/" + id + "/delete\">"
                        + CsrfField(pUser.mCsrf) + "<button type=\"submit\">Delete</button></form>";
                }
                rows += "</td></tr>\n";
            }
            if (rows.empty()) {
                body += "<p class=\"muted\">No clips yet.</p>\n";
            } else {
                body += "<table>\n<tr><th>Name</th><th>Key</th><th>Tags</th><th>Pastes</th><th></"
                        "th></tr>\n"
                    + rows + "</table>\n";
            }
        }
        if (!anyProject) {
            body += "<p class=\"muted\">No projects yet.</p>\n";
        }
        body += "</section>\n";
    }
    // Without any writable team, the add and new-project sections are left out entirely.
    if (!CanWriteAnywhere(pCatalogue)) {
        return Layout("My clips", pUser, body);
    }
    // pForm fills in the add form and picks its selected project. The section is skipped when no
    // writable team has a project.
    const std::string options = ProjectOptions(pCatalogue, pForm.mClip.mProjectId, false);
    if (!options.empty()) {
        // The input limits 200 and 32 match the name and key limits that CheckDraft applies.
        body += "<section>\n<h2>Add a clip</h2>\n<form method=\"post\" "
                "action=\"/api/v1/users/home/clips\" "
                "enctype=\"multipart/form-data\">"
            + CsrfField(pUser.mCsrf)
            + "\n<label for=\"project_id\">Project</label><select id=\"project_id\" "
            + "name=\"project_id\">" + options + "</select>\n"
            + TextInput("name", "Name (empty: the first line of the text)", pForm.mClip.mName, 200)
            + TextInput("abbrev", "Key", pForm.mClip.mAbbrev, 32)
            + TextInput("tags", "Tags, separated by commas", pForm.mTags, 1000)
            + TextArea("content", "Text", pForm.mClip.mContent, false)
            + "<button type=\"submit\">Add clip</button>\n</form>\n</section>\n";
    }
    // The new-project form lists only rMember teams. It appears even when those teams have no
    // projects yet, which is how a first project gets made.
    body += "<section>\n<h2>New project</h2>\n<form method=\"post\" "
            "action=\"/api/v1/users/home/projects\">"
        + CsrfField(pUser.mCsrf)
        + "\n<label for=\"team_id\">Team</label><select id=\"team_id\" name=\"team_id\">";
    for (const auto& team : pCatalogue.mTeams) {
        if (team.mRole == TRole::rMember) {
            body += "<option value=\"" + std::to_string(team.mId) + "\""
                + (team.mId == pForm.mProjectTeamId ? " selected" : "") + ">"
                + EscapeHtml(team.mName) + "</option>";
        }
    }
    body += "</select>\n" + TextInput("project_name", "Name", pForm.mProjectName, 100)
        + "<button type=\"submit\">Create project</button>\n</form>\n</section>\n";
    return Layout("My clips", pUser, body);
}

std::string RenderEditPage(const TPageUser& pUser, const TClipRecord& pClip, TRole pRole,
    const TCatalogue& pCatalogue, const std::string& pTags, const std::string& pNotice,
    const std::string& pError)
{
    // For a read-only role, every input and the select are disabled and no buttons are shown;
    // browsers do not submit disabled fields.
    const bool writable = pRole == TRole::rMember;
    const std::string id = std::to_string(pClip.mId);
    std::string body = std::string("<h1>") + (writable ? "Edit clip" : "Clip") + "</h1>\n"
        + Messages(pNotice, pError);
    body += "<section>\n";
    if (!writable) {
        // When the clip's team is not in the catalogue, the page falls back to the words "its
        // team".
        const TTeamRecord* team = TeamOf(pCatalogue, pClip.mTeamId);
        body += "<p class=\"muted\">You can read this clip of "
            + EscapeHtml(team ? team->mName : std::string("its team"))
            + ", but not change it.</p>\n";
    }
    body += "<form method=\"post\" action=\"/api/v1/clips/" + id
        + "/edit\" enctype=\"multipart/form-data\">" + CsrfField(pUser.mCsrf) + "\n"
        + TextInput("name", "Name", pClip.mName, 200, !writable)
        + TextInput("abbrev", "Key", pClip.mAbbrev, 32, !writable)
        + TextInput("tags", "Tags, separated by commas", pTags, 1000, !writable)
        + "<label for=\"project_id\">Project</label><select id=\"project_id\" name=\"project_id\""
        + (writable ? "" : " disabled") + ">"
        + ProjectOptions(pCatalogue, pClip.mProjectId, !writable) + "</select>\n"
        + TextArea("content", "Text", pClip.mContent, !writable);
    if (writable) {
        body += "<button type=\"submit\">Save</button>\n";
    }
    body += "</form>\n";
    if (writable) {
        body += "<form method=\"post\" action=\"/api/v1/clips/" + id + "/delete\">"
            + CsrfField(pUser.mCsrf) + "<button type=\"submit\">Delete this clip</button></form>\n";
    }
    body += "<p><a href=\"/api/v1/users/home\">Back to my clips</a></p>\n</section>\n";
    return Layout(writable ? "Edit clip" : "Clip", pUser, body);
}

std::string RenderMessagePage(
    const std::optional<TPageUser>& pUser, const std::string& pTitle, const std::string& pText)
{
    // Both the title and the text are escaped, so the message is plain text. The link to My clips
    // appears even without a signed-in user.
    return Layout(pTitle, pUser,
        "<section>\n<h1>" + EscapeHtml(pTitle) + "</h1>\n<p>" + EscapeHtml(pText)
            + "</p>\n<p><a href=\"/api/v1/users/home\">My clips</a></p>\n</section>\n");
}

} // namespace snipvault::server
