// Cost of turning a catalogue document into records, and of one search keystroke over every
// clip, each beside a baseline that does the bare minimum on the same data (RapidJSON's own parse
// of the same text; a plain byte search of the same texts), so one run shows the overhead.

#include "catalogue/cSnipvaultParser.h"
#include "platform/cSystemServices.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace snipvault;

namespace {

const char* const kWords[] = { "invoice", "Greeting", "follow-up", "refund", "Shipping", "address",
    "thanks", "apology", "Meeting", "signature", "pricing", "welcome", "reminder", "Support",
    "delay", "Café", "schedule", "order", "contract", "survey" };

// A catalogue as the service sends it: about 100 clips per project, 20 projects per team, up to
// three tags per clip, some ids sent as strings.
QString MakeCatalogue(int pClips)
{
    std::mt19937 random(pClips);
    const auto word = [&] { return std::string(kWords[random() % std::size(kWords)]); };
    const int projects = std::max(1, pClips / 100);
    const int teams = std::max(1, projects / 20);
    std::string json = "{\"teams\": [";
    for (int i = 0; i < teams; ++i) {
        json += (i ? ",\n" : "") + std::string("{\"id\": ") + std::to_string(i + 1)
            + ", \"name\": \"Team " + word() + " " + std::to_string(i) + "\"}";
    }
    json += "],\n\"projects\": [";
    for (int i = 0; i < projects; ++i) {
        json += (i ? ",\n" : "") + std::string("{\"id\": ") + std::to_string(1000 + i)
            + ", \"name\": \"" + word() + " project " + std::to_string(i)
            + "\", \"team_id\": " + std::to_string(1 + i % teams) + "}";
    }
    json += "],\n\"clips\": [";
    for (int i = 0; i < pClips; ++i) {
        const bool idAsText = i % 7 == 0;
        json += (i ? ",\n" : "") + std::string("{\"id\": ") + (idAsText ? "\"" : "")
            + std::to_string(100000 + i) + (idAsText ? "\"" : "") + ", \"name\": \"" + word() + " "
            + word() + " for customer " + std::to_string(i) + "\", \"abbrev\": \"k"
            + std::to_string(i) + "\", \"selectcount\": " + std::to_string(random() % 500)
            + ", \"tags\": [";
        const int tags = static_cast<int>(random() % 4);
        for (int t = 0; t < tags; ++t) {
            json += (t ? ", \"" : "\"") + word() + "\"";
        }
        json += "], \"project_id\": " + std::to_string(1000 + i % projects)
            + ", \"team_id\": " + std::to_string(1 + (i % projects) % teams) + "}";
    }
    json += "],\n\"delay\": 3600, \"timestamp\": 1700000000}";
    return QString::fromStdString(json);
}

const QString& Catalogue(int pClips)
{
    static std::map<int, QString> cache;
    auto found = cache.find(pClips);
    if (found == cache.end()) {
        found = cache.emplace(pClips, MakeCatalogue(pClips)).first;
    }
    return found->second;
}

struct TRecords {
    TTeamList mTeams;
    TProjectList mProjects;
    TClipList mClips;
    int32_t mServerDelay = 3600; // seconds
    int32_t mServerTimeStamp = 0;

    void Parse(const QString& pJSON)
    {
        TSnipvaultParser::ParseClipsJSON(
            pJSON, mTeams, mProjects, mClips, mServerDelay, mServerTimeStamp);
    }
    void Clear()
    {
        mClips.clear();
        mProjects.clear();
        mTeams.clear();
    }
};

void BM_ParseClipsJSON(benchmark::State& pState)
{
    const QString& json = Catalogue(static_cast<int>(pState.range(0)));
    TRecords records;
    for (auto _ : pState) {
        records.Parse(json);
        pState.PauseTiming();
        if (records.mClips.size() != static_cast<size_t>(pState.range(0))) {
            pState.SkipWithError("the catalogue was not built");
        }
        records.Clear();
        pState.ResumeTiming();
    }
    pState.SetItemsProcessed(pState.iterations() * pState.range(0));
    pState.SetBytesProcessed(pState.iterations() * json.toUtf8().size());
}

void BM_BaselineRapidJsonParse(benchmark::State& pState)
{
    const QByteArray utf8 = Catalogue(static_cast<int>(pState.range(0))).toUtf8();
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

// Never found, so every clip is searched through all of its texts: the slowest keystroke.
const QString kSearch = QStringLiteral("Customer 12x");

const TRecords& Built(int pClips)
{
    static std::map<int, TRecords> cache;
    auto found = cache.find(pClips);
    if (found == cache.end()) {
        found = cache.try_emplace(pClips).first;
        found->second.Parse(Catalogue(pClips));
    }
    return found->second;
}

void BM_ContainsString(benchmark::State& pState)
{
    const TRecords& records = Built(static_cast<int>(pState.range(0)));
    for (auto _ : pState) {
        int matches = 0;
        for (const auto& clip : records.mClips) {
            matches += clip->ContainsString(kSearch) ? 1 : 0;
        }
        benchmark::DoNotOptimize(matches);
    }
    pState.SetItemsProcessed(pState.iterations() * pState.range(0));
}

void BM_ContainsFolded(benchmark::State& pState)
{
    const TRecords& records = Built(static_cast<int>(pState.range(0)));
    for (auto _ : pState) {
        const QString folded = FoldAscii(kSearch);
        int matches = 0;
        for (const auto& clip : records.mClips) {
            matches += clip->ContainsFolded(folded) ? 1 : 0;
        }
        benchmark::DoNotOptimize(matches);
    }
    pState.SetItemsProcessed(pState.iterations() * pState.range(0));
}

void BM_BaselineByteScan(benchmark::State& pState)
{
    const TRecords& records = Built(static_cast<int>(pState.range(0)));
    std::vector<std::string> texts; // the same three search texts per clip, upper-cased, UTF-8
    texts.reserve(records.mClips.size() * 3);
    for (const auto& clip : records.mClips) {
        texts.push_back(FoldAscii(clip->ClipName()).toStdString());
        texts.push_back(FoldAscii(clip->ClipKey()).toStdString());
        texts.push_back(FoldAscii(clip->TagString()).toStdString());
    }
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

BENCHMARK(BM_ParseClipsJSON)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineRapidJsonParse)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainsString)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContainsFolded)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineByteScan)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The parser writes its cache file on every run: keep it out of the user's cache folder.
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
