/*
 * Wraps Qt's event delivery in a try block, so an exception from any handler becomes an error
 * message instead of ending the program.
 */
#include "app/cSnipvaultApplication.h"

#include "widgets/pGlobalUi.h"

#include <exception>

namespace snipvault {

TSnipvaultApplication::TSnipvaultApplication(int& pArgc, char** pArgv)
    : QApplication(pArgc, pArgv)
{
}

TSnipvaultApplication::~TSnipvaultApplication() = default;

bool TSnipvaultApplication::notify(QObject* pReceiver, QEvent* pEvent)
{
    try {
        return QApplication::notify(pReceiver, pEvent);
    } catch (const std::exception& e) {
        ShowErrorMessage(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowErrorMessage(QStringLiteral("An unexpected error occurred."));
    }
    // Reached only after a caught exception, so that event counts as not handled.
    return false;
}

} // namespace snipvault
