// The browser pages: sign-in, the token in a page address, the home and edit pages with their
// forms, form tokens and HTML escaping.

#include "server_fixture.h"

namespace snipvault::server::test {
namespace {

    using PageTest = StoreTest;

    std::string CookieOf(const httplib::Result& pReply)
    {
        const std::string header = pReply->get_header_value("Set-Cookie");
        return header.substr(0, header.find(';'));
    }

    std::string Between(const std::string& pText, const std::string& pBefore, char pEnd)
    {
        const auto start = pText.find(pBefore);
        if (start == std::string::npos) {
            return {};
        }
        const auto from = start + pBefore.size();
        return pText.substr(from, pText.find(pEnd, from) - from);
    }

    httplib::MultipartFormDataItems Multipart(
        const std::vector<std::pair<std::string, std::string>>& pFields)
    {
        httplib::MultipartFormDataItems items;
        for (const auto& [name, value] : pFields) {
            items.push_back({ name, value, "", "" });
        }
        return items;
    }

    TEST_P(PageTest, SignInFormStartsABrowserSession)
    {
        SignUp("alice@example.com", "correct horse");
        auto form = Client().Get("/users/sign_in?next=%2Fapi%2Fv1%2Fclips%2F5%2Fedit");
        ASSERT_TRUE(form);
        EXPECT_EQ(form->status, 200);
        const std::string formCookie = CookieOf(form);
        const std::string csrf = Between(form->body, "name=\"csrf\" value=\"", '"');
        ASSERT_EQ(csrf.size(), 64u);
        EXPECT_EQ(formCookie, "snipvault_signin=" + csrf);

        struct Case {
            std::string mWhat;
            std::string mCookie;
            std::string mBody;
            int mStatus;
            std::string mLocation;
        };
        const std::string good = "email=Alice%40example.com&password=correct+horse";
        const std::vector<Case> cases = {
            { "no form cookie", "", "csrf=" + csrf + "&" + good, 403, "" },
            { "other form token", formCookie, "csrf=" + std::string(64, 'a') + "&" + good, 403,
                "" },
            { "wrong password", formCookie,
                "csrf=" + csrf + "&email=alice%40example.com&password=wrong", 401, "" },
            { "signed in", formCookie,
                "csrf=" + csrf + "&next=%2Fapi%2Fv1%2Fclips%2F5%2Fedit&" + good, 303,
                "/api/v1/clips/5/edit" },
            { "no jump to another site", formCookie,
                "csrf=" + csrf + "&next=%2F%2Fevil.example%2F&" + good, 303, "/api/v1/users/home" },
        };
        std::string session;
        for (const auto& c : cases) {
            auto reply = Client().Post("/users/sign_in", { { "Cookie", c.mCookie } }, c.mBody,
                "application/x-www-form-urlencoded");
            ASSERT_TRUE(reply) << c.mWhat;
            EXPECT_EQ(reply->status, c.mStatus) << c.mWhat;
            EXPECT_EQ(reply->get_header_value("Location"), c.mLocation) << c.mWhat;
            if (c.mStatus == 303) {
                session = CookieOf(reply);
                EXPECT_EQ(session.rfind("snipvault_session=", 0), 0u) << c.mWhat;
                EXPECT_NE(
                    reply->get_header_value("Set-Cookie").find("HttpOnly"), std::string::npos);
            } else {
                EXPECT_EQ(reply->get_header_value("Set-Cookie").find("snipvault_session"),
                    std::string::npos);
                EXPECT_NE(reply->body.find("<form"), std::string::npos)
                    << "the form is offered again";
            }
        }
        auto home = Client().Get("/api/v1/users/home", { { "Cookie", session } });
        ASSERT_TRUE(home);
        EXPECT_EQ(home->status, 200);
        EXPECT_NE(home->body.find("alice@example.com"), std::string::npos);

        auto signOut = Client().Post("/users/sign_out", { { "Cookie", session } },
            "csrf=" + Q(CsrfOf(session)), "application/x-www-form-urlencoded");
        ASSERT_TRUE(signOut);
        EXPECT_EQ(signOut->status, 303);
        auto after = Client().Get("/api/v1/users/home", { { "Cookie", session } });
        ASSERT_TRUE(after);
        EXPECT_EQ(after->status, 303);
        // The HTTP client hands out the Location header percent-decoded.
        EXPECT_EQ(after->get_header_value("Location"), "/users/sign_in?next=/api/v1/users/home");
    }

    TEST_P(PageTest, TokenInAPageAddressSignsInAndLeavesTheAddress)
    {
        const std::string token = SignUp("alice@example.com");
        const std::int64_t clip
            = AddClip(UserId("alice@example.com"), PersonalProject(token), "c", "t");
        const std::string edit = "/api/v1/clips/" + std::to_string(clip) + "/edit";

        auto reply = Client().Get(edit + "?auth_token=" + token + "&done=saved");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 303);
        EXPECT_EQ(reply->get_header_value("Location"), edit + "?done=saved");
        const std::string cookie = CookieOf(reply);
        EXPECT_EQ(cookie.find(token), std::string::npos) << "the browser gets a session of its own";
        auto page = Client().Get(edit, { { "Cookie", cookie } });
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(page->body.find(token), std::string::npos);

