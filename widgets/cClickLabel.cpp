/*
 * A label that emits clicked only when a left press is released inside its own rectangle, so
 * dragging off it before release cancels the click.
 */
#include "widgets/cClickLabel.h"

#include <QMouseEvent>

namespace snipvault {

TClickLabel::TClickLabel(const QString& pText, QWidget* pParent)
    : QLabel(pText, pParent)
{
    setCursor(Qt::PointingHandCursor);
}

void TClickLabel::mousePressEvent(QMouseEvent* pEvent)
{
    mPressed = pEvent->button() == Qt::LeftButton;
    QLabel::mousePressEvent(pEvent);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* pEvent)
{
    // The press flag is cleared on every release, and the signal is sent after the base handler
    // has finished with the event.
    const bool click = mPressed && pEvent->button() == Qt::LeftButton
        && rect().contains(pEvent->position().toPoint());
    mPressed = false;
    QLabel::mouseReleaseEvent(pEvent);
    if (click) {
        Q_EMIT clicked();
    }
}

} // namespace snipvault
