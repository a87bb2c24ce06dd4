// The six operations the paster relies on, access control between users, bad input and what
// reaches the log and the database file.

#include "server_fixture.h"

#include "server/cServerText.h"
#include "support/test_home.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace snipvault::server::test {
namespace {

    // The whole reply body the catalogue gives when nothing the user can see has changed since the
    // timestamp sent. Tests compare replies to it as exact strings, so its spacing counts, and a
    // later check fixes its length at 19 characters.
    const std::string kUpToDate = "{ \"up_to_date\": 1 }";

    // Parses the text with its length, so bytes after an embedded NUL still count. No error is
    // reported: a failed parse leaves a document that is not an object, so checks that may meet
    // bad replies test IsObject or HasMember before indexing.
    rapidjson::Document Parse(const std::string& pText)
    {
        rapidjson::Document document;
        document.Parse(pText.c_str(), pText.size());
        return document;
    }

    // An upload body as a JSON writer makes it.
    std::string UploadBody(const std::string& pToken, std::int64_t pTeamId, std::int64_t pProjectId,
        const std::string& pContent)
    {
        // The writer escapes quotes, backslashes and control characters in the token and the
        // content. It writes both ids as JSON integers; a quoted id is refused with 422 in a later
        // test.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.StartObject();
        writer.Key("auth_token");
        writer.String(pToken.c_str());
        writer.Key("team_id");
        writer.Int64(pTeamId);
        writer.Key("project_id");
        writer.Int64(pProjectId);
        writer.Key("content");
        // Passing the size writes the content in full even if it holds NUL bytes, rather than
        // stopping at the first one.
        writer.String(pContent.c_str(), static_cast<rapidjson::SizeType>(pContent.size()));
        writer.EndObject();
        return buffer.GetString();
    }

