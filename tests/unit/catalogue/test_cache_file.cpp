// Reading back the cache file at start: the same records as the document it was written from,
// and none at all from a file that is damaged.

#include "catalogue/cSnipvaultParser.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

using namespace snipvault;

namespace {

// Every member of every record, links as ids: two catalogues with the same description hold the
// same records.
std::string Describe(const TServerCatalogue& pCatalogue)
{
    // Builds one line per team, project and clip, plus a delay and timestamp line. Links print as
    // ids and a missing team or project as -99, so two catalogues can be compared as plain
    // strings.
    QStringList lines;
    for (const auto& team : pCatalogue.mTeams) {
        QStringList projects;
        for (const TProject* project : team->Projects()) {
            projects << QString::number(project->ProjectID());
        }
        // The two-string arg fills %2 and %3 in one call.
        lines << QStringLiteral("team %1 [%2] projects %3")
                     .arg(team->TeamID())
                     .arg(team->TeamName(), projects.join(u','));
    }
    for (const auto& project : pCatalogue.mProjects) {
        QStringList clips;
        for (const TClip* clip : project->Clips()) {
            clips << QString::number(clip->ClipID());
        }
        lines << QStringLiteral("project %1 [%2] team %3 clips %4")
                     .arg(project->ProjectID())
                     .arg(project->ProjectName())
                     .arg(project->Team() != nullptr ? project->Team()->TeamID() : -99)
                     .arg(clips.join(u','));
    }
    for (const auto& clip : pCatalogue.mClips) {
        // Tags are joined with |, so their order and count show in the text as well as their
        // content.
        lines << QStringLiteral("clip %1 [%2] [%3] %4 tags [%5] project %6 team %7 type %8")
                     .arg(clip->ClipID())
                     .arg(clip->ClipName(), clip->ClipKey())
                     .arg(clip->PasteCounter())
                     .arg(clip->Tags().join(u'|'))
                     .arg(clip->Project() != nullptr ? clip->Project()->ProjectID() : -99)
                     .arg(clip->Team() != nullptr ? clip->Team()->TeamID() : -99)
                     .arg(static_cast<int>(clip->ClipType()));
    }
    lines << QStringLiteral("delay %1 timestamp %2")
                 .arg(pCatalogue.mServerDelay)
                 .arg(pCatalogue.mServerTimeStamp);
    return lines.join(u'\n').toStdString();
}

// Texts longer than a short string's inline room, escapes, ids as text, duplicate members, many
// tags, literals and members of nested values: each copied out of a record before it ends.
const QByteArray kDocument = QByteArrayLiteral(R"({"delay": 600, "teams": [
    {"id": 1, "name": "Z\u00fcrich \"Sales\" team with a rather long name"},
    {"id": "2", "name": null, "name": "second"}],
  "projects": [{"id": 10, "name": "Web \\ shop \/ \ud83d\ude00 and more text", "team_id": 1},
    {"id": 11, "name": "Support", "team_id": "2"}, {"id": 12, "name": true, "team_id": 9}],
  "clips": [
    {"id": 100, "name": "Greeting for every new customer of the web shop", "abbrev": "grtng",
     "selectcount": 4, "tags": ["hello there, long tag number one", "b", 7, null, "c\td",
       "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "the last tag"],
     "project_id": 10, "team_id": 2, "meta": {"name": "inner", "tags": ["no"]}},
    {"id": "101", "name": "日本語のクリップ名はここにあります", "abbrev": null, "tags": [],
     "project_id": "11", "team_id": 2, "selectcount": "12"},
    {"name": "", "abbrev": "", "id": -7, "project_id": 99, "team_id": 1, "tags": ["x"],
     "tags": ["second list"]}],
  "timestamp": 1700000000})");

