// Cost of the card browser's work on big catalogues, in the real main window, shown on the
// offscreen platform and painted there: one search keystroke (the text change, its queued
// filter, the model's row changes and the paint of the visible cards) beside a bare scan of the
// same texts; a show of the hidden window; and RebuildClipView and the whole catalogue reply. A
// keystroke on 100k clips should take less than one 60 Hz frame (16 ms).

#include "app/fMain.h"
#include "platform/fake/cFakePlatform.h"
#include "service/cSecretStore.h"
#include "service/pGlobal.h"
#include "settings/cSnipvaultPrefs.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QStringView>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace snipvault {

// Reaches into the window the way its tests do.
class TfmMainProbe {
public:
    explicit TfmMainProbe(TfmMain& pForm)
        : m(pForm)
    {
    }
    bool RefreshRunning() const { return !m.mRefreshThread.isNull(); }
    void DeliverCatalogue(const QString& pJSON) { m.RefreshDone(pJSON, true); }
    QLineEdit* Search() const { return m.edSearch; }
    // Types pText as one change, runs every slice of its filter and paints what changed, as
    // the event loop does after a key.
    void Type(const QString& pText)
    {
        m.edSearch->setText(pText);
        while (m.mSearchPending) {
            QCoreApplication::sendPostedEvents(&m, QEvent::MetaCall);
        }
        Paint();
    }
    // Paints every widget with a pending update now.
    void Paint()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    }
    const TClipList& Clips() const { return m.mClips; }
    size_t Shown() const { return static_cast<size_t>(m.mCatalogue.rowCount()); }

private:
    TfmMain& m;
};

} // namespace snipvault

using namespace snipvault;

