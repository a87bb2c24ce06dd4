#pragma once

#include <QLabel>

namespace snipvault {

// A one-line label that cuts its text with an ellipsis at the end when the text is wider than
// the label, instead of widening the window. text() stays the whole text.
class TElideLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElideLabel(const QString& pText, QWidget* pParent = nullptr);

    // The text as it is drawn now.
    QString ShownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
};

} // namespace snipvault
