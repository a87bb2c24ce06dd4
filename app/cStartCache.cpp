#include "app/cStartCache.h"

#include "app/cStartTrace.h"

#include <chrono>
#include <future>

namespace snipvault {

namespace {
    std::future<std::unique_ptr<TServerCatalogue>> gRead;
}

void TStartCache::Begin(const QString& pPath)
{
    if (pPath.isEmpty()) {
        return;
    }
    gRead = std::async(std::launch::async, [pPath]() -> std::unique_ptr<TServerCatalogue> {
        TraceStart("cache thread");
        return TSnipvaultParser::ReadCacheFile(pPath);
    });
}

bool TStartCache::Pending() { return gRead.valid(); }

bool TStartCache::Ready()
{
    return !gRead.valid() || gRead.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::unique_ptr<TServerCatalogue> TStartCache::Take()
{
    if (!gRead.valid()) {
        return nullptr;
    }
    return gRead.get();
}

} // namespace snipvault
