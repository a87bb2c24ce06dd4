#include "catalogue/cCatalogueModel.h"

#include "catalogue/cSnipvaultParser.h"

#include <algorithm>

namespace snipvault {

namespace {
    constexpr size_t kPrefetchDistance = 16; // clips between a record's prefetch and its use
} // namespace

TCatalogueModel::TCatalogueModel(QObject* pParent)
    : QAbstractListModel(pParent)
{
}

TCatalogueModel::~TCatalogueModel() = default;

int TCatalogueModel::rowCount(const QModelIndex& pParent) const
{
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
    at += at < mGapAt ? 0 : mGapSize;
    return mClips[static_cast<size_t>(mRows[at])].get();
}

int TCatalogueModel::RowOf(const TClip* pClip) const
{
    if (pClip == nullptr) {
        return -1;
    }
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
    const auto found = std::find_if(mClips.rbegin(), mClips.rend(),
        [pClipID](const std::unique_ptr<TClip>& pClip) { return pClip->ClipID() == pClipID; });
    return found != mClips.rend() ? found->get() : nullptr;
}

void TCatalogueModel::GiveSerials(size_t pFrom)
{
    for (size_t i = pFrom; i < mClips.size(); ++i) {
        mClips[i]->SetSerial(++mLastSerial);
    }
}

TClip* TCatalogueModel::RecordCopiedText(const QString& pText)
{
    const auto match = std::find_if(mClips.rbegin(), mClips.rend(),
        [&pText](const std::unique_ptr<TClip>& pClip) { return pClip->ClipContents() == pText; });
    // The rows keep their clips: only the positions they refer to shift.
    if (match != mClips.rend()) {
        const auto at = static_cast<int32_t>(std::prev(match.base()) - mClips.begin());
        std::rotate(mClips.begin(), mClips.begin() + at, mClips.begin() + at + 1);
        for (int32_t& row : mRows) {
            row = row == at ? 0 : row < at ? row + 1 : row;
        }
        return mClips.front().get();
    }
    return AddLocalClip(pText);
}

TClip* TCatalogueModel::AddLocalClip(const QString& pText)
{
    auto clip = std::make_unique<TClip>(ctLocal);
    clip->SetClipContents(pText);
    clip->SetSerial(++mLastSerial);
    mClips.insert(mClips.begin(), std::move(clip));
    for (int32_t& row : mRows) {
        ++row;
    }
    return mClips.front().get();
}

bool TCatalogueModel::ForgetClip(const TClipHandle& pHandle)
{
    const TClip* clip = Resolve(pHandle);
    if (clip == nullptr || clip->ClipType() != ctLocal) {
        return false;
    }
    std::vector<char> gone(mClips.size(), 0);
    for (size_t i = 0; i < mClips.size(); ++i) {
        gone[i] = mClips[i].get() == clip ? 1 : 0;
    }
    RemoveRowsOf(gone);
    EraseClips(gone);
    return true;
}

void TCatalogueModel::DiscardServerCatalogue()
{
    std::vector<char> gone(mClips.size(), 0);
    for (size_t i = 0; i < mClips.size(); ++i) {
        gone[i] = mClips[i]->ClipType() == ctCloud ? 1 : 0;
    }
    RemoveRowsOf(gone);
    EraseClips(gone);
    mProjects.clear();
    mTeams.clear();
}

void TCatalogueModel::ReplaceServerCatalogue(
    const QString& pJSON, int32_t& pServerDelay, int32_t& pServerTimeStamp)
{
    DiscardServerCatalogue();
    const size_t before = mClips.size();
    TSnipvaultParser::ParseClipsJSON(
        pJSON, mTeams, mProjects, mClips, pServerDelay, pServerTimeStamp);
    GiveSerials(before);
}

void TCatalogueModel::Clear()
{
    if (!mRows.empty()) {
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(mRows.size()) - 1);
        mRows.clear();
        endRemoveRows();
    }
    mClips.clear();
    mProjects.clear();
    mTeams.clear();
}

void TCatalogueModel::RemoveRowsOf(const std::vector<char>& pGone)
{
    // From the back, so that the rows still to be removed keep their numbers. The removed rows
    // gather in a gap that is closed once at the end: erasing run by run would move every row
    // behind a run again for each run, which at 100k rows costs more than the search itself.
    mGapAt = mRows.size();
    mGapSize = 0;
    auto row = static_cast<int>(mRows.size()) - 1;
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

void TCatalogueModel::EraseClips(const std::vector<char>& pGone)
{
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
    size_t i = 0;
    std::erase_if(mClips, [&pGone, &i](const std::unique_ptr<TClip>&) { return pGone[i++] != 0; });
}

bool TCatalogueModel::MatchesSearch(
    const TClip& pClip, const QString& pFoldedSearch, int32_t pShowLocalClips)
{
    bool passes = true;
    if (pClip.ClipType() == ctLocal) {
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
    std::vector<int32_t> rows;
    // Big catalogues do not fit in the cache and each clip record sits somewhere else in memory:
    // asking for a record some clips ahead hides most of the wait for it.
    const size_t count = mClips.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + kPrefetchDistance < count) {
            __builtin_prefetch(mClips[i + kPrefetchDistance].get());
        }
        const TClip& clip = *mClips[i];
        const bool inMenuChoice = clip.ClipType() == ctLocal
            || ((pProject == nullptr || clip.Project() == pProject)
                && (pTeam == nullptr || clip.Team() == pTeam));
        if (inMenuChoice && MatchesSearch(clip, pFoldedSearch, pShowLocalClips)) {
            rows.push_back(static_cast<int32_t>(i));
        }
    }
    ApplyRows(rows);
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
    std::move_backward(mRows.begin(), mRows.begin() + static_cast<long>(kept), mRows.end());
    size_t row = 0;
    while (row < pRows.size()) {
        const size_t behindGap = mGapAt + mGapSize; // where row `row` sits when it is not new
        if (behindGap < mRows.size() && mRows[behindGap] == pRows[row]) {
            mRows[mGapAt++] = mRows[behindGap];
            ++row;
            continue;
        }
        if (present[static_cast<size_t>(pRows[row])] != 0) {
            const auto found = std::find(
                mRows.begin() + static_cast<long>(behindGap) + 1, mRows.end(), pRows[row]);
            const auto from = static_cast<int>(found - mRows.begin()) - static_cast<int>(mGapSize);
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
