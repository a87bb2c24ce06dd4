#pragma once

// Draws the cards of the card view.

#include <QAbstractItemDelegate>
#include <QByteArray>
#include <QHash>
#include <QPixmap>

namespace snipvault {

struct TCardCell;
class TMycxGridLayoutView;

// Paints one card from its view's template: the card's background (even, odd), then for each
// item the view's and the item's custom-draw handlers, then the item's value (a glyph, or text
// in the item's font cut with an ellipsis) unless a handler drew the cell itself. Items get no
// border and the focused card no focus rectangle.
class TCardPainter : public QAbstractItemDelegate {
    Q_OBJECT
public:
    explicit TCardPainter(QObject* pParent = nullptr);

    void paint(QPainter* pPainter, const QStyleOptionViewItem& pOption,
        const QModelIndex& pIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem& pOption, const QModelIndex& pIndex) const override;

private:
    void DrawValue(QPainter& pPainter, const TCardCell& pCell, const QVariant& pValue) const;
    // The glyph in pBytes (an image file), decoded once.
    QPixmap Glyph(const QByteArray& pBytes) const;

    mutable QHash<QByteArray, QPixmap> mGlyphs; // decoded glyphs by their bytes
};

// pText laid out in pWidth pixels with pFont on at most pLines lines, broken at word bounds
// where it can; when it does not fit, the last line ends with an ellipsis.
QStringList ElidedLines(const QString& pText, const QFont& pFont, int pWidth, int pLines);

} // namespace snipvault
