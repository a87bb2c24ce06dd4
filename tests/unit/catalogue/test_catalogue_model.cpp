// The catalogue model: copied texts, forgetting, a new catalogue and filtering, checked through
// the rows a view sees and the signals it gets.

#include "catalogue/cCatalogueModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

using namespace snipvault;

namespace {

QString U(const char* pUtf8) { return QString::fromUtf8(pUtf8); }

// Two teams: A (1) with P1 (10) and P2 (11), B (2) with P3 (20); clips Alpha (P1, tag "red"),
// Beta (P2), Gamma (P3) and a second clip with id 102, Beta2 (P2).
const char* const kCatalogue = R"({"teams":[{"id":1,"name":"A"},{"id":2,"name":"B"}],
  "projects":[{"id":10,"name":"P1","team_id":1},{"id":11,"name":"P2","team_id":1},
    {"id":20,"name":"P3","team_id":2}],
  "clips":[{"id":101,"name":"Alpha","abbrev":"ka","tags":["red"],"project_id":10,"team_id":1},
    {"id":102,"name":"Beta","abbrev":"kb","project_id":11,"team_id":1},
    {"id":103,"name":"Gamma","abbrev":"kg","project_id":20,"team_id":2},
    {"id":102,"name":"Beta2","abbrev":"kb2","project_id":11,"team_id":1}],
  "timestamp":5})";

// Everything a view is told, in order: "+a-b" inserted, "-a-b" removed, "a>b" moved (b is the
// destination child), "reset".
class TSignalLog {
public:
    explicit TSignalLog(QAbstractItemModel& pModel)
    {
        QObject::connect(&pModel, &QAbstractItemModel::rowsInserted, &mContext,
            [this](const QModelIndex&, int pFirst, int pLast) {
                mEntries << QStringLiteral("+%1-%2").arg(pFirst).arg(pLast);
            });
        QObject::connect(&pModel, &QAbstractItemModel::rowsRemoved, &mContext,
            [this](const QModelIndex&, int pFirst, int pLast) {
                mEntries << QStringLiteral("-%1-%2").arg(pFirst).arg(pLast);
            });
        QObject::connect(&pModel, &QAbstractItemModel::rowsMoved, &mContext,
            [this](const QModelIndex&, int pFirst, int, const QModelIndex&, int pTo) {
                mEntries << QStringLiteral("%1>%2").arg(pFirst).arg(pTo);
            });
        QObject::connect(&pModel, &QAbstractItemModel::modelReset, &mContext,
            [this] { mEntries << QStringLiteral("reset"); });
    }
    // The entries since the last call, joined by spaces.
    QString Take()
    {
        const QString text = mEntries.join(u' ');
        mEntries.clear();
        return text;
    }

private:
    QObject mContext;
    QStringList mEntries;
};

class CatalogueModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        mTester = std::make_unique<QAbstractItemModelTester>(
            &mModel, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    void Load(const char* pJSON = kCatalogue)
    {
        int32_t delay = 3600;
        int32_t timeStamp = 0;
        mModel.ReplaceServerCatalogue(U(pJSON), delay, timeStamp);
    }
    // The search text as the window keeps it: folded once.
    void Filter(const char* pSearch = "", int32_t pShowLocal = 0, int32_t pTeamID = -1,
        int32_t pProjectID = -1)
    {
        mModel.Filter(FoldAscii(U(pSearch)), pShowLocal, FindTeam(mModel.Teams(), pTeamID),
            FindProject(mModel.Projects(), pProjectID));
    }
    // Names of all clips, then of the rows after a "|" (as the rows' data gives them).
    QString State() const
    {
        QStringList names;
        for (const auto& clip : mModel.Clips()) {
            names << clip->ClipName();
        }
        names << QStringLiteral("|");
        for (int row = 0; row < mModel.rowCount(); ++row) {
            names << mModel.index(row).data().toString();
        }
        return names.join(u' ');
    }

    // The rows a filter must give, worked out clip by clip without the model's filter.
    QString Expected(const char* pSearch) const
    {
        const QString folded = FoldAscii(U(pSearch));
        QStringList names;
        for (const auto& clip : mModel.Clips()) {
            if (TCatalogueModel::MatchesSearch(*clip, folded, 0)) {
                names << clip->ClipName();
            }
        }
        return names.join(u' ');
    }
    QString Rows() const
    {
        const QString state = State();
        return state.mid(state.indexOf(u'|') + 1).trimmed();
    }

    TCatalogueModel mModel;
    std::unique_ptr<QAbstractItemModelTester> mTester;
};

