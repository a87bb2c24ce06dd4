/*
 * A label that paints its own text, cut at the right with an ellipsis to fit the current content
 * width. It reports a zero minimum width so that layouts can shrink it below its text.
 */
#include "browser/cElideLabel.h"

#include <QPainter>
#include <QStyle>

namespace snipvault {

TElideLabel::TElideLabel(const QString& pText, QWidget* pParent)
    : QLabel(pText, pParent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString TElideLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize TElideLabel::minimumSizeHint() const { return { 0, QLabel::minimumSizeHint().height() }; }

void TElideLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
        ShownText(), foregroundRole());
}

} // namespace snipvault