namespace {

const char* const kWords[] = { "invoice", "Greeting", "follow-up", "refund", "Shipping", "address",
    "thanks", "apology", "Meeting", "signature", "pricing", "welcome", "reminder", "Support",
    "delay", "Café", "schedule", "order", "contract", "survey" };

// A catalogue as the service sends it: 100 clips per project, 20 projects per team, up to
// three tags per clip.
QString MakeCatalogue(int pClips)
{
    std::mt19937 random(static_cast<unsigned>(pClips));
    const auto word = [&] { return kWords[random() % std::size(kWords)]; };
    const int projects = std::max(1, pClips / 100);
    const int teams = std::max(1, projects / 20);
    std::string json = "{\"teams\":[";
    for (int i = 0; i < teams; ++i) {
        json += i ? ",{\"id\":" : "{\"id\":";
        json += std::to_string(i + 1);
        json += ",\"name\":\"Team ";
        json += std::to_string(i);
        json += "\"}";
    }
    json += "],\"projects\":[";
    for (int i = 0; i < projects; ++i) {
        json += i ? ",{\"id\":" : "{\"id\":";
        json += std::to_string(1000 + i);
        json += ",\"name\":\"";
        json += word();
        json += " project ";
        json += std::to_string(i);
        json += "\",\"team_id\":";
        json += std::to_string(1 + i % teams);
        json += "}";
    }
    json += "],\"clips\":[";
    for (int i = 0; i < pClips; ++i) {
        json += i ? ",{\"id\":" : "{\"id\":";
        json += std::to_string(100000 + i);
        json += ",\"name\":\"";
        json += word();
        json += " ";
        json += word();
        json += " for customer ";
        json += std::to_string(i);
        json += "\",\"abbrev\":\"k";
        json += std::to_string(i);
        json += "\",\"selectcount\":";
        json += std::to_string(random() % 500);
        json += ",\"tags\":[";
        const int tags = static_cast<int>(random() % 4);
        for (int t = 0; t < tags; ++t) {
            json += t ? ",\"" : "\"";
            json += word();
            json += "\"";
        }
        json += "],\"project_id\":";
        json += std::to_string(1000 + i % projects);
        json += ",\"team_id\":";
        json += std::to_string(1 + (i % projects) % teams);
        json += "}";
    }
    json += "],\"delay\":3600,\"timestamp\":1700000000}";
    return QString::fromStdString(json);
}

// One main window per catalogue size, made once and kept for every benchmark of that size.
struct TWindow {
    TFakePlatform mPlatform;
    std::unique_ptr<TfmMain> mForm;
    QString mCatalogue;
};

// Made on first use; emptied before the application object goes.
std::map<int, std::unique_ptr<TWindow>> gWindows;

TWindow& Window(int pClips)
{
    auto& window = gWindows[pClips];
    if (!window) {
        window = std::make_unique<TWindow>();
        window->mForm = std::make_unique<TfmMain>(window->mPlatform);
        TfmMainProbe probe(*window->mForm);
        // The first refresh fails at once (nothing listens): wait for it, then load the
        // catalogue as a reply would.
        if (!QTest::qWaitFor([&] { return !probe.RefreshRunning(); }, 10000)) {
            qFatal("the first refresh did not end");
        }
        window->mCatalogue = MakeCatalogue(pClips);
        probe.DeliverCatalogue(window->mCatalogue);
        window->mForm->ShowForm();
        if (!QTest::qWaitForWindowExposed(window->mForm.get())) {
            qFatal("the window was not shown");
        }
        QCoreApplication::processEvents();
    }
    return *window;
}

// Search texts a user types, one character more each time, so each is a real change.
const QString kTyped[] = { QStringLiteral("r"), QStringLiteral("re"), QStringLiteral("ref"),
    QStringLiteral("refu"), QStringLiteral("refun"), QStringLiteral("refund"),
    QStringLiteral("refund f"), QStringLiteral("refund fo"), QString() };

void BM_Keystroke(benchmark::State& pState)
{
    TWindow& window = Window(static_cast<int>(pState.range(0)));
    TfmMainProbe probe(*window.mForm);
    size_t typed = 0;
    size_t shown = 0;
    for (auto _ : pState) {
        probe.Type(kTyped[typed]);
        shown += probe.Shown();
        typed = (typed + 1) % std::size(kTyped);
    }
    probe.Type(QString());
    pState.counters["cards"]
        = benchmark::Counter(static_cast<double>(shown), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Keystroke)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The least any search can do: one pass over the same upper-cased texts with a plain substring
// test, nothing else.
void BM_BareScan(benchmark::State& pState)
{
    TWindow& window = Window(static_cast<int>(pState.range(0)));
    std::vector<QString> texts;
    for (const auto& clip : TfmMainProbe(*window.mForm).Clips()) {
        texts.push_back(
            FoldAscii(clip->ClipName() + u'\n' + clip->ClipKey() + u'\n' + clip->TagString()));
    }
    size_t typed = 0;
    size_t found = 0;
    for (auto _ : pState) {
        const QString search = FoldAscii(kTyped[typed]);
        for (const QString& text : texts) {
            found += QStringView(text).contains(search) ? 1 : 0;
        }
        typed = (typed + 1) % std::size(kTyped);
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_BareScan)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The show hotkey on a hidden window whose cards are up to date: shown and painted.
void BM_ShowForm(benchmark::State& pState)
{
    TWindow& window = Window(static_cast<int>(pState.range(0)));
    TfmMainProbe probe(*window.mForm);
    for (auto _ : pState) {
        pState.PauseTiming();
        window.mForm->hide();
        QCoreApplication::processEvents();
        pState.ResumeTiming();
        window.mForm->ShowForm();
        QCoreApplication::processEvents();
        probe.Paint();
    }
}
BENCHMARK(BM_ShowForm)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// After a catalogue reply the window rebuilds its menu and cards, keeping choices by id.
void BM_RebuildClipView(benchmark::State& pState)
{
    TWindow& window = Window(static_cast<int>(pState.range(0)));
    const TClip* clip = TfmMainProbe(*window.mForm).Clips()[42].get();
    for (auto _ : pState) {
        window.mForm->RebuildClipView(
            clip->ClipID(), clip->Project()->ProjectID(), clip->Project()->Team()->TeamID());
    }
}
BENCHMARK(BM_RebuildClipView)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The whole reply for comparison: old catalogue freed, new one parsed, then RebuildClipView.
void BM_CatalogueReply(benchmark::State& pState)
{
    TWindow& window = Window(static_cast<int>(pState.range(0)));
    TfmMainProbe probe(*window.mForm);
    for (auto _ : pState) {
        probe.DeliverCatalogue(window.mCatalogue);
    }
}
BENCHMARK(BM_CatalogueReply)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Never the user's settings, keyring or clip service: a private home, no session bus, and a
    // service address where nothing listens.
    test::IsolateHome();
    test::UseFakeSystemServices();
    const QByteArray noBus
        = "unix:path=" + QFile::encodeName(test::TestHome() + QStringLiteral("/no-session-bus"));
    setenv("DBUS_SESSION_BUS_ADDRESS", noBus.constData(), 1);
    setenv("SNIPVAULT_SERVICE_URL", "http://127.0.0.1:9", 1);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    InitHttp();
    TSecretStore::SetTimeout(std::chrono::milliseconds(500));
    QApplication app(argc, argv);
    gPrefs = new TSnipvaultPrefs();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gWindows.clear();
    delete gPrefs;
    gPrefs = nullptr;
    QDir(test::TestHome()).removeRecursively();
    return 0;
}
