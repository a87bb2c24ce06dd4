/*
 * Watches every event of the application. When a top-level window or dialog is shown, it works out
 * the frame controls from the window's flags and size limits and passes them to the platform with
 * the window's handle. The controls are set at the Show event, then again on the next pass of the
 * event loop.
 */
#include "app/cWindowFrames.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace snipvault {

TWindowFrames::TWindowFrames(TPlatform& pPlatform, QObject* pParent)
    : QObject(pParent)
    , mPlatform(pPlatform)
{
    // Installed on the application, so the Show events of all widgets pass through eventFilter.
    QCoreApplication::instance()->installEventFilter(this);
}

TWindowFrames::~TWindowFrames()
{
    // The application object may already be gone when this object is destroyed.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

TWindowFrame TWindowFrames::FrameOf(const QWidget& pWidget)
{
    const Qt::WindowFlags flags = pWidget.windowFlags();
    TWindowFrame frame;
    frame.mResizable = pWidget.minimumSize() != pWidget.maximumSize();
    // A plain window without CustomizeWindowHint keeps Qt's default buttons: a window fixed at
    // 400x300 gets minimise and close, but no maximise.
    if (pWidget.windowType() == Qt::Window && !flags.testFlag(Qt::CustomizeWindowHint)) {
        frame.mMinimize = true;
        frame.mMaximize = frame.mResizable;
        frame.mClose = true;
        return frame;
    }
    frame.mMinimize = flags.testFlag(Qt::WindowMinimizeButtonHint);
    frame.mMaximize = flags.testFlag(Qt::WindowMaximizeButtonHint) && frame.mResizable;
    frame.mClose = flags.testFlag(Qt::WindowCloseButtonHint);
    return frame;
}

bool TWindowFrames::eventFilter(QObject* pObject, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::Show && pObject->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(pObject);
        const Qt::WindowType type = widget->windowType();
        if (widget->isWindow() && (type == Qt::Window || type == Qt::Dialog)) {
            // Now, before the window is mapped; and once more after the window's own show
            // handling, which may fix its size (message boxes do).
            Apply(widget);
            // Guarded pointer, because the widget may be deleted before the deferred call runs.
            QPointer<QWidget> shown(widget);
            QTimer::singleShot(0, this, [this, shown] {
                if (shown != nullptr && shown->isVisible()) {
                    Apply(shown);
                }
            });
        }
    }
    // The event is never consumed, so the widget still handles its own Show.
    return QObject::eventFilter(pObject, pEvent);
}

void TWindowFrames::Apply(QWidget* pWidget)
{
    mPlatform.SetWindowFrame(pWidget->windowHandle(), FrameOf(*pWidget));
}

} // namespace snipvault
