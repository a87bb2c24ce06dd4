/*
 * Tests TSnipvaultParser::ParseClipsJSON and the TCatalogueReply that prepares a server reply on a
 * worker thread. Parsing turns one JSON object into teams, projects and clips appended to
 * caller-owned lists. It links them by id and updates the server delay and timestamp. For an
 * object it also writes the document to a cache file. Each test starts without the data folder
 * (the fixture removes it before and after). Tests go through the TCatalogue helper, whose clip
 * list starts with one local clip, so cloud clips are read from offset one. The cases cover member
 * order, duplicate and unknown ids, integer conversion, nested members, malformed input and a
 * cache file that cannot be written.
 */
#include "catalogue/cCatalogueReply.h"
#include "catalogue/cSnipvaultParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

using namespace snipvault;

namespace {

// Turns a UTF-8 literal into a QString, so non-ASCII names survive.
QString U(const char* pUtf8) { return QString::fromUtf8(pUtf8); }

// The lists and integers the refresh hands to the parser, with a local clip already in the clip
// list, as after a refresh discarded the cloud part.
struct TCatalogue {
    // Starting values the parser must overwrite or keep; tests compare against them to tell
    // whether a member was taken.
    static constexpr int32_t kDelay = 3600;
    static constexpr int32_t kTimeStamp = 77;

    TTeamList mTeams;
    TProjectList mProjects;
    TClipList mClips;
    int32_t mServerDelay = kDelay; // seconds
    int32_t mServerTimeStamp = kTimeStamp;

    // The local clip goes in first; the parser must append cloud clips after it and leave it in
    // place.
    TCatalogue()
    {
        mClips.push_back(std::make_unique<TClip>(ctLocal));
        mClips.back()->SetClipContents(QStringLiteral("copied text"));
    }

    // Forwards every list and integer by reference, so a second Parse on the same object adds to
    // what the first built.
    void Parse(const QString& pJSON)
    {
        TSnipvaultParser::ParseClipsJSON(
            pJSON, mTeams, mProjects, mClips, mServerDelay, mServerTimeStamp);
    }
    void Parse(const char* pJSON) { Parse(U(pJSON)); }

    // The clips the parser built, without the local clip in front.
    size_t CloudClipCount() const { return mClips.size() - 1; }
    // Skips the local clip at index 0; at() makes an out-of-range index throw instead of reading
    // past the list.
    TClip& Cloud(size_t pIndex) const { return *mClips.at(pIndex + 1); }
};

// The folder the cache path must lie in, under the generic cache location.
QString DataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/Snipvault");
}

