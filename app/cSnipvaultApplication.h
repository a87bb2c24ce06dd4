#pragma once

#include <QApplication>

namespace snipvault {

// The application object. It is the program's top-level error report: an exception that leaves
// any event handler is shown in a message box titled "Snipvault" and the program carries on,
// instead of ending with everything the user had on screen.
class TSnipvaultApplication : public QApplication {
    Q_OBJECT
public:
    TSnipvaultApplication(int& pArgc, char** pArgv);
    ~TSnipvaultApplication() override;

    // Delivers pEvent; an exception thrown while handling it is reported, and the event then
    // counts as not handled.
    bool notify(QObject* pReceiver, QEvent* pEvent) override;
};

} // namespace snipvault
