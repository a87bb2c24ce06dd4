#pragma once

#include "platform/cSystemServices.h"

namespace snipvault {

// The operating-system services on Windows: settings in the registry with its own value types,
// the per-user Run value, the known folders, and programs and web addresses started without a
// shell in between.
class TWinSystemServices : public TSystemServices {
public:
    std::unique_ptr<TSettingsStore> OpenSettingsStore(const QString& pRoot) override;
    bool SetLaunchAtLogin(
        const QString& pExePath, const QString& pValueName, bool pEnable) override;
    QString AppDataFolder() override;
    QString TempFolder() override;
    QString InstallerFolder() override;
    bool MakeExecutable(const QString& pPath) override;
    // Only http and https addresses: anything else handed to the shell could start a program.
    bool OpenDocument(const QString& pTarget) override;
    bool StartProgram(const QString& pFileName, const QStringList& pArguments,
        const QString& pDirectory) override;
};

} // namespace snipvault