// An empty array stands for a missing or unreadable cache file.
QByteArray ReadCache()
{
    QFile file(TSnipvaultParser::CacheFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Expected cache bytes: a UTF-8 byte-order mark, the document exactly as received, then CRLF.
QByteArray CacheBytesOf(const QByteArray& pDocument)
{
    return QByteArray("\xEF\xBB\xBF") + pDocument + QByteArray("\r\n");
}

class CatalogueParser : public testing::Test {
protected:
    // Each test starts without a data folder, so a cache file can only come from that test.
    void SetUp() override
    {
        // The path is removed both as a folder and as a file, since one test puts a plain file
        // where the folder belongs.
        QDir(DataFolder()).removeRecursively();
        QFile::remove(DataFolder());
    }
    // Leaves no cache file or folder for the next test.
    void TearDown() override { SetUp(); }
};

TEST_F(CatalogueParser, BuildsAndLinksTheRecordsOfADocument)
{
    TCatalogue cat;
    // Team "2" is a string id and still reads as 2. Project 12 names team 99, which does not
    // exist. Clip 100 names team 2 although its project belongs to team 1. Clip 101 names a
    // project and team that are both unknown.
    cat.Parse(R"({
        "teams": [{"id": 1, "name": "Sales"}, {"id": "2", "name": "Support", "extra": true}],
        "projects": [
            {"id": 10, "name": "Web", "team_id": 1},
            {"id": 11, "name": "Mail", "team_id": 2},
            {"id": 12, "name": "Orphan", "team_id": 99},
            {"id": 13, "name": "Forms", "team_id": 1}
        ],
        "clips": [
            {"id": 100, "name": "Greeting", "abbrev": "gr", "selectcount": 4,
             "tags": ["hello", "web"], "project_id": 10, "team_id": 2},
            {"id": 101, "name": "", "abbrev": "", "tags": [], "project_id": 99, "team_id": 99},
            {"id": 102, "name": "Sign-off", "abbrev": "so", "selectcount": 0,
             "tags": ["mail"], "project_id": 10, "team_id": 1}
        ],
        "delay": 600, "timestamp": 1234
    })");

    ASSERT_EQ(2u, cat.mTeams.size());
    ASSERT_EQ(4u, cat.mProjects.size());
    ASSERT_EQ(3u, cat.CloudClipCount());
    EXPECT_EQ(ctLocal, cat.mClips[0]->ClipType()); // local clips stay in front
    EXPECT_EQ(600, cat.mServerDelay);
    EXPECT_EQ(1234, cat.mServerTimeStamp);

    TTeam& sales = *cat.mTeams[0];
    TTeam& support = *cat.mTeams[1];
    EXPECT_EQ(1, sales.TeamID());
    EXPECT_EQ(QStringLiteral("Sales"), sales.TeamName());
    EXPECT_EQ(2, support.TeamID());
    // A team's project list follows document order: Web (10) and Forms (13), with Mail between
    // them going to Support.
    EXPECT_EQ((TProjectRefs { cat.mProjects[0].get(), cat.mProjects[3].get() }), sales.Projects());
    EXPECT_EQ((TProjectRefs { cat.mProjects[1].get() }), support.Projects());

    TProject& web = *cat.mProjects[0];
    EXPECT_EQ(10, web.ProjectID());
    EXPECT_EQ(QStringLiteral("Web"), web.ProjectName());
    EXPECT_EQ(&sales, web.Team());
    EXPECT_EQ(nullptr, cat.mProjects[2]->Team()); // unknown team: none, in no team's list
    EXPECT_EQ((TClipRefs { &cat.Cloud(0), &cat.Cloud(2) }), web.Clips());

    TClip& greeting = cat.Cloud(0);
    EXPECT_EQ(ctCloud, greeting.ClipType());
    EXPECT_EQ(100, greeting.ClipID());
    EXPECT_EQ(QStringLiteral("Greeting"), greeting.ClipName());
    EXPECT_EQ(QStringLiteral("gr"), greeting.ClipKey());
    EXPECT_EQ(4, greeting.PasteCounter());
    EXPECT_EQ((QStringList { QStringLiteral("hello"), QStringLiteral("web") }), greeting.Tags());
    EXPECT_EQ(&web, greeting.Project());
    // The clip's team comes from its own team_id, not from its project's team.
    EXPECT_EQ(&support, greeting.Team()); // its own team, not its project's
    EXPECT_TRUE(greeting.ClipContents().isEmpty()); // texts are fetched per clip
    EXPECT_EQ(QStringLiteral("Web / Greeting"), greeting.Description());
    EXPECT_TRUE(greeting.ContainsString(QStringLiteral("WEB")));

    TClip& orphan = cat.Cloud(1); // unknown project and team: kept, linked to nothing
    EXPECT_EQ(nullptr, orphan.Project());
    EXPECT_EQ(nullptr, orphan.Team());
    EXPECT_EQ(0, orphan.PasteCounter());
    for (const auto& project : cat.mProjects) {
        EXPECT_EQ(project->Clips().end(),
            std::find(project->Clips().begin(), project->Clips().end(), &orphan));
    }
}

// Clips come before projects and teams in the text, yet everything links, so linking cannot depend
// on member order. Duplicate project id 20 and team id 2 each resolve to their first record.
TEST_F(CatalogueParser, ListsAreBuiltInOrderWhateverTheMemberOrder)
{
    TCatalogue cat;
    cat.Parse(R"({"clips": [{"id": 3, "project_id": 20, "team_id": 2},
                            {"id": 4, "project_id": 20, "team_id": 1}],
                  "projects": [{"id": 20, "team_id": 2}, {"id": 20, "team_id": 1}],
                  "teams": [{"id": 2, "name": "first"}, {"id": 1}, {"id": 2, "name": "second"}]})");
    ASSERT_EQ(3u, cat.mTeams.size());
    ASSERT_EQ(2u, cat.mProjects.size());
    ASSERT_EQ(2u, cat.CloudClipCount());
    // Duplicate ids link to the first record of the list.
    EXPECT_EQ(cat.mTeams[0].get(), cat.mProjects[0]->Team());
    // Project 0 lands in team 0 and project 1 in team 1, so the two lists hold two projects
    // between them; the second team with id 2 gets none.
    EXPECT_EQ(2u, cat.mTeams[0]->Projects().size() + cat.mTeams[1]->Projects().size());
    EXPECT_TRUE(cat.mTeams[2]->Projects().empty());
    EXPECT_EQ(cat.mTeams[0].get(), cat.Cloud(0).Team());
    EXPECT_EQ(cat.mTeams[1].get(), cat.Cloud(1).Team());
    EXPECT_EQ(cat.mProjects[0].get(), cat.Cloud(0).Project());
    EXPECT_EQ(cat.mProjects[0].get(), cat.Cloud(1).Project());
    EXPECT_EQ(2u, cat.mProjects[0]->Clips().size());
    EXPECT_TRUE(cat.mProjects[1]->Clips().empty());
}