// Many clips with texts that share their starts and ends, so that searches that grow, shrink or
// change pick different sets.
QByteArray WordsCatalogue(const char* pPrefix)
{
    const char* const words[] = { "alpha", "alpine", "alps", "lpha", "beta", "bet", "alphabet" };
    QByteArray clips;
    for (int i = 0; i < 70; ++i) {
        clips += QStringLiteral(R"(%1{"id":%2,"name":"%3 %4","abbrev":"k%2","tags":["%5"]})")
                     .arg(i == 0 ? QString() : QStringLiteral(","))
                     .arg(i)
                     .arg(QString::fromUtf8(pPrefix))
                     .arg(QString::fromUtf8(words[i % 7]))
                     .arg(QString::fromUtf8(words[(i / 7) % 7]))
                     .toUtf8();
    }
    return R"({"teams":[],"projects":[],"clips":[)" + clips + "]}";
}

TEST_F(CatalogueModel, CopiedTextsGoToTheFrontAsNewOrMovedClips)
{
    Load();
    mModel.Clips()[2]->SetClipContents(QStringLiteral("fetched")); // Gamma's text is known
    const struct {
        const char* mCopied;
        const char* mClips;
    } steps[] = {
        { "a", "a Alpha Beta Gamma Beta2" }, { "b", "b a Alpha Beta Gamma Beta2" },
        { "a", "a b Alpha Beta Gamma Beta2" }, // copied again: moved, not doubled
        { "a", "a b Alpha Beta Gamma Beta2" },
        { "fetched", "Gamma a b Alpha Beta Beta2" }, // a cloud clip's text moves it
        { "A", "A Gamma a b Alpha Beta Beta2" }, // exact: case counts
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.mCopied);
        const TClip* clip = mModel.RecordCopiedText(U(s.mCopied));
        EXPECT_EQ(clip, mModel.Clips().front().get());
        EXPECT_EQ(State(), U(s.mClips) + QStringLiteral(" |"));
    }
    EXPECT_EQ(mModel.Clips()[0]->ClipType(), ctLocal);
    EXPECT_EQ(mModel.Clips()[1]->ClipType(), ctCloud);

    // With several clips of the same text, the last one moves.
    mModel.Clips()[4]->SetClipContents(QStringLiteral("same"));
    mModel.Clips()[6]->SetClipContents(QStringLiteral("same"));
    const TClip* last = mModel.Clips()[6].get();
    EXPECT_EQ(mModel.RecordCopiedText(QStringLiteral("same")), last);
}

TEST_F(CatalogueModel, FilterTable)
{
    Load();
    mModel.RecordCopiedText(QStringLiteral("copied red"));
    const struct {
        const char* mSearch;
        int32_t mShowLocal;
        int32_t mTeamID;
        int32_t mProjectID;
        const char* mRows;
    } cases[] = {
        { "", 0, -1, -1, "copied red Alpha Beta Gamma Beta2" },
        { "", 1, -1, -1, "copied red Alpha Beta Gamma Beta2" },
        { "", 2, -1, -1, "Alpha Beta Gamma Beta2" },
        { "", 7, -1, -1, "Alpha Beta Gamma Beta2" }, // any other value: never
        { "RED", 0, -1, -1, "copied red Alpha" }, // the text, and a tag
        { "red", 1, -1, -1, "Alpha" }, // local clips only before searching
        { "kb", 0, -1, -1, "Beta Beta2" }, // the key
        { "", 0, 1, -1, "copied red Alpha Beta Beta2" }, // local clips ignore the menu
        { "", 0, 1, 11, "copied red Beta Beta2" },
        { "", 0, 2, 11, "copied red" }, // a project of another team
        { "beta2", 0, 1, 11, "Beta2" },
        { "nothing", 0, -1, -1, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
            << c.mSearch << " " << c.mShowLocal << " " << c.mTeamID << " " << c.mProjectID);
        Filter(c.mSearch, c.mShowLocal, c.mTeamID, c.mProjectID);
        const QString state = State();
        EXPECT_EQ(state.mid(state.indexOf(u'|') + 1).trimmed(), U(c.mRows));
        EXPECT_EQ(mModel.ListedClips().size(), static_cast<size_t>(mModel.rowCount()));
    }
}

