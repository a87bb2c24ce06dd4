/*
 * Provides test helpers that work directly on the catalogue's SQLite file. FillCatalogue adds
 * projects whose names contain " big project " and fills them with clips; FilledClipID finds the
 * first such clip; RemoveFilled deletes them again. TFilledRemover runs RemoveFilled when it
 * leaves scope, so a test's fill is removed even when the test returns early. Each helper opens
 * its own connection, waits up to ten seconds for a lock, and reports an error as a string that is
 * empty on success, or as id 0. StartTraced launches a program with the start-trace variable set.
 */
#include "e2e/e2e_catalogue.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <iterator>
#include <utility>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace snipvault::test {

namespace {

    // A new project starts at every multiple of this count, so 250 clips make three projects
    // holding 100, 100 and 50 clips.
    constexpr int kClipsPerProject = 100;

} // namespace

std::string FillCatalogue(const QString& pPath, int pClips)
{
    sqlite3* db = nullptr;
    // The file is opened without SQLITE_OPEN_CREATE, so the catalogue must already exist. The
    // handle is closed even when opening fails, because SQLite may allocate it anyway.
    if (sqlite3_open_v2(QFile::encodeName(pPath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open " + pPath.toStdString();
    }
    sqlite3_busy_timeout(db, 10000);
    std::string failed;
    // The three helpers keep only the first error and do nothing once one is recorded. Later steps
    // then fall through to the ROLLBACK, and that first message is returned.
    const auto exec = [&](const char* pSql) {
        if (failed.empty() && sqlite3_exec(db, pSql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            failed = std::string(pSql) + ": " + sqlite3_errmsg(db);
        }
    };
    const auto prepare = [&](const char* pSql) {
        sqlite3_stmt* statement = nullptr;
        if (failed.empty() && sqlite3_prepare_v2(db, pSql, -1, &statement, nullptr) != SQLITE_OK) {
            failed = std::string(pSql) + ": " + sqlite3_errmsg(db);
        }
        return statement;
    };
    const auto step = [&](sqlite3_stmt* pStatement, int pWanted) {
        if (failed.empty() && sqlite3_step(pStatement) != pWanted) {
            failed = sqlite3_errmsg(db);
        }
        // The statement is reset after every step so it can be bound and run again for the next
        // row.
        sqlite3_reset(pStatement);
    };
    // The word list mixes upper and lower case and includes a non-ASCII word, so names and tags
    // get both.
    static const char* const kWords[] = { "invoice", "Greeting", "follow-up", "refund", "Shipping",
        "address", "thanks", "apology", "Meeting", "signature", "pricing", "welcome", "reminder",
        "Support", "delay", "Café", "schedule", "order", "contract", "survey" };
    constexpr int kWordCount = static_cast<int>(std::size(kWords));

    // IMMEDIATE takes the write lock at the start, so the busy timeout applies here rather than at
    // the first insert.
    exec("BEGIN IMMEDIATE");
    // The fill goes to the lowest team id in memberships. If the table is empty, the result is "no
    // team" and nothing is written.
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
        // For example, i = 0 makes "invoice big project 0", i = 100 makes "Greeting big project
        // 1", and i = 2000 wraps the word list back to "invoice big project 20".
        if (i % kClipsPerProject == 0) {
            // "big project" marks the filled projects for their removal.
            const QByteArray name
                = QStringLiteral("%1 big project %2")
                      .arg(QString::fromUtf8(kWords[(i / kClipsPerProject) % kWordCount]))
                      .arg(i / kClipsPerProject)
                      .toUtf8();
            sqlite3_bind_int64(project, 1, teamID);
            sqlite3_bind_text(project, 2, name.constData(), -1, SQLITE_TRANSIENT);
            step(project, SQLITE_DONE);
            projectID = sqlite3_last_insert_rowid(db);
        }
        // For example, i = 15 gives the name "Café follow-up for customer 15", with key "k15", tag
        // "address" and content "Text of clip 15".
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
        // Static binding is enough here because the words are string literals that outlive the
        // statement.
        sqlite3_bind_text(clip, 4, kWords[(i / 3) % kWordCount], -1, SQLITE_STATIC);
        sqlite3_bind_text(clip, 5, content.constData(), -1, SQLITE_TRANSIENT);
        step(clip, SQLITE_DONE);
    }
    sqlite3_finalize(project);
    sqlite3_finalize(clip);
    // A failure anywhere rolls everything back, so either all pClips clips are added or none are.
    exec(failed.empty() ? "COMMIT" : "ROLLBACK");
    sqlite3_close(db);
    return failed;
}

std::string RemoveFilled(const QString& pPath)
{
    sqlite3* db = nullptr;
    std::string failed;
    if (sqlite3_open_v2(QFile::encodeName(pPath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        // Clips are deleted first because they are found through their project's name, which the
        // second DELETE removes. Both deletions run in one transaction.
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

int64_t FilledClipID(const QString& pPath)
{
    sqlite3* db = nullptr;
    int64_t id = 0;
    if (sqlite3_open_v2(QFile::encodeName(pPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* query = nullptr;
        // Returns the lowest clip id in a filled project, or 0 when there is none or the file
        // cannot be opened or queried.
        if (sqlite3_prepare_v2(db,
                "SELECT c.id FROM clips c JOIN projects p ON p.id = c.project_id WHERE p.name "
                "LIKE '% big project %' ORDER BY c.id LIMIT 1",
                -1, &query, nullptr)
                == SQLITE_OK
            && sqlite3_step(query) == SQLITE_ROW) {
            id = sqlite3_column_int64(query, 0);
        }
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return id;
}

TFilledRemover::TFilledRemover(QString pPath)
    : mPath(std::move(pPath))
{
}

// A non-empty error becomes a non-fatal test failure instead of an exception thrown from the
// destructor.
TFilledRemover::~TFilledRemover() { EXPECT_EQ(RemoveFilled(mPath), std::string()); }

std::unique_ptr<TTestProcess> StartTraced(const QString& pPath)
{
    // The variable is set only around the construction and removed afterwards, so this process's
    // environment ends as it was. "$0" takes pPath from the argument list and is quoted so a path
    // with spaces stays one word.
    qputenv("SNIPVAULT_TRACE_START", "1");
    // The shell execs the program in its own place, with its error output on the pipe.
    auto program = std::make_unique<TTestProcess>(QStringLiteral("sh"),
        QStringList { QStringLiteral("-c"), QStringLiteral("exec \"$0\" 2>&1"), pPath });
    qunsetenv("SNIPVAULT_TRACE_START");
    return program;
}

} // namespace snipvault::test
