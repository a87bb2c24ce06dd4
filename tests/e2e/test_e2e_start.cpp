// Start-up with a big catalogue, timed from outside: the service holds 100,000 more clips in
// 1,000 projects for the length of the test, the program's cache file holds the catalogue of its
// last run, and each start is timed from the moment this process starts it to the milestones the
// program reports when SNIPVAULT_TRACE_START is set (the window shown, the first cards painted, the
// service's catalogue in). Not a pass/fail measure: the medians are printed for the record.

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

#include <sqlite3.h>

namespace snipvault::test {
namespace {

    constexpr int kBigClips = 100000;
    constexpr int kClipsPerProject = 100;

    // Adds pClips clips in new projects of the first team of the service's database pPath, in
    // one transaction; an empty answer on success, else what failed.
    std::string FillCatalogue(const QString& pPath, int pClips)
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(
                QFile::encodeName(pPath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK) {
            sqlite3_close(db);
            return "cannot open " + pPath.toStdString();
        }
        sqlite3_busy_timeout(db, 10000);
        std::string failed;
        const auto exec = [&](const char* pSql) {
            if (failed.empty() && sqlite3_exec(db, pSql, nullptr, nullptr, nullptr) != SQLITE_OK) {
                failed = std::string(pSql) + ": " + sqlite3_errmsg(db);
            }
        };
        const auto prepare = [&](const char* pSql) {
            sqlite3_stmt* statement = nullptr;
            if (failed.empty()
                && sqlite3_prepare_v2(db, pSql, -1, &statement, nullptr) != SQLITE_OK) {
                failed = std::string(pSql) + ": " + sqlite3_errmsg(db);
            }
            return statement;
        };
        const auto step = [&](sqlite3_stmt* pStatement, int pWanted) {
            if (failed.empty() && sqlite3_step(pStatement) != pWanted) {
                failed = sqlite3_errmsg(db);
            }
            sqlite3_reset(pStatement);
        };
        static const char* const kWords[]
            = { "invoice", "Greeting", "follow-up", "refund", "Shipping", "address", "thanks",
                  "apology", "Meeting", "signature", "pricing", "welcome", "reminder", "Support",
                  "delay", "Café", "schedule", "order", "contract", "survey" };
        constexpr int kWordCount = static_cast<int>(std::size(kWords));

        exec("BEGIN IMMEDIATE");
        sqlite3_stmt* team = prepare("SELECT team_id FROM memberships ORDER BY team_id LIMIT 1");
        sqlite3_int64 teamID = 0;
        if (failed.empty() && sqlite3_step(team) == SQLITE_ROW) {
            teamID = sqlite3_column_int64(team, 0);
        } else if (failed.empty()) {
            failed = "no team";
        }
        sqlite3_finalize(team);
        sqlite3_stmt* project = prepare("INSERT INTO projects(team_id, name) VALUES (?, ?)");
        sqlite3_stmt* clip = prepare("INSERT INTO clips(project_id, name, abbrev, tags, content, "
                                     "updated_at) VALUES (?, ?, ?, ?, ?, 0)");
        sqlite3_int64 projectID = 0;
        for (int i = 0; i < pClips && failed.empty(); ++i) {
            if (i % kClipsPerProject == 0) {
                const QByteArray name
                    = QStringLiteral("%1 project %2")
                          .arg(QString::fromUtf8(kWords[(i / kClipsPerProject) % kWordCount]))
                          .arg(i / kClipsPerProject)
                          .toUtf8();
                sqlite3_bind_int64(project, 1, teamID);
                sqlite3_bind_text(project, 2, name.constData(), -1, SQLITE_TRANSIENT);
                step(project, SQLITE_DONE);
                projectID = sqlite3_last_insert_rowid(db);
            }
            const QByteArray name = QStringLiteral("%1 %2 for customer %3")
                                        .arg(QString::fromUtf8(kWords[i % kWordCount]),
                                            QString::fromUtf8(kWords[(i / 7) % kWordCount]))
                                        .arg(i)
                                        .toUtf8();
            const QByteArray key = "k" + QByteArray::number(i);
            const QByteArray content = "Text of clip " + QByteArray::number(i);
            sqlite3_bind_int64(clip, 1, projectID);
            sqlite3_bind_text(clip, 2, name.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(clip, 3, key.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(clip, 4, kWords[(i / 3) % kWordCount], -1, SQLITE_STATIC);
            sqlite3_bind_text(clip, 5, content.constData(), -1, SQLITE_TRANSIENT);
            step(clip, SQLITE_DONE);
        }
        sqlite3_finalize(project);
        sqlite3_finalize(clip);
        exec(failed.empty() ? "COMMIT" : "ROLLBACK");
        sqlite3_close(db);
        return failed;
    }

    // Removes what FillCatalogue added to the database pPath; an empty answer on success.
    std::string RemoveFilled(const QString& pPath)
    {
        sqlite3* db = nullptr;
        std::string failed;
        if (sqlite3_open_v2(
                QFile::encodeName(pPath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
            == SQLITE_OK) {
            sqlite3_busy_timeout(db, 10000);
            if (sqlite3_exec(db,
                    "BEGIN IMMEDIATE; DELETE FROM clips WHERE project_id IN (SELECT id FROM "
                    "projects WHERE name LIKE '% big project %'); DELETE FROM projects WHERE "
                    "name LIKE '% big project %'; COMMIT",
                    nullptr, nullptr, nullptr)
                != SQLITE_OK) {
                failed = sqlite3_errmsg(db);
            }
        } else {
            failed = "cannot open " + pPath.toStdString();
        }
        sqlite3_close(db);
        return failed;
    }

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
        qputenv("SNIPVAULT_TRACE_START", "1");
        const double started = NowMs();
        // The shell execs the program in its own place, with its error output on the pipe.
        pProgram = std::make_unique<TTestProcess>(QStringLiteral("sh"),
            QStringList { QStringLiteral("-c"), QStringLiteral("exec \"$0\" 2>&1"), pPath });
        qunsetenv("SNIPVAULT_TRACE_START");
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
        // The later tests see the demo catalogue again.
        const struct TRemover {
            QString mDatabase;
            ~TRemover() { EXPECT_EQ(RemoveFilled(mDatabase), std::string()); }
        } remover { database };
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
