#pragma once

// Named button looks: the program registers its own look once at start, and windows give it to
// buttons by name.

#include <QColor>
#include <QString>
#include <QToolButton>

#include <memory>

class QPainter;

namespace snipvault {

// The states a button is drawn in.
enum class TButtonState {
    bsDefault, // the button has the keyboard focus
    bsNormal,
    bsHot, // the mouse is over it
    bsPressed,
    bsDisabled,
};

// A flat button look: a face, a frame and the icon, nothing else.
class TButtonLook {
public:
    virtual ~TButtonLook() = default;
    // The name windows ask for.
    virtual QString LookName() const = 0;
    // Draws the face of a button in pState over pRect.
    virtual void DrawButtonFace(QPainter& pCanvas, const QRect& pRect, TButtonState pState) const;
    // Draws the frame of a button in pState along the edge of pRect.
    virtual void DrawButtonBorder(QPainter& pCanvas, QRect pRect, TButtonState pState) const = 0;
    // Face and text colour of a button in pState.
    virtual QColor ButtonColour(TButtonState pState) const = 0;
};

// The look of the main window's small icon buttons: face, text and frame in the dark grey of
// the bars they sit on, so that only the icon shows; the frame is two pixels wide while the
// button has the focus, one pixel otherwise.
class TMyCustomPainter : public TButtonLook {
public:
    static constexpr QColor kColour { 0x38, 0x38, 0x36 };

    QString LookName() const override { return QStringLiteral("MyPainter"); }
    void DrawButtonBorder(QPainter& pCanvas, QRect pRect, TButtonState pState) const override;
    QColor ButtonColour(TButtonState) const override { return kColour; }
};

// Adds pLook to the looks known by name (replacing one of the same name).
void RegisterButtonLook(std::unique_ptr<TButtonLook> pLook);
// Removes the look named pName; nothing happens when there is none.
void UnregisterButtonLook(const QString& pName);
// The look named pName, or none.
const TButtonLook* FindButtonLook(const QString& pName);

// A tool button that draws itself in a named look when it has one, else as the style says.
class TLookButton : public QToolButton {
    Q_OBJECT
public:
    explicit TLookButton(QWidget* pParent = nullptr);

    // Gives the button the look named pName; an unknown name leaves the style's look.
    void SetLookName(const QString& pName);
    const QString& LookName() const { return mLookName; }
    // The state the button is drawn in now.
    TButtonState State() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QString mLookName;
};

} // namespace snipvault