// A search that only grew searches the last matches again; any other searches everything. Both
// must list what a search of every clip lists, also when clip texts changed in between.
TEST_F(CatalogueModel, NarrowingWhenTheSearchGrewAndFullSearchOtherwise)
{
    Load(WordsCatalogue("c").constData());
    mModel.RecordCopiedText(QStringLiteral("alpha copied"));
    const struct {
        const char* mSearch;
        const char* mChange; // renames clip 10 (a cloud clip) before the filter
    } steps[] = {
        { "a", nullptr },
        { "al", nullptr },
        { "alp", nullptr },
        { "alph", nullptr }, // grew
        { "lph", nullptr }, // shrank
        { "lpha", nullptr },
        { "alpha", nullptr }, // grew at either end
        { "alphab", "alphabetical" }, // a clip that matched nothing before now matches
        { "alphabe", "zzz" }, // and one that matched no longer does
        { "beta", nullptr }, // changed
        { "BETA, ALP", nullptr }, // a tag's text and the next
        { "", nullptr },
        { "alps", nullptr },
        { "alpsx", nullptr },
        { "alps", nullptr },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.mSearch);
        if (s.mChange != nullptr) {
            mModel.Clips()[10]->SetClipName(U(s.mChange));
        }
        Filter(s.mSearch);
        EXPECT_EQ(Rows(), Expected(s.mSearch));
    }
}

// A filter run in pieces lists nothing until its end, lists what Filter lists, and a newer
// filter abandons it; changes to the clips in between are seen, and a new catalogue drops it.
TEST_F(CatalogueModel, FilterInPieces)
{
    Load(WordsCatalogue("c").constData());
    Filter("alp");
    const QString before = Rows();
    TSignalLog log(mModel);

    mModel.BeginFilter(FoldAscii(QStringLiteral("alpine")), 0, nullptr, nullptr);
    EXPECT_FALSE(mModel.ContinueFilter(5));
    mModel.BeginFilter(FoldAscii(QStringLiteral("bet")), 0, nullptr, nullptr); // newer text
    int pieces = 0;
    while (!mModel.ContinueFilter(7)) {
        ++pieces;
        EXPECT_EQ(log.Take(), QString());
        if (pieces < 12) {
            EXPECT_EQ(Rows(), before);
        }
        if (pieces == 12) {
            mModel.RecordCopiedText(QStringLiteral("bet copied"));
            mModel.Clips()[5]->SetClipName(QStringLiteral("no longer"));
        }
    }
    EXPECT_GT(pieces, 12);
    EXPECT_FALSE(mModel.FilterPending());
    EXPECT_EQ(Rows(), Expected("bet"));
    EXPECT_TRUE(Rows().startsWith(QStringLiteral("bet copied")));

    // A new catalogue while a filter is pending: the filter's project may be gone with it.
    mModel.BeginFilter(FoldAscii(QStringLiteral("alp")), 0, nullptr,
        mModel.Projects().empty() ? nullptr : mModel.Projects()[0].get());
    EXPECT_FALSE(mModel.ContinueFilter(3));
    Load(WordsCatalogue("d").constData());
    EXPECT_FALSE(mModel.FilterPending());
    EXPECT_TRUE(mModel.ContinueFilter(1));
}

// A new catalogue swapped in under a filter: the old cloud rows go at once, and the next filter
// (which would narrow by the search before) searches the new texts, not the old matches.
TEST_F(CatalogueModel, SwapUnderAFilter)
{
    Load(WordsCatalogue("c").constData());
    mModel.RecordCopiedText(QStringLiteral("alpha local"));
    Filter("alp");
    ASSERT_FALSE(Rows().isEmpty());
    QByteArray next = WordsCatalogue("e").replace("alpha\"", "omega\"");
    std::unique_ptr<TServerCatalogue> built = TSnipvaultParser::ReadCatalogue(next, QString());
    ASSERT_TRUE(built);
    const TClip* firstNew = built->mClips[0].get();
    int32_t delay = 3600;
    int32_t timeStamp = 0;
    TSignalLog log(mModel);
    std::unique_ptr<TServerCatalogue> old
        = mModel.SwapServerCatalogue(std::move(built), delay, timeStamp);
    EXPECT_EQ(log.Take().left(2), QStringLiteral("-1")); // the cloud rows after the local one
    EXPECT_EQ(Rows(), QStringLiteral("alpha local"));
    EXPECT_EQ(old->mClips.size(), 70u); // handed back, not freed here
    EXPECT_EQ(mModel.Clips()[1].get(), firstNew);
    Filter("alph");
    EXPECT_EQ(Rows(), Expected("alph"));
    EXPECT_TRUE(Rows().contains(QStringLiteral("e alphabet")));
    EXPECT_FALSE(Rows().contains(QStringLiteral("c ")));
}

