/*
 * Feeds a card view from the catalogue model through an identity proxy. Rows and their change
 * signals pass through unchanged, and only roles from Qt::UserRole to Qt::UserRole+0x7F are
 * answered here. Such a role becomes a tag, and ItemValue maps that tag to one of the model's own
 * roles for the same row. The clip-kind icons are PNG bytes made from the image list on first
 * request and then kept in two mutable caches.
 */
#include "browser/cCardViewDataSource.h"

#include "browser/cCardView.h"

#include <QBuffer>

namespace snipvault {

namespace {
    constexpr int kLocalImage = 0; // clipboard glyph
    constexpr int kCloudImage = 1; // cloud glyph
    constexpr int kShortCutCards = 9; // Ctrl+1 to Ctrl+9
    constexpr int kTagRoles = 0x80; // one role for each value of a tag's low seven bits
} // namespace

void GetImageBytes(int pIndex, const TImageList* pList, QByteArray& pTarget)
{
    if (pList == nullptr || pIndex < 0 || pIndex >= pList->Count()) {
        return;
    }
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    // A failed save or empty output leaves pTarget untouched, so the caller's cache stays empty
    // and the next request tries again.
    if (pList->Image(pIndex).save(&stream, "PNG") && !bytes.isEmpty()) {
        pTarget = bytes;
    }
}

TcxCardViewDataSource::TcxCardViewDataSource(
    TCatalogueModel* pModel, const TImageList* pImages, QObject* pParent)
    : QIdentityProxyModel(pParent)
    , mModel(pModel)
    , mImages(pImages)
{
    setSourceModel(pModel);
}

QVariant TcxCardViewDataSource::data(const QModelIndex& pIndex, int pRole) const
{
    if (!pIndex.isValid() || pIndex.column() != 0) {
        return {};
    }
    // Example: role Qt::UserRole+2 gives tag 2, cvTitle; roles from Qt::UserRole+0x80 on fall
    // through to the plain proxy.
    if (pRole >= Qt::UserRole && pRole < Qt::UserRole + kTagRoles) {
        return ItemValue(pIndex.row(), pRole - Qt::UserRole);
    }
    return QIdentityProxyModel::data(pIndex, pRole);
}

QVariant TcxCardViewDataSource::ItemValue(int pRecord, int pTag) const
{
    const TClip* clip = GetClip(pRecord);
    if (clip == nullptr) {
        return {};
    }
    const QModelIndex row = mModel->index(pRecord);
    switch (pTag & 0x7F) {
    case cvIcon:
        return GetClipTypeImage(
            static_cast<TClipType>(row.data(TCatalogueModel::crClipType).toInt()));
    case cvShortCut:
        // Records 0 to 8 get "Ctrl+1" to "Ctrl+9"; record 9 and later show nothing.
        if (pRecord < kShortCutCards) {
            return QStringLiteral("Ctrl+%1").arg(pRecord + 1);
        }
        return {};
    case cvTitle:
        return row.data(TCatalogueModel::crTitle);
    case cvProject:
        return row.data(TCatalogueModel::crProjectTitle);
    case cvCounter:
        return QString::number(row.data(TCatalogueModel::crPasteCounter).toInt());
    case cvKey:
        return row.data(TCatalogueModel::crClipKey);
    default:
        return QString();
    }
}

TClip* TcxCardViewDataSource::GetClip(int pRecord) const
{
    return mModel != nullptr ? mModel->ClipAt(pRecord) : nullptr;
}

QByteArray TcxCardViewDataSource::GetClipTypeImage(TClipType pClipType) const
{
    switch (pClipType) {
    case ctLocal:
        if (mLocalImage.isEmpty()) {
            GetImageBytes(kLocalImage, mImages, mLocalImage);
        }
        return mLocalImage;
    case ctCloud:
        if (mCloudImage.isEmpty()) {
            GetImageBytes(kCloudImage, mImages, mCloudImage);
        }
        return mCloudImage;
    }
    return {};
}

} // namespace snipvault
