#include "browser/cCardViewDataSource.h"

#include "browser/cCardView.h"

#include <QBuffer>

namespace snipvault {

namespace {
    constexpr int kLocalImage = 0; // clipboard glyph
    constexpr int kCloudImage = 1; // cloud glyph
    constexpr int kShortCutCards = 9; // Ctrl+1 to Ctrl+9
    constexpr int kTagMask = 0x7F; // the low seven bits of a tag select the value
} // namespace

void GetImageBytes(int pIndex, const TImageList* pList, QByteArray& pTarget)
{
    if (pList == nullptr || pIndex < 0 || pIndex >= pList->Count()) {
        return;
    }
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    if (pList->Image(pIndex).save(&stream, "PNG") && !bytes.isEmpty()) {
        pTarget = bytes;
    }
}

TcxCardViewDataSource::TcxCardViewDataSource(
    TMycxGridLayoutView* pView, const TClipRefs* pList, QObject* pParent)
    : QAbstractListModel(pParent)
    , mList(pList)
    , mView(pView)
{
}

int TcxCardViewDataSource::rowCount(const QModelIndex& pParent) const
{
    if (pParent.isValid() || mList == nullptr) {
        return 0;
    }
    return static_cast<int>(mList->size());
}

Qt::ItemFlags TcxCardViewDataSource::flags(const QModelIndex& pIndex) const
{
    if (!pIndex.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant TcxCardViewDataSource::data(const QModelIndex& pIndex, int pRole) const
{
    if (!pIndex.isValid() || pIndex.column() != 0) {
        return {};
    }
    if (pRole == Qt::DisplayRole || pRole == Qt::AccessibleTextRole) {
        const TClip* clip = GetClip(pIndex.row());
        return clip != nullptr ? QVariant(clip->ClipName()) : QVariant();
    }
    if (pRole >= Qt::UserRole) {
        return ItemValue(pIndex.row(), pRole - Qt::UserRole);
    }
    return {};
}

QVariant TcxCardViewDataSource::ItemValue(int pRecord, int pItemIndex) const
{
    const TClip* clip = GetClip(pRecord);
    const TCardItem* item = GetItem(pItemIndex);
    if (clip == nullptr || item == nullptr) {
        return {};
    }
    switch (item->mTag & kTagMask) {
    case cvIcon:
        return GetClipTypeImage(clip->ClipType());
    case cvShortCut:
        if (pRecord < kShortCutCards) {
            return QStringLiteral("Ctrl+%1").arg(pRecord + 1);
        }
        return {};
    case cvTitle:
        return clip->ClipName();
    case cvProject:
        return clip->ProjectTitle();
    case cvCounter:
        return QString::number(clip->PasteCounter());
    case cvKey:
        return clip->ClipKey();
    default:
        return QString();
    }
}

TClip* TcxCardViewDataSource::GetClip(int pRecord) const
{
    if (mList == nullptr || pRecord < 0 || pRecord >= static_cast<int>(mList->size())) {
        return nullptr;
    }
    return (*mList)[static_cast<size_t>(pRecord)];
}

const TCardItem* TcxCardViewDataSource::GetItem(int pItemIndex) const
{
    if (mView == nullptr || pItemIndex < 0
        || pItemIndex >= static_cast<int>(mView->Items().size())) {
        return nullptr;
    }
    return mView->Items()[static_cast<size_t>(pItemIndex)].get();
}

QByteArray TcxCardViewDataSource::GetClipTypeImage(TClipType pClipType) const
{
    const TImageList* images = mView != nullptr ? &mView->Images() : nullptr;
    switch (pClipType) {
    case ctLocal:
        if (mLocalImage.isEmpty()) {
            GetImageBytes(kLocalImage, images, mLocalImage);
        }
        return mLocalImage;
    case ctCloud:
        if (mCloudImage.isEmpty()) {
            GetImageBytes(kCloudImage, images, mCloudImage);
        }
        return mCloudImage;
    }
    return {};
}

void TcxCardViewDataSource::Reload()
{
    beginResetModel();
    endResetModel();
}

void TcxCardViewDataSource::BeginChange() { beginResetModel(); }

void TcxCardViewDataSource::EndChange() { endResetModel(); }

} // namespace snipvault
