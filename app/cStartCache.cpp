#include "app/cStartCache.h"

#include "app/cStartTrace.h"

#include <QThread>

#include <chrono>

namespace snipvault {

TStartCache::TStartCache(const QString& pPath)
{
    if (pPath.isEmpty()) {
        return;
    }
    // Qt takes the first thread that asks for its thread data as its main thread, and runs the
    // application's event filters (the main window's keys) only there: this thread asks before
    // the reader's QFile can, even when no Qt object exists yet.
    (void)QThread::currentThread();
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
