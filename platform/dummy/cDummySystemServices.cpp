#include "platform/dummy/cDummySystemServices.h"

namespace snipvault {

bool TDummySystemServices::SetLaunchAtLogin(const QString&, const QString&, bool pEnable)
{
    return !pEnable; // nothing is registered, so removing always holds
}

std::unique_ptr<TSystemServices> CreateSystemServices()
{
    return std::make_unique<TDummySystemServices>();
}

} // namespace snipvault