// Every integer member converts by one rule; "id" of a clip (default -1) stands for all of them.
TEST_F(CatalogueParser, IntegerMembersReadTheirTextAsSigned32BitDecimal)
{
    const struct {
        const char* mValue; // JSON text of the "id" member
        int32_t mExpected;
    } cases[] = {
        { "42", 42 },
        { "\"42\"", 42 },
        { "-7", -7 },
        { "\"-7\"", -7 },
        { "\"+5\"", 5 },
        { "0", 0 },
        { "-0", 0 },
        { "\"007\"", 7 },
        { "2147483647", 2147483647 },
        { "-2147483648", -2147483647 - 1 },
        { "2147483648", -1 },
        { "-2147483649", -1 },
        { "99999999999999999999", -1 },
        { "4.0", -1 },
        { "1e3", -1 },
        { "\"\"", -1 },
        { "\"-\"", -1 },
        { "\" 42\"", -1 },
        { "\"42 \"", -1 },
        { "\"0x10\"", -1 },
        { "\"4 2\"", -1 },
        { "\"\\u0034\\u0032\"", 42 }, // escapes are read before converting
        { "\"\u0664\u0662\"", -1 }, // Arabic-Indic digits are not decimal digits here
        { "null", -1 },
        { "true", -1 },
        { "{}", -1 },
        { "[1]", -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mValue);
        TCatalogue cat;
        // Each value becomes the "id" of the only clip in {"clips": [{"id": ...}]}.
        cat.Parse(U((std::string(R"({"clips": [{"id": )") + c.mValue + "}]}").c_str()));
        ASSERT_EQ(1u, cat.CloudClipCount());
        EXPECT_EQ(c.mExpected, cat.Cloud(0).ClipID());
    }
}

