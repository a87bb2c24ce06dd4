#pragma once

// The catalogue model: owner of every team, project and clip, and the list of the clips that
// pass the current filter, which is what the card view shows.

#include "catalogue/cClip.h"
#include "catalogue/cSnipvaultParser.h"

#include <QAbstractListModel>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace snipvault {

// A reference to a clip that may be kept across a nested event loop (window activation, a modal
// window, the keyring wait), during which a refresh may replace every cloud clip or the user may
// forget a local one. It never dangles: resolving it answers the clip or none.
struct TClipHandle {
    uint64_t mSerial = 0; // the clip's serial; 0 refers to no clip
    TClipType mClipType = ctLocal;
    int32_t mClipID = 0; // a cloud clip's id, to find the record that replaced it
};

// Owns the catalogue so that one place carries out every change to it, and shows the filter's
// result as rows. Each change signals the rows it inserts, moves or removes, never a reset, so a
// view keeps its place and its selection follows the clips. The rows are positions in Clips(),
// in the order of Clips() as of the last Filter: a change to the clips alone (a copied text, a
// new catalogue) keeps the rows of the clips that stay and reaches the rows at the next Filter.
// Used on the user-interface thread only.
class TCatalogueModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Values of a row, beside Qt::DisplayRole (the clip's ClipName).
    enum TRole {
        crClipType = Qt::UserRole + 256, // TClipType as an int
        crTitle, // ClipName
        crProjectTitle,
        crPasteCounter, // int
        crClipKey,
        crClipID, // int
    };

    explicit TCatalogueModel(QObject* pParent = nullptr);
    ~TCatalogueModel() override;

    int rowCount(const QModelIndex& pParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& pIndex, int pRole) const override;
    Qt::ItemFlags flags(const QModelIndex& pIndex) const override;

    // Everything owned, in catalogue order; clips are local ones first, newest first, then the
    // cloud clips in catalogue order (copying may move a cloud clip to the front).
    const TTeamList& Teams() const { return mTeams; }
    const TProjectList& Projects() const { return mProjects; }
    const TClipList& Clips() const { return mClips; }

    // The clip of row pRow; none outside the rows.
    TClip* ClipAt(int pRow) const;
    // The row of pClip; -1 when it is not listed.
    int RowOf(const TClip* pClip) const;
    // The clips of the rows, in row order.
    TClipRefs ListedClips() const;

    // A handle to pClip (an empty one for none).
    static TClipHandle HandleOf(const TClip* pClip);
    // The clip pHandle refers to; for a cloud clip that a new catalogue replaced, the first
    // cloud clip with the same id; none when it is gone.
    TClip* Resolve(const TClipHandle& pHandle) const;
    // The last clip in Clips() with id pClipID, or none.
    TClip* LastClipWithID(int32_t pClipID) const;

    // Records a copied text: the last clip whose text equals pText exactly moves to the front of
    // Clips(), else a new local clip with that text goes there. Answers that clip.
    TClip* RecordCopiedText(const QString& pText);
    // Puts a new local clip with the text pText at the front of Clips() and answers it.
    TClip* AddLocalClip(const QString& pText);
    // Forgets the local clip pHandle refers to, removing its row; false when there is none.
    bool ForgetClip(const TClipHandle& pHandle);
    // Frees the cloud clips (removing their rows), every project and every team; the local clips
    // stay, in their order.
    void DiscardServerCatalogue();
    // Replaces the cloud part by the catalogue document pJSON (see TSnipvaultParser): the new
    // cloud clips follow the local ones and are listed by the next Filter.
    void ReplaceServerCatalogue(
        const QString& pJSON, int32_t& pServerDelay, int32_t& pServerTimeStamp);
    // Replaces the cloud part by pCatalogue, built elsewhere, as ReplaceServerCatalogue does, and
    // takes its "delay" and "timestamp" by the same rule. Costs about one move per clip: the old
    // records come back in the answer, for the caller to free where it wants (off this thread).
    // Abandons an unfinished filter, whose project and team may be gone.
    std::unique_ptr<TServerCatalogue> SwapServerCatalogue(
        std::unique_ptr<TServerCatalogue> pCatalogue, int32_t& pServerDelay,
        int32_t& pServerTimeStamp);
    // Frees everything.
    void Clear();

    // True when pClip passes the local-clips setting (0 always, 1 only while there is no search
    // text, anything else never) and the search text, already passed through FoldAscii.
    static bool MatchesSearch(
        const TClip& pClip, const QString& pFoldedSearch, int32_t pShowLocalClips);
    // Lists, in the order of Clips(), the clips that pass MatchesSearch and, unless local, belong
    // to pProject and pTeam (none: any); signals only the rows that differ from before. The
    // same as BeginFilter followed by ContinueFilter without a limit.
    void Filter(const QString& pFoldedSearch, int32_t pShowLocalClips, const TTeam* pTeam,
        const TProject* pProject);
    // Starts the filter that Filter describes without listing anything yet, abandoning one
    // begun before and not finished. When pFoldedSearch contains the search text of the last
    // finished filter, only the clips that matched that one are searched again.
    void BeginFilter(const QString& pFoldedSearch, int32_t pShowLocalClips, const TTeam* pTeam,
        const TProject* pProject);
    // Does about pBudget clips' worth of the filter begun last; when that finishes it, lists its
    // result as Filter does and answers true. True at once when no filter is pending. A change
    // to the clips in between makes the filter go over them again.
    bool ContinueFilter(size_t pBudget);
    // True while a begun filter has not been finished.
    bool FilterPending() const { return mRun.mStage != fsIdle; }
    // Drops an unfinished filter; the rows stay as they are.
    void AbandonFilter() { mRun.mStage = fsIdle; }

private:
    enum TFilterStage { fsIdle, fsTexts, fsRows };
    // The state of a filter that runs in pieces.
    struct TFilterRun {
        TFilterStage mStage = fsIdle;
        QString mSearch; // folded
        int32_t mShowLocalClips = 0;
        const TTeam* mTeam = nullptr;
        const TProject* mProject = nullptr;
        bool mNarrowing = false; // searching only the matches of the last finished filter
        uint64_t mTextChanges = 0; // ClipTextChanges() when the clips' own texts were tested
        size_t mNext = 0; // next text index, match or position to look at
        std::vector<uint32_t> mMatches; // text indices whose catalogue texts match, ascending
        std::vector<char> mMatched; // by text index, once the texts are searched
        std::vector<int32_t> mRows; // positions in mClips listed so far
    };

    // Makes the rows pRows (positions in mClips, ascending) with removals, moves and inserts.
    void ApplyRows(const std::vector<int32_t>& pRows);
    // Removes the rows whose clip pGone marks (by position in mClips), in runs from the back.
    void RemoveRowsOf(const std::vector<char>& pGone);
    // Erases the clips pGone marks from mClips, moving them to pInto (none: frees them), and
    // renumbers the rows (none of which refers to them any more).
    void EraseClips(const std::vector<char>& pGone, TClipList* pInto);
    // Moves the cloud clips, projects and teams out of the model into pInto.
    void TakeServerCatalogue(TServerCatalogue& pInto);
    // The clips changed: a pending filter goes over the rows again.
    void ClipsChanged();
    // Each does up to pBudget clips of its stage and answers how many it did.
    size_t FilterTexts(size_t pBudget);
    size_t FilterRows(size_t pBudget);
    // Tests the clips whose texts are their own (no longer the catalogue's).
    void TestDetached();

    TTeamList mTeams;
    TProjectList mProjects;
    TClipList mClips;
    // Per position in mClips, the clip's index in mTexts, or -1 for a clip not built from it
    // (a local clip).
    std::vector<int32_t> mTextIndexAt;
    std::shared_ptr<TCatalogueTexts> mTexts; // of the cloud clips; none without a catalogue
    std::vector<int32_t> mRows; // position in mClips of each row's clip
    TFilterRun mRun;
    // The last finished search over mTexts, for narrowing: its folded text and matches.
    QString mLastSearch;
    std::vector<uint32_t> mLastMatches;
    // While RemoveRowsOf runs, entries [mGapAt, mGapAt + mGapSize) of mRows are rows already
    // removed; row r is entry r before the gap and r + mGapSize behind it. Empty otherwise.
    size_t mGapAt = 0;
    size_t mGapSize = 0;
    uint64_t mLastSerial = 0;
};

} // namespace snipvault
