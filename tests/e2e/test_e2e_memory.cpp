// Memory of the program with a big catalogue, seen from outside: the service holds 100,000 more
// clips, the program starts with the cache file of a previous run, is shown and searched once,
// and then takes several changed full catalogues (a counted paste changes the service's
// timestamp, the show hotkey asks for the catalogue). After each step settles, the resident set
// and its parts (the heap, other anonymous memory, mapped files) and the process's peak are
// printed from /proc. A report for the record, not a pass/fail measure: run it on the release
// build.

#include "e2e/e2e_catalogue.h"
#include "e2e/e2e_support.h"
#include "service/cServiceApi.h"
#include "service/pGlobal.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <string>

namespace snipvault::test {
namespace {

    constexpr int kBigClips = 100000;
    constexpr int kRefreshes = 4;
    constexpr int kStepMs = 60000; // a 100,000-clip catalogue on a loaded machine, debug build
    constexpr double kKiBPerMiB = 1024.0;

    // A process's memory, MiB.
    struct TMemory {
        double mResident = 0; // VmRSS
        double mPeak = 0; // VmHWM
        double mHeap = 0; // resident in [heap], the main arena
        double mAnonymous = 0; // resident in other anonymous mappings: thread arenas, big blocks
        double mFiles = 0; // resident in mapped files: code, fonts, locale data
    };

    // The "Name:  value kB" field pName of /proc status text, MiB.
    double StatusField(const QByteArray& pStatus, const QByteArray& pName)
    {
        for (const QByteArray& line : pStatus.split('\n')) {
            if (line.startsWith(pName + ':')) {
                return line.mid(pName.size() + 1).trimmed().split(' ').value(0).toDouble()
                    / kKiBPerMiB;
            }
        }
        return 0;
    }

    TMemory ReadMemory(qint64 pPid)
    {
        const QString folder = QStringLiteral("/proc/%1/").arg(pPid);
        TMemory memory;
        const QByteArray status = ReadFile(folder + QStringLiteral("status"));
        memory.mResident = StatusField(status, "VmRSS");
        memory.mPeak = StatusField(status, "VmHWM");
        // A mapping's header line starts with its address range; its path, if any, is the sixth
        // field. Its Rss line follows.
        enum { mkHeap, mkAnonymous, mkFile } kind = mkAnonymous;
        for (const QByteArray& line : ReadFile(folder + QStringLiteral("smaps")).split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (!fields.isEmpty() && fields[0].contains('-') && fields.size() >= 5) {
                const QByteArray path = fields.value(5);
                kind = path == "[heap]"                      ? mkHeap
                    : path.isEmpty() || path.startsWith('[') ? mkAnonymous
                                                             : mkFile;
            } else if (fields.value(0) == "Rss:") {
                const double mib = fields.value(1).toDouble() / kKiBPerMiB;
                (kind == mkHeap               ? memory.mHeap
                        : kind == mkAnonymous ? memory.mAnonymous
                                              : memory.mFiles)
                    += mib;
            }
        }
        return memory;
    }

    // The memory once the resident set has stopped changing for a second (the worker frees the
    // old records after the hand-over), or after pTimeoutMs.
    TMemory SettledMemory(qint64 pPid, int pTimeoutMs = 20000)
    {
        constexpr int kPollMs = 100;
        constexpr int kQuietPolls = 10;
        constexpr double kQuietMiB = 0.25;
        QElapsedTimer waited;
        waited.start();
        TMemory last = ReadMemory(pPid);
        int quiet = 0;
        while (quiet < kQuietPolls && waited.elapsed() < pTimeoutMs) {
            QThread::msleep(kPollMs);
            const TMemory now = ReadMemory(pPid);
            quiet = std::abs(now.mResident - last.mResident) < kQuietMiB ? quiet + 1 : 0;
            last = now;
        }
        return last;
    }

    void Report(const char* pWhen, const TMemory& pMemory)
    {
        double load = 0;
        std::sscanf(ReadFile(QStringLiteral("/proc/loadavg")).constData(), "%lf", &load);
        std::printf("[ MEMORY   ] %-34s RSS %6.1f MiB (heap %5.1f, other anonymous %5.1f, files "
                    "%5.1f), peak %6.1f MiB, load %.2f\n",
            pWhen, pMemory.mResident, pMemory.mHeap, pMemory.mAnonymous, pMemory.mFiles,
            pMemory.mPeak, load);
        std::fflush(stdout);
    }

