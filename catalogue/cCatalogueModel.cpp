/*
 * A list model over a clip store. mClips holds every clip, front first. mTextIndexAt gives each
 * clip's index into the server catalogue's searchable texts, or -1 for clips added locally. mRows
 * lists the positions of the clips passing the current filter, in display order. Filtering is a
 * resumable job in mRun: an optional pass over catalogue texts, then a pass over clips, each run
 * in budgeted pieces. ApplyRows turns the result into removal, move and insert signals, while a
 * gap in mRows hides rows not yet valid.
 */
#include "catalogue/cCatalogueModel.h"

#include "catalogue/cSnipvaultParser.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace snipvault {

TCatalogueModel::TCatalogueModel(QObject* pParent)
    : QAbstractListModel(pParent)
{
}

TCatalogueModel::~TCatalogueModel() = default;

int TCatalogueModel::rowCount(const QModelIndex& pParent) const
{
    // Rows inside the gap are not counted, so views see the right count while RemoveRowsOf or
    // ApplyRows are between steps.
    return pParent.isValid() ? 0 : static_cast<int>(mRows.size() - mGapSize);
}

Qt::ItemFlags TCatalogueModel::flags(const QModelIndex& pIndex) const
{
    if (!pIndex.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant TCatalogueModel::data(const QModelIndex& pIndex, int pRole) const
{
    if (!pIndex.isValid() || pIndex.column() != 0) {
        return {};
    }
    const TClip* clip = ClipAt(pIndex.row());
    if (clip == nullptr) {
        return {};
    }
    switch (pRole) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case crTitle:
        return clip->ClipName();
    case crClipType:
        return static_cast<int>(clip->ClipType());
    case crProjectTitle:
        return clip->ProjectTitle();
    case crPasteCounter:
        return clip->PasteCounter();
    case crClipKey:
        return clip->ClipKey();
    case crClipID:
        return clip->ClipID();
    default:
        return {};
    }
}

TClip* TCatalogueModel::ClipAt(int pRow) const
{
    if (pRow < 0 || pRow >= rowCount()) {
        return nullptr;
    }
    auto at = static_cast<size_t>(pRow);
    // Rows from mGapAt on sit behind the gap: with a gap at 3 of size 2, row 3 is read from
    // mRows[5].
    at += at < mGapAt ? 0 : mGapSize;
    return mClips[static_cast<size_t>(mRows[at])].get();
}

int TCatalogueModel::RowOf(const TClip* pClip) const
{
    if (pClip == nullptr) {
        return -1;
    }
    // A linear search over the listed rows; -1 when the clip is not listed.
    for (size_t row = 0; row < mRows.size(); ++row) {
        if (mClips[static_cast<size_t>(mRows[row])].get() == pClip) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

TClipRefs TCatalogueModel::ListedClips() const
{
    TClipRefs clips;
    clips.reserve(mRows.size());
    for (const int32_t at : mRows) {
        clips.push_back(mClips[static_cast<size_t>(at)].get());
    }
    return clips;
}

TClipHandle TCatalogueModel::HandleOf(const TClip* pClip)
{
    if (pClip == nullptr) {
        return {};
    }
    return { pClip->Serial(), pClip->ClipType(), pClip->ClipID() };
}

TClip* TCatalogueModel::Resolve(const TClipHandle& pHandle) const
{
    if (pHandle.mSerial == 0) {
        return nullptr;
    }
    for (const auto& clip : mClips) {
        if (clip->Serial() == pHandle.mSerial) {
            return clip.get();
        }
    }
    // A cloud clip not found by serial may have been replaced by a refreshed catalogue; it is
    // matched to the new record with the same clip id.
    if (pHandle.mClipType != ctCloud) {
        return nullptr; // local clips outlive refreshes: this one was forgotten
    }
    for (const auto& clip : mClips) {
        if (clip->ClipType() == ctCloud && clip->ClipID() == pHandle.mClipID) {
            return clip.get();
        }
    }
    return nullptr;
}

TClip* TCatalogueModel::LastClipWithID(int32_t pClipID) const
{
    // Searched from the back, so of several clips with the same id the one nearest the end wins.
    const auto found = std::find_if(mClips.rbegin(), mClips.rend(),
        [pClipID](const std::unique_ptr<TClip>& pClip) { return pClip->ClipID() == pClipID; });
    return found != mClips.rend() ? found->get() : nullptr;
}

TClip* TCatalogueModel::RecordCopiedText(const QString& pText)
{
    // Any clip with exactly this text, searched from the back, is reused instead of adding a
    // duplicate.
    const auto match = std::find_if(mClips.rbegin(), mClips.rend(),
        [&pText](const std::unique_ptr<TClip>& pClip) { return pClip->ClipContents() == pText; });
    // The rows keep their clips: only the positions they refer to shift.
    if (match != mClips.rend()) {
        const auto at = static_cast<int32_t>(std::prev(match.base()) - mClips.begin());
        // Moves the clip at position at to the front, shifting those before it back by one; its
        // text index moves with it. With at 2, [A,B,C,D] becomes [C,A,B,D], so row references 0
        // and 1 become 1 and 2, 2 becomes 0, and 3 stays.
        std::rotate(mClips.begin(), mClips.begin() + at, mClips.begin() + at + 1);
        std::rotate(mTextIndexAt.begin(), mTextIndexAt.begin() + at, mTextIndexAt.begin() + at + 1);
        for (int32_t& row : mRows) {
            row = row == at ? 0 : row < at ? row + 1 : row;
        }
        // No row signals are needed since each row still shows the same clip, but a row pass in
        // progress holds old positions and restarts.
        ClipsChanged();
        return mClips.front().get();
    }
    return AddLocalClip(pText);
}

TClip* TCatalogueModel::AddLocalClip(const QString& pText)
{
    auto clip = std::make_unique<TClip>(ctLocal);
    clip->SetClipContents(pText);
    clip->SetSerial(NextClipSerial());
    mClips.insert(mClips.begin(), std::move(clip));
    // A local clip has no catalogue text; it is listed only after the next filter.
    mTextIndexAt.insert(mTextIndexAt.begin(), -1);
    for (int32_t& row : mRows) {
        ++row;
    }
    ClipsChanged();
    return mClips.front().get();
}

bool TCatalogueModel::ForgetClip(const TClipHandle& pHandle)
{
    const TClip* clip = Resolve(pHandle);
    // Only local clips can be forgotten; cloud clips and unknown handles return false.
    if (clip == nullptr || clip->ClipType() != ctLocal) {
        return false;
    }
    std::vector<char> gone(mClips.size(), 0);
    for (size_t i = 0; i < mClips.size(); ++i) {
        gone[i] = mClips[i].get() == clip ? 1 : 0;
    }
    // Rows go first: RemoveRowsOf reads pGone through the old clip positions that EraseClips then
    // renumbers.
    RemoveRowsOf(gone);
    EraseClips(gone, nullptr);
    return true;
}

void TCatalogueModel::TakeServerCatalogue(TServerCatalogue& pInto)
{
    // A pending filter may refer to the project and team about to go.
    AbandonFilter();
    std::vector<char> gone(mClips.size(), 0);
    for (size_t i = 0; i < mClips.size(); ++i) {
        // Every cloud clip leaves; local clips and their rows stay.
        gone[i] = mClips[i]->ClipType() == ctCloud ? 1 : 0;
    }
    RemoveRowsOf(gone);
    EraseClips(gone, &pInto.mClips);
    pInto.mProjects = std::move(mProjects);
    pInto.mTeams = std::move(mTeams);
    pInto.mTexts = std::move(mTexts);
    // Cleared after the moves, so the model is left empty rather than in a moved-from state.
    mProjects.clear();
    mTeams.clear();
    mTexts.reset();
    // The last search's matches are text indices into the texts just handed out, so they cannot
    // narrow a later search.
    mLastSearch.clear();
    mLastMatches.clear();
}

void TCatalogueModel::DiscardServerCatalogue()
{
    TServerCatalogue old;
    TakeServerCatalogue(old);
}

std::unique_ptr<TServerCatalogue> TCatalogueModel::SwapServerCatalogue(
    std::unique_ptr<TServerCatalogue> pCatalogue, int32_t& pServerDelay, int32_t& pServerTimeStamp)
{
    auto old = std::make_unique<TServerCatalogue>();
    // The old catalogue is handed back to the caller, who decides when its clips and records are
    // destroyed.
    TakeServerCatalogue(*old);
    if (!pCatalogue) {
        return old;
    }
    TServerCatalogue& fresh = *pCatalogue;
    const size_t before = mClips.size();
    mClips.reserve(before + fresh.mClips.size());
    // Fresh clips go behind the local ones and the k-th of them gets text index k: with 3 clips
    // kept and 5 fresh, positions 3 to 7 get 0 to 4.
    std::move(fresh.mClips.begin(), fresh.mClips.end(), std::back_inserter(mClips));
    fresh.mClips.clear();
    mTextIndexAt.resize(mClips.size());
    for (size_t i = before; i < mClips.size(); ++i) {
        mTextIndexAt[i] = static_cast<int32_t>(i - before);
    }
    mProjects = std::move(fresh.mProjects);
    mTeams = std::move(fresh.mTeams);
    mTexts = std::move(fresh.mTexts);
    // Zero or negative values in the new catalogue leave the caller's delay and time stamp as they
    // were.
    if (fresh.mServerDelay > 0) {
        pServerDelay = fresh.mServerDelay;
    }
    if (fresh.mServerTimeStamp > 0) {
        pServerTimeStamp = fresh.mServerTimeStamp;
    }
    return old;
}

void TCatalogueModel::ReplaceServerCatalogue(
    const QString& pJSON, int32_t& pServerDelay, int32_t& pServerTimeStamp)
{
    // The old catalogue is dropped before parsing; if the text cannot be read, the model keeps
    // only its local clips.
    DiscardServerCatalogue();
    QByteArray utf8 = pJSON.toUtf8();
    std::unique_ptr<TServerCatalogue> catalogue
        = TSnipvaultParser::ReadCatalogue(utf8, TSnipvaultParser::CacheFilePath());
    if (catalogue) {
        SwapServerCatalogue(std::move(catalogue), pServerDelay, pServerTimeStamp);
    }
}

void TCatalogueModel::Clear()
{
    AbandonFilter();
    if (!mRows.empty()) {
        // All rows leave in one removal signal before the clips they refer to are destroyed.
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(mRows.size()) - 1);
        mRows.clear();
        endRemoveRows();
    }
    mClips.clear();
    mTextIndexAt.clear();
    mProjects.clear();
    mTeams.clear();
    mTexts.reset();
    mLastSearch.clear();
    mLastMatches.clear();
}

void TCatalogueModel::ClipsChanged()
{
    // Text-stage results are kept by catalogue text index, which clip moves do not change; only
    // the row pass works on clip positions and starts over.
    if (mRun.mStage == fsRows) {
        mRun.mNext = 0;
        mRun.mRows.clear();
    }
}

void TCatalogueModel::RemoveRowsOf(const std::vector<char>& pGone)
{
    // From the back, so that the rows still to be removed keep their numbers. The removed rows
    // gather in a gap that is closed once at the end: erasing run by run would move every row
    // behind a run again for each run, which at 100k rows costs more than the search itself.
    mGapAt = mRows.size();
    mGapSize = 0;
    auto row = static_cast<int>(mRows.size()) - 1;
    // Example with rows [a,b,c,d,e], b and d gone: removing d makes the gap [3,4) with e behind
    // it; removing b moves c to index 3, making the gap [1,3), so rows 1 and 2 read c and e before
    // the final erase.
    while (row >= 0) {
        if (pGone[static_cast<size_t>(mRows[static_cast<size_t>(row)])] == 0) {
            --row;
            continue;
        }
        const int last = row;
        while (row >= 0 && pGone[static_cast<size_t>(mRows[static_cast<size_t>(row)])] != 0) {
            --row;
        }
        const auto first = static_cast<size_t>(row + 1);
        const auto count = static_cast<size_t>(last) + 1 - first;
        // Row numbers are still the visible ones, since all removals so far lie behind this run.
        beginRemoveRows(QModelIndex(), row + 1, last);
        // The rows kept between this run and the gap move to the gap's far end.
        std::move_backward(mRows.begin() + last + 1, mRows.begin() + static_cast<long>(mGapAt),
            mRows.begin() + static_cast<long>(mGapAt + mGapSize));
        mGapAt = first;
        mGapSize += count;
        endRemoveRows();
    }
    mRows.erase(mRows.begin() + static_cast<long>(mGapAt),
        mRows.begin() + static_cast<long>(mGapAt + mGapSize));
    mGapAt = 0;
    mGapSize = 0;
}

void TCatalogueModel::EraseClips(const std::vector<char>& pGone, TClipList* pInto)
{
    // Positions of kept clips after compaction, -1 for gone ones; mRows must by now refer only to
    // kept clips, which the preceding RemoveRowsOf with the same pGone ensures.
    std::vector<int32_t> newAt(mClips.size(), -1);
    int32_t next = 0;
    for (size_t i = 0; i < mClips.size(); ++i) {
        if (pGone[i] == 0) {
            newAt[i] = next++;
        }
    }
    for (int32_t& row : mRows) {
        row = newAt[static_cast<size_t>(row)];
    }
    size_t kept = 0;
    // Compacts in place, keeping order; gone clips are moved into pInto, or destroyed when it is
    // null.
    for (size_t i = 0; i < mClips.size(); ++i) {
        if (pGone[i] == 0) {
            mClips[kept] = std::move(mClips[i]);
            mTextIndexAt[kept] = mTextIndexAt[i];
            ++kept;
        } else if (pInto != nullptr) {
            pInto->push_back(std::move(mClips[i]));
        } else {
            mClips[i].reset();
        }
    }
    mClips.resize(kept);
    mTextIndexAt.resize(kept);
    ClipsChanged();
}

bool TCatalogueModel::MatchesSearch(
    const TClip& pClip, const QString& pFoldedSearch, int32_t pShowLocalClips)
{
    bool passes = true;
    if (pClip.ClipType() == ctLocal) {
        // pShowLocalClips 0 shows local clips under the search too, 1 shows them only when there
        // is no search, and any other value hides them.
        passes = pShowLocalClips == 0 || (pShowLocalClips == 1 && pFoldedSearch.isEmpty());
    }
    if (passes && !pFoldedSearch.isEmpty()) {
        return pClip.ContainsFolded(pFoldedSearch);
    }
    return passes;
}

void TCatalogueModel::Filter(const QString& pFoldedSearch, int32_t pShowLocalClips,
    const TTeam* pTeam, const TProject* pProject)
{
    BeginFilter(pFoldedSearch, pShowLocalClips, pTeam, pProject);
    ContinueFilter(std::numeric_limits<size_t>::max());
}

void TCatalogueModel::BeginFilter(const QString& pFoldedSearch, int32_t pShowLocalClips,
    const TTeam* pTeam, const TProject* pProject)
{
    mRun.mSearch = pFoldedSearch;
    mRun.mShowLocalClips = pShowLocalClips;
    mRun.mTeam = pTeam;
    mRun.mProject = pProject;
    mRun.mNext = 0;
    mRun.mMatches.clear();
    mRun.mRows.clear();
    // Texts are scanned only with a catalogue and a search. Example: after "abc", a search for
    // "xabcy" narrows and retests only the earlier matches, while "ab" scans every text again.
    const bool searchTexts = mTexts && !pFoldedSearch.isEmpty();
    // Every text that contains the new search text contains the old one as well.
    mRun.mNarrowing = searchTexts && !mLastSearch.isEmpty() && pFoldedSearch.contains(mLastSearch);
    mRun.mStage = searchTexts ? fsTexts : fsRows;
    // Snapshot of ClipTextChanges(); FilterRows compares it at the end to notice text edits made
    // between pieces.
    mRun.mTextChanges = ClipTextChanges();
}

bool TCatalogueModel::ContinueFilter(size_t pBudget)
{
    while (mRun.mStage != fsIdle && pBudget > 0) {
        const size_t done = mRun.mStage == fsTexts ? FilterTexts(pBudget) : FilterRows(pBudget);
        // Each piece is charged at least 1, so the loop ends even when a stage finishes with no
        // work. A budget of 1000 may split as 400 texts, then 600 clip positions.
        pBudget -= std::min(pBudget, std::max<size_t>(done, 1));
    }
    return mRun.mStage == fsIdle;
}

void TCatalogueModel::TestDetached()
{
    mRun.mTextChanges = ClipTextChanges();
    if (!mTexts || mRun.mSearch.isEmpty()) {
        return;
    }
    // Their catalogue texts are stale: the clips answer from their own.
    for (const TClip* clip : mTexts->Detached()) {
        // Indexed by the clip's catalogue text index, overriding the answer the catalogue text
        // gave.
        mRun.mMatched[clip->TextIndex()] = clip->ContainsFolded(mRun.mSearch) ? 1 : 0;
    }
}

size_t TCatalogueModel::FilterTexts(size_t pBudget)
{
    const TCatalogueTexts& texts = *mTexts;
    const QStringView search(mRun.mSearch);
    const size_t from = mRun.mNext;
    size_t done = 0;
    if (mRun.mNarrowing) {
        const size_t end = from + std::min(pBudget, mLastMatches.size() - from);
        for (size_t i = from; i < end; ++i) {
            if (texts.Contains(mLastMatches[i], search)) {
                mRun.mMatches.push_back(mLastMatches[i]);
            }
        }
        mRun.mNext = end;
        done = end - from;
        if (end < mLastMatches.size()) {
            return done;
        }
    } else {
        const size_t count = texts.ClipCount();
        const size_t end = from + std::min(pBudget, count - from);
        texts.Scan(static_cast<uint32_t>(from), static_cast<uint32_t>(end), search, mRun.mMatches);
        mRun.mNext = end;
        done = end - from;
        if (end < count) {
            return done;
        }
    }
    // All texts done: the matches become a flag table by text index for the row pass.
    mRun.mMatched.assign(texts.ClipCount(), 0);
    for (const uint32_t match : mRun.mMatches) {
        mRun.mMatched[match] = 1;
    }
    TestDetached();
    mRun.mStage = fsRows;
    mRun.mNext = 0;
    return done;
}

size_t TCatalogueModel::FilterRows(size_t pBudget)
{
    const size_t from = mRun.mNext;
    const bool anyText = mRun.mSearch.isEmpty();
    const bool menuChoice = mRun.mTeam != nullptr || mRun.mProject != nullptr;
    const size_t end = mRun.mNext + std::min(pBudget, mClips.size() - mRun.mNext);
    for (size_t i = mRun.mNext; i < end; ++i) {
        const int32_t textIndex = mTextIndexAt[i];
        if (textIndex >= 0) {
            // A cloud clip of the catalogue: its text test is done, and its record is read only
            // for a menu choice.
            if (!anyText && mRun.mMatched[static_cast<size_t>(textIndex)] == 0) {
                continue;
            }
            if (menuChoice) {
                const TClip& clip = *mClips[i];
                if ((mRun.mProject != nullptr && clip.Project() != mRun.mProject)
                    || (mRun.mTeam != nullptr && clip.Team() != mRun.mTeam)) {
                    continue;
                }
            }
            mRun.mRows.push_back(static_cast<int32_t>(i));
            continue;
        }
        const TClip& clip = *mClips[i];
        // Clips without a catalogue text: local clips ignore the team and project choice; others
        // must match it before the search test.
        const bool inMenuChoice = clip.ClipType() == ctLocal
            || ((mRun.mProject == nullptr || clip.Project() == mRun.mProject)
                && (mRun.mTeam == nullptr || clip.Team() == mRun.mTeam));
        if (inMenuChoice && MatchesSearch(clip, mRun.mSearch, mRun.mShowLocalClips)) {
            mRun.mRows.push_back(static_cast<int32_t>(i));
        }
    }
    mRun.mNext = end;
    if (end < mClips.size()) {
        return end - from;
    }
    if (mRun.mTextChanges != ClipTextChanges()) {
        // A clip's text changed between two pieces: its earlier answer may be stale.
        TestDetached();
        mRun.mNext = 0;
        mRun.mRows.clear();
        return end - from;
    }
    mRun.mStage = fsIdle;
    // Only a run that searched catalogue texts keeps its matches for narrowing the next search.
    if (mTexts && !mRun.mSearch.isEmpty()) {
        mLastSearch = mRun.mSearch;
        mLastMatches = std::move(mRun.mMatches);
        mRun.mMatches.clear();
    }
    std::vector<int32_t> rows = std::move(mRun.mRows);
    mRun.mRows.clear();
    // Only now are the listed rows replaced; until then views keep the previous list.
    ApplyRows(rows);
    return end - from;
}

void TCatalogueModel::ApplyRows(const std::vector<int32_t>& pRows)
{
    std::vector<char> listed(mClips.size(), 0);
    for (const int32_t at : pRows) {
        listed[static_cast<size_t>(at)] = 1;
    }
    std::vector<char> unlisted(mClips.size(), 0);
    for (size_t i = 0; i < listed.size(); ++i) {
        unlisted[i] = listed[i] == 0 ? 1 : 0;
    }
    // First the unwanted rows leave, so mRows holds only wanted clips, in their old order.
    RemoveRowsOf(unlisted);

    // The rows left are all wanted, in the order of the last Filter; a clip moved to the front
    // since then is moved to its place, and the new ones are inserted in runs. The room for the
    // new rows is made once, as a gap that walks along with the current row: inserting run by
    // run would move every row behind a run again for each run.
    std::vector<char> present(mClips.size(), 0);
    for (const int32_t at : mRows) {
        present[static_cast<size_t>(at)] = 1;
    }
    const size_t kept = mRows.size();
    mGapSize = pRows.size() - kept;
    mGapAt = 0;
    mRows.resize(pRows.size());
    // Kept rows move to the end, opening a gap at the front sized to the count of new rows.
    std::move_backward(mRows.begin(), mRows.begin() + static_cast<long>(kept), mRows.end());
    size_t row = 0;
    while (row < pRows.size()) {
        const size_t behindGap = mGapAt + mGapSize; // where row `row` sits when it is not new
        if (behindGap < mRows.size() && mRows[behindGap] == pRows[row]) {
            // Already next in line: it moves in front of the gap without a signal, keeping its row
            // number.
            mRows[mGapAt++] = mRows[behindGap];
            ++row;
            continue;
        }
        if (present[static_cast<size_t>(pRows[row])] != 0) {
            const auto found = std::find(
                mRows.begin() + static_cast<long>(behindGap) + 1, mRows.end(), pRows[row]);
            const auto from = static_cast<int>(found - mRows.begin()) - static_cast<int>(mGapSize);
            // Its visible row is its index less the gap size. Example: old rows [A,B], wanted
            // [B,N,A]: B moves from row 1 to row 0, N is inserted as row 1, and A follows without
            // a signal.
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), static_cast<int>(row));
            std::rotate(mRows.begin() + static_cast<long>(behindGap), found, found + 1);
            endMoveRows();
            continue; // now in place behind the gap
        }
        size_t end = row;
        while (end < pRows.size() && present[static_cast<size_t>(pRows[end])] == 0) {
            ++end;
        }
        beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(end) - 1);
        std::copy(pRows.begin() + static_cast<long>(row), pRows.begin() + static_cast<long>(end),
            mRows.begin() + static_cast<long>(mGapAt));
        mGapAt += end - row;
        mGapSize -= end - row;
        endInsertRows();
        row = end;
    }
    mGapAt = 0;
    mGapSize = 0;
}

} // namespace snipvault
