/*
 * Fills an empty store with a demo account. It makes one user with a new random password, then
 * each team in a fixed list with that user as a member, then the team's projects, then the clips
 * of every project. Project ids are collected by name while the projects are made, and each clip
 * later finds its project id by that name. So the teams must be created before the clips, and
 * project names must be unique across all teams. The login is answered so the caller can show the
 * generated password.
 */
#include "server/cServerDemo.h"

#include "server/cServerCrypto.h"

#include <vector>

namespace snipvault::server {

namespace {

    // One clip to create. mProject must equal, text for text, a project name in the team list.
    // mContent uses CR LF line breaks, as pasted text would.
    struct TDemoClip {
        const char* mProject;
        const char* mName;
        const char* mAbbrev;
        std::vector<std::string> mTags;
        const char* mContent;
    };

    // A team to create, with the names of the projects to make inside it.
    struct TDemoTeam {
        const char* mName;
        std::vector<const char*> mProjects;
    };

} // namespace

std::optional<TDemoLogin> MakeDemoData(TServerStore& pStore)
{
    // Any existing data means the demo is not added, and nothing is created.
    if (!pStore.IsEmpty()) {
        return std::nullopt;
    }
    // Each call makes a new 16-character password, so no two demo databases share one; the
    // returned login carries it back to the caller.
    TDemoLogin login { kDemoEmail, RandomPassword(16) };
    const auto userId = pStore.CreateUser(login.mEmail, login.mPassword, false);
    // Without the user nothing else can be owned, so the function stops here. Once the user
    // exists, the results of the later steps are not checked and the login is answered.
    if (!userId) {
        return std::nullopt;
    }
    const std::vector<TDemoTeam> teams = {
        { "Customer Support", { "Greetings", "Answers", "Signatures" } },
        { "Engineering", { "Shell", "Code review", "Git" } },
    };
    const std::vector<TDemoClip> clips = {
        { "Greetings", "Hello", "hi", { "greeting", "polite" },
            "Hello,\r\n\r\nthank you for getting in touch." },
        { "Greetings", "Good morning", "gm", { "greeting" }, "Good morning,\r\n\r\n" },
        { "Greetings", "Welcome aboard", "welcome", { "greeting", "onboarding" },
            "Welcome aboard! Your account is ready; sign in with the e-mail address you registered "
            "with." },
        { "Answers", "Password reset", "pwreset", { "account", "how-to" },
            "To reset your password, open the sign-in page, choose \"Forgot password\" and follow "
            "the link we "
            "send you by e-mail." },
        { "Answers", "Refund policy", "refund", { "billing" },
            "We refund every purchase within 30 days, no questions asked. Reply to this message "
            "with your order "
            "number and we will take care of it." },
        { "Answers", "Shipping times", "ship", { "orders" },
            "Orders placed before 2 pm ship the same day. Delivery usually takes 2-4 working "
            "days." },
        { "Answers", "Escalation", "esc", { "internal", "process" },
            "I have passed your question to our specialists; you will hear from them within one "
            "working day." },
        { "Answers", "Follow-up", "fu", { "polite" },
            "Did my last answer solve your problem? If anything is still unclear, just reply to "
            "this message." },
        { "Signatures", "Support signature", "sig", { "signature" },
            "Kind regards,\r\nThe Snipvault support team\r\nsupport@snipvault.test" },
        { "Signatures", "Short signature", "sigs", { "signature" }, "Best,\r\nSupport" },
        { "Shell", "Find large files", "bigfiles", { "bash", "disk" },
            "find . -type f -size +100M -exec ls -lh {} +" },
        { "Shell", "Disk usage by folder", "du", { "bash", "disk" },
            "du -h --max-depth=1 | sort -h" },
        { "Shell", "Follow a log", "tailf", { "bash", "logs" },
            "journalctl -f -u snipvault-server" },
        { "Shell", "Listening ports", "ports", { "bash", "network" }, "ss -tlnp" },
        { "Code review", "Needs tests", "cr-tests", { "review" },
            "This change looks good, but it needs a test that fails without it. Could you add "
            "one?" },
        { "Code review", "Nitpick", "nit", { "review" }, "Nit (feel free to ignore): " },
        { "Code review", "Approve", "lgtm", { "review" }, "Looks good to me, thanks!" },
        { "Git", "Undo last commit", "undo", { "git" }, "git reset --soft HEAD~1" },
        { "Git", "Pretty log", "glog", { "git", "logs" },
            "git log --graph --oneline --decorate --all" },
        { "Git", "Rebase on main", "rebase", { "git" },
            "git fetch origin && git rebase origin/main" },
        { "Git", "Commit template", "ctpl", { "git", "template" },
            "Subject in the imperative, under 50 characters\r\n\r\nWhy the change is needed, "
            "wrapped at 72 columns." },
    };
    // Pairs of project name and id, in creation order; the names act as keys for the clip loop
    // below.
    std::vector<std::pair<std::string, std::int64_t>> projectIds;
    for (const auto& team : teams) {
        const std::int64_t teamId = pStore.CreateTeam(team.mName);
        // rMember is the role the pages treat as writable, so the demo user can edit and delete
        // every demo clip.
        pStore.SetMembership(*userId, teamId, TRole::rMember);
        for (const char* project : team.mProjects) {
            std::int64_t projectId = 0;
            // The new project's id comes back through the out parameter projectId.
            pStore.CreateProject(*userId, teamId, project, projectId);
            projectIds.emplace_back(project, projectId);
        }
    }
    for (const auto& clip : clips) {
        TClipDraft draft;
        // Each of the 21 clips scans the 6 pairs by name. Because no break is taken, a repeated
        // name would resolve to the last project made with it.
        for (const auto& [name, id] : projectIds) {
            if (name == clip.mProject) {
                draft.mProjectId = id;
            }
        }
        draft.mName = clip.mName;
        draft.mAbbrev = clip.mAbbrev;
        draft.mTags = clip.mTags;
        draft.mContent = clip.mContent;
        std::int64_t clipId = 0;
        pStore.AddClip(*userId, draft, clipId);
    }
    return login;
}

} // namespace snipvault::server
