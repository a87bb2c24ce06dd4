// Memory of the headless core with a 100,000-clip catalogue: the catalogue model loaded the way
// the program loads it (reply body prepared on a worker thread, records swapped in on this one,
// every clip listed), then a second full catalogue replacing it with the old records freed on
// the worker. Reports the resident set (RSS) before, idle after each load, and the process's
// peak, in MiB. The program's windows and Qt GUI libraries come on top of these figures.

#include "bench/catalogue_document.h"
#include "catalogue/cCatalogueModel.h"
#include "catalogue/cCatalogueReply.h"
#include "platform/cSystemServices.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <thread>

using namespace snipvault;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

double ResidentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1
        ? fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / kMiB
        : 0;
}

double PeakMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0 / kMiB;
}

// One refresh as the program runs it: the worker prepares the received body (which it then
// frees), this thread swaps the records in and lists them, the worker frees the old records.
void Refresh(TCatalogueModel& pModel, int pClips)
{
    TCatalogueReply reply(TSnipvaultParser::CacheFilePath());
    std::thread([&] {
        QByteArray body = bench::MakeCatalogueDocument(pClips); // as received
        reply.Prepare(body);
    }).join();
    int32_t delay = 3600;
    int32_t timeStamp = 0;
    reply.Discard(pModel.SwapServerCatalogue(reply.TakeCatalogue(), delay, timeStamp));
    pModel.Filter(QString(), 0, nullptr, nullptr);
    std::thread([&] { reply.Cleanup(); }).join();
}

void BM_Memory(benchmark::State& pState)
{
    const auto clips = static_cast<int>(pState.range(0));
    for (auto _ : pState) {
        const double before = ResidentMiB();
        TCatalogueModel model;
        Refresh(model, clips);
        const double idle = ResidentMiB();
        const double peak = PeakMiB();
        Refresh(model, clips);
        pState.counters["rss_before_MiB"] = before;
        pState.counters["rss_idle_MiB"] = idle;
        pState.counters["peak_first_MiB"] = peak;
        pState.counters["rss_idle_after_second_MiB"] = ResidentMiB();
        pState.counters["peak_MiB"] = PeakMiB();
        pState.counters["bytes_per_clip"] = (idle - before) * kMiB / clips;
        if (model.rowCount() != clips) {
            pState.SkipWithError("the catalogue was not listed");
        }
    }
}

// One run each: the peak of the process can only be measured once.
BENCHMARK(BM_Memory)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir cacheHome;
    if (!cacheHome.isValid() || !qputenv("XDG_CACHE_HOME", cacheHome.path().toLocal8Bit())) {
        return EXIT_FAILURE;
    }
    // As the program starts.
    ReturnLargeBlocksOnFree();
    const std::unique_ptr<TSystemServices> services = CreateSystemServices();
    SetSystemServices(services.get());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return EXIT_FAILURE;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
