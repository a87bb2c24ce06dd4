#pragma once

#include "platform/cSystemServices.h"

namespace snipvault {

// Services of a system without a backend, through what Qt offers everywhere: settings in an INI
// file, the standard folders, the desktop's handlers for documents. Nothing is started at
// login, since there is no known way to ask for it.
class TDummySystemServices : public TSystemServices {
public:
    std::unique_ptr<TSettingsStore> OpenSettingsStore(const QString& pRoot) override;
    bool SetLaunchAtLogin(
        const QString& pExePath, const QString& pValueName, bool pEnable) override;
    QString AppDataFolder() override;
    QString TempFolder() override;
    QString InstallerFolder() override;
    bool MakeExecutable(const QString& pPath) override;
    bool OpenDocument(const QString& pTarget) override;
    bool StartProgram(const QString& pFileName, const QStringList& pArguments,
        const QString& pDirectory) override;
};

} // namespace snipvault
