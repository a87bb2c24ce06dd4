#pragma once

#include "platform/cServicesShared.h"

namespace snipvault {

// Services of a system without a backend, through what Qt offers everywhere: settings in an INI
// file, the standard folders, the desktop's handlers for documents. Nothing is started at
// login, since there is no known way to ask for it.
class TDummySystemServices : public TDesktopSystemServices {
public:
    bool SetLaunchAtLogin(
        const QString& pExePath, const QString& pValueName, bool pEnable) override;
};

} // namespace snipvault
