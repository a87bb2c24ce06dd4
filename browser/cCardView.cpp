/*
 * Lays out records as a grid of equal card slots, each as large as CardSize plus RecordIndent,
 * with as many columns as fit the viewport. The card size comes from the item template: a card is
 * as wide as its wider row and as tall as both rows together. The scroll position lives only in
 * mTopRecordIndex, which SetTopRecordIndex keeps at the start of a card row. Changes of width,
 * model or geometry clamp it again through ClampTopRecordIndex. paintEvent hands each visible slot
 * to the item delegate, and the input and resize handlers report to the owner through signals.
 */
#include "browser/cCardView.h"

#include <QAbstractItemDelegate>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace snipvault {

namespace {
    constexpr int kGlyphSize = 16; // pixels, both ways
    constexpr int kMinimumValueWidth = 8; // pixels an item keeps however narrow the view
    constexpr int kWheelStep = 120; // eighths of a degree per wheel notch
} // namespace

void TImageList::Add(const QImage& pImage)
{
    // Scaling ignores the aspect ratio, so each stored image is exactly kGlyphSize square with
    // alpha.
    QImage image = pImage.convertToFormat(QImage::Format_ARGB32);
    if (image.size() != QSize(kGlyphSize, kGlyphSize)) {
        image
            = image.scaled(kGlyphSize, kGlyphSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    mImages.push_back(image);
}

QImage TImageList::Image(int pIndex) const
{
    // An index out of range gives a null image instead of failing.
    if (pIndex < 0 || pIndex >= Count()) {
        return {};
    }
    return mImages[static_cast<size_t>(pIndex)];
}

TMycxGridLayoutView::TMycxGridLayoutView(QWidget* pParent)
    : QAbstractItemView(pParent)
{
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragEnabled(false);
    setAutoScroll(false);
    setMouseTracking(false);
    // The search box keeps the keyboard: the main window moves the selection with the arrows.
    setFocusPolicy(Qt::NoFocus);
}

TCardItem* TMycxGridLayoutView::AddItem(const TCardItem& pItem)
{
    // Each item sits in its own unique_ptr, so the pointer returned stays valid when the vector
    // grows.
    mItems.push_back(std::make_unique<TCardItem>(pItem));
    // Widths below kMinimumValueWidth are raised, so a zero-width item still takes 8 pixels.
    mItems.back()->mWidth = std::max(mItems.back()->mWidth, kMinimumValueWidth);
    scheduleDelayedItemsLayout();
    return mItems.back().get();
}

void TMycxGridLayoutView::SetItemWidth(TCardItem* pItem, int pWidth)
{
    pWidth = std::max(pWidth, kMinimumValueWidth);
    if (pItem->mWidth != pWidth) {
        pItem->mWidth = pWidth;
        // A new width can change how many cards fit in a row, so the top record is moved back to a
        // row start.
        ClampTopRecordIndex();
        viewport()->update();
    }
}

void TMycxGridLayoutView::SetContentStyles(const TCardStyle* pEven, const TCardStyle* pOdd)
{
    mEvenStyle = pEven;
    mOddStyle = pOdd;
    viewport()->update();
}

void TMycxGridLayoutView::CustomDrawCell(QPainter& pCanvas, TCardCell& pCell) const
{
    if (mOnCustomDrawCell) {
        mOnCustomDrawCell(pCanvas, pCell);
    }
    // The item's handler runs only when the view's handler has not set mDone.
    if (!pCell.mDone && pCell.mItem != nullptr && pCell.mItem->mOnCustomDrawCell) {
        pCell.mItem->mOnCustomDrawCell(pCanvas, pCell);
    }
}

int TMycxGridLayoutView::RecordCount() const
{
    return model() != nullptr ? model()->rowCount() : 0;
}

int TMycxGridLayoutView::RowHeight(int pRow) const
{
    int height = 0;
    for (const auto& item : mItems) {
        if (item->mRow != pRow) {
            continue;
        }
        // A picture needs kGlyphSize pixels, and text needs its line count (at least 1) times the
        // line spacing. Each item adds ItemOffset above and below, and the row takes the largest:
        // 2 lines at 15 pixels give 34.
        int content = kGlyphSize;
        if (item->mEditor == TCardEditor::ceText) {
            const QFont font = item->mStyle != nullptr && item->mStyle->mFont.has_value()
                ? *item->mStyle->mFont
                : this->font();
            content = std::max(1, item->mLines) * QFontMetrics(font).lineSpacing();
        }
        height = std::max(height, content + 2 * ItemOffset);
    }
    return height;
}

QSize TMycxGridLayoutView::CardSize() const
{
    int width = 0;
    // Only rows 0 and 1 are measured, so items with another mRow add no width.
    for (int row = 0; row < 2; ++row) {
        int rowWidth = 0;
        for (const auto& item : mItems) {
            if (item->mRow == row) {
                rowWidth += item->mWidth;
            }
        }
        width = std::max(width, rowWidth);
    }
    return { std::max(width, 1), std::max(RowHeight(0) + RowHeight(1), 1) };
}

int TMycxGridLayoutView::CardsPerRow() const
{
    // For example, a viewport 500 wide with cards 120 wide gives 500 / 121 = 4 columns, and a
    // narrower viewport still gets 1.
    return std::max(1, viewport()->width() / (CardSize().width() + RecordIndent));
}

int TMycxGridLayoutView::RowsPerPage() const
{
    return std::max(1, viewport()->height() / (CardSize().height() + RecordIndent));
}

int TMycxGridLayoutView::RowCount() const
{
    const int columns = CardsPerRow();
    // Rounds up: 10 records in 4 columns take 3 rows.
    return (RecordCount() + columns - 1) / columns;
}

QRect TMycxGridLayoutView::SlotRect(int pRecord) const
{
    const QSize card = CardSize();
    const int columns = CardsPerRow();
    const int width = card.width() + RecordIndent;
    const int height = card.height() + RecordIndent;
    // Rows are counted from the top row, so cards above it get a negative y. With 4 columns and
    // top record 8, record 13 lands in row 1, column 1.
    const int row = pRecord / columns - mTopRecordIndex / columns;
    return { (pRecord % columns) * width, row * height, width, height };
}

QRect TMycxGridLayoutView::LaidOutCardBounds(int pRecord) const
{
    if (pRecord < 0 || pRecord >= RecordCount()) {
        return {};
    }
    const QRect slot = SlotRect(pRecord);
    return slot.intersects(viewport()->rect()) ? slot : QRect();
}

QRect TMycxGridLayoutView::ItemBounds(const QRect& pCard, const TCardItem& pItem) const
{
    int left = pCard.left();
    // The left edge is the card's left plus the widths of earlier items in the same row.
    for (const auto& item : mItems) {
        if (item.get() == &pItem) {
            break;
        }
        if (item->mRow == pItem.mRow) {
            left += item->mWidth;
        }
    }
    const int top = pCard.top() + (pItem.mRow == 0 ? 0 : RowHeight(0));
    return { left, top, pItem.mWidth, RowHeight(pItem.mRow) };
}

void TMycxGridLayoutView::ClampTopRecordIndex() { SetTopRecordIndex(mTopRecordIndex); }

void TMycxGridLayoutView::SetTopRecordIndex(int pIndex)
{
    const int columns = CardsPerRow();
    // The top row may not pass the one that keeps the last page full. With 10 rows and 4 per page
    // it is at most 6, and record 13 in 4 columns snaps to 12.
    const int lastTopRow = std::max(0, RowCount() - RowsPerPage());
    const int topRow = std::clamp(pIndex / columns, 0, lastTopRow);
    const int top = topRow * columns;
    if (top != mTopRecordIndex) {
        mTopRecordIndex = top;
        viewport()->update();
        Q_EMIT TopRecordIndexChanged();
    }
}

QRect TMycxGridLayoutView::visualRect(const QModelIndex& pIndex) const
{
    if (!pIndex.isValid() || pIndex.model() != model()) {
        return {};
    }
    return SlotRect(pIndex.row());
}

void TMycxGridLayoutView::scrollTo(const QModelIndex& pIndex, ScrollHint pHint)
{
    if (!pIndex.isValid()) {
        return;
    }
    const int columns = CardsPerRow();
    const int rows = RowsPerPage();
    const int row = pIndex.row() / columns;
    const int topRow = mTopRecordIndex / columns;
    int newTopRow = topRow;
    // Each hint gives a new top row, and SetTopRecordIndex clamps results that are out of range.
    // EnsureVisible scrolls only when the row lies outside the visible rows.
    switch (pHint) {
    case PositionAtTop:
        newTopRow = row;
        break;
    case PositionAtBottom:
        newTopRow = row - rows + 1;
        break;
    case PositionAtCenter:
        newTopRow = row - rows / 2;
        break;
    case EnsureVisible:
        if (row < topRow) {
            newTopRow = row;
        } else if (row >= topRow + rows) {
            newTopRow = row - rows + 1;
        }
        break;
    }
    SetTopRecordIndex(newTopRow * columns);
}

QModelIndex TMycxGridLayoutView::indexAt(const QPoint& pPoint) const
{
    if (model() == nullptr || pPoint.x() < 0 || pPoint.y() < 0) {
        return {};
    }
    const QSize card = CardSize();
    const int columns = CardsPerRow();
    const int column = pPoint.x() / (card.width() + RecordIndent);
    // A point to the right of the last full column is on no card.
    if (column >= columns) {
        return {};
    }
    const int row = pPoint.y() / (card.height() + RecordIndent) + mTopRecordIndex / columns;
    const int record = row * columns + column;
    if (record >= RecordCount()) {
        return {};
    }
    // The indent between cards belongs to no card.
    const QRect slot = SlotRect(record);
    if (!QRect(slot.topLeft(), card).contains(pPoint)) {
        return {};
    }
    return model()->index(record, 0, rootIndex());
}

void TMycxGridLayoutView::reset()
{
    QAbstractItemView::reset();
    ClampTopRecordIndex();
    viewport()->update();
}

QModelIndex TMycxGridLayoutView::moveCursor(CursorAction pAction, Qt::KeyboardModifiers)
{
    const int count = RecordCount();
    if (count == 0) {
        return {};
    }
    const int columns = CardsPerRow();
    // With no current index, moves start from record 0.
    const int current = currentIndex().isValid() ? currentIndex().row() : 0;
    int target = current;
    switch (pAction) {
    case MoveUp:
        target = current - columns;
        break;
    case MoveDown:
        target = current + columns;
        break;
    case MoveLeft:
    case MovePrevious:
        target = current - 1;
        break;
    case MoveRight:
    case MoveNext:
        target = current + 1;
        break;
    case MovePageUp:
        target = current - RowsPerPage() * columns;
        break;
    case MovePageDown:
        target = current + RowsPerPage() * columns;
        break;
    case MoveHome:
        target = 0;
        break;
    case MoveEnd:
        target = count - 1;
        break;
    }
    // Targets past either end stop at the first or the last record.
    return model()->index(std::clamp(target, 0, count - 1), 0, rootIndex());
}

int TMycxGridLayoutView::verticalOffset() const
{
    return (mTopRecordIndex / CardsPerRow()) * (CardSize().height() + RecordIndent);
}

void TMycxGridLayoutView::setSelection(
    const QRect& pRect, QItemSelectionModel::SelectionFlags pCommand)
{
    if (model() == nullptr || selectionModel() == nullptr) {
        return;
    }
    const QRect area = pRect.normalized();
    QItemSelection selection;
    // Only slots from the top record down to the viewport's bottom are tested. In single selection
    // the first card hit ends the search.
    for (int record = mTopRecordIndex; record < RecordCount(); ++record) {
        const QRect slot = SlotRect(record);
        if (slot.top() >= viewport()->height()) {
            break;
        }
        if (slot.intersects(area) || slot.contains(area.topLeft())) {
            const QModelIndex index = model()->index(record, 0, rootIndex());
            selection.select(index, index);
            if (selectionMode() == SingleSelection) {
                break;
            }
        }
    }
    // A click beside the cards leaves the selection as it is.
    if (!selection.isEmpty()) {
        selectionModel()->select(selection, pCommand);
    }
}

QRegion TMycxGridLayoutView::visualRegionForSelection(const QItemSelection& pSelection) const
{
    QRegion region;
    for (const QItemSelectionRange& range : pSelection) {
        for (int record = range.top(); record <= range.bottom(); ++record) {
            // Each selected record adds its whole slot, indent included.
            region += SlotRect(record);
        }
    }
    return region;
}

void TMycxGridLayoutView::updateGeometries()
{
    QAbstractItemView::updateGeometries();
    // The view scrolls by its first visible record, never through its own (hidden) bars.
    verticalScrollBar()->setRange(0, 0);
    horizontalScrollBar()->setRange(0, 0);
    ClampTopRecordIndex();
}

void TMycxGridLayoutView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    // The whole viewport is filled first, so the space beside and below the cards shows the Base
    // colour.
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    if (model() == nullptr) {
        return; // no cards, and no text in their place either
    }
    const int count = RecordCount();
    const int bottom = viewport()->height();
    for (int record = mTopRecordIndex; record < count; ++record) {
        const QRect slot = SlotRect(record);
        // Slots run in row order, so the first one that starts below the viewport ends the loop.
        if (slot.top() >= bottom) {
            break;
        }
        const QModelIndex index = model()->index(record, 0, rootIndex());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = slot;
        option.state &= ~QStyle::State_HasFocus; // no focus rectangle
        if (selectionModel() != nullptr && selectionModel()->isSelected(index)) {
            option.state |= QStyle::State_Selected;
        }
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
    if (mTopRecordIndex < count) {
        Q_EMIT CardsPainted();
    }
}

void TMycxGridLayoutView::wheelEvent(QWheelEvent* pEvent)
{
    // Wheel deltas add up until they reach a whole notch, and the remainder carries over. For
    // example, 60 and then 90 make one notch with 30 left, and each notch scrolls one card row.
    mWheelRest += pEvent->angleDelta().y();
    const int notches = mWheelRest / kWheelStep;
    mWheelRest -= notches * kWheelStep;
    if (notches != 0) {
        SetTopRecordIndex(mTopRecordIndex - notches * CardsPerRow());
    }
    // The event is always accepted, so the wheel never reaches the parent.
    pEvent->accept();
}

void TMycxGridLayoutView::mousePressEvent(QMouseEvent* pEvent)
{
    QAbstractItemView::mousePressEvent(pEvent);
    // Emitted after the base class has moved the selection to the click.
    Q_EMIT MouseDown();
}

void TMycxGridLayoutView::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    QAbstractItemView::mouseDoubleClickEvent(pEvent);
    Q_EMIT DblClick(pEvent->position().toPoint());
}

void TMycxGridLayoutView::resizeEvent(QResizeEvent* pEvent)
{
    QAbstractItemView::resizeEvent(pEvent);
    Q_EMIT Resized();
}

} // namespace snipvault
