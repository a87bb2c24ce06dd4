#pragma once

#include "platform/cPlatform.h"

#include <QObject>

class QWidget;

namespace snipvault {

// Gives each top-level window of the program, when it is shown, the frame controls its window
// flags and size ask for, through the platform: some window managers (openbox among them) go
// by hints that Qt's flags alone do not set, and then offered minimise and maximise boxes on the
// fixed-size dialogs.
class TWindowFrames : public QObject {
    Q_OBJECT
public:
    // Watches every window of the application; pPlatform must outlive this object.
    explicit TWindowFrames(TPlatform& pPlatform, QObject* pParent = nullptr);
    ~TWindowFrames() override;

    // The controls pWidget's frame offers: its flags' buttons (Qt's defaults for a plain
    // window), and neither resizing nor maximising when its smallest and largest size agree.
    static TWindowFrame FrameOf(const QWidget& pWidget);

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    void Apply(QWidget* pWidget);

    TPlatform& mPlatform;
};

} // namespace snipvault
