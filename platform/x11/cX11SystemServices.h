#pragma once

#include "platform/cServicesShared.h"

namespace snipvault {

// The system services of a Linux (freedesktop) session: settings in an INI file of the config
// folder, launch at login through an XDG autostart entry, the cache folder for the program's
// data, the desktop's default handlers for documents, and a checked per-user folder inside the
// shared temporary folder for the installer. Needs no display until a document is opened.
class TX11SystemServices : public TDesktopSystemServices {
public:
    bool SetLaunchAtLogin(
        const QString& pExePath, const QString& pValueName, bool pEnable) override;
};

} // namespace snipvault
