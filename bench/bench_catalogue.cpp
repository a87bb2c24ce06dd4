// Cost of turning a catalogue document into records, and of one search keystroke over every
// clip, each beside a baseline that does the bare minimum on the same data (RapidJSON's own parse
// of the same text; a plain byte search of the same texts), so one run shows the overhead. Read
// the CPU column on a loaded machine, and the ratios to the baselines.

#include "bench/catalogue_document.h"
#include "catalogue/cCatalogueModel.h"
#include "catalogue/cSnipvaultParser.h"
#include "platform/cSystemServices.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace snipvault;

namespace {

const QByteArray& Document(int pClips)
{
    static std::map<int, QByteArray> cache;
    auto found = cache.find(pClips);
    if (found == cache.end()) {
        found = cache.emplace(pClips, bench::MakeCatalogueDocument(pClips)).first;
    }
    return found->second;
}

// The whole refresh step of old, as the user-interface thread ran it: the reply as text,
// re-encoded, parsed, copied to the cache file (with its fsync), records built.
void BM_ParseClipsJSON(benchmark::State& pState)
{
    const QString json = QString::fromUtf8(Document(static_cast<int>(pState.range(0))));
    for (auto _ : pState) {
        TTeamList teams;
        TProjectList projects;
        TClipList clips;
        int32_t delay = 3600;
        int32_t timeStamp = 0;
        TSnipvaultParser::ParseClipsJSON(json, teams, projects, clips, delay, timeStamp);
        pState.PauseTiming();
        if (clips.size() != static_cast<size_t>(pState.range(0))) {
            pState.SkipWithError("the catalogue was not built");
        }
        clips.clear();
        projects.clear();
        teams.clear();
        pState.ResumeTiming();
    }
    pState.SetItemsProcessed(pState.iterations() * pState.range(0));
}

// Parse + build of the UTF-8 reply as the refresh worker does it, without the cache file:
// compare with BM_BaselineRapidJsonParse.
void BM_ReadCatalogue(benchmark::State& pState)
{
    const QByteArray& document = Document(static_cast<int>(pState.range(0)));
    for (auto _ : pState) {
        pState.PauseTiming();
        QByteArray body(document.constData(), document.size()); // parsed in place
        pState.ResumeTiming();
        std::unique_ptr<TServerCatalogue> catalogue
            = TSnipvaultParser::ReadCatalogue(body, QString());
        pState.PauseTiming();
        if (!catalogue || catalogue->mClips.size() != static_cast<size_t>(pState.range(0))) {
            pState.SkipWithError("the catalogue was not built");
        }
        catalogue.reset();
        pState.ResumeTiming();
    }
    pState.SetItemsProcessed(pState.iterations() * pState.range(0));
    pState.SetBytesProcessed(pState.iterations() * document.size());
}

// The refresh worker's whole step: parse, cache file (written and synced), build.
void BM_ReadCatalogueWithCacheFile(benchmark::State& pState)
{
    const QByteArray& document = Document(static_cast<int>(pState.range(0)));
    const QString cacheFile = TSnipvaultParser::CacheFilePath();
    for (auto _ : pState) {
        pState.PauseTiming();
        QByteArray body(document.constData(), document.size());
        pState.ResumeTiming();
        std::unique_ptr<TServerCatalogue> catalogue
            = TSnipvaultParser::ReadCatalogue(body, cacheFile);
        pState.PauseTiming();
        catalogue.reset();
        pState.ResumeTiming();
    }
    pState.SetItemsProcessed(pState.iterations() * pState.range(0));
}

// The start's read of the last run's cache file, in a new process as at the program's start:
// most of its time goes to first touches of new pages, which a read inside this warm process
// never pays. Second argument 1: the read as it was before, a copy of the file parsed in place
// with the texts trimmed, as the reference.
void BM_StartCacheRead(benchmark::State& pState)
{
    const QByteArray& document = Document(static_cast<int>(pState.range(0)));
    const bool before = pState.range(1) != 0;
    const QString path = TSnipvaultParser::CacheFilePath() + QStringLiteral(".start");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)
            || file.write("\xEF\xBB\xBF" + document + "\r\n") <= 0) {
            pState.SkipWithError("cannot write the cache file");
            return;
        }
    }
    const auto read = [&] {
        if (!before) {
            return TSnipvaultParser::ReadCacheFile(path);
        }
        QFile file(path);
        QByteArray body = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        body.remove(0, 3);
        return TSnipvaultParser::ReadCatalogue(body, QString());
    };
    for (auto _ : pState) {
        const pid_t child = fork();
        if (child == 0) {
            // A thread of its own, as at the start; nothing of this process is run at its end.
            bool built = false;
            std::thread([&] { built = read() != nullptr; }).join();
            _exit(built ? 0 : 1);
        }
        int status = -1;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)
            || WEXITSTATUS(status) != 0) {
            pState.SkipWithError("the read in the new process failed");
            break;
        }
    }
    QFile::remove(path);
    pState.SetItemsProcessed(pState.iterations() * pState.range(0));
}

