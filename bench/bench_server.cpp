// Requests per second of the reference clip service on loopback, on SQLite and on PostgreSQL
// (argument "pg": 0 SQLite, 1 a private PostgreSQL server started for the run): the whole
// catalogue of 10k clips (and the reply for 100k), the up-to-date answer that most refreshes get,
// and one clip text; beside them the store's own catalogue read and the JSON writing alone, so one
// run shows where the time of a catalogue reply goes (store, JSON, HTTP).

#include "server/cClipServer.h"
#include "server/cServerHandlers.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include "support/pg_cluster.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

using namespace snipvault::server;

namespace {

// One service per size for the whole run: a user in one team with projects of 100 clips each.
struct TBenchService {
    std::string mFolder;
    std::unique_ptr<TClipServer> mServer;
    std::string mToken;
    std::int64_t mUserId = 0;
    std::int64_t mStamp = 0;
    std::int64_t mClipId = 0;

    TBenchService(int pClips, bool pPostgres)
    {
        char folder[] = "/tmp/snipvault-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            std::abort();
        }
        mFolder = folder;
        TServerConfig config;
        config.mDbPath = pPostgres ? snipvault::test::TPgCluster::Shared().NewDatabase()
                                   : mFolder + "/clips.sqlite";
        config.mPort = 0;
        config.mHashCost = THashCost::hcMinimal;
        config.mQuiet = true;
        mServer = std::make_unique<TClipServer>(config);
        TServerStore& store = mServer->Store();
        mUserId = *store.CreateUser("bench@example.com", "bench password", false);
        const std::int64_t team = store.CreateTeam("Bench");
        store.SetMembership(mUserId, team, TRole::rMember);
        std::int64_t project = 0;
        for (int i = 0; i < pClips; ++i) {
            if (i % 100 == 0) {
                store.CreateProject(mUserId, team,
                    std::string("Project ").append(std::to_string(i / 100)), project);
            }
            // Appending, not operator+ on a literal: GCC 12 warns falsely about the latter at -O2.
            const std::string number = std::to_string(i);
            TClipDraft draft;
            draft.mProjectId = project;
            draft.mName = std::string("Clip number ").append(number);
            draft.mAbbrev = std::string("c").append(number);
            draft.mTags = { std::string("tag").append(std::to_string(i % 7)), "bench" };
            draft.mContent
                = std::string("Text of clip ").append(number).append(", long enough to look real.");
            store.AddClip(mUserId, draft, mClipId);
        }
        mToken = store.CreateSession(mUserId).mToken;
        mStamp = store.CatalogueStamp(mUserId);
        mServer->Start();
    }

    ~TBenchService()
    {
        mServer.reset();
        std::filesystem::remove_all(mFolder);
    }
};

// One service per size and store for the whole run.
TBenchService& Service(int pClips, bool pPostgres)
{
    // The threads of one benchmark ask at once; the first makes it.
    static std::mutex sMutex;
    static std::map<std::pair<int, bool>, std::unique_ptr<TBenchService>> sServices;
    std::lock_guard lock(sMutex);
    auto& service = sServices[{ pClips, pPostgres }];
    if (!service) {
        service = std::make_unique<TBenchService>(pClips, pPostgres);
    }
    return *service;
}

// The service of a benchmark whose argument "pg" chooses the store.
TBenchService& ServiceOf(const benchmark::State& pState, int pClips)
{
    return Service(pClips, pState.range(0) != 0);
}

void Get(benchmark::State& pState, TBenchService& pService, const std::string& pPath,
    std::size_t pMinimumBytes)
{
    httplib::Client client("127.0.0.1", pService.mServer->Port());
    client.set_keep_alive(true);
    for (auto _ : pState) {
        auto reply = client.Get(pPath);
        if (!reply || reply->status != 200 || reply->body.size() < pMinimumBytes) {
            pState.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(reply->body.data());
    }
    pState.counters["req/s"]
        = benchmark::Counter(static_cast<double>(pState.iterations()), benchmark::Counter::kIsRate);
}

void BM_StoreCatalogue(benchmark::State& pState)
{
    TBenchService& service = Service(static_cast<int>(pState.range(0)), pState.range(1) != 0);
    for (auto _ : pState) {
        const TCatalogue catalogue = service.mServer->Store().Catalogue(service.mUserId);
        benchmark::DoNotOptimize(catalogue.mClips.data());
    }
    pState.counters["reads/s"]
        = benchmark::Counter(static_cast<double>(pState.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreCatalogue)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ArgNames({ "clips", "pg" })
    ->ArgsProduct({ { 10000, 100000 }, { 0, 1 } });

void BM_CatalogueJson(benchmark::State& pState)
{
    TBenchService& service = Service(static_cast<int>(pState.range(0)), false);
    const TCatalogue catalogue = service.mServer->Store().Catalogue(service.mUserId);
    for (auto _ : pState) {
        const std::string json = CatalogueJson(catalogue, 3600);
        benchmark::DoNotOptimize(json.data());
    }
}
BENCHMARK(BM_CatalogueJson)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(10000)->Arg(100000);

void BM_CatalogueFull(benchmark::State& pState)
{
    TBenchService& service = ServiceOf(pState, 10000);
    Get(pState, service, "/api/v1/clips?auth_token=" + service.mToken + "&timestamp=0", 100000);
}
BENCHMARK(BM_CatalogueFull)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ArgName("pg")
    ->Arg(0)
    ->Arg(1)
    ->Threads(1)
    ->Threads(2);

void BM_CatalogueFull100k(benchmark::State& pState)
{
    TBenchService& service = ServiceOf(pState, 100000);
    Get(pState, service, "/api/v1/clips?auth_token=" + service.mToken + "&timestamp=0", 1000000);
}
BENCHMARK(BM_CatalogueFull100k)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ArgName("pg")
    ->Arg(0)
    ->Arg(1);

void BM_CatalogueUpToDate(benchmark::State& pState)
{
    TBenchService& service = ServiceOf(pState, 10000);
    Get(pState, service,
        "/api/v1/clips?auth_token=" + service.mToken
            + "&timestamp=" + std::to_string(service.mStamp),
        19);
}
BENCHMARK(BM_CatalogueUpToDate)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->ArgName("pg")
    ->Arg(0)
    ->Arg(1)
    ->Threads(1)
    ->Threads(4);

void BM_ClipText(benchmark::State& pState)
{
    TBenchService& service = ServiceOf(pState, 10000);
    Get(pState, service,
        "/api/v1/clips/" + std::to_string(service.mClipId)
            + "/getcontent?auth_token=" + service.mToken + "&req_type=0",
        10);
}
BENCHMARK(BM_ClipText)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->ArgName("pg")
    ->Arg(0)
    ->Arg(1)
    ->Threads(1)
    ->Threads(4);

} // namespace

BENCHMARK_MAIN();