TEST_F(CatalogueParser, MemberReadingRules)
{
    TCatalogue cat;
    // Traced: "ID" and "Name" are ignored because member names are case-sensitive. "id": "x" does
    // not convert, so the team keeps its default 0. Duplicate "id" and "name" members keep their
    // first value. Clip 0's project_id 2 matches no project, but its team_id 0 matches the team
    // whose id defaulted to 0.
    cat.Parse(R"({
        "teams": [{"name": null}, {"ID": 5, "id": "x", "Name": "upper", "name": "lower"}],
        "projects": [{"name": 1.50}, {"id": 1, "id": 2, "name": "first", "name": "second"}],
        "clips": [
            {"name": true, "abbrev": null, "selectcount": null, "project_id": 2, "team_id": 0},
            {"name": {"a": 1}, "abbrev": ["x"], "selectcount": "12"},
            {"Id": 9, "NAME": "x", "Abbrev": "y", "SelectCount": 3, "Tags": ["t"]},
            {"selectcount": -3, "tags": ["a", 1.5, null, true, {}, [], "", "b"]}
        ]
    })");
    ASSERT_EQ(2u, cat.mTeams.size());
    ASSERT_EQ(2u, cat.mProjects.size());
    ASSERT_EQ(4u, cat.CloudClipCount());

    // null reads as the text "null", numbers keep their original text; names match exactly.
    EXPECT_EQ(QStringLiteral("null"), cat.mTeams[0]->TeamName());
    EXPECT_EQ(0, cat.mTeams[0]->TeamID()); // default of a team id
    EXPECT_EQ(0, cat.mTeams[1]->TeamID());
    EXPECT_EQ(QStringLiteral("lower"), cat.mTeams[1]->TeamName());
    EXPECT_EQ(QStringLiteral("1.50"), cat.mProjects[0]->ProjectName());
    EXPECT_EQ(-1, cat.mProjects[0]->ProjectID()); // default of a project id
    // The first of duplicate names counts.
    EXPECT_EQ(1, cat.mProjects[1]->ProjectID());
    EXPECT_EQ(QStringLiteral("first"), cat.mProjects[1]->ProjectName());

    const TClip& literals = cat.Cloud(0);
    EXPECT_EQ(QStringLiteral("true"), literals.ClipName());
    EXPECT_EQ(QStringLiteral("null"), literals.ClipKey());
    EXPECT_EQ(0, literals.PasteCounter());
    EXPECT_EQ(nullptr, literals.Project()); // project 2 does not exist: the first id 1 won
    EXPECT_EQ(cat.mTeams[0].get(), literals.Team()); // team id 0 came from defaults

    const TClip& containers = cat.Cloud(1); // objects and arrays have no text
    EXPECT_EQ(-1, containers.ClipID());
    EXPECT_TRUE(containers.ClipName().isEmpty());
    EXPECT_TRUE(containers.ClipKey().isEmpty());
    // The string "12" converts like a number does.
    EXPECT_EQ(12, containers.PasteCounter());
    EXPECT_TRUE(containers.Tags().isEmpty());

    const TClip& wrongCase = cat.Cloud(2);
    EXPECT_EQ(-1, wrongCase.ClipID());
    EXPECT_TRUE(wrongCase.ClipName().isEmpty());
    EXPECT_TRUE(wrongCase.ClipKey().isEmpty());
    EXPECT_EQ(0, wrongCase.PasteCounter());
    EXPECT_TRUE(wrongCase.Tags().isEmpty());

    // Tags: texts and numbers (as their text) in order; other kinds are skipped.
    const TClip& tagged = cat.Cloud(3);
    EXPECT_EQ(-3, tagged.PasteCounter());
    // Numbers keep their JSON text ("1.5") and the empty string stays as an entry, while null,
    // booleans, objects and arrays are dropped.
    EXPECT_EQ((QStringList {
                  QStringLiteral("a"), QStringLiteral("1.5"), QString(), QStringLiteral("b") }),
        tagged.Tags());
    EXPECT_EQ(QStringLiteral("a, 1.5, , b"), tagged.TagString());
}

