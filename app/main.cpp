// Program entry of Snipvault.

#include "app/Snipvault.h"
#include "app/cSnipvaultApplication.h"
#include "app/cStartCache.h"
#include "app/cStartTrace.h"
#include "platform/cPlatform.h"
#include "service/pGlobal.h"
#include "settings/cSnipvaultPrefs.h"
#include "settings/fPrefs.h"
#include "settings/fSignup.h"
#include "update/fVersionCheck.h"

#include <memory>

int main(int argc, char** argv)
{
    using namespace snipvault;
    TraceStart("main");
    ReturnLargeBlocksOnFree();
    QCoreApplication::setApplicationName(QStringLiteral("Snipvault"));
    // The services come first: the settings are kept in the system's store.
    const std::unique_ptr<TSystemServices> services = CreateSystemServices();
    SetSystemServices(services.get());
    // The settings load first, counting this start, also when it ends as a second copy.
    gPrefs = new TSnipvaultPrefs();
    int exitCode = 0;
    // A second copy hands over before anything else starts: the running copy's window comes
    // up without waiting for this process's GUI, HTTP stack or platform.
    const QString appTitle = QStringLiteral("Snipvault");
    if (!ClaimInstance(appTitle)) {
        ShowRunningInstance(appTitle, appTitle);
    } else {
        // Parsed beside the start of the GUI below.
        auto startCache = std::make_unique<TStartCache>(TSnipvaultParser::CacheFilePath());
        InitHttp();
        TSnipvaultApplication app(argc, argv);
        const std::unique_ptr<TPlatform> platform = CreatePlatform();
        TWindowOpeners openers;
        openers.mPreferences = [&platform](QWidget* pOwner, int pPage) {
            TfmPrefs::OpenForm(pOwner, *platform, pPage);
        };
        openers.mSignup = &TfmSignup::OpenForm;
        openers.mUpdate
            = [&platform](QWidget* pOwner) { return TfmVersionCheck::OpenForm(pOwner, *platform); };
        openers.mVersionInfo = [] {
            QString version;
            QString build;
            QString download;
            return static_cast<int>(
                TfmVersionCheck::GetVersionInfo(version, build, download, false));
        };
        exitCode = RunSnipvault(*platform, openers, {}, std::move(startCache));
    }
    delete gPrefs; // saves the settings
    gPrefs = nullptr;
    SetSystemServices(nullptr);
    return exitCode;
}