        // Other query values reach the new address exactly as they were sent.
        RawConnection raw(mServer->Port());
        ASSERT_TRUE(raw.Send("GET " + edit + "?q=a%3Db&auth_token=" + token
            + "&r=c=d&done=saved HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
        const std::string exact = raw.Receive(5000);
        EXPECT_NE(exact.find("\r\nLocation: " + edit + "?q=a%3Db&r=c=d&done=saved\r\n"),
            std::string::npos)
            << exact;

        // A stale token is dropped from the address as well; the sign-in page follows.
        auto stale = Client().Get("/api/v1/users/home?auth_token=" + std::string(64, '0'));
        ASSERT_TRUE(stale);
        EXPECT_EQ(stale->status, 303);
        EXPECT_EQ(stale->get_header_value("Location"), "/api/v1/users/home");
        EXPECT_FALSE(stale->has_header("Set-Cookie"));
    }

    TEST_P(PageTest, UserTextIsEscapedEverywhere)
    {
        const std::string token = SignUp("alice@example.com");
        const std::int64_t userId = UserId("alice@example.com");
        std::int64_t projectId = 0;
        ASSERT_EQ(mStore->CreateProject(userId,
                      mStore->FindProject(userId, PersonalProject(token))->first.mTeamId,
                      "P\"roj<i>", projectId),
            TWriteResult::wrOk);
        TClipDraft draft;
        draft.mProjectId = projectId;
        draft.mName = "<script>alert(\"x\")</script>";
        draft.mAbbrev = "a&b";
        draft.mTags = { "<b>tag</b>" };
        draft.mContent = "</textarea><script>alert(1)</script>";
        std::int64_t clip = 0;
        ASSERT_EQ(mStore->AddClip(userId, draft, clip), TWriteResult::wrOk);

        const std::string cookie = BrowserCookie(token);
        for (const std::string& path : std::vector<std::string> {
                 "/api/v1/users/home", "/api/v1/clips/" + std::to_string(clip) + "/edit" }) {
            auto page = Client().Get(path, { { "Cookie", cookie } });
            ASSERT_TRUE(page);
            EXPECT_EQ(page->status, 200);
            EXPECT_EQ(page->body.find("<script"), std::string::npos) << path;
            EXPECT_EQ(page->body.find("<b>tag"), std::string::npos) << path;
            EXPECT_EQ(page->body.find("<i>"), std::string::npos) << path;
            EXPECT_NE(page->body.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"),
                std::string::npos)
                << path;
            EXPECT_NE(page->body.find("a&amp;b"), std::string::npos) << path;
            EXPECT_NE(page->body.find("P&quot;roj&lt;i&gt;"), std::string::npos) << path;
        }
    }

    TEST_P(PageTest, FormsWithoutTheSessionsFormTokenChangeNothing)
    {
        const std::string token = SignUp("alice@example.com");
        const std::int64_t project = PersonalProject(token);
        const std::int64_t clip = AddClip(UserId("alice@example.com"), project, "c", "t");
        const std::string cookie = BrowserCookie(token);
        const std::string before = Catalogue(token);
        const std::string id = std::to_string(clip);
        const std::string fields = "&name=changed&content=changed&project_id="
            + std::to_string(project) + "&project_name=New&team_id=1";
        for (const std::string& path : std::vector<std::string> { "/api/v1/users/home/clips",
                 "/api/v1/users/home/projects", "/api/v1/clips/" + id + "/edit",
                 "/api/v1/clips/" + id + "/delete", "/users/sign_out" }) {
            for (const std::string& field :
                std::vector<std::string> { "", "csrf=" + std::string(64, 'f') }) {
                auto reply = Client().Post(path, { { "Cookie", cookie } }, field + fields,
                    "application/x-www-form-urlencoded");
                ASSERT_TRUE(reply);
                EXPECT_EQ(reply->status, 403) << path << " " << field;
            }
        }
        EXPECT_EQ(Catalogue(token), before);
        auto home = Client().Get("/api/v1/users/home", { { "Cookie", cookie } });
        ASSERT_TRUE(home);
        EXPECT_EQ(home->status, 200) << "still signed in";
    }

    TEST_P(PageTest, AddEditAndDeleteThroughTheForms)
    {
        const std::string token = SignUp("alice@example.com");
        const std::int64_t userId = UserId("alice@example.com");
        const std::int64_t project = PersonalProject(token);
        const std::int64_t team = mStore->FindProject(userId, project)->first.mTeamId;
        const std::string cookie = BrowserCookie(token);
        const std::string csrf = CsrfOf(cookie);
        const httplib::Headers headers = { { "Cookie", cookie } };

        // Longer than a url-encoded form may be: the page sends its text as multipart.
        const std::string text = "  \r\nFirst line\r\n" + std::string(20000, 'z');
        auto added = Client().Post("/api/v1/users/home/clips", headers,
            Multipart({ { "csrf", csrf }, { "project_id", std::to_string(project) }, { "name", "" },
                { "abbrev", "fl" }, { "tags", "a, b ,a,," }, { "content", text } }));
        ASSERT_TRUE(added);
        EXPECT_EQ(added->status, 303);
        EXPECT_EQ(added->get_header_value("Location"), "/api/v1/users/home?done=added");
        const auto catalogue = mStore->Catalogue(userId);
        ASSERT_EQ(catalogue.mClips.size(), 1u);
        const std::int64_t clip = catalogue.mClips[0].mId;
        EXPECT_EQ(catalogue.mClips[0].mName, "First line");
        EXPECT_EQ(catalogue.mClips[0].mTags, (std::vector<std::string> { "a", "b" }));
        EXPECT_EQ(mStore->ClipForEdit(userId, clip)->first.mContent, text);

        auto made = Client().Post("/api/v1/users/home/projects", headers,
            "csrf=" + Q(csrf) + "&team_id=" + std::to_string(team) + "&project_name=Other",
            "application/x-www-form-urlencoded");
        ASSERT_TRUE(made);
        EXPECT_EQ(made->status, 303);
        auto twice = Client().Post("/api/v1/users/home/projects", headers,
            "csrf=" + Q(csrf) + "&team_id=" + std::to_string(team) + "&project_name=Other",
            "application/x-www-form-urlencoded");
        ASSERT_TRUE(twice);
        EXPECT_EQ(twice->status, 422);
        std::int64_t other = -1;
        for (const auto& p : mStore->Catalogue(userId).mProjects) {
            other = p.mName == "Other" ? p.mId : other;
        }
        ASSERT_GT(other, 0);

        const std::string edit = "/api/v1/clips/" + std::to_string(clip) + "/edit";
        auto saved = Client().Post(edit, headers,
            Multipart(
                { { "csrf", csrf }, { "project_id", std::to_string(other) }, { "name", "Renamed" },
                    { "abbrev", "rn" }, { "tags", "x" }, { "content", "new\r\ntext" } }));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->status, 303);
        EXPECT_EQ(saved->get_header_value("Location"), edit + "?done=saved");
        auto record = mStore->ClipForEdit(userId, clip)->first;
        EXPECT_EQ(record.mName, "Renamed");
        EXPECT_EQ(record.mAbbrev, "rn");
        EXPECT_EQ(record.mProjectId, other);
        EXPECT_EQ(record.mContent, "new\r\ntext");

        // A refused edit shows what was typed and keeps the stored clip.
        auto refused = Client().Post(edit, headers,
            Multipart({ { "csrf", csrf }, { "project_id", std::to_string(other) },
                { "name", "Typed name" }, { "content", "   " } }));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 422);
        EXPECT_NE(refused->body.find("Typed name"), std::string::npos);
        EXPECT_NE(refused->body.find("class=\"error\""), std::string::npos);
        EXPECT_EQ(mStore->ClipForEdit(userId, clip)->first.mContent, "new\r\ntext");

