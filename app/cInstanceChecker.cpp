/*
 * Hands the single-copy check and the bring-to-front request straight to the platform layer,
 * adding nothing of its own.
 */
#include "app/cInstanceChecker.h"

#include "platform/cPlatform.h"

namespace snipvault {

bool TInstanceChecker::RegisterInstance(TPlatform& pPlatform, const QString& pSemaphoreName)
{
    return pPlatform.RegisterInstance(pSemaphoreName);
}

void TInstanceChecker::BringToFront(TPlatform& pPlatform, const QString& pCaption)
{
    pPlatform.BringToFront(pCaption);
}

} // namespace snipvault
