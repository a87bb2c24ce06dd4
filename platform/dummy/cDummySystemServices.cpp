#include "platform/dummy/cDummySystemServices.h"

#include "platform/cServicesShared.h"

namespace snipvault {

std::unique_ptr<TSettingsStore> TDummySystemServices::OpenSettingsStore(const QString& pRoot)
{
    return std::make_unique<TIniSettingsStore>(IniFileOfRoot(pRoot));
}

bool TDummySystemServices::SetLaunchAtLogin(const QString&, const QString&, bool pEnable)
{
    return !pEnable; // nothing is registered, so removing always holds
}

QString TDummySystemServices::AppDataFolder() { return StandardAppDataFolder(); }

QString TDummySystemServices::TempFolder() { return ExistingTempFolder(); }

QString TDummySystemServices::InstallerFolder() { return PrivateFolderIn(ExistingTempFolder()); }

bool TDummySystemServices::MakeExecutable(const QString& pPath) { return SetRunPermission(pPath); }

bool TDummySystemServices::OpenDocument(const QString& pTarget) { return OpenWithDesktop(pTarget); }

bool TDummySystemServices::StartProgram(
    const QString& pFileName, const QStringList& pArguments, const QString& pDirectory)
{
    return StartDetachedProgram(pFileName, pArguments, pDirectory);
}

std::unique_ptr<TSystemServices> CreateSystemServices()
{
    return std::make_unique<TDummySystemServices>();
}

} // namespace snipvault