// Records are read while the document streams by: members of nested values and of other
// members never count as the record's own, whatever their depth or order.
TEST_F(CatalogueParser, OnlyTheRecordsOwnMembersCount)
{
    TCatalogue cat;
    // Only direct members of a record count. So "meta" inside clip 0 adds nothing, and its first
    // "tags" keeps only "yes", skipping the nested array and object. Its second "tags" is ignored.
    // The project's "clips" and the team's "projects" members are not records. The top-level
    // second "clips" and the delay inside "extra2" are ignored too.
    cat.Parse(R"({
        "extra": {"teams": [{"id": 9}], "clips": [{"id": 9}], "delay": 9},
        "clips": [
            {"meta": {"id": 7, "name": "inner", "tags": ["no"]}, "name": "outer",
             "tags": [["nested"], {"t": "x"}, "yes"], "id": 5, "tags": ["second"]},
            {"project_id": 3, "id": [6], "name": "plain"}
        ],
        "projects": [{"id": 3, "team_id": 4, "clips": [{"id": 8}]}],
        "teams": [{"id": 4, "projects": [{"id": 10}]}],
        "clips": [{"id": 99}], "delay": 40, "extra2": [{"delay": 50}]
    })");
    ASSERT_EQ(1u, cat.mTeams.size());
    ASSERT_EQ(1u, cat.mProjects.size());
    ASSERT_EQ(2u, cat.CloudClipCount());
    EXPECT_EQ(40, cat.mServerDelay);
    const TClip& outer = cat.Cloud(0);
    EXPECT_EQ(5, outer.ClipID());
    EXPECT_EQ(QStringLiteral("outer"), outer.ClipName());
    EXPECT_EQ(QStringList { QStringLiteral("yes") }, outer.Tags());
    const TClip& plain = cat.Cloud(1);
    // "id": [6] is an array, so the clip keeps the default -1.
    EXPECT_EQ(-1, plain.ClipID());
    EXPECT_EQ(cat.mProjects[0].get(), plain.Project());
    EXPECT_EQ(cat.mTeams[0].get(), cat.mProjects[0]->Team());
    EXPECT_EQ((TClipRefs { &cat.Cloud(1) }), cat.mProjects[0]->Clips());
}

TEST_F(CatalogueParser, DelayAndTimeStampChangeOnlyToPositiveValues)
{
    const struct {
        const char* mMembers;
        int32_t mDelay;
        int32_t mTimeStamp;
    } cases[] = {
        { "", TCatalogue::kDelay, TCatalogue::kTimeStamp },
        { R"("delay": 600, "timestamp": 99)", 600, 99 },
        { R"("delay": "600", "timestamp": "99")", 600, 99 },
        { R"("delay": 1, "timestamp": 2147483647)", 1, 2147483647 },
        { R"("delay": 0, "timestamp": 0)", TCatalogue::kDelay, TCatalogue::kTimeStamp },
        { R"("delay": -5, "timestamp": -1)", TCatalogue::kDelay, TCatalogue::kTimeStamp },
        { R"("delay": "abc", "timestamp": 1.5)", TCatalogue::kDelay, TCatalogue::kTimeStamp },
        { R"("delay": null, "timestamp": [5])", TCatalogue::kDelay, TCatalogue::kTimeStamp },
        { R"("delay": 2147483648, "timestamp": 1e2)", TCatalogue::kDelay, TCatalogue::kTimeStamp },
        { R"("Delay": 600, "TIMESTAMP": 99)", TCatalogue::kDelay, TCatalogue::kTimeStamp },
        { R"("delay": 600, "delay": 5, "timestamp": 0, "timestamp": 8)", 600,
            TCatalogue::kTimeStamp },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mMembers);
        TCatalogue cat;
        cat.Parse(U((std::string("{") + c.mMembers + "}").c_str()));
        EXPECT_EQ(c.mDelay, cat.mServerDelay);
        EXPECT_EQ(c.mTimeStamp, cat.mServerTimeStamp);
    }
}

