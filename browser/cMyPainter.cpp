/*
 * Keeps a process-wide registry mapping look names to owned look objects, plus a tool button that
 * looks up its look by name at each paint. The program's own look is registered when the
 * QCoreApplication is constructed and removed by a post routine when it is destroyed. A button
 * that paints outside that span, or names an unknown look, falls back to the style's drawing.
 */
#include "browser/cMyPainter.h"

#include <QCoreApplication>
#include <QPainter>

#include <map>

namespace snipvault {

namespace {

    std::map<QString, std::unique_ptr<TButtonLook>>& Looks()
    {
        // A function-local static, so the map exists on first use whatever order static objects
        // are built in.
        static std::map<QString, std::unique_ptr<TButtonLook>> looks;
        return looks;
    }

    void DrawFrame(QPainter& pCanvas, const QRect& pRect, const QColor& pColour)
    {
        // One pixel along each edge, inside pRect.
        pCanvas.fillRect(QRect(pRect.left(), pRect.top(), pRect.width(), 1), pColour);
        pCanvas.fillRect(QRect(pRect.left(), pRect.bottom(), pRect.width(), 1), pColour);
        pCanvas.fillRect(QRect(pRect.left(), pRect.top(), 1, pRect.height()), pColour);
        pCanvas.fillRect(QRect(pRect.right(), pRect.top(), 1, pRect.height()), pColour);
    }

    // The program's look exists from the application's start to its end.
    void RegisterMyPainter() { RegisterButtonLook(std::make_unique<TMyCustomPainter>()); }
    void UnregisterMyPainter() { UnregisterButtonLook(QStringLiteral("MyPainter")); }
    void RegisterMyPainterForTheRun()
    {
        RegisterMyPainter();
        qAddPostRoutine(UnregisterMyPainter);
    }

} // namespace

void TButtonLook::DrawButtonFace(QPainter& pCanvas, const QRect& pRect, TButtonState pState) const
{
    pCanvas.fillRect(pRect, ButtonColour(pState));
}

void TMyCustomPainter::DrawButtonBorder(QPainter& pCanvas, QRect pRect, TButtonState pState) const
{
    DrawFrame(pCanvas, pRect, kColour);
    if (pState == TButtonState::bsDefault) {
        DrawFrame(pCanvas, pRect.adjusted(1, 1, -1, -1), kColour);
    }
}

void RegisterButtonLook(std::unique_ptr<TButtonLook> pLook)
{
    const QString name = pLook->LookName();
    // A look of the same name is destroyed and replaced; a button holding the name picks up the
    // new one at its next paint, since it stores only the name.
    Looks()[name] = std::move(pLook);
}

void UnregisterButtonLook(const QString& pName) { Looks().erase(pName); }

const TButtonLook* FindButtonLook(const QString& pName)
{
    const auto found = Looks().find(pName);
    return found != Looks().end() ? found->second.get() : nullptr;
}

TLookButton::TLookButton(QWidget* pParent)
    : QToolButton(pParent)
{
}

void TLookButton::SetLookName(const QString& pName)
{
    mLookName = pName;
    update();
}

// Checked in this order, so a disabled button never shows hot or pressed, and a pressed one under
// the mouse shows pressed.
TButtonState TLookButton::State() const
{
    if (!isEnabled()) {
        return TButtonState::bsDisabled;
    }
    if (isDown()) {
        return TButtonState::bsPressed;
    }
    if (underMouse()) {
        return TButtonState::bsHot;
    }
    return hasFocus() ? TButtonState::bsDefault : TButtonState::bsNormal;
}

void TLookButton::paintEvent(QPaintEvent* pEvent)
{
    const TButtonLook* look = FindButtonLook(mLookName);
    if (look == nullptr) {
        QToolButton::paintEvent(pEvent);
        return;
    }
    QPainter canvas(this);
    const TButtonState state = State();
    look->DrawButtonFace(canvas, rect(), state);
    look->DrawButtonBorder(canvas, rect(), state);
    const QIcon::Mode mode = state == TButtonState::bsDisabled ? QIcon::Disabled : QIcon::Normal;
    // The pixmap is taken at the widget's pixel ratio and centred by its device-independent size,
    // so it is placed in widget units on high-density screens.
    const QPixmap glyph = icon().pixmap(iconSize(), devicePixelRatio(), mode);
    const QSize size = glyph.deviceIndependentSize().toSize();
    canvas.drawPixmap(
        QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), glyph);
    if (!text().isEmpty() && toolButtonStyle() != Qt::ToolButtonIconOnly) {
        canvas.setPen(look->ButtonColour(state));
        canvas.drawText(rect(), Qt::AlignCenter, text());
    }
}

Q_COREAPP_STARTUP_FUNCTION(RegisterMyPainterForTheRun)

} // namespace snipvault
