#pragma once

// The card view's data source: it serves the catalogue model's rows to the card view, turning
// the value each card item's tag asks for into the model's roles, and copies nothing.

#include "catalogue/cCatalogueModel.h"

#include <QByteArray>
#include <QIdentityProxyModel>

namespace snipvault {

class TImageList;

// Gives image pIndex of pList as the bytes of an image file in pTarget: PNG, the one stream
// format Qt writes with the glyphs' alpha channel (its BMP writer drops it, which shows as black
// squares behind the glyphs). Leaves pTarget as it is when there is no list, no such image, or
// nothing was written.
void GetImageBytes(int pIndex, const TImageList* pList, QByteArray& pTarget);

// The catalogue model's rows, one record per card. A card item asks for its value with
// TagRole(its tag); the model's own row signals pass straight through, so the view keeps its
// place and selection when the rows change.
class TcxCardViewDataSource : public QIdentityProxyModel {
    Q_OBJECT
public:
    // Tags of the card items: which value an item shows.
    enum TCardValue {
        cvIcon = 0, // image file bytes of the clip kind's glyph
        cvShortCut = 1, // "Ctrl+1".."Ctrl+9" for the first nine cards
        cvTitle = 2,
        cvProject = 3,
        cvCounter = 4,
        cvKey = 5,
    };

    // Serves pModel (not owned, may be none) with the glyphs of pImages (not owned, may be none:
    // no icons).
    TcxCardViewDataSource(TCatalogueModel* pModel, const TImageList* pImages, QObject* pParent);

    // The role with which a card item of tag pTag asks for its value; only the tag's low seven
    // bits count.
    static int TagRole(int pTag) { return Qt::UserRole + (pTag & 0x7F); }

    QVariant data(const QModelIndex& pIndex, int pRole) const override;

    // The clip of record pRecord; none when there is no model or no such record.
    TClip* GetClip(int pRecord) const;
    // The glyph of pClipType as image file bytes, converted once and then handed out from a
    // cache.
    QByteArray GetClipTypeImage(TClipType pClipType) const;
    // The value the item of tag pTag shows on card pRecord; invalid when there is no such card.
    QVariant ItemValue(int pRecord, int pTag) const;

private:
    TCatalogueModel* mModel;
    const TImageList* mImages;
    mutable QByteArray mLocalImage; // file bytes of the clipboard glyph, made on first use
    mutable QByteArray mCloudImage; // file bytes of the cloud glyph, made on first use
};

} // namespace snipvault
