#pragma once

#include <QLabel>

class QMouseEvent;

namespace snipvault {

// A label that acts as a link: the status line, the project filter and the logos open
// something when clicked, with a hand cursor to say so.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit TClickLabel(const QString& pText, QWidget* pParent = nullptr);

Q_SIGNALS:
    // The left mouse button was pressed and released over the label.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    bool mPressed = false; // the left button went down over the label
};

} // namespace snipvault