        auto deleted = Client().Post("/api/v1/clips/" + std::to_string(clip) + "/delete", headers,
            "csrf=" + Q(csrf), "application/x-www-form-urlencoded");
        ASSERT_TRUE(deleted);
        EXPECT_EQ(deleted->status, 303);
        EXPECT_FALSE(mStore->ClipForEdit(userId, clip));
    }

    TEST_P(PageTest, ReadersSeeClipsButCannotChangeThem)
    {
        const std::string alice = SignUp("alice@example.com");
        const std::string bob = SignUp("bob@example.com");
        const std::int64_t bobId = UserId("bob@example.com");
        const std::int64_t bobProject = PersonalProject(bob);
        const std::int64_t bobTeam = mStore->FindProject(bobId, bobProject)->first.mTeamId;
        const std::int64_t clip = AddClip(bobId, bobProject, "shared", "shared text");
        mStore->SetMembership(UserId("alice@example.com"), bobTeam, TRole::rReader);
        const std::string before = Catalogue(bob);

        const std::string cookie = BrowserCookie(alice);
        const std::string csrf = CsrfOf(cookie);
        const httplib::Headers headers = { { "Cookie", cookie } };
        const std::string path = "/api/v1/clips/" + std::to_string(clip);
        auto view = Client().Get(path + "/edit", headers);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->status, 200);
        EXPECT_NE(view->body.find("shared text"), std::string::npos);
        EXPECT_EQ(view->body.find(">Save<"), std::string::npos);

        const std::string form = "csrf=" + Q(csrf)
            + "&name=mine&content=mine&project_id=" + std::to_string(bobProject)
            + "&team_id=" + std::to_string(bobTeam) + "&project_name=Mine";
        for (const std::string& target : std::vector<std::string> { path + "/edit",
                 path + "/delete", std::string("/api/v1/users/home/clips"),
                 std::string("/api/v1/users/home/projects") }) {
            auto reply = Client().Post(target, headers, form, "application/x-www-form-urlencoded");
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, 403) << target;
        }
        EXPECT_EQ(Catalogue(bob), before);
    }

    INSTANTIATE_TEST_SUITE_P(Stores, PageTest, AllStores(), StoreName);

} // namespace
} // namespace snipvault::server::test