// What the service never sends: nothing crashes, and whatever can be read is kept.
TEST_F(CatalogueParser, MalformedDocuments)
{
    // 200,000 nested brackets: as a whole document it must fail without a crash, and as a member
    // value it must not cost the records read before it.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const struct {
        std::string mText;
        bool mCached; // written to the cache file
        size_t mTeams;
        size_t mProjects;
        size_t mClips;
        int32_t mDelay;
    } cases[] = {
        // not JSON: nothing written or built, the integers stay
        { "", false, 0, 0, 0, TCatalogue::kDelay },
        { "   ", false, 0, 0, 0, TCatalogue::kDelay },
        { "not json", false, 0, 0, 0, TCatalogue::kDelay },
        { R"({"teams": [{"id": 1}], "delay": 5)", false, 0, 0, 0, TCatalogue::kDelay },
        { R"({"teams": [{"id": 1}], "delay": 5} x)", false, 0, 0, 0, TCatalogue::kDelay },
        { R"({"delay": 5}{"delay": 6})", false, 0, 0, 0, TCatalogue::kDelay },
        { R"({"delay": 5,})", false, 0, 0, 0, TCatalogue::kDelay },
        { R"({"delay": 5} // note)", false, 0, 0, 0, TCatalogue::kDelay },
        { R"({'delay': 5})", false, 0, 0, 0, TCatalogue::kDelay },
        { R"({"delay": NaN})", false, 0, 0, 0, TCatalogue::kDelay },
        { R"({"delay": 05})", false, 0, 0, 0, TCatalogue::kDelay },
        { std::string(R"({"delay": 5})") + '\0', false, 0, 0, 0, TCatalogue::kDelay },
        { std::string(R"({"delay": "5)") + '\0' + "\"}", false, 0, 0, 0, TCatalogue::kDelay },
        { std::string(200000, '['), false, 0, 0, 0, TCatalogue::kDelay },
        { "{ up_to_date: 1 }", false, 0, 0, 0, TCatalogue::kDelay },
        // JSON that is not an object: nothing written or built
        { R"([{"teams": [{"id": 1}], "delay": 5}])", false, 0, 0, 0, TCatalogue::kDelay },
        { R"("{\"delay\": 5}")", false, 0, 0, 0, TCatalogue::kDelay },
        { "42", false, 0, 0, 0, TCatalogue::kDelay },
        { "null", false, 0, 0, 0, TCatalogue::kDelay },
        { deep, false, 0, 0, 0, TCatalogue::kDelay },
        // objects: written; missing or wrongly typed arrays count as empty
        { "{}", true, 0, 0, 0, TCatalogue::kDelay },
        { R"({"up_to_date":1})", true, 0, 0, 0, TCatalogue::kDelay },
        { R"({"teams": [], "projects": [], "clips": []})", true, 0, 0, 0, TCatalogue::kDelay },
        { R"({"teams": {"id": 1}, "projects": "p", "clips": null, "delay": 30})", true, 0, 0, 0,
            30 },
        { R"({"teams": 5, "projects": [{"id": 1}], "clips": true})", true, 0, 1, 0,
            TCatalogue::kDelay },
        // elements of the wrong kind are skipped, the others kept
        { R"({"teams": [1, "t", null, [], {"id": 1}, true], "clips": [[], {"id": 2}]})", true, 1, 0,
            1, TCatalogue::kDelay },
        { R"({"clips": [{"id": 2, "tags": "a, b"}, {"tags": {"0": "a"}}]})", true, 0, 0, 2,
            TCatalogue::kDelay },
        { R"({"teams": [{"id": 1}], "x": )" + deep + "}", true, 1, 0, 0, TCatalogue::kDelay },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mText.substr(0, 80));
        // Removed before each case, so the existence check shows whether this parse wrote the
        // file.
        QFile::remove(TSnipvaultParser::CacheFilePath());
        TCatalogue cat;
        cat.Parse(QString::fromUtf8(c.mText.data(), static_cast<qsizetype>(c.mText.size())));
        EXPECT_EQ(c.mCached, QFileInfo::exists(TSnipvaultParser::CacheFilePath()));
        EXPECT_EQ(c.mTeams, cat.mTeams.size());
        EXPECT_EQ(c.mProjects, cat.mProjects.size());
        EXPECT_EQ(c.mClips, cat.CloudClipCount());
        EXPECT_EQ(c.mDelay, cat.mServerDelay);
        // No case sends a timestamp, so it must stay at the starting value.
        EXPECT_EQ(TCatalogue::kTimeStamp, cat.mServerTimeStamp);
        // The list holds exactly the local clip plus the expected cloud clips, with the local one
        // still first.
        ASSERT_EQ(1u + c.mClips, cat.mClips.size());
        EXPECT_EQ(ctLocal, cat.mClips[0]->ClipType());
        for (size_t i = 0; i < cat.CloudClipCount(); ++i) {
            // Tags given as a string or as an object are not read, so no built clip has any tag.
            EXPECT_TRUE(cat.Cloud(i).Tags().isEmpty());
        }
    }
}