void BM_BaselineRapidJsonParse(benchmark::State& pState)
{
    const QByteArray& utf8 = Document(static_cast<int>(pState.range(0)));
    constexpr unsigned flags = rapidjson::kParseValidateEncodingFlag
        | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
    for (auto _ : pState) {
        rapidjson::Document document;
        document.Parse<flags>(utf8.constData(), static_cast<size_t>(utf8.size()));
        benchmark::DoNotOptimize(document.IsObject());
    }
    pState.SetItemsProcessed(pState.iterations() * pState.range(0));
    pState.SetBytesProcessed(pState.iterations() * utf8.size());
}

// The user-interface thread's share of a new catalogue: swapping the built records in and out.
void BM_SwapServerCatalogue(benchmark::State& pState)
{
    const QByteArray& document = Document(static_cast<int>(pState.range(0)));
    TCatalogueModel model;
    for (auto _ : pState) {
        pState.PauseTiming();
        QByteArray body(document.constData(), document.size());
        std::unique_ptr<TServerCatalogue> catalogue
            = TSnipvaultParser::ReadCatalogue(body, QString());
        int32_t delay = 3600;
        int32_t timeStamp = 0;
        pState.ResumeTiming();
        std::unique_ptr<TServerCatalogue> old
            = model.SwapServerCatalogue(std::move(catalogue), delay, timeStamp);
        pState.PauseTiming();
        old.reset();
        pState.ResumeTiming();
    }
    pState.SetItemsProcessed(pState.iterations() * pState.range(0));
}

// Never found, so every clip is searched through all of its texts: the slowest keystroke.
const QString kSearch = QStringLiteral("Customer 12x");
const QString kOtherSearch = QStringLiteral("Customer 12y");

TCatalogueModel& Model(int pClips)
{
    static std::map<int, std::unique_ptr<TCatalogueModel>> cache;
    auto found = cache.find(pClips);
    if (found == cache.end()) {
        found = cache.emplace(pClips, std::make_unique<TCatalogueModel>()).first;
        QByteArray body = Document(pClips);
        int32_t delay = 3600;
        int32_t timeStamp = 0;
        found->second->SwapServerCatalogue(
            TSnipvaultParser::ReadCatalogue(body, QString()), delay, timeStamp);
    }
    return *found->second;
}

// One keystroke's filter over every clip of the model (rows included, no view attached). The
// two searches take turns, so neither narrows the other's result.
void BM_Filter(benchmark::State& pState)
{
    TCatalogueModel& model = Model(static_cast<int>(pState.range(0)));
    const QString searches[] = { FoldAscii(kSearch), FoldAscii(kOtherSearch) };
    size_t turn = 0;
    for (auto _ : pState) {
        model.Filter(searches[turn++ % 2], 0, nullptr, nullptr);
        benchmark::DoNotOptimize(model.rowCount());
    }
    pState.SetItemsProcessed(pState.iterations() * pState.range(0));
}

