#include "app/cStartCache.h"

#include "app/cStartTrace.h"

#include <chrono>

namespace snipvault {

TStartCache::TStartCache(const QString& pPath)
{
    if (pPath.isEmpty()) {
        return;
    }
    mRead = std::async(std::launch::async, [pPath]() -> std::unique_ptr<TServerCatalogue> {
        TraceStart("cache thread");
        return TSnipvaultParser::ReadCacheFile(pPath);
    });
}

TStartCache::~TStartCache() = default;

bool TStartCache::Ready() const
{
    return !mRead.valid() || mRead.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::unique_ptr<TServerCatalogue> TStartCache::Take()
{
    if (!mRead.valid()) {
        return nullptr;
    }
    return mRead.get();
}

} // namespace snipvault