// Each test gets its own folder under the temporary location, emptied before and removed after.
class CatalogueCacheFile : public testing::Test {
protected:
    void SetUp() override
    {
        mPath = QStandardPaths::writableLocation(QStandardPaths::TempLocation)
            + QStringLiteral("/cache-file-test");
        // A folder or a plain file left at this path by an earlier run is removed either way, so
        // mkpath below can succeed.
        QDir(mPath).removeRecursively();
        QFile::remove(mPath);
        mFile = mPath + QStringLiteral("/clips.txt");
        ASSERT_TRUE(QDir().mkpath(mPath));
    }
    void TearDown() override { QDir(mPath).removeRecursively(); }

    // WriteOnly truncates, so the file holds exactly pBytes afterwards; the size check catches a
    // short write.
    void Write(const QByteArray& pBytes) const
    {
        QFile file(mFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(pBytes), pBytes.size());
    }

    QString mPath;
    QString mFile;
};

TEST_F(CatalogueCacheFile, ReadsBackTheRecordsOfTheDocumentItWasWrittenFrom)
{
    QByteArray body = kDocument;
    // With a path, ReadCatalogue also writes the cache to mFile; the first pass below reads that
    // file without writing it.
    const std::unique_ptr<TServerCatalogue> received = TSnipvaultParser::ReadCatalogue(body, mFile);
    ASSERT_TRUE(received);
    ASSERT_EQ(3u, received->mClips.size());
    const std::string expected = Describe(*received);
    EXPECT_NE(expected.find("[Zürich \"Sales\" team"), std::string::npos);

    // As the refresh wrote it, and as an older or hand-made copy without the byte-order mark.
    for (const bool withMark : { true, false }) {
        SCOPED_TRACE(withMark);
        // Only the second pass overwrites the cache, with the bare document and no byte-order
        // mark.
        if (!withMark) {
            Write(kDocument);
        }
        const std::unique_ptr<TServerCatalogue> cached = TSnipvaultParser::ReadCacheFile(mFile);
        ASSERT_TRUE(cached);
        EXPECT_EQ(expected, Describe(*cached));
        // The nineteenth tag, found with other letter case, shows that the long tag list came back
        // whole.
        EXPECT_TRUE(cached->mClips[0]->ContainsString(QStringLiteral("LAST TAG")));
    }
}

TEST_F(CatalogueCacheFile, DamagedOrMissingFileGivesNoRecords)
{
    // The cache as the refresh writes it: a UTF-8 byte-order mark, the document, then CRLF.
    const QByteArray cache = "\xEF\xBB\xBF" + kDocument + "\r\n";
    // Cut anywhere before the document's end, by a write that stopped or a full disk.
    for (qsizetype length = 0; length < cache.size() - 2; ++length) {
        Write(cache.left(length));
        ASSERT_FALSE(TSnipvaultParser::ReadCacheFile(mFile)) << "cut at " << length;
    }
    const struct {
        const char* mName;
        QByteArray mBytes;
    } cases[] = {
        { "a NUL byte inside", QByteArray(cache).replace("Support", QByteArray("Supp\0rt", 7)) },
        { "a NUL byte after it", cache + QByteArray(1, '\0') },
        { "text after it", cache + "{}" },
        { "invalid UTF-8", QByteArray(cache).replace("Support", "Supp\xC3t") },
        { "a byte changed", QByteArray(cache).replace(":", ";") },
        { "not an object", "\xEF\xBB\xBF[" + kDocument + "]\r\n" },
        { "a mark only", "\xEF\xBB\xBF" },
        { "binary", QByteArray(5000, '\xFF') },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        Write(c.mBytes);
        EXPECT_FALSE(TSnipvaultParser::ReadCacheFile(mFile));
    }
    // A missing file, an empty path and a folder must each give no catalogue as well.
    QFile::remove(mFile);
    EXPECT_FALSE(TSnipvaultParser::ReadCacheFile(mFile));
    EXPECT_FALSE(TSnipvaultParser::ReadCacheFile(QString()));
    EXPECT_FALSE(TSnipvaultParser::ReadCacheFile(mPath)) << "a folder";
}

} // namespace