// Typing "customer 1" one key at a time from an empty search box: the mean of the ten filters,
// each narrowing the one before.
void BM_FilterTyping(benchmark::State& pState)
{
    TCatalogueModel& model = Model(static_cast<int>(pState.range(0)));
    const QString typed = FoldAscii(QStringLiteral("customer 1"));
    for (auto _ : pState) {
        pState.PauseTiming();
        model.Filter(FoldAscii(QStringLiteral("zzz")), 0, nullptr, nullptr);
        pState.ResumeTiming();
        for (qsizetype i = 1; i <= typed.size(); ++i) {
            model.Filter(typed.left(i), 0, nullptr, nullptr);
        }
        benchmark::DoNotOptimize(model.rowCount());
    }
    pState.SetItemsProcessed(pState.iterations() * typed.size());
}

// The record's own test, clip by clip.
void BM_ContainsFolded(benchmark::State& pState)
{
    const TCatalogueModel& model = Model(static_cast<int>(pState.range(0)));
    for (auto _ : pState) {
        const QString folded = FoldAscii(kSearch);
        int matches = 0;
        for (const auto& clip : model.Clips()) {
            matches += clip->ContainsFolded(folded) ? 1 : 0;
        }
        benchmark::DoNotOptimize(matches);
    }
    pState.SetItemsProcessed(pState.iterations() * pState.range(0));
}

// The same three search texts per clip, upper-cased, UTF-8, each in its own string.
std::vector<std::string> FoldedTexts(int pClips)
{
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(pClips) * 3);
    for (const auto& clip : Model(pClips).Clips()) {
        texts.push_back(FoldAscii(clip->ClipName()).toStdString());
        texts.push_back(FoldAscii(clip->ClipKey()).toStdString());
        texts.push_back(FoldAscii(clip->TagString()).toStdString());
    }
    return texts;
}

void BM_BaselineByteScan(benchmark::State& pState)
{
    const std::vector<std::string> texts = FoldedTexts(static_cast<int>(pState.range(0)));
    const std::string search = FoldAscii(kSearch).toStdString();
    for (auto _ : pState) {
        int matches = 0;
        for (size_t i = 0; i < texts.size(); i += 3) {
            const bool found = std::string_view(texts[i]).find(search) != std::string_view::npos
                || std::string_view(texts[i + 1]).find(search) != std::string_view::npos
                || std::string_view(texts[i + 2]).find(search) != std::string_view::npos;
            matches += found ? 1 : 0;
        }
        benchmark::DoNotOptimize(matches);
    }
    pState.SetItemsProcessed(pState.iterations() * pState.range(0));
}

// The same texts in one contiguous buffer (NUL between them), searched with memmem: the
// fastest plain scan at hand.
void BM_BaselineContiguousScan(benchmark::State& pState)
{
    std::string buffer;
    for (const std::string& text : FoldedTexts(static_cast<int>(pState.range(0)))) {
        buffer += text;
        buffer += '\0';
    }
    const std::string search = FoldAscii(kSearch).toStdString();
    for (auto _ : pState) {
        const void* found = memmem(buffer.data(), buffer.size(), search.data(), search.size());
        benchmark::DoNotOptimize(found);
    }
    pState.SetItemsProcessed(pState.iterations() * pState.range(0));
}

BENCHMARK(BM_ParseClipsJSON)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCatalogue)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineRapidJsonParse)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCatalogueWithCacheFile)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartCacheRead)
    ->Args({ 10000, 0 })
    ->Args({ 10000, 1 })
    ->Args({ 100000, 0 })
    ->Args({ 100000, 1 })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwapServerCatalogue)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilterTyping)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContainsFolded)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineByteScan)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineContiguousScan)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The parser writes its cache file: keep it out of the user's cache folder.
    QTemporaryDir cacheHome;
    if (!cacheHome.isValid() || !qputenv("XDG_CACHE_HOME", cacheHome.path().toLocal8Bit())) {
        return EXIT_FAILURE;
    }
    const std::unique_ptr<snipvault::TSystemServices> services = snipvault::CreateSystemServices();
    snipvault::SetSystemServices(services.get());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return EXIT_FAILURE;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
