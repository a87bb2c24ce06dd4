// Start-up with a big catalogue, timed from outside: the service holds 100,000 more clips in
// 1,000 projects for the length of the test, the program's cache file holds the catalogue of its
// last run, and each start is timed from the moment this process starts it to the milestones the
// program reports when SNIPVAULT_TRACE_START is set (the window shown, the first cards painted, the
// service's catalogue in). Not a pass/fail measure: the medians are printed for the record.

#include "e2e/e2e_catalogue.h"
#include "e2e/e2e_support.h"
#include "support/test_env.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace snipvault::test {
namespace {

    constexpr int kBigClips = 100000;

    double NowMs()
    {
        return std::chrono::duration<double, std::milli>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Starts pPath with its start-up milestones on, and answers the time from the start to each
    // milestone in ms, once the service's catalogue is in and cards are painted (empty on
    // time-out).
    QMap<QString, double> TimedStart(
        const QString& pPath, std::unique_ptr<TTestProcess>& pProgram, int pTimeoutMs)
    {
        const double started = NowMs();
        pProgram = StartTraced(pPath);
        const QRegularExpression milestone(QStringLiteral("^snipvault start: (.+) ([0-9.]+) ms$"));
        QMap<QString, double> times;
        while (!times.contains(QStringLiteral("catalogue"))
            || !times.contains(QStringLiteral("cards painted"))) {
            const QString line = pProgram->ReadLine(pTimeoutMs);
            if (line.isNull()) {
                return {};
            }
            if (const auto match = milestone.match(line); match.hasMatch()) {
                times.insert(match.captured(1), match.captured(2).toDouble() - started);
            }
        }
        return times;
    }

    using EndToEnd = TEndToEndTest;

    TEST_F(EndToEnd, StartUpWithAHundredThousandClipsPaintsTheCards)
    {
        constexpr int kRounds = 5;
        constexpr int kStartMs = 60000; // a loaded machine with a sanitizer build
        const QString database = TestHome() + QStringLiteral("/service.sqlite");
        ASSERT_EQ(FillCatalogue(database, kBigClips), std::string());
        const TFilledRemover remover(database);
        ASSERT_NO_FATAL_FAILURE(PrepareSettings(false));
        // The first run leaves the cache file that every later start finds.
        {
            std::unique_ptr<TTestProcess> first;
            ASSERT_FALSE(TimedStart(ProgramPath(), first, kStartMs).isEmpty())
                << "no catalogue at the first run";
            const QString cache = mFolder + QStringLiteral("/cache/Snipvault/clips.txt");
            EXPECT_GT(QFile(cache).size(), 100 * kBigClips) << "the cache holds the catalogue";
        }

        QMap<QString, std::vector<double>> milestones;
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            std::unique_ptr<TTestProcess> program;
            const QMap<QString, double> times = TimedStart(ProgramPath(), program, kStartMs);
            ASSERT_TRUE(times.contains(QStringLiteral("window shown")));
            ASSERT_TRUE(times.contains(QStringLiteral("cards painted")));
            for (auto time = times.cbegin(); time != times.cend(); ++time) {
                milestones[time.key()].push_back(time.value());
            }
        }
        // In the order they came.
        QList<QString> names = milestones.keys();
        std::sort(names.begin(), names.end(), [&](const QString& pA, const QString& pB) {
            return Median(milestones[pA]) < Median(milestones[pB]);
        });
        for (const QString& name : names) {
            std::printf("[ MEDIAN   ] start with %d clips to %s: %.1f ms (%d runs)\n", kBigClips,
                qPrintable(name), Median(milestones[name]), kRounds);
        }
        std::fflush(stdout);
        const std::vector<double>& paintedMs = milestones[QStringLiteral("cards painted")];
        RecordProperty(
            "start_100k_cards_painted_median_ms", QString::number(Median(paintedMs)).toStdString());
    }

} // namespace
} // namespace snipvault::test