TEST_F(CatalogueModel, EachChangeSignalsItsRowsAndTheSelectionFollowsTheClip)
{
    TSignalLog log(mModel);
    Load();
    EXPECT_EQ(log.Take(), QString()); // new clips reach the rows at the next Filter
    Filter();
    EXPECT_EQ(log.Take(), QStringLiteral("+0-3"));
    QPersistentModelIndex beta = mModel.index(1);

    // Narrowing and widening the search: only the rows that differ.
    Filter("et");
    EXPECT_EQ(log.Take(), QStringLiteral("-2-2 -0-0"));
    EXPECT_EQ(beta.row(), 0);
    Filter();
    EXPECT_EQ(log.Take(), QStringLiteral("+0-0 +2-2"));
    EXPECT_EQ(beta.row(), 1);

    // A copied text changes the clips only; the next Filter inserts or moves its row.
    mModel.RecordCopiedText(QStringLiteral("one"));
    EXPECT_EQ(State(), QStringLiteral("one Alpha Beta Gamma Beta2 | Alpha Beta Gamma Beta2"));
    EXPECT_EQ(log.Take(), QString());
    Filter();
    EXPECT_EQ(log.Take(), QStringLiteral("+0-0"));
    mModel.Clips()[3]->SetClipContents(QStringLiteral("gamma text"));
    mModel.RecordCopiedText(QStringLiteral("two"));
    mModel.RecordCopiedText(QStringLiteral("gamma text"));
    EXPECT_EQ(
        State(), QStringLiteral("Gamma two one Alpha Beta Beta2 | one Alpha Beta Gamma Beta2"));
    Filter();
    EXPECT_EQ(log.Take(), QStringLiteral("3>0 +1-1"));
    EXPECT_EQ(
        State(), QStringLiteral("Gamma two one Alpha Beta Beta2 | Gamma two one Alpha Beta Beta2"));
    EXPECT_EQ(beta.row(), 4);

    // Forgetting removes the clip's row at once; a cloud clip cannot be forgotten.
    QPersistentModelIndex one = mModel.index(2);
    EXPECT_TRUE(mModel.ForgetClip(TCatalogueModel::HandleOf(mModel.ClipAt(1))));
    EXPECT_EQ(log.Take(), QStringLiteral("-1-1"));
    EXPECT_EQ(one.row(), 1);
    EXPECT_FALSE(mModel.ForgetClip(TCatalogueModel::HandleOf(mModel.ClipAt(0))));
    EXPECT_FALSE(mModel.ForgetClip(TClipHandle()));
    EXPECT_EQ(log.Take(), QString());

    // A new catalogue removes the cloud rows in runs; local clips keep theirs.
    Load(R"({"teams":[{"id":1,"name":"A"}],"projects":[],
      "clips":[{"id":201,"name":"New"},{"id":102,"name":"Beta again"}],"timestamp":6})");
    EXPECT_EQ(log.Take(), QStringLiteral("-2-4 -0-0"));
    EXPECT_EQ(one.row(), 0);
    EXPECT_FALSE(beta.isValid());
    EXPECT_EQ(State(), QStringLiteral("one New Beta again | one"));
    EXPECT_EQ(mModel.Teams().size(), 1u);
    EXPECT_EQ(mModel.Projects().size(), 0u);
    Filter();
    EXPECT_EQ(log.Take(), QStringLiteral("+1-2"));

    mModel.Clear();
    EXPECT_EQ(log.Take(), QStringLiteral("-0-2"));
    EXPECT_EQ(State(), QStringLiteral("|"));
    EXPECT_EQ(mModel.Teams().size(), 0u);
}

