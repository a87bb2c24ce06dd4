#include "app/Snipvault.h"

#include "app/cInstanceChecker.h"
#include "platform/cPlatform.h"
#include "widgets/pGlobalUi.h"

#include <QApplication>

#include <memory>

namespace snipvault {

int RunSnipvault(TPlatform& pPlatform, const TWindowOpeners& pOpeners,
    const std::function<void(TfmMain&)>& pStarted)
{
    const QString appTitle = AppTitle();
    if (!TInstanceChecker::RegisterInstance(pPlatform, appTitle)) {
        TInstanceChecker::BringToFront(pPlatform, appTitle);
        return 0;
    }
    // The window hides instead of closing, and message boxes may close while it is hidden:
    // only the main window's own close ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    auto fmMain = std::make_unique<TfmMain>(pPlatform);
    fmMain->SetWindowOpeners(pOpeners);
    QGuiApplication::setWindowIcon(fmMain->windowIcon());
    if (pStarted) {
        pStarted(*fmMain);
    }
    fmMain->show();
    QApplication::exec();
    fmMain.reset();
    return 0;
}

} // namespace snipvault
