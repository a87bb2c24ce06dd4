#include "app/Snipvault.h"

#include "app/cInstanceChecker.h"
#include "app/cWindowFrames.h"
#include "platform/cPlatform.h"
#include "widgets/pGlobalUi.h"

#include <QApplication>

#include <memory>

namespace snipvault {

int RunSnipvault(TPlatform& pPlatform, const TWindowOpeners& pOpeners,
    const std::function<void(TfmMain&)>& pStarted, std::unique_ptr<TStartCache> pStartCache)
{
    const QString appTitle = AppTitle();
    if (!TInstanceChecker::RegisterInstance(pPlatform, appTitle)) {
        TInstanceChecker::BringToFront(pPlatform, appTitle);
        return 0;
    }
    // The window hides instead of closing, and message boxes may close while it is hidden:
    // only the main window's own close ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    const TWindowFrames frames(pPlatform);
    // Before the window is made: its start may wait for the network, which a signal must end.
    pPlatform.WatchEndRequests(&BeginProgramEnd);
    auto fmMain = std::make_unique<TfmMain>(pPlatform, nullptr, std::move(pStartCache));
    fmMain->SetWindowOpeners(pOpeners);
    QGuiApplication::setWindowIcon(fmMain->windowIcon());
    if (pStarted) {
        pStarted(*fmMain);
    }
    // An end requested during the start has already ended the loop that is not running yet.
    if (!ProgramEnding()) {
        fmMain->show();
        QApplication::exec();
    }
    // However the loop ended, the window's end waits for no transfer.
    BeginProgramEnd();
    fmMain.reset();
    return 0;
}

} // namespace snipvault