TEST_F(CatalogueModel, HandlesOutliveTheRecordsTheyReferTo)
{
    Load();
    TClip* local = mModel.RecordCopiedText(QStringLiteral("mine"));
    TClip* other = mModel.RecordCopiedText(QStringLiteral("other"));
    const TClipHandle localHandle = TCatalogueModel::HandleOf(local);
    const TClipHandle beta2 = TCatalogueModel::HandleOf(mModel.Clips()[5].get());
    const TClipHandle gamma = TCatalogueModel::HandleOf(mModel.Clips()[4].get());
    EXPECT_NE(localHandle.mSerial, TCatalogueModel::HandleOf(other).mSerial);
    EXPECT_EQ(mModel.Resolve(localHandle), local);
    EXPECT_EQ(mModel.Resolve(beta2)->ClipName(), QStringLiteral("Beta2"));
    EXPECT_EQ(mModel.LastClipWithID(102)->ClipName(), QStringLiteral("Beta2"));
    EXPECT_EQ(mModel.LastClipWithID(0), local); // local clips all have id 0
    EXPECT_EQ(mModel.LastClipWithID(999), nullptr);

    // A new catalogue: the local clip is itself, a cloud clip is the first new one with its id.
    Load(R"({"teams":[],"projects":[],
      "clips":[{"id":102,"name":"Beta new"},{"id":102,"name":"Beta newer"}],"timestamp":6})");
    EXPECT_EQ(mModel.Resolve(localHandle), local);
    EXPECT_EQ(mModel.Resolve(beta2)->ClipName(), QStringLiteral("Beta new"));
    EXPECT_EQ(mModel.Resolve(gamma), nullptr);

    // A forgotten local clip is gone, even when another one has the same id of 0.
    EXPECT_TRUE(mModel.ForgetClip(localHandle));
    EXPECT_EQ(mModel.Resolve(localHandle), nullptr);
    EXPECT_EQ(mModel.Resolve(TCatalogueModel::HandleOf(other)), other);
    EXPECT_EQ(mModel.Resolve(TClipHandle()), nullptr);
}

TEST_F(CatalogueModel, ScatteredRunsComeAndGoInOneFilterWhileEveryRowStaysReadable)
{
    // Twenty copies "c0".."c19" (newest first): the digit searches keep and drop rows in many
    // runs at once, across every edge (first row, last row, neighbouring runs).
    for (int i = 0; i < 20; ++i) {
        mModel.RecordCopiedText(QStringLiteral("c%1").arg(i));
    }
    // Every row must be readable at every signal, not only at the end.
    int unreadable = 0;
    const auto check = [this, &unreadable] {
        for (int row = 0; row < mModel.rowCount(); ++row) {
            unreadable += mModel.ClipAt(row) == nullptr ? 1 : 0;
        }
    };
    QObject context;
    QObject::connect(&mModel, &QAbstractItemModel::rowsRemoved, &context, check);
    QObject::connect(&mModel, &QAbstractItemModel::rowsInserted, &context, check);
    QObject::connect(&mModel, &QAbstractItemModel::rowsMoved, &context, check);
    Filter();
    QPersistentModelIndex c11 = mModel.index(8);
    ASSERT_EQ(c11.data().toString(), QStringLiteral("c11"));
    const char* const searches[] = { "1", "", "3", "1", "c1", "9", "", "c", "x", "" };
    bool wasListed = true;
    for (const char* search : searches) {
        SCOPED_TRACE(search);
        Filter(search);
        QStringList expected;
        for (int i = 19; i >= 0; --i) {
            if (QStringLiteral("c%1").arg(i).contains(U(search))) {
                expected << QStringLiteral("c%1").arg(i);
            }
        }
        const QString state = State();
        EXPECT_EQ(state.mid(state.indexOf(u'|') + 1).trimmed(), expected.join(u' '));
        // A row that stays keeps following its clip; a removed one is gone for good.
        const bool listed = expected.contains(QStringLiteral("c11"));
        EXPECT_EQ(c11.isValid(), wasListed && listed);
        if (c11.isValid()) {
            EXPECT_EQ(c11.data().toString(), QStringLiteral("c11"));
        } else if (listed) {
            c11 = mModel.index(static_cast<int>(expected.indexOf(QStringLiteral("c11"))));
        }
        wasListed = listed;
    }
    EXPECT_EQ(unreadable, 0);
}

} // namespace