    // Reads pProgram's output until the milestone pName; false on time-out.
    bool Reached(TTestProcess& pProgram, const QString& pName)
    {
        const QString prefix = QStringLiteral("snipvault start: %1 ").arg(pName);
        for (QString line = pProgram.ReadLine(kStepMs); !line.isNull();
             line = pProgram.ReadLine(kStepMs)) {
            if (line.startsWith(prefix)) {
                return true;
            }
        }
        return false;
    }

    // A counted paste of clip pClipID through the API of the service at pServiceURL, which
    // changes the service's timestamp.
    bool CountPaste(const QString& pServiceURL, const QString& pToken, int64_t pClipID)
    {
        QString reply;
        return GetJSON(
            BuildAddress(pServiceURL, QStringLiteral("/api/v1/clips/%1/getcontent").arg(pClipID),
                { { QStringLiteral("auth_token"), pToken },
                    { QStringLiteral("req_type"), QStringLiteral("1") } }),
            reply);
    }

    using EndToEnd = TEndToEndTest;

    TEST_F(EndToEnd, MemoryWithAHundredThousandClipsThroughRepeatedRefreshes)
    {
        const QString database = TestHome() + QStringLiteral("/service.sqlite");
        ASSERT_EQ(FillCatalogue(database, kBigClips), std::string());
        const TFilledRemover remover(database);
        const int64_t clipID = FilledClipID(database);
        ASSERT_NE(clipID, 0);
        ASSERT_NO_FATAL_FAILURE(PrepareSettings(false));

        // A previous run leaves the cache file.
        mProgram = StartTraced(ProgramPath());
        ASSERT_TRUE(Reached(*mProgram, QStringLiteral("catalogue")))
            << "no catalogue at the first run";
        mProgram.reset();
        ASSERT_GT(
            QFile(mFolder + QStringLiteral("/cache/Snipvault/clips.txt")).size(), 100 * kBigClips);

        mProgram = StartTraced(ProgramPath());
        ASSERT_TRUE(Reached(*mProgram, QStringLiteral("cache"))) << "the cache was not shown";
        ASSERT_TRUE(Reached(*mProgram, QStringLiteral("catalogue")))
            << "no catalogue from the service";
        const std::vector<TWindowId> windows
            = WindowsOf(mProgram->Pid(), QStringLiteral("^Snipvault$"));
        ASSERT_FALSE(windows.empty());
        mMainWindow = windows.front();
        const qint64 pid = mProgram->Pid();
        Report("started: cache, then the service", SettledMemory(pid));

        ASSERT_TRUE(ActivateFromOutside(mMainWindow));
        ASSERT_TRUE(TypeText(QStringLiteral("follow-up 12")));
        ASSERT_TRUE(PressKeys(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(PressKeys(QStringLiteral("BackSpace")));
        ASSERT_TRUE(PressKeys(QStringLiteral("Escape")));
        ASSERT_TRUE(WaitUntil([this] { return !MainWindowViewable(); }, kStepMs));
        Report("searched, then hidden", SettledMemory(pid));

        TMemory memory;
        for (int refresh = 1; refresh <= kRefreshes; ++refresh) {
            SCOPED_TRACE(refresh);
            ASSERT_TRUE(CountPaste(sServiceURL, mAccount->Token(), clipID));
            ASSERT_GE(ShowWithHotKey(), 0) << "the window did not come up";
            ASSERT_TRUE(Reached(*mProgram, QStringLiteral("catalogue"))) << "no changed catalogue";
            ASSERT_TRUE(PressKeys(QStringLiteral("Escape")));
            memory = SettledMemory(pid);
            const std::string when = "changed catalogue " + std::to_string(refresh);
            Report(when.c_str(), memory);
        }
        RecordProperty("memory_100k_idle_MiB", QString::number(memory.mResident).toStdString());
        RecordProperty("memory_100k_peak_MiB", QString::number(memory.mPeak).toStdString());
    }

} // namespace
} // namespace snipvault::test