TEST_F(CatalogueParser, CacheFileHoldsTheDocumentAsReceived)
{
    const QByteArray document = QByteArray(R"( {"teams": [{"id": 1, "name": "Zürich ☕ 😀"}],
 "projects": [], "clips": [{"id": 1, "name": "日本語", "tags": ["é"]}], "x": "a\r\nb\u00e9"} )");
    TCatalogue cat;
    cat.Parse(QString::fromUtf8(document));
    EXPECT_EQ(DataFolder() + QStringLiteral("/clips.txt"), TSnipvaultParser::CacheFilePath());
    ASSERT_EQ(1u, cat.mTeams.size());
    EXPECT_EQ(U("Zürich ☕ 😀"), cat.mTeams[0]->TeamName());
    EXPECT_EQ(U("日本語"), cat.Cloud(0).ClipName());
    const QByteArray cache = ReadCache();
    EXPECT_TRUE(cache.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(cache.endsWith("} \r\n"));
    EXPECT_EQ(CacheBytesOf(document), cache);

    // A later document replaces the file; one that is not an object leaves it alone.
    cat.Parse(R"({"clips": []})");
    EXPECT_EQ(CacheBytesOf(R"({"clips": []})"), ReadCache());
    // Neither the cut-short document nor the array may touch the file written by the previous
    // parse.
    cat.Parse(R"({"clips": [)");
    cat.Parse(R"([])");
    EXPECT_EQ(CacheBytesOf(R"({"clips": []})"), ReadCache());
    // Written whole, in place: no temporary file stays behind.
    EXPECT_EQ(QStringList { QStringLiteral("clips.txt") },
        QDir(DataFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// The refresh worker's side of a reply: built and cached off the user-interface thread; the
// up-to-date reply and a reply that is not a catalogue build nothing and leave the cache file.
TEST_F(CatalogueParser, ReplyPreparedOnAnotherThread)
{
    // One team, one project in it and one clip linked to both, with delay and timestamp set, so a
    // built catalogue can be checked in full.
    const QByteArray document
        = R"({"teams":[{"id":1,"name":"Zürich"}],"projects":[{"id":2,"team_id":1}],
             "clips":[{"id":3,"name":"Grüße","project_id":2,"team_id":1,"tags":["x"]}],
             "delay":60,"timestamp":9})";
    const struct {
        const char* mName;
        QByteArray mBody;
        bool mUpToDate;
        bool mBuilt;
    } cases[] = {
        { "catalogue", document, false, true },
        { "byte-order mark first", "\xEF\xBB\xBF" + document, false, true },
        { "up to date", R"({ "up_to_date": 1 })", true, false },
        { "up to date without spaces", R"({"up_to_date":1})", false, true },
        { "not an object", "[1,2]", false, false },
        { "cut short", document.left(40), false, false },
        { "empty", "", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        SetUp();
        TCatalogueReply reply(TSnipvaultParser::CacheFilePath());
        std::thread worker([&] {
            // Prepare takes a non-const reference, so the worker passes its own copy and the table
            // row stays unchanged.
            QByteArray body = c.mBody;
            reply.Prepare(body);
        });
        worker.join();
        EXPECT_EQ(c.mUpToDate, reply.UpToDate());
        // TakeCatalogue gives null when nothing was built, so the assertion also guards the
        // dereferences below.
        std::unique_ptr<TServerCatalogue> built = reply.TakeCatalogue();
        ASSERT_EQ(c.mBuilt, built != nullptr);
        EXPECT_EQ(c.mBuilt, QFileInfo::exists(TSnipvaultParser::CacheFilePath()));
        if (c.mBody == document) {
            EXPECT_EQ(CacheBytesOf(document), ReadCache());
            ASSERT_EQ(1u, built->mClips.size());
            const TClip& clip = *built->mClips[0];
            EXPECT_EQ(U("Grüße"), clip.ClipName());
            EXPECT_EQ(built->mProjects[0].get(), clip.Project());
            EXPECT_EQ(built->mTeams[0].get(), clip.Team());
            EXPECT_EQ(60, built->mServerDelay);
            EXPECT_EQ(9, built->mServerTimeStamp);
        }
    }

    // A reply that is not a catalogue leaves the last document in the cache file.
    TCatalogueReply first(TSnipvaultParser::CacheFilePath());
    QByteArray body = document;
    first.Prepare(body);

    // Freeing the replaced records gives memory back, but none of the records in use.
    std::unique_ptr<TServerCatalogue> kept = first.TakeCatalogue();
    ASSERT_NE(nullptr, kept);
    TCatalogueReply next(TSnipvaultParser::CacheFilePath());
    QByteArray nextBody = document;
    next.Prepare(nextBody);
    // The catalogue handed back through Discard is freed only by Cleanup, which runs on another
    // thread here. The kept records from the first reply must stay whole and searchable.
    next.Discard(next.TakeCatalogue());
    std::thread([&] { next.Cleanup(); }).join();
    ASSERT_EQ(1u, kept->mClips.size());
    EXPECT_EQ(U("Grüße"), kept->mClips[0]->ClipName());
    EXPECT_TRUE(kept->mClips[0]->ContainsString(QStringLiteral("x")));
    EXPECT_EQ(kept->mProjects[0].get(), kept->mClips[0]->Project());
    TCatalogueReply broken(TSnipvaultParser::CacheFilePath());
    // 60 bytes cut the document short, so Prepare builds nothing and the file keeps the whole
    // document written before.
    body = document.left(60);
    broken.Prepare(body);
    EXPECT_EQ(nullptr, broken.TakeCatalogue());
    EXPECT_EQ(CacheBytesOf(document), ReadCache());
}

TEST_F(CatalogueParser, RecordsAreBuiltWhenTheCacheCannotBeWritten)
{
    const struct {
        const char* mSituation;
        void (*mBreak)();
    } cases[] = {
        { "data folder path is a file",
            [] {
                // An empty file is created at the data folder's path, so the folder cannot be
                // made.
                QFile file(DataFolder());
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            } },
        { "cache file path is a folder",
            [] { ASSERT_TRUE(QDir().mkpath(DataFolder() + QStringLiteral("/clips.txt"))); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mSituation);
        SetUp();
        c.mBreak();
        TCatalogue cat;
        cat.Parse(R"({"teams": [{"id": 1}], "projects": [{"id": 2, "team_id": 1}],
                      "clips": [{"id": 3, "project_id": 2}], "delay": 60, "timestamp": 5})");
        // A folder may stand at the path; the check only requires that no regular file was written
        // there.
        EXPECT_FALSE(QFileInfo(TSnipvaultParser::CacheFilePath()).isFile());
        ASSERT_EQ(1u, cat.CloudClipCount());
        // Records are still built and linked, and delay and timestamp still taken, even though the
        // cache write failed.
        EXPECT_EQ(cat.mProjects.at(0).get(), cat.Cloud(0).Project());
        EXPECT_EQ(cat.mTeams.at(0).get(), cat.mProjects.at(0)->Team());
        EXPECT_EQ(60, cat.mServerDelay);
        EXPECT_EQ(5, cat.mServerTimeStamp);
    }
}

} // namespace
