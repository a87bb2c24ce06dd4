#include "app/cStartCache.h"

#include "catalogue/cCatalogueReply.h"

#include <QFile>
#include <QThread>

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
    // Qt takes the first thread that asks for its thread data as its main thread, and runs the
    // application's event filters (the main window's keys) only there: this thread asks before
    // the reader's QFile can, even when no Qt object exists yet.
    (void)QThread::currentThread();
    gRead = std::async(std::launch::async, [pPath]() -> std::unique_ptr<TServerCatalogue> {
        QFile file(pPath);
        if (!file.open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        QByteArray bytes = file.readAll();
        // No cache path: the file is only read, never written again.
        TCatalogueReply reply { QString() };
        reply.Prepare(bytes);
        return reply.TakeCatalogue();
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