    // Reads the file as raw bytes. If it cannot be opened, the stream is failed, the iterator
    // range is empty and the result is an empty string.
    std::string ReadFile(const std::string& pPath)
    {
        std::ifstream in(pPath, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    using ApiTest = StoreTest;

    // Sign-up already opens a session and log-in opens another one beside it. Refusals do not say
    // which part was wrong, and log-out ends only the token it names and can be repeated.
    TEST_P(ApiTest, SignUpLogInAndLogOut)
    {
        // The returned token is 64 characters long, and a catalogue with a positive timestamp
        // shows it works at once, without a separate log-in.
        const std::string first = SignUp("Alice@Example.com", "correct horse");
        ASSERT_EQ(first.size(), 64u);
        EXPECT_EQ(TimestampOf(Catalogue(first)) > 0, true);

        // The body is joined by hand, which only holds because the addresses and passwords given
        // here contain no quote or backslash.
        auto login = [&](const std::string& pEmail, const std::string& pPassword) {
            return Client().Post("/api/v1/sessions",
                "{\"user\":{\"email\":\"" + pEmail + "\",\"password\":\"" + pPassword + "\"}}",
                "application/json");
        };
        // The address is matched whatever its case and surrounding spaces.
        auto good = login(" alice@EXAMPLE.com", "correct horse");
        ASSERT_TRUE(good);
        EXPECT_EQ(good->status, 201);
        // Each log-in gets a token of its own, distinct from the one sign-up returned.
        const std::string second = Parse(good->body)["token"].GetString();
        EXPECT_NE(second, first);

        // A wrong password and an unknown address get the same 401 with an error member, so the
        // status does not reveal whether an account exists.
        for (const auto& [email, password] : std::vector<std::pair<std::string, std::string>> {
                 { "alice@example.com", "wrong horse" },
                 { "nobody@example.com", "correct horse" } }) {
            auto refused = login(email, password);
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->status, 401) << email;
            EXPECT_TRUE(Parse(refused->body).HasMember("error"));
        }
        // Signing up again with an existing address written in other case is refused with 422, as
        // addresses are matched without regard to case.
        auto taken = Client().Post("/api/v1/signups",
            "{\"user\":{\"email\":\"ALICE@example.com\",\"password\":\"another one\"}}",
            "application/json");
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->status, 422);

        // The token to end goes in the query string of the DELETE, and success answers 204.
        auto logout = Client().Delete("/api/v1/sessions?token=" + first);
        ASSERT_TRUE(logout);
        EXPECT_EQ(logout->status, 204);
        EXPECT_EQ(Catalogue(first), "status 401");
        // The session from the log-in must still work after the sign-up session has ended.
        EXPECT_GT(TimestampOf(Catalogue(second)), 0) << "only the one session ended";
        // Ending an already ended session still answers 204, so a second log-out is not an error.
        auto again = Client().Delete("/api/v1/sessions?token=" + first);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 204);
    }

    // The catalogue JSON carries teams, projects and clips linked by id, plus delay and timestamp.
    // Names and tags are escaped so they read back unchanged.
    TEST_P(ApiTest, CatalogueDocumentHoldsWhatThePasterReads)
    {
        const std::string token = SignUp("alice@example.com");
        const std::int64_t project = PersonalProject(token);
        TClipDraft draft;
        draft.mProjectId = project;
        // Non-ASCII letters and double quotes in the name check that the JSON output escapes
        // quotes and keeps UTF-8 intact.
        draft.mName = "Grüße \"quoted\"";
        draft.mAbbrev = "gr";
        // A tag with a comma inside checks that tags travel as array elements and are not joined
        // into one comma-separated string.
        draft.mTags = { "one", "two, three" };
        draft.mContent = "text";
        std::int64_t clipId = 0;
        // The clip goes in through the store, not over HTTP, so only the catalogue's output is
        // under test here.
        ASSERT_EQ(mStore->AddClip(UserId("alice@example.com"), draft, clipId), TWriteResult::wrOk);

        const auto document = Parse(Catalogue(token));
        ASSERT_TRUE(document.IsObject());
        // A new account has exactly one team named Personal holding one project named My clips,
        // and the clip links back to both by id.
        ASSERT_EQ(document["teams"].Size(), 1u);
        const auto& team = document["teams"][0];
        EXPECT_STREQ(team["name"].GetString(), "Personal");
        ASSERT_EQ(document["projects"].Size(), 1u);
        EXPECT_EQ(document["projects"][0]["id"].GetInt64(), project);
        EXPECT_EQ(document["projects"][0]["team_id"].GetInt64(), team["id"].GetInt64());
        EXPECT_STREQ(document["projects"][0]["name"].GetString(), "My clips");
        ASSERT_EQ(document["clips"].Size(), 1u);
        const auto& clip = document["clips"][0];
        EXPECT_EQ(clip["id"].GetInt64(), clipId);
        EXPECT_STREQ(clip["name"].GetString(), "Grüße \"quoted\"");
        EXPECT_STREQ(clip["abbrev"].GetString(), "gr");
        EXPECT_EQ(clip["selectcount"].GetInt64(), 0);
        ASSERT_EQ(clip["tags"].Size(), 2u);
        EXPECT_STREQ(clip["tags"][1].GetString(), "two, three");
        EXPECT_EQ(clip["project_id"].GetInt64(), project);
        EXPECT_EQ(clip["team_id"].GetInt64(), team["id"].GetInt64());
        EXPECT_EQ(document["delay"].GetInt(), 3600);
        EXPECT_GT(document["timestamp"].GetInt64(), 0);
        EXPECT_FALSE(clip.HasMember("content")) << "texts are fetched one by one";
    }

    // Each step makes one change. The old timestamp must then give a full catalogue with a larger
    // timestamp, and that new timestamp must give the up-to-date reply again, so a change is
    // reported once and only once.
    TEST_P(ApiTest, UpToDateOnlyWhileNothingTheUserSeesChanged)
    {
        const std::string alice = SignUp("alice@example.com");
        const std::string bob = SignUp("bob@example.com");
        const std::int64_t aliceId = UserId("alice@example.com");
        const std::int64_t bobId = UserId("bob@example.com");
        const std::int64_t aliceProject = PersonalProject(alice);
        const std::int64_t bobProject = PersonalProject(bob);
        const std::int64_t clip = AddClip(aliceId, aliceProject, "greeting", "Hello");
        // The second user's team id comes from their personal project, so the first user can join
        // that team later in the list of changes.
        const std::int64_t bobTeam = mStore->FindProject(bobId, bobProject)->first.mTeamId;

        std::int64_t stamp = TimestampOf(Catalogue(alice));
        ASSERT_GT(stamp, 0);
        EXPECT_EQ(Catalogue(alice, stamp), kUpToDate);
        EXPECT_EQ(kUpToDate.size(), 19u);

        // Changes outside her teams, and reading a text for display, leave her view as it was.
        AddClip(bobId, bobProject, "bob's", "text");
        ASSERT_TRUE(Client().Get("/api/v1/clips/" + std::to_string(clip)
            + "/getcontent?auth_token=" + alice + "&req_type=0"));
        // Neither the other user's clip in their own team nor a req_type=0 read moved the
        // timestamp, so the same stamp still gets the exact up-to-date body.
        EXPECT_EQ(Catalogue(alice, stamp), kUpToDate);

        // The entries depend on their order. The change in the joined team only reaches her view
        // because joining ran first, and deletion comes last because the paste and edit entries
        // use the same clip.
        const std::vector<std::pair<std::string, std::function<void()>>> changes = {
            { "clip added", [&] { AddClip(aliceId, aliceProject, "new", "text"); } },
            { "clip pasted",
                [&] {
                    // req_type=1 counts a paste, and the paste count is part of what the catalogue
                    // shows. Unlike the req_type=0 read, this moves her timestamp.
                    Client().Get("/api/v1/clips/" + std::to_string(clip)
                        + "/getcontent?auth_token=" + alice + "&req_type=1");
                } },
            { "clip edited",
                [&] {
                    TClipDraft draft;
                    draft.mProjectId = aliceProject;
                    draft.mName = "renamed";
                    draft.mContent = "Hello";
                    mStore->UpdateClip(aliceId, clip, draft);
                } },
            { "project created",
                [&] {
                    std::int64_t id = 0;
                    mStore->CreateProject(aliceId,
                        mStore->FindProject(aliceId, aliceProject)->first.mTeamId, "More", id);
                } },
            { "joined a team", [&] { mStore->SetMembership(aliceId, bobTeam, TRole::rReader); } },
            { "change in the joined team",
                [&] { AddClip(bobId, bobProject, "bob's second", "text"); } },
            { "clip deleted", [&] { mStore->DeleteClip(aliceId, clip); } },
        };
        for (const auto& [what, change] : changes) {
            change();
            const std::string reply = Catalogue(alice, stamp);
            const std::int64_t next = TimestampOf(reply);
            // A failure prints which change it was and the reply, since a full catalogue without a
            // larger timestamp is as wrong as an up-to-date reply.
            EXPECT_GT(next, stamp) << what << ": " << reply;
            EXPECT_EQ(Catalogue(alice, next), kUpToDate) << what;
            stamp = next;
        }
        // Zero is never treated as current, so a client with no stamp always gets the full
        // catalogue.
        EXPECT_NE(Catalogue(alice, 0), kUpToDate)
            << "timestamp 0 always asks for the whole catalogue";
    }

    // The text endpoint returns the content byte for byte as UTF-8 plain text, and only req_type=1
    // adds to the paste count.
    TEST_P(ApiTest, ClipTextWithAndWithoutPasteCount)
    {
        const std::string token = SignUp("alice@example.com");
        // The text holds non-ASCII letters, CRLF, a lone LF, a quote, a backslash and a tab; none
        // of them may be escaped or changed in the reply.
        const std::string text = "Grüße\r\n\"quoted\" \\ back\tslash\n";
        const std::int64_t clip
            = AddClip(UserId("alice@example.com"), PersonalProject(token), "c", text);
        const std::string path
            = "/api/v1/clips/" + std::to_string(clip) + "/getcontent?auth_token=" + token;
        // Index 0 is her only clip, so this reads the paste count of the clip under test.
        const auto pasteCount
            = [&] { return Parse(Catalogue(token))["clips"][0]["selectcount"].GetInt64(); };

        // req_type=0 and no req_type at all both return the text without counting, which the zero
        // count afterwards confirms.
        for (const std::string& query : std::vector<std::string> { "&req_type=0", "" }) {
            auto reply = Client().Get(path + query);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, 200);
            EXPECT_EQ(reply->body, text);
            EXPECT_EQ(reply->get_header_value("Content-Type"), "text/plain; charset=utf-8");
        }
        EXPECT_EQ(pasteCount(), 0);
        // Two pasted reads raise the count from 0 to exactly 2, one per request.
        for (int i = 0; i < 2; ++i) {
            auto reply = Client().Get(path + "&req_type=1");
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->body, text);
        }
        EXPECT_EQ(pasteCount(), 2);
    }

    // Upload turns each two-character backslash-n sequence into CRLF and leaves real line feeds
    // and other backslashes alone. It derives the clip's name from the first non-blank line of the
    // text.
    TEST_P(ApiTest, UploadTurnsBackslashNIntoLineBreaksAndKeepsEverythingElse)
    {
        const std::string token = SignUp("alice@example.com");
        const std::int64_t project = PersonalProject(token);
        const std::int64_t team
            = mStore->FindProject(UserId("alice@example.com"), project)->first.mTeamId;
        struct Case {
            std::string mSent; // the content member after JSON decoding
            // The bytes the text endpoint returns for the new clip.
            std::string mStored;
            // The name the server derives from the text; the upload reply's message must contain
            // it.
            std::string mName;
        };
        const std::string longLine(70, 'x');
        // The third case skips two empty lines and trims the spaces around the title. The fourth
        // cuts "ä" plus 70 x to "ä" plus 59 x: 60 characters but 61 bytes, so the cut counts
        // characters, not bytes.
        const std::vector<Case> cases = {
            { "first line\\nsecond \"quoted\" C:\\temp\\x",
                "first line\r\nsecond \"quoted\" C:\\temp\\x", "first line" },
            { "lone\nfeed stays", "lone\nfeed stays", "lone" },
            { "\\n\\n  padded title  \\nbody", "\r\n\r\n  padded title  \r\nbody", "padded title" },
            { "ä" + longLine, "ä" + longLine, "ä" + std::string(59, 'x') },
        };
        for (const auto& c : cases) {
            auto reply = Client().Post(
                "/api/v1/clips/new", UploadBody(token, team, project, c.mSent), "application/json");
            ASSERT_TRUE(reply);
            ASSERT_EQ(reply->status, 201) << reply->body;
            const auto answer = Parse(reply->body);
            EXPECT_TRUE(answer["added"].GetBool());
            const std::string redirect = answer["redirect_url"].GetString();
            // The redirect is PublicUrl followed by /api/v1/clips/<id>/edit, so the id is what
            // lies between this prefix and the 5-character "/edit" suffix.
            const std::string prefix = mServer->PublicUrl() + "/api/v1/clips/";
            ASSERT_EQ(redirect.rfind(prefix, 0), 0u) << redirect;
            EXPECT_TRUE(redirect.ends_with("/edit"));
            EXPECT_NE(std::string(answer["msg"].GetString()).find(c.mName), std::string::npos);
            const std::string id
                = redirect.substr(prefix.size(), redirect.size() - prefix.size() - 5);

            auto text = Client().Get(
                "/api/v1/clips/" + id + "/getcontent?auth_token=" + token + "&req_type=0");
            ASSERT_TRUE(text);
            EXPECT_EQ(text->body, c.mStored);
            // Reading the clip straight from the store checks the stored name, not only the
            // message text.
            const auto clip = mStore->ClipForEdit(UserId("alice@example.com"), std::stoll(id));
            ASSERT_TRUE(clip);
            EXPECT_EQ(clip->first.mName, c.mName);
        }
        // The paster sends -1 for a project without a team.
        auto noTeam = Client().Post(
            "/api/v1/clips/new", UploadBody(token, -1, project, "x"), "application/json");
        // A team id of -1 with a valid project is accepted.
        ASSERT_TRUE(noTeam);
        EXPECT_EQ(noTeam->status, 201);
    }

    // Every refused upload carries an error member and leaves both users' catalogues byte for byte
    // as before.
    TEST_P(ApiTest, UploadRefusalsChangeNothing)
    {
        const std::string alice = SignUp("alice@example.com");
        const std::string bob = SignUp("bob@example.com");
        const std::int64_t aliceId = UserId("alice@example.com");
        const std::int64_t project = PersonalProject(alice);
        const std::int64_t team = mStore->FindProject(aliceId, project)->first.mTeamId;
        const std::int64_t bobProject = PersonalProject(bob);
        const std::int64_t bobTeam
            = mStore->FindProject(UserId("bob@example.com"), bobProject)->first.mTeamId;
        // Alice may read Bob's team but not write to it.
        mStore->SetMembership(aliceId, bobTeam, TRole::rReader);
        // Catalogues are taken after the membership change, so any difference afterwards can only
        // come from a refused upload.
        const std::string before = Catalogue(alice);
        const std::string bobBefore = Catalogue(bob);

        struct Case {
            std::string mWhat;
            std::string mBody;
            int mStatus;
        };
        // 403 means no right to write to the project, whether she only reads the team or cannot
        // see the project at all. 422 means the request contradicts itself or is empty, including
        // a team that does not own the project, and text that is blank once backslash-n became a
        // line break.
        const std::vector<Case> cases = {
            { "team she only reads", UploadBody(alice, bobTeam, bobProject, "x"), 403 },
            { "project of nobody", UploadBody(alice, team, 999999, "x"), 403 },
            { "team of another project", UploadBody(alice, bobTeam, project, "x"), 422 },
            { "no project chosen", UploadBody(alice, -1, -1, "x"), 422 },
            { "blank text", UploadBody(alice, team, project, " \\n\t"), 422 },
            { "unknown token", UploadBody("feed" + alice.substr(4), team, project, "x"), 401 },
            { "project id as text",
                "{\"auth_token\":\"" + alice + "\",\"team_id\":" + std::to_string(team)
                    + ",\"project_id\":\"" + std::to_string(project) + "\",\"content\":\"x\"}",
                422 },
        };
        // The unknown-token case swaps the first four characters of a real token for "feed", so it
        // keeps a token's length and only fails to match a session.
        for (const auto& c : cases) {
            auto reply = Client().Post("/api/v1/clips/new", c.mBody, "application/json");
            ASSERT_TRUE(reply) << c.mWhat;
            EXPECT_EQ(reply->status, c.mStatus) << c.mWhat << ": " << reply->body;
            // Every refusal, whatever its status, carries an error member.
            EXPECT_TRUE(Parse(reply->body).HasMember("error")) << c.mWhat;
        }
        EXPECT_EQ(Catalogue(alice), before);
        EXPECT_EQ(Catalogue(bob), bobBefore);
    }

    // A session lifetime of 1000 on the fixture's clock mNow, which the tests move forward by
    // hand.
    class ShortSessionTest : public StoreTest {
    protected:
        void Configure(TServerConfig& pConfig) override { pConfig.mSessionLifetime = 1000; }
    };

    TEST_P(ShortSessionTest, SessionsEndAfterTheirLifetimeWithoutUse)
    {
        const std::string token = SignUp("alice@example.com");
        // Each use within the lifetime extends it.
        for (int i = 0; i < 3; ++i) {
            // 900 stays under the 1000 lifetime measured from the last use. The three steps add up
            // to 2700, far past a lifetime counted from sign-up, so passing shows that use extends
            // the session.
            mNow += 900;
            EXPECT_GT(TimestampOf(Catalogue(token)), 0) << "use " << i;
        }
        // 1001 with no use in between exceeds the lifetime by one, and the token is refused.
        mNow += 1001;
        EXPECT_EQ(Catalogue(token), "status 401");
    }

    using AccessTest = StoreTest;

    // Another user's clip, project and team count as missing or forbidden on every route, JSON and
    // browser alike. Nothing of the first user's is read or changed.
    TEST_P(AccessTest, AnotherUsersIdsAreNotFound)
    {
        const std::string alice = SignUp("alice@example.com");
        const std::string bob = SignUp("bob@example.com");
        const std::int64_t aliceId = UserId("alice@example.com");
        const std::int64_t project = PersonalProject(alice);
        const std::int64_t team = mStore->FindProject(aliceId, project)->first.mTeamId;
        const std::int64_t clip = AddClip(aliceId, project, "secret name", "secret text");
        const std::string clipPath = "/api/v1/clips/" + std::to_string(clip);
        const std::string aliceBefore = Catalogue(alice);

        // Bob's catalogue names nothing of Alice's.
        const std::string bobCatalogue = Catalogue(bob);
        // No clip name or text of hers appears in his catalogue, and his clip list is empty.
        EXPECT_EQ(bobCatalogue.find("secret"), std::string::npos);
        EXPECT_EQ(Parse(bobCatalogue)["clips"].Size(), 0u);

        // Her clip answers exactly like a clip that does not exist.
        auto missing
            = Client().Get("/api/v1/clips/999999/getcontent?auth_token=" + bob + "&req_type=1");
        // For both read types her clip answers 404 with the same body as an id that does not
        // exist, so the reply shows nothing about whether it exists.
        for (const std::string& type : std::vector<std::string> { "0", "1" }) {
            auto reply
                = Client().Get(clipPath + "/getcontent?auth_token=" + bob + "&req_type=" + type);
            ASSERT_TRUE(reply && missing);
            EXPECT_EQ(reply->status, 404);
            EXPECT_EQ(reply->body, missing->body);
        }
        auto upload = Client().Post(
            "/api/v1/clips/new", UploadBody(bob, team, project, "x"), "application/json");
        ASSERT_TRUE(upload);
        // Uploading into her project is refused as 403, the same status a read-only team gets.
        EXPECT_EQ(upload->status, 403);

        // The browser pages refuse the same ids.
        const std::string cookie = BrowserCookie(bob);
        // The CSRF value comes from the second user's own cookie. The form posts therefore pass
        // that check, and it is the ownership check that refuses them.
        const std::string csrf = CsrfOf(cookie);
        const httplib::Headers headers = { { "Cookie", cookie } };
        auto edit = Client().Get(clipPath + "/edit", headers);
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->status, 404);
        EXPECT_EQ(edit->body.find("secret"), std::string::npos);
        // The form names her project, so even content of his own cannot be placed there.
        const std::string form
            = "csrf=" + Q(csrf) + "&name=mine&content=mine&project_id=" + std::to_string(project);
        // Editing and deleting her clip both answer 404, as the edit page did.
        for (const std::string& action : std::vector<std::string> { "/edit", "/delete" }) {
            auto post = Client().Post(
                clipPath + action, headers, form, "application/x-www-form-urlencoded");
            ASSERT_TRUE(post);
            EXPECT_EQ(post->status, 404) << action;
        }
        auto projectForm = Client().Post("/api/v1/users/home/projects", headers,
            "csrf=" + Q(csrf) + "&team_id=" + std::to_string(team) + "&project_name=Mine",
            "application/x-www-form-urlencoded");
        ASSERT_TRUE(projectForm);
        // Creating a project in her team answers 404, while adding a clip to her project through
        // the form below answers 403.
        EXPECT_EQ(projectForm->status, 404);
        auto addForm = Client().Post(
            "/api/v1/users/home/clips", headers, form, "application/x-www-form-urlencoded");
        ASSERT_TRUE(addForm);
        EXPECT_EQ(addForm->status, 403);

        // Afterwards her catalogue and her clip's text are as they were.
        EXPECT_EQ(Catalogue(alice), aliceBefore);
        EXPECT_EQ(mStore->ClipForEdit(aliceId, clip)->first.mContent, "secret text");
    }

    using BadInputTest = StoreTest;

    // Each malformed request gets its listed status and a short JSON error. Afterwards the
    // catalogue is unchanged and none of the refused sign-ups created a user.
    TEST_P(BadInputTest, RefusedWithAShortErrorAndNothingStored)
    {
        const std::string token = SignUp("alice@example.com");
        const std::int64_t project = PersonalProject(token);
        const std::int64_t clip = AddClip(UserId("alice@example.com"), project, "c", "text");
        const std::string before = Catalogue(token);
        const std::string clips = "/api/v1/clips/" + std::to_string(clip);
        const std::string auth = "auth_token=" + token;

        struct Case {
            std::string mMethod;
            std::string mPath;
            std::string mBody;
            int mStatus;
        };
        // Two mebibytes of content in one upload, which must be refused as 413.
        const std::string huge(2 * 1024 * 1024, 'x');
        // 400 is for text that is not valid JSON and for malformed parameters: garbage, data after
        // a valid object, 900000 opening brackets, an invalid UTF-8 byte, timestamps abc or 1e3,
        // and req_type 2. 422 is for valid JSON of the wrong shape or type, and 401 for a missing
        // token. The 20-digit clip id is above the int64 range and gets 404 like an unknown clip.
        const std::vector<Case> cases = {
            { "POST", "/api/v1/sessions", "not json", 400 },
            { "POST", "/api/v1/sessions",
                "{\"user\":{\"email\":\"a@b\",\"password\":\"x\"}} trailing", 400 },
            { "POST", "/api/v1/sessions", "[]", 422 },
            { "POST", "/api/v1/sessions", std::string(900000, '['), 400 },
            { "POST", "/api/v1/sessions", "{\"user\":\"alice\"}", 422 },
            { "POST", "/api/v1/sessions", "{\"user\":{\"email\":1,\"password\":\"x\"}}", 422 },
            { "POST", "/api/v1/sessions", "{\"user\":{\"email\":\"\xff\",\"password\":\"x\"}}",
                400 },
            { "POST", "/api/v1/signups",
                "{\"user\":{\"email\":\"no-at-sign\",\"password\":\"long enough\"}}", 422 },
            { "POST", "/api/v1/signups",
                "{\"user\":{\"email\":\"a b@c.d\",\"password\":\"long enough\"}}", 422 },
            { "POST", "/api/v1/signups",
                "{\"user\":{\"email\":\"new@example.com\",\"password\":\"short\"}}", 422 },
            { "POST", "/api/v1/signups", "{\"user\":{\"email\":\"new@example.com\"}}", 422 },
            { "GET", "/api/v1/clips?" + auth + "&timestamp=abc", "", 400 },
            { "GET", "/api/v1/clips?" + auth + "&timestamp=1e3", "", 400 },
            { "GET", "/api/v1/clips?timestamp=0", "", 401 },
            { "GET", clips + "/getcontent?" + auth + "&req_type=2", "", 400 },
            { "GET", "/api/v1/clips/99999999999999999999/getcontent?" + auth + "&req_type=1", "",
                404 },
            { "GET", clips + "/getcontent?req_type=1", "", 401 },
            { "POST", "/api/v1/clips/new", "{\"auth_token\":\"" + token + "\"", 400 },
            { "POST", "/api/v1/clips/new", "{\"auth_token\":7,\"project_id\":1,\"content\":\"x\"}",
                422 },
            { "POST", "/api/v1/clips/new",
                "{\"auth_token\":\"" + token + "\",\"project_id\":" + std::to_string(project)
                    + ",\"content\":5}",
                422 },
            { "POST", "/api/v1/clips/new",
                "{\"auth_token\":\"" + token + "\",\"team_id\":\"x\",\"project_id\":"
                    + std::to_string(project) + ",\"content\":\"x\"}",
                422 },
            { "POST", "/api/v1/clips/new",
                "{\"auth_token\":\"" + token + "\",\"project_id\":" + std::to_string(project)
                    + ",\"content\":\"" + huge + "\"}",
                413 },
            { "DELETE", "/api/v1/sessions", "", 400 },
            { "GET", "/api/v1/nothing", "", 404 },
        };
        // Any method other than GET or POST is sent as DELETE.
        for (const auto& c : cases) {
            httplib::Result reply = c.mMethod == "GET" ? Client().Get(c.mPath)
                : c.mMethod == "POST" ? Client().Post(c.mPath, c.mBody, "application/json")
                                      : Client().Delete(c.mPath);
            // Path and body are cut to 80 and 60 characters, so a failure message does not print
            // the 2 MiB body.
            const std::string what
                = c.mMethod + " " + c.mPath.substr(0, 80) + " " + c.mBody.substr(0, 60);
            ASSERT_TRUE(reply) << what;
            EXPECT_EQ(reply->status, c.mStatus) << what << ": " << reply->body;
            const auto error = Parse(reply->body);
            EXPECT_TRUE(error.IsObject() && error.HasMember("error"))
                << what << ": " << reply->body;
            // Every error reply stays under 200 bytes, so none echoes back large input.
            EXPECT_LT(reply->body.size(), 200u) << what;
        }
        EXPECT_EQ(Catalogue(token), before);
        // Refused sign-ups use this address, so it would appear here if any of them still wrote a
        // user.
        EXPECT_FALSE(mStore->FindUser("new@example.com"));
        EXPECT_FALSE(mStore->FindUser("no-at-sign"));
    }

    // Only headers announcing 10,000,000,000 bytes and one body byte are sent, so the server must
    // answer 413 from the headers alone.
    TEST_P(BadInputTest, AnnouncedHugeBodyIsRefusedBeforeItArrives)
    {
        // A raw connection lets the test announce a length it never sends.
        RawConnection connection(mServer->Port());
        ASSERT_TRUE(connection.Send("POST /api/v1/clips/new HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Content-Type: application/json\r\n"
                                    "Content-Length: 10000000000\r\n\r\n{"));
        const auto start = std::chrono::steady_clock::now();
        // Reads until the blank line that ends the reply headers.
        const std::string reply = connection.Receive(8000, "\r\n\r\n");
        // rfind at position 0 tests whether the reply starts with the 413 status line.
        EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
        // Well before the read time-out (5 s) that waiting for the body would end in.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }

    // Addresses keep the case they were created with, whether made through the store or by
    // sign-up. Every spelling, even with surrounding spaces, logs in and counts as taken for
    // sign-up.
    TEST_P(ApiTest, AddressesKeepTheirCaseAndMatchInAnyCase)
    {
        // Made as the administration command makes it, straight in the store.
        ASSERT_TRUE(mStore->CreateUser("Bob@Example.org", "correct horse"));
        const std::string alice = SignUp("Alice@Example.com", "correct horse");
        // The session's address is stored as typed, not lowered.
        EXPECT_EQ(mStore->FindSession(alice)->mEmail, "Alice@Example.com");
        for (const std::string email : { "bob@example.org", "BOB@EXAMPLE.ORG", "Bob@Example.org",
                 "alice@example.com", " ALICE@example.COM " }) {
            const std::string body
                = "{\"user\":{\"email\":\"" + email + "\",\"password\":\"correct horse\"}}";
            auto login = Client().Post("/api/v1/sessions", body, "application/json");
            ASSERT_TRUE(login);
            EXPECT_EQ(login->status, 201) << email;
            auto taken = Client().Post("/api/v1/signups", body, "application/json");
            ASSERT_TRUE(taken);
            EXPECT_EQ(taken->status, 422) << email;
        }
        // Two spellings of the same address find the same user.
        EXPECT_EQ(mStore->FindUser("BOB@example.ORG"), mStore->FindUser("bob@example.org"));
    }

    // Ten failed log-ins lock one account, for every spelling of its address, until the 15-minute
    // window ends. Failures across many accounts from one client lock that client on the JSON and
    // form routes alike.
    TEST_P(ApiTest, FailedLogInsAreLimitedPerAccountAndPerAddress)
    {
        SignUp("alice@example.com", "correct horse");
        SignUp("bob@example.com", "correct horse");
        auto login = [&](const std::string& pEmail, const std::string& pPassword) {
            auto reply = Client().Post("/api/v1/sessions",
                "{\"user\":{\"email\":\"" + pEmail + "\",\"password\":\"" + pPassword + "\"}}",
                "application/json");
            return reply ? *reply : httplib::Response();
        };
        // Ten wrong guesses are all answered 401; the limit takes effect only on the attempt after
        // them.
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(login("alice@example.com", "guess " + std::to_string(i)).status, 401);
        }
        // Even the right password is refused now, for every spelling of the address.
        for (const std::string email : { "alice@example.com", "ALICE@example.com" }) {
            const auto limited = login(email, "correct horse");
            EXPECT_EQ(limited.status, 429) << email;
            // Retry-After must be an integer between 1 and 900 seconds, the window of 15 times 60.
            const auto wait = ParseInteger(limited.get_header_value("Retry-After"));
            ASSERT_TRUE(wait) << email;
            EXPECT_GT(*wait, 0);
            EXPECT_LE(*wait, 15 * 60);
        }
        EXPECT_EQ(login("bob@example.com", "correct horse").status, 201) << "only alice is limited";
        // Moving the clock 15 minutes ends the window, and the right password works again.
        mNow += 15 * 60;
        EXPECT_EQ(login("alice@example.com", "correct horse").status, 201) << "the window ended";

        // Guessing across many accounts from one address runs into the address's limit, for the
        // sign-in form as well.
        for (int i = 0; i < 30; ++i) {
            EXPECT_EQ(login("user" + std::to_string(i) + "@example.com", "guess").status, 401);
        }
        EXPECT_EQ(login("bob@example.com", "correct horse").status, 429);
        auto form = Client().Get("/users/sign_in");
        ASSERT_TRUE(form);
        const std::string cookie = form->get_header_value("Set-Cookie");
        // The CSRF value is the 64 characters after the first '=' of the cookie the sign-in page
        // sets.
        const std::string csrf = cookie.substr(cookie.find('=') + 1, 64);
        auto page
            = Client().Post("/users/sign_in", { { "Cookie", cookie.substr(0, cookie.find(';')) } },
                "csrf=" + csrf + "&email=bob%40example.com&password=correct+horse",
                "application/x-www-form-urlencoded");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 429);
        EXPECT_TRUE(page->has_header("Retry-After"));
        // A limited form sign-in sets no session cookie.
        EXPECT_EQ(
            page->get_header_value("Set-Cookie").find("snipvault_session"), std::string::npos);
    }

    // Six threads log in at once against a store built directly, and the peak number of hashes
    // running together must stay between 1 and 2.
    TEST(ServerStoreHashing, AtMostTheAllowedNumberOfHashesRunAtOnce)
    {
        const std::string folder = snipvault::test::TestHomePath() + "/hash-gate";
        std::filesystem::create_directories(folder);
        // The real cost: the gate matters because each hash takes 64 MiB.
        TSqliteStore store(folder + "/clips.sqlite", THashCost::hcInteractive, 3600, {}, 2);
        ASSERT_TRUE(store.CreateUser("alice@example.com", "correct horse", false));
        std::atomic<int> matched { 0 };
        std::vector<std::thread> threads;
        for (int i = 0; i < 6; ++i) {
            threads.emplace_back(
                [&] { matched += store.CheckLogin("alice@example.com", "correct horse") ? 1 : 0; });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        // All six log-ins succeed even though at most two hashes may run at the same time.
        EXPECT_EQ(matched, 6);
        EXPECT_GE(store.HashPeak(), 1);
        EXPECT_LE(store.HashPeak(), 2);
    }

    using SecretsTest = ServerTest;

    // Passwords and tokens must appear in neither the request log nor the database files, and the
    // password is kept as an Argon2id hash.
    TEST_F(SecretsTest, NoPasswordOrTokenInTheLogOrTheDatabaseFile)
    {
        const std::string password = "Pa55word-never-stored";
        const std::string token = SignUp("alice@example.com", password);
        const std::int64_t clip
            = AddClip(UserId("alice@example.com"), PersonalProject(token), "c", "t");
        Client().Get("/api/v1/clips/" + std::to_string(clip) + "/getcontent?auth_token=" + token
            + "&req_type=1");
        Client().Get("/api/v1/users/home?auth_token=" + token);
        Client().Get("/api/v1/users/home?done=added&%61uth_token=" + token); // the name escaped
        Client().Post("/api/v1/clips/new", UploadBody(token, -1, PersonalProject(token), "x"),
            "application/json");
        Client().Delete("/api/v1/sessions?token=" + token);

        mServer->Stop(); // every line is written once the service has stopped
        const auto lines = LogLines();
        // The test's requests give exactly six log lines, and every one is checked for the token
        // and the password.
        ASSERT_EQ(lines.size(), 6u);
        bool redactedQuery = false;
        for (const auto& line : lines) {
            EXPECT_EQ(line.find(token), std::string::npos) << line;
            EXPECT_EQ(line.find(password), std::string::npos) << line;
            redactedQuery
                = redactedQuery || line.find("auth_token=[redacted]") != std::string::npos;
        }
        // At least one line must show the token's query value replaced by [redacted].
        EXPECT_TRUE(redactedQuery);

        std::string bytes;
        // The write-ahead log file is read too, since recent writes may sit there and not yet be
        // in the main database file.
        for (const char* suffix : { "", "-wal" }) {
            bytes += ReadFile(DatabaseFolder() + "/clips.sqlite" + suffix);
        }
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.find(password), std::string::npos);
        EXPECT_EQ(bytes.find(token), std::string::npos);
        // The "$argon2id$" prefix shows the password is stored in the encoded Argon2id form.
        EXPECT_NE(bytes.find("$argon2id$"), std::string::npos);
    }

    // Each suite runs once per store from AllStores and is named by StoreName. The hashing and
    // secrets tests are not parameterised and run once.
    INSTANTIATE_TEST_SUITE_P(Stores, ApiTest, AllStores(), StoreName);
    INSTANTIATE_TEST_SUITE_P(Stores, ShortSessionTest, AllStores(), StoreName);
    INSTANTIATE_TEST_SUITE_P(Stores, AccessTest, AllStores(), StoreName);
    INSTANTIATE_TEST_SUITE_P(Stores, BadInputTest, AllStores(), StoreName);

} // namespace
} // namespace snipvault::server::test
