#pragma once

// The catalogue model: owner of every team, project and clip, and the list of the clips that
// pass the current filter, which is what the card view shows.

#include "catalogue/cClip.h"

#include <QAbstractListModel>
#include <QString>

#include <cstdint>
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
    // Frees everything.
    void Clear();

    // True when pClip passes the local-clips setting (0 always, 1 only while there is no search
    // text, anything else never) and the search text, already passed through FoldAscii.
    static bool MatchesSearch(
        const TClip& pClip, const QString& pFoldedSearch, int32_t pShowLocalClips);
    // Lists, in the order of Clips(), the clips that pass MatchesSearch and, unless local, belong
    // to pProject and pTeam (none: any); signals only the rows that differ from before.
    void Filter(const QString& pFoldedSearch, int32_t pShowLocalClips, const TTeam* pTeam,
        const TProject* pProject);

private:
    // Makes the rows pRows (positions in mClips, ascending) with removals, moves and inserts.
    void ApplyRows(const std::vector<int32_t>& pRows);
    // Removes the rows whose clip pGone marks (by position in mClips), in runs from the back.
    void RemoveRowsOf(const std::vector<char>& pGone);
    // Erases the clips pGone marks from mClips and renumbers the rows (none of which refers to
    // them any more).
    void EraseClips(const std::vector<char>& pGone);
    void GiveSerials(size_t pFrom);

    TTeamList mTeams;
    TProjectList mProjects;
    TClipList mClips;
    std::vector<int32_t> mRows; // position in mClips of each row's clip
    // While RemoveRowsOf runs, entries [mGapAt, mGapAt + mGapSize) of mRows are rows already
    // removed; row r is entry r before the gap and r + mGapSize behind it. Empty otherwise.
    size_t mGapAt = 0;
    size_t mGapSize = 0;
    uint64_t mLastSerial = 0;
};

} // namespace snipvault
