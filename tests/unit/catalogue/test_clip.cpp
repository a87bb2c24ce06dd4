/*
 * Checks the clip records and their search: the defaults of new clips, projects and teams, the
 * texts derived from name, contents and project, how tags are joined, ASCII-only case folding,
 * substring search and lookup by id. Every search case runs on two clips. One is built from
 * setters. The other reads its name, key and tags from a finished TCatalogueTexts buffer, where it
 * sits between filler clips. Both must agree on the match, the derived texts and the tags. Clips
 * built over shared texts get texts of their own on a change, and the catalogue lists them in
 * Detached.
 */
#include "catalogue/cClip.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace snipvault;

namespace {

// Turns a UTF-8 literal into a QString, so the non-ASCII test texts keep their characters instead
// of being read as Latin-1.
QString U(const char* pUtf8) { return QString::fromUtf8(pUtf8); }

// Renumbering the clip types breaks the build here, not at runtime.
static_assert(ctCloud == 0 && ctLocal == 1, "the clip type numbers are part of the contract");

// A fresh record has zero ids, a zero paste counter, null links and empty texts and lists,
// whatever its clip type.
TEST(ClipRecord, NewClipsStartEmpty)
{
    const TClip clip(ctLocal);
    EXPECT_EQ(ctLocal, clip.ClipType());
    EXPECT_EQ(0, clip.ClipID());
    EXPECT_EQ(0, clip.PasteCounter());
    EXPECT_EQ(nullptr, clip.Project());
    EXPECT_EQ(nullptr, clip.Team());
    EXPECT_TRUE(clip.Tags().isEmpty());
    EXPECT_TRUE(clip.ClipName().isEmpty());
    EXPECT_TRUE(clip.Description().isEmpty());
    EXPECT_TRUE(clip.ProjectTitle().isEmpty());

    const TProject project;
    EXPECT_EQ(0, project.ProjectID());
    EXPECT_EQ(nullptr, project.Team());
    EXPECT_TRUE(project.Clips().empty());
    const TTeam team;
    EXPECT_EQ(0, team.TeamID());
    EXPECT_TRUE(team.Projects().empty());
}

// One row of DerivedTexts: the inputs first, then the expected ClipName, Description and
// ProjectTitle.
struct TDerivedCase {
    std::optional<const char*> mProjectName; // none: the clip has no project
    const char* mName;
    const char* mContents;
    const char* mClipName;
    const char* mDescription;
    const char* mProjectTitle;
};

TEST(ClipRecord, DerivedTexts)
{
    // Traced rows: project "Web" with name "Greeting" gives "Web / Greeting". Without a project
    // the description is just "Greeting". An empty name lets the contents stand as ClipName, but
    // with a project the description is then only "Web". An empty project name behaves like no
    // project at all.
    const TDerivedCase cases[] = {
        { "Web", "Greeting", "Hello there", "Greeting", "Web / Greeting", "Web" },
        { std::nullopt, "Greeting", "Hello there", "Greeting", "Greeting", "" },
        { "Web", "", "Hello there", "Hello there", "Web", "Web" },
        { std::nullopt, "", "Hello there", "Hello there", "Hello there", "" },
        { std::nullopt, "", "", "", "", "" },
        { "", "Greeting", "Hello there", "Greeting", "Greeting", "" },
        { "", "", "Hello there", "Hello there", "Hello there", "" },
        { "Web", "", "", "", "Web", "Web" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "name '" << c.mName << "' contents '" << c.mContents
                                        << "' project " << c.mProjectName.value_or("(none)"));
        // The project is declared before the clip, so the clip, which holds a pointer to it, is
        // destroyed first at the end of each pass.
        TProject project;
        TClip clip(ctCloud);
        // Only a present project name links a project; the empty string in the table still links
        // one.
        if (c.mProjectName) {
            project.SetProjectName(U(*c.mProjectName));
            clip.SetProject(&project);
        }
        clip.SetClipName(U(c.mName));
        clip.SetClipContents(U(c.mContents));
        EXPECT_EQ(U(c.mClipName), clip.ClipName());
        EXPECT_EQ(U(c.mDescription), clip.Description());
        EXPECT_EQ(U(c.mProjectTitle), clip.ProjectTitle());
    }
}

TEST(ClipRecord, TagStringJoinsTagsAndEmptyTagsAddNoTextOfTheirOwn)
{
    // Traced: a separator goes in only after text already joined. So {"", "B"} gives "B", {"A",
    // "", "C"} gives "A, , C", {"A", ""} gives "A, " and {"", ""} gives "". Commas and quotes
    // inside a tag are not escaped.
    const struct {
        std::vector<const char*> mTags;
        const char* mExpected;
    } cases[] = {
        { {}, "" },
        { { "alpha" }, "alpha" },
        { { "alpha", "beta", "gamma" }, "alpha, beta, gamma" },
        { { "", "B" }, "B" },
        { { "A", "", "C" }, "A, , C" },
        { { "A", "" }, "A, " },
        { { "", "" }, "" },
        { { "a, b", "\"q\"" }, "a, b, \"q\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mExpected);
        TClip clip(ctCloud);
        for (const char* tag : c.mTags) {
            clip.AddTag(U(tag));
        }
        EXPECT_EQ(U(c.mExpected), clip.TagString());
        // Empty tags are still kept as list entries; only their text is missing from the joined
        // string.
        EXPECT_EQ(static_cast<qsizetype>(c.mTags.size()), clip.Tags().size());
    }
}

TEST(ClipSearch, FoldAsciiChangesOnlyTheAsciiLetters)
{
    // Only a–z change: neighbours such as '`' and '{', accented and Cyrillic letters, 'ß' and the
    // emoji's surrogate pair are left as they are.
    const struct {
        const char* mIn;
        const char* mOut;
    } cases[] = {
        { "", "" },
        { "abcxyz ABC 09", "ABCXYZ ABC 09" },
        { "`az{@AZ[", "`AZ{@AZ[" }, // the neighbours of both ranges stay
        { "éàçñ", "éàçñ" },
        { "straße", "STRAßE" },
        { "ıſ", "ıſ" }, // letters that fold to ASCII under full Unicode rules
        { "привет", "привет" },
        { "x😀y", "X😀Y" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(U(c.mOut), FoldAscii(U(c.mIn))) << c.mIn;
    }
}

// One search case: the clip's name, contents, key and tags, the search text, and whether it should
// match.
struct TSearchCase {
    const char* mName;
    const char* mContents;
    const char* mKey;
    std::vector<const char*> mTags;
    const char* mSearch;
    bool mMatches;
};

TEST(ClipSearch, ContainsStringTable)
{
    // 606 characters with "Needle" at offset 300, so a match lies far from both ends.
    const std::string longText = std::string(300, 'x') + "Needle" + std::string(300, 'y');
    // Contents count only while the name is empty, and each of name, key and joined tags is
    // matched on its own. "bc" over name "ab" and key "cd" must fail, while "d, e" matches inside
    // the tag string "cd, ef".
    const TSearchCase cases[] = {
        // name, ignoring ASCII case in both directions
        { "GREETING", "", "", {}, "greet", true },
        { "greeting", "", "", {}, "EtIn", true },
        { "Greeting", "", "", {}, "greetings", false },
        // only ASCII letters fold
        { "CAFÉ", "", "", {}, "café", false },
        { "café", "", "", {}, "CAFé", true },
        { "ПРИВЕТ", "", "", {}, "привет", false },
        // the text stands in for an empty name only
        { "", "Hello world", "", {}, "WORLD", true },
        { "Greeting", "Hello world", "", {}, "world", false },
        // key, then tags joined by ", "
        { "Greeting", "", "gr8", {}, "GR8", true },
        { "Greeting", "", "", { "Alpha", "Beta" }, "beta", true },
        { "Greeting", "", "", { "alpha", "beta" }, "a, b", true },
        { "Greeting", "", "", { "alpha", "beta" }, "beta, alpha", false },
        { "Greeting", "", "", { "alpha", "beta" }, "alphabeta", false },
        // each text is searched on its own: no match across two of them
        { "ab", "", "cd", {}, "bc", false },
        { "Greeting", "", "cd", { "ef" }, "de", false },
        { "ab", "", "", { "cd" }, "bc", false },
        { "ab", "", "", { "cd", "ef" }, "d, e", true },
        // whole text, first and last character, search longer than the text
        { "abc", "", "", {}, "ABC", true },
        { "abc", "", "", {}, "a", true },
        { "abc", "", "", {}, "c", true },
        { "abc", "", "", {}, "abcd", false },
        // long texts (a copied document)
        { "", longText.c_str(), "", {}, "needle", true },
        { "", longText.c_str(), "", {}, "NEEDLEX", false },
        { "", longText.c_str(), "", {}, "yyy", true },
        // one plain substring: spaces count, no character is special
        { "good morning", "", "", {}, "D M", true },
        { "goodmorning", "", "", {}, "good morning", false },
        { "abc", "", "", {}, "a.c", false },
        { "a.c", "", "", {}, "A.C", true },
        { "abc", "", "", {}, "*", false },
        // an empty search text matches nothing
        { "", "", "", {}, "", false },
        { "Greeting", "text", "key", { "tag" }, "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "name '" << c.mName << "' search '" << c.mSearch << "'");
        TClip clip(ctLocal);
        clip.SetClipContents(U(c.mContents));
        clip.SetClipName(U(c.mName));
        clip.SetClipKey(U(c.mKey));
        for (const char* tag : c.mTags) {
            clip.AddTag(U(tag));
        }
        // ContainsFolded takes a search text already passed through FoldAscii; both calls must
        // give the same answer for every row.
        EXPECT_EQ(c.mMatches, clip.ContainsString(U(c.mSearch)));
        EXPECT_EQ(c.mMatches, clip.ContainsFolded(FoldAscii(U(c.mSearch))));

        // The same clip built into a catalogue's shared texts, between two others whose texts
        // touch its own in the buffer and are long enough for the vector compare.
        auto texts = std::make_shared<TCatalogueTexts>();
        const std::string filler(40, '~');
        // The filler clip before has a filler key and a filler tag, the one after has an empty
        // key, so the tested clip's texts have neighbours on both sides.
        texts->AddClip(filler, filler);
        texts->AddTag(filler);
        // AddClip returns the new clip's index; the tags added next belong to that clip until the
        // next AddClip. Finish must come before any clip reads the texts.
        const uint32_t index = texts->AddClip(c.mName, c.mKey);
        for (const char* tag : c.mTags) {
            texts->AddTag(tag);
        }
        texts->AddClip(filler, "");
        texts->Finish();
        TClip shared(texts, index);
        // Setting contents can give the clip texts of its own (SharedTexts then returns null),
        // which is why the Scan check below is guarded.
        shared.SetClipContents(U(c.mContents));
        EXPECT_EQ(c.mMatches, shared.ContainsString(U(c.mSearch)));
        EXPECT_EQ(U(c.mKey), shared.ClipKey());
        EXPECT_EQ(clip.ClipName(), shared.ClipName());
        EXPECT_EQ(clip.TagString(), shared.TagString());
        EXPECT_EQ(clip.Tags(), shared.Tags());
        if (shared.SharedTexts() != nullptr) { // not given texts of its own by its contents
            std::vector<uint32_t> matches;
            // Scans clips 0 to 3 with the folded search. Only the tested clip may appear, so
            // neither filler nor the buffer's adjacent texts may produce a hit.
            texts->Scan(0, 3, FoldAscii(U(c.mSearch)), matches);
            EXPECT_EQ(
                c.mMatches ? std::vector<uint32_t> { index } : std::vector<uint32_t> {}, matches);
        }
    }
}

// A catalogue's texts decode UTF-8 of every length and keep each text apart; tags joined as
// TagString joins them, empty ones included.
TEST(ClipSearch, CatalogueTextsKeepEachClipsTexts)
{
    auto texts = std::make_shared<TCatalogueTexts>();
    // The name uses 2-, 3- and 4-byte UTF-8 sequences. The empty tag and "B" belong to this clip,
    // and "A", "" and "C" to the second.
    const uint32_t first = texts->AddClip("Café ß €😀", "k");
    texts->AddTag("");
    texts->AddTag("B");
    const uint32_t second = texts->AddClip("", "");
    texts->AddTag("A");
    texts->AddTag("");
    texts->AddTag("C");
    texts->Finish();
    const TClip one(texts, first);
    const TClip two(texts, second);
    EXPECT_EQ(U("Café ß €😀"), one.ClipName());
    EXPECT_EQ(QStringLiteral("k"), one.ClipKey());
    EXPECT_EQ(QStringLiteral("B"), one.TagString());
    // An empty tag comes back as a null QString entry, not dropped.
    EXPECT_EQ(QStringList({ QString(), QStringLiteral("B") }), one.Tags());
    EXPECT_EQ(QStringLiteral("A, , C"), two.TagString());
    EXPECT_TRUE(one.ContainsString(U("café ß €")));
    // 'É' is not folded, so "CAFÉ" cannot match "Café".
    EXPECT_FALSE(one.ContainsString(U("CAFÉ")));
    EXPECT_TRUE(one.ContainsString(U("€😀")));
    EXPECT_TRUE(two.ContainsString(QStringLiteral("a, , c")));
    // "kb" would match only if key "k" and tag "B" were joined into one text.
    EXPECT_FALSE(one.ContainsString(QStringLiteral("kb"))); // key and tags stay apart

    // A change gives the clip texts of its own and leaves the catalogue's for the others.
    TClip changed(texts, second);
    // The first change to a shared clip detaches it; the clip over the same index that stays
    // unchanged still reads the shared texts.
    changed.AddTag(QStringLiteral("D"));
    EXPECT_EQ(nullptr, changed.SharedTexts());
    EXPECT_EQ(QStringLiteral("A, , C, D"), changed.TagString());
    EXPECT_EQ(QStringLiteral("A, , C"), two.TagString());
    ASSERT_EQ(1u, texts->Detached().size());
    EXPECT_EQ(&changed, texts->Detached()[0]);
}

// The search texts are kept on the record, so every change of a searched field must reach them.
TEST(ClipSearch, FollowsEveryChangeOfTheSearchedFields)
{
    TClip clip(ctCloud);
    const QString search = QStringLiteral("hello");
    // A new cloud clip has no name, key, tags or contents, so nothing can match yet.
    EXPECT_FALSE(clip.ContainsString(search)); // a nameless cloud clip before its text is fetched

    clip.SetClipContents(QStringLiteral("Hello world"));
    EXPECT_TRUE(clip.ContainsString(search));
    clip.SetClipName(QStringLiteral("Greeting"));
    EXPECT_FALSE(clip.ContainsString(search));
    clip.SetClipContents(QStringLiteral("Say hello"));
    // Contents stay unsearched as long as the name is non-empty.
    EXPECT_FALSE(clip.ContainsString(search)); // the name still stands for the clip
    clip.SetClipName(QString());
    EXPECT_TRUE(clip.ContainsString(search));
    clip.SetClipContents(QString());
    EXPECT_FALSE(clip.ContainsString(search));

    clip.SetClipKey(QStringLiteral("HELLO"));
    EXPECT_TRUE(clip.ContainsString(search));
    clip.SetClipKey(QStringLiteral("bye"));
    EXPECT_FALSE(clip.ContainsString(search));

    clip.AddTag(QStringLiteral("say"));
    clip.AddTag(QStringLiteral("Hello"));
    EXPECT_TRUE(clip.ContainsString(search));
    // Matches across two tags only through the ", " the join puts between them.
    EXPECT_TRUE(clip.ContainsString(QStringLiteral("SAY, HEL")));
    // ClearTags must also empty the searched tag string, or "hello" would still match below.
    clip.ClearTags();
    EXPECT_FALSE(clip.ContainsString(search));
    EXPECT_TRUE(clip.TagString().isEmpty());
    clip.AddTag(QStringLiteral("hello"));
    EXPECT_EQ(QStringLiteral("hello"), clip.TagString());
    EXPECT_TRUE(clip.ContainsString(search));

    // A name of another length leaves the key and the tags searchable, each on its own.
    for (const QString& name : { QStringLiteral("a much longer name"), QStringLiteral("n") }) {
        clip.SetClipName(name);
        EXPECT_TRUE(clip.ContainsString(name));
        EXPECT_TRUE(clip.ContainsString(QStringLiteral("bye")));
        EXPECT_TRUE(clip.ContainsString(search));
        // The name's last character followed by the key's first character must not match, so name
        // and key stay apart after a change of length.
        EXPECT_FALSE(clip.ContainsString(name.right(1) + QStringLiteral("b")));
        // "eh" would span the end of key "bye" and the start of tag "hello".
        EXPECT_FALSE(clip.ContainsString(QStringLiteral("eh")));
    }
    clip.SetClipKey(QStringLiteral("a longer key"));
    EXPECT_TRUE(clip.ContainsString(QStringLiteral("longer key")));
    EXPECT_TRUE(clip.ContainsString(search));
    EXPECT_FALSE(clip.ContainsString(QStringLiteral("bye")));
}

// Traced: ids 5, 7, 5, -1. Id 5 finds index 0, not the later duplicate at 2. A negative id is
// found like any other. Id 0, the default of a new record, finds nothing because no record here
// has it. Empty lists give null.
TEST(CatalogueLookup, FirstRecordWithTheIdWins)
{
    TTeamList teams;
    TProjectList projects;
    for (const int32_t id : { 5, 7, 5, -1 }) {
        teams.push_back(std::make_unique<TTeam>());
        teams.back()->SetTeamID(id);
        projects.push_back(std::make_unique<TProject>());
        projects.back()->SetProjectID(id);
    }
    const struct {
        int32_t mID;
        int mIndex; // -1: none
    } cases[] = { { 5, 0 }, { 7, 1 }, { -1, 3 }, { 6, -1 }, { 0, -1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mID);
        EXPECT_EQ(c.mIndex < 0 ? nullptr : teams[c.mIndex].get(), FindTeam(teams, c.mID));
        EXPECT_EQ(c.mIndex < 0 ? nullptr : projects[c.mIndex].get(), FindProject(projects, c.mID));
    }
    EXPECT_EQ(nullptr, FindTeam(TTeamList(), 0));
    EXPECT_EQ(nullptr, FindProject(TProjectList(), 0));
}

} // namespace
