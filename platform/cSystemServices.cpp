/*
 * Holds the process-wide TSystemServices pointer in an atomic. SetSystemServices publishes it with
 * release ordering, and SystemServices reads it with acquire ordering and stops the process
 * through qFatal while it is unset.
 */
#include "platform/cSystemServices.h"

#include <QtGlobal>

#include <atomic>

namespace snipvault {

namespace {
    std::atomic<TSystemServices*> gServices { nullptr };
}

TSystemServices& SystemServices()
{
    TSystemServices* services = gServices.load(std::memory_order_acquire);
    if (services == nullptr) {
        qFatal("Snipvault: the system services were used before they were set");
    }
    return *services;
}

void SetSystemServices(TSystemServices* pServices)
{
    gServices.store(pServices, std::memory_order_release);
}

} // namespace snipvault
