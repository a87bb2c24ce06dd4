#pragma once

// The card view's model: it serves the main window's filtered clip list to the card view
// without copying it, producing each card value from the clip when the view asks.

#include "catalogue/cClip.h"

#include <QAbstractListModel>
#include <QByteArray>

namespace snipvault {

class TImageList;
class TMycxGridLayoutView;
struct TCardItem;

// Gives image pIndex of pList as the bytes of an image file in pTarget: PNG, the one stream
// format Qt writes with the glyphs' alpha channel (its BMP writer drops it, which shows as black
// squares behind the glyphs). Leaves pTarget as it is when there is no list, no such image, or
// nothing was written.
void GetImageBytes(int pIndex, const TImageList* pList, QByteArray& pTarget);

// A list model over mFilteredClips, one record per clip. Card item i of the view's template
// asks for its value with the role ItemRole(i); the item's tag says which value that is. Every
// change of the list must be followed by Reload before the view paints again.
class TcxCardViewDataSource : public QAbstractListModel {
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

    // Serves pList (not owned, may be none) to pView (not owned), whose template and images
    // it reads.
    TcxCardViewDataSource(TMycxGridLayoutView* pView, const TClipRefs* pList, QObject* pParent);

    // The role with which the view asks for the value of its template item pItemIndex.
    static int ItemRole(int pItemIndex) { return Qt::UserRole + pItemIndex; }

    int rowCount(const QModelIndex& pParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& pIndex, int pRole) const override;
    Qt::ItemFlags flags(const QModelIndex& pIndex) const override;

    // Entry pRecord of the list; none when there is no list or no such entry.
    TClip* GetClip(int pRecord) const;
    // Item pItemIndex of the view's template; none when there is no such item.
    const TCardItem* GetItem(int pItemIndex) const;
    // The glyph of pClipType as image file bytes, converted once and then handed out from a
    // cache.
    QByteArray GetClipTypeImage(TClipType pClipType) const;
    // The value of item pItemIndex on card pRecord; invalid when either is missing.
    QVariant ItemValue(int pRecord, int pItemIndex) const;

    // The list was rebuilt: the view asks for everything again.
    void Reload();
    // The list is about to change (records in it may be freed); EndChange when it has.
    void BeginChange();
    void EndChange();

private:
    const TClipRefs* mList;
    TMycxGridLayoutView* mView;
    mutable QByteArray mLocalImage; // file bytes of the clipboard glyph, made on first use
    mutable QByteArray mCloudImage; // file bytes of the cloud glyph, made on first use
};

} // namespace snipvault
