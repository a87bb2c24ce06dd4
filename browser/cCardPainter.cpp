/*
 * Paints the cards of a TMycxGridLayoutView as its item delegate. paint takes size and layout from
 * the view named by the option's widget and fills the background by record parity. For each
 * template item it fills a TCardCell, clips to the item's bounds and runs the view's custom-draw
 * handlers, then calls DrawValue unless a handler set mDone. DrawValue draws picture items as
 * glyphs decoded once through a small cache, and text items as one elided line or as wrapped lines
 * from ElidedLines.
 */
#include "browser/cCardPainter.h"

#include "browser/cCardView.h"
#include "browser/cCardViewDataSource.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace snipvault {

namespace {
    // When the cache holds this many glyphs, Glyph empties it completely before adding another.
    constexpr int kGlyphCacheSize = 8; // distinct glyphs kept decoded

    // pText with each line break and tab as one space: card texts run on.
    QString OneLine(const QString& pText)
    {
        QString text = pText;
        // The CRLF pair is replaced first so it becomes one space, not two; for example
        // "a\r\nb\tc" becomes "a b c".
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        for (QChar& c : text) {
            if (c == u'\r' || c == u'\n' || c == u'\t') {
                c = u' ';
            }
        }
        return text;
    }
} // namespace

QStringList ElidedLines(const QString& pText, const QFont& pFont, int pWidth, int pLines)
{
    QStringList lines;
    if (pText.isEmpty() || pWidth <= 0 || pLines <= 0) {
        return lines;
    }
    // Line breaks inside a title would waste the few lines there are.
    const QString text = OneLine(pText);
    const QFontMetrics metrics(pFont);
    QTextLayout layout(text, pFont);
    QTextOption option;
    // Breaks fall at spaces where possible, and a word wider than pWidth is split anywhere, so no
    // line overflows.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int n = 0; n < pLines; ++n) {
        QTextLine line = layout.createLine();
        // createLine fails once all the text is placed, so short text gives fewer than pLines
        // entries.
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(pWidth);
        // The last allowed line takes all the text that is left, not only its own share, so
        // elidedText adds the ellipsis exactly when text remains.
        if (n == pLines - 1) {
            const QString rest = text.mid(line.textStart());
            lines << metrics.elidedText(rest, Qt::ElideRight, pWidth);
        } else {
            // trimmed drops the space that the wrap leaves at the line's end.
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        }
    }
    layout.endLayout();
    return lines;
}

TCardPainter::TCardPainter(QObject* pParent)
    : QAbstractItemDelegate(pParent)
{
}

QSize TCardPainter::sizeHint(const QStyleOptionViewItem& pOption, const QModelIndex&) const
{
    const auto* view = qobject_cast<const TMycxGridLayoutView*>(pOption.widget);
    // Without a card view as the option's widget there is no template, so no size is asked for.
    return view != nullptr ? view->CardSize() : QSize();
}

void TCardPainter::paint(
    QPainter* pPainter, const QStyleOptionViewItem& pOption, const QModelIndex& pIndex) const
{
    const auto* view = qobject_cast<const TMycxGridLayoutView*>(pOption.widget);
    if (view == nullptr || !pIndex.isValid()) {
        return;
    }
    const int record = pIndex.row();
    const bool selected = pOption.state.testFlag(QStyle::State_Selected);
    const QRect card(pOption.rect.topLeft(), view->CardSize());
    // The selected card starts from the even background: its highlight is the custom drawing's.
    const TCardStyle* style = (record % 2 == 1 && !selected) ? view->OddStyle() : view->EvenStyle();
    const QColor background = style != nullptr && style->mColour.isValid()
        ? style->mColour
        : pOption.palette.color(QPalette::Base);

    pPainter->save();
    pPainter->fillRect(card, background);
    const auto& items = view->Items();
    for (size_t i = 0; i < items.size(); ++i) {
        const TCardItem& item = *items[i];
        TCardCell cell;
        cell.mItem = &item;
        cell.mRecordIndex = record;
        cell.mBounds = view->ItemBounds(card, item);
        cell.mSelected = selected;
        cell.mColour = background;
        cell.mTextColour = item.mStyle != nullptr && item.mStyle->mTextColour.isValid()
            ? item.mStyle->mTextColour
            : pOption.palette.color(QPalette::Text);
        cell.mFont = item.mStyle != nullptr && item.mStyle->mFont.has_value() ? *item.mStyle->mFont
                                                                              : pOption.font;
        // The clip holds custom drawing and the value inside the item; restore at the end removes
        // it.
        pPainter->setClipRect(cell.mBounds);
        view->CustomDrawCell(*pPainter, cell);
        if (!cell.mDone) {
            DrawValue(*pPainter, cell, pIndex.data(TcxCardViewDataSource::TagRole(item.mTag)));
        }
    }
    pPainter->restore();
}

void TCardPainter::DrawValue(
    QPainter& pPainter, const TCardCell& pCell, const QVariant& pValue) const
{
    const TCardItem& item = *pCell.mItem;
    const int offset = TMycxGridLayoutView::ItemOffset;
    // For example, bounds 100 wide with padding 10 and ItemOffset 2 leave an area 86 wide.
    const QRect area
        = pCell.mBounds.adjusted(offset, offset, -offset - item.mPaddingRight, -offset);
    if (item.mEditor == TCardEditor::cePicture) {
        // Not centred: the glyph keeps to the top left corner, clear of the card's edge.
        const QPixmap glyph = Glyph(pValue.toByteArray());
        if (!glyph.isNull()) {
            pPainter.drawPixmap(area.topLeft() + QPoint(4 * offset, 2 * offset), glyph);
        }
        return;
    }
    const QString text = pValue.toString();
    // An empty value, or padding that leaves no width, draws nothing.
    if (text.isEmpty() || area.width() <= 0) {
        return;
    }
    pPainter.setFont(pCell.mFont);
    pPainter.setPen(pCell.mTextColour);
    if (item.mLines > 1) {
        const QStringList lines = ElidedLines(text, pCell.mFont, area.width(), item.mLines);
        // Multi-line text keeps only the horizontal alignment and starts at the top of the area.
        pPainter.drawText(area, int(item.mAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop,
            lines.join(u'\n'));
        return;
    }
    const QString shown
        = QFontMetrics(pCell.mFont).elidedText(OneLine(text), Qt::ElideRight, area.width());
    // TextSingleLine stops drawText from breaking the already elided text again.
    pPainter.drawText(area, int(item.mAlignment) | Qt::TextSingleLine, shown);
}

QPixmap TCardPainter::Glyph(const QByteArray& pBytes) const
{
    if (pBytes.isEmpty()) {
        return {};
    }
    const auto found = mGlyphs.constFind(pBytes);
    if (found != mGlyphs.constEnd()) {
        return *found;
    }
    QPixmap glyph;
    // A failed decode leaves a null pixmap, which is cached and makes DrawValue draw nothing.
    glyph.loadFromData(pBytes);
    if (mGlyphs.size() >= kGlyphCacheSize) {
        mGlyphs.clear();
    }
    mGlyphs.insert(pBytes, glyph);
    return glyph;
}

} // namespace snipvault
