#pragma once

// The card view: a read-only item view that shows each record as a card laid out from a
// template of items, scrolls by whole card rows from its first visible record, and lets its
// owner paint cells before it draws them.

#include <QAbstractItemView>
#include <QColor>
#include <QFont>
#include <QImage>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace snipvault {

// A named look for parts of a card; whatever is left unset comes from elsewhere.
struct TCardStyle {
    QColor mColour; // background; invalid when not set
    QColor mTextColour; // invalid when not set
    std::optional<QFont> mFont;
};

// The card looks the main window uses, by the names the rest of the program knows them.
struct TCardStyleRepository {
    TCardStyle cxStyleCardColour; // background of even cards
    TCardStyle cxStyleOdd; // background of odd cards
    TCardStyle cxStyleCardSelection; // background and text of the selected card
    TCardStyle cxStyleTitle;
    TCardStyle cxStyleShortCut;
    TCardStyle cxStyleProject;
    TCardStyle cxStyleTags;
    TCardStyle cxStyleCounter;
};

struct TCardItem;

// One cell (an item of one card) about to be drawn. Custom-draw handlers may paint it, change
// the colours and font the view draws its value with, or draw it completely and set mDone.
struct TCardCell {
    const TCardItem* mItem = nullptr;
    int mRecordIndex = -1;
    QRect mBounds;
    bool mSelected = false;
    QColor mColour; // background the view has filled the cell with
    QColor mTextColour;
    QFont mFont;
    bool mDone = false; // the handler drew everything; the view draws nothing more
};

using TCustomDrawCell = std::function<void(QPainter& pCanvas, TCardCell& pCell)>;

// How an item shows its value.
enum class TCardEditor {
    ceText,
    cePicture, // the value is the bytes of an image file
};

// One item of the card template. Items sit in two rows, left to right in the order they were
// added; a row is as wide as the sum of its items' widths.
struct TCardItem {
    QString mName;
    int mTag = 0; // its low seven bits select the value the data source gives
    int mRow = 0; // 0 top, 1 bottom
    int mWidth = 0; // pixels
    TCardEditor mEditor = TCardEditor::ceText;
    int mLines = 1; // visible text lines; the last one ends with an ellipsis when cut
    Qt::Alignment mAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    int mPaddingRight = 0; // pixels kept free right of the text
    const TCardStyle* mStyle = nullptr; // font and text colour; none: the view's
    TCustomDrawCell mOnCustomDrawCell; // runs after the view's own handler
};

// A list of 16 x 16 pixel 32-bit images, addressed by index.
class TImageList {
public:
    // Appends pImage, converted to 16 x 16 pixels with alpha.
    void Add(const QImage& pImage);
    int Count() const { return static_cast<int>(mImages.size()); }
    // The image at pIndex; a null image when there is none.
    QImage Image(int pIndex) const;

private:
    std::vector<QImage> mImages;
};

// The view of the cards. It asks its model for every value when it paints and keeps no copy;
// its own scroll bars are off, since the main window scrolls it by rows with a bar of its own.
class TMycxGridLayoutView : public QAbstractItemView {
    Q_OBJECT
public:
    // Space between neighbouring cards, pixels.
    static constexpr int RecordIndent = 1;
    // Inset of the item values from the item's edges, pixels.
    static constexpr int ItemOffset = 2;

    explicit TMycxGridLayoutView(QWidget* pParent = nullptr);

    // Appends pItem to the template; the view keeps it.
    TCardItem* AddItem(const TCardItem& pItem);
    // The template's items in the order they were added; the data source addresses them so.
    const std::vector<std::unique_ptr<TCardItem>>& Items() const { return mItems; }
    // Changes an item's width (at least 8 pixels) and lays the cards out again.
    void SetItemWidth(TCardItem* pItem, int pWidth);
    // The glyphs the data source hands out for pictures.
    TImageList& Images() { return mImages; }
    const TImageList& Images() const { return mImages; }
    // Backgrounds of even and odd cards.
    void SetContentStyles(const TCardStyle* pEven, const TCardStyle* pOdd);
    const TCardStyle* EvenStyle() const { return mEvenStyle; }
    const TCardStyle* OddStyle() const { return mOddStyle; }
    // Runs before any cell is drawn; the item's own handler runs after it.
    void SetOnCustomDrawCell(TCustomDrawCell pHandler) { mOnCustomDrawCell = std::move(pHandler); }
    // Runs the custom-draw handlers for pCell.
    void CustomDrawCell(QPainter& pCanvas, TCardCell& pCell) const;

    // Number of records (cards).
    int RecordCount() const;
    // The first visible record; always the first of a row.
    int TopRecordIndex() const { return mTopRecordIndex; }
    // Scrolls so that the row of pIndex comes first, clamped so that the last page stays full.
    void SetTopRecordIndex(int pIndex);
    // The area a laid-out card takes (with its indent), or an empty rectangle when the card is
    // not laid out (outside the visible area).
    QRect LaidOutCardBounds(int pRecord) const;
    // Where item pItem sits inside a card whose area (without the indent) is pCard.
    QRect ItemBounds(const QRect& pCard, const TCardItem& pItem) const;
    // Size of a card without its indent, pixels.
    QSize CardSize() const;

    QRect visualRect(const QModelIndex& pIndex) const override;
    void scrollTo(const QModelIndex& pIndex, ScrollHint pHint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& pPoint) const override;
    void reset() override;

Q_SIGNALS:
    // The first visible record changed (scrolling, a wheel turn, a smaller list).
    void TopRecordIndexChanged();
    // A mouse button went down on the view; the selection has already followed it.
    void MouseDown();
    // A double click at pAt (viewport coordinates), on a card or not.
    void DblClick(const QPoint& pAt);
    // The view changed size.
    void Resized();
    // A paint drew at least one card.
    void CardsPainted();

protected:
    QModelIndex moveCursor(CursorAction pAction, Qt::KeyboardModifiers pModifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& pRect, QItemSelectionModel::SelectionFlags pCommand) override;
    QRegion visualRegionForSelection(const QItemSelection& pSelection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    // Dragging neither selects nor highlights: a card is picked by a click.
    void mouseMoveEvent(QMouseEvent*) override { }
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    int CardsPerRow() const;
    // Whole card rows the visible area holds, at least 1.
    int RowsPerPage() const;
    int RowCount() const;
    // Where record pRecord's card (with its indent) is, laid out or not.
    QRect SlotRect(int pRecord) const;
    int RowHeight(int pRow) const;
    void ClampTopRecordIndex();

    std::vector<std::unique_ptr<TCardItem>> mItems;
    TImageList mImages;
    const TCardStyle* mEvenStyle = nullptr;
    const TCardStyle* mOddStyle = nullptr;
    TCustomDrawCell mOnCustomDrawCell;
    int mTopRecordIndex = 0;
    int mWheelRest = 0; // wheel turn not yet scrolled, eighths of a degree
};

} // namespace snipvault
