// The installer download worker against the in-process fake service and the reference service,
// and the arithmetic that judges a download.

#include "reference_site.h"
#include "test_keys.h"

#include "service/cIndyDownloader.h"
#include "support/fake_service.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

namespace snipvault {
namespace {

    using test::TFakeReply;
    using test::TFakeService;

    // 2^32 bytes, the smallest size whose value does not fit in 32 unsigned bits.
    constexpr int64_t k4GiB = int64_t(1) << 32; // bytes

    // Percent truncates (999999 of 1000000 gives 99, 1 of 3 gives 33) and is clamped to 0..100.
    // Several cases would overflow a plain count × 100. For 21474837 × 100 = 2147483700, which
    // exceeds INT32_MAX, 64-bit arithmetic gives 71. In the last case, 2^61 × 100 exceeds even
    // int64_t, so the expected 50 needs a computation that avoids that product.
    TEST(DownloadArithmetic, PercentIsExactFor64BitSizes)
    {
        struct TCase {
            int64_t mCount;
            int64_t mMax;
            int mPercent;
        };
        const TCase cases[] = {
            { 0, 1000000, 0 },
            { 500000, 1000000, 50 },
            { 999999, 1000000, 99 },
            { 1000000, 1000000, 100 }, // complete shows full, not 0
            { 1000001, 1000000, 100 },
            { -1, 1000000, 0 },
            { 1, 3, 33 },
            // Above 21474836 bytes, count x 100 no longer fits in 32 bits.
            { 21474837, 30000000, 71 },
            { 2147483647, 2147483647 + int64_t(1), 99 },
            { k4GiB / 2, k4GiB, 50 },
            { k4GiB + 100, 2 * k4GiB, 50 },
            { int64_t(1) << 61, (int64_t(1) << 62), 50 },
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.mCount << " of " << c.mMax);
            EXPECT_EQ(DownloadPercent(c.mCount, c.mMax), c.mPercent);
        }
    }

    // A transfer counts as complete when the file holds at least the announced size, or when the
    // size is unknown (0). Comparing only the low 32 bits would fail both ways. 100 against 4 GiB
    // + 100 would look complete, and a full 4 GiB file (low bits 0) against 10 would look short.
    TEST(DownloadArithmetic, CompletenessIsJudgedFromTheWholeByteCount)
    {
        struct TCase {
            int64_t mFileBytes;
            int64_t mAnnounced;
            bool mComplete;
        };
        const TCase cases[] = {
            { 1000000, 1000000, true },
            { 999999, 1000000, false },
            { 1000001, 1000000, true },
            { 0, 0, true }, // size unknown: any completed transfer counts
            { 12345, 0, true },
            // 100 bytes of a 4 GiB + 100 installer: the low 32 bits of the size are 100 as well.
            { 100, k4GiB + 100, false },
            { k4GiB + 99, k4GiB + 100, false },
            { k4GiB + 100, k4GiB + 100, true },
            // A complete 4 GiB file whose low 32 bits are 0 against a small announced size.
            { k4GiB, 10, true },
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.mFileBytes << " of " << c.mAnnounced);
            EXPECT_EQ(DownloadComplete(c.mFileBytes, c.mAnnounced), c.mComplete);
        }
    }

    TEST(DownloadAddress, HttpsOrLoopbackHttpOnly)
    {
        const std::pair<const char*, bool> cases[] = {
            { "https://example.com/setup.exe", true },
            { "HTTPS://example.com/setup.exe", true },
            { "http://127.0.0.1:8750/downloads/setup.exe", true },
            { "http://127.9.8.7/x", true },
            { "http://localhost/x", true },
            { "http://[::1]:80/x", true },
            { "http://example.com/setup.exe", false },
            { "http://127.0.0.1.example.com/x", false },
            { "http://128.0.0.1/x", false },
            { "ftp://127.0.0.1/setup.exe", false },
            { "file:///etc/passwd", false },
            { "", false },
            { "not an address", false },
        };
        for (const auto& [url, permitted] : cases) {
            SCOPED_TRACE(url);
            EXPECT_EQ(IsPermittedTransferAddress(QString::fromUtf8(url)), permitted);
        }
    }

    // What one run of the downloader reported.
    struct TRun {
        bool mDone = false;
        bool mError = false;
        // Counted rather than flagged so a second done report fails the test.
        int mDoneCalls = 0;
        // One entry per progress report, in the order the reports arrived.
        std::vector<std::pair<int64_t, int64_t>> mProgress; // (total, received)
        int64_t mFileBytes = 0;
        QString mErrorText;
        // Measured from start() until the worker has finished, so slow timeouts show up here.
        qint64 mElapsedMs = 0;
    };

    class Downloader : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // Each test gets its own folder, so a file left by an earlier test can't be taken as a
            // partial download and resumed.
            static int sCounter = 0;
            mFolder = test::TestHome() + QStringLiteral("/download-%1").arg(++sCounter);
            QDir().mkpath(mFolder);
            mTarget = mFolder + QStringLiteral("/snipvaultsetup.exe");
        }

        void TearDown() override
        {
            // The idle timeout is set on the class, not on one downloader, so a shortened value
            // would otherwise carry into later tests.
            TIndyDownloader::SetIdleTimeout(std::chrono::milliseconds(60000));
        }

        // Runs one download to its end; pDuring runs on this thread while it is under way.
        TRun Download(
            const QString& pURL, const std::function<void(TIndyDownloader&)>& pDuring = {})
        {
            TRun run;
            // The handlers fire from the download thread while this thread runs pDuring or waits,
            // so they fill run under this mutex.
            std::mutex mutex;
            TIndyDownloader downloader(pURL, mTarget);
            downloader.OnProgressChange
                = [&](TIndyDownloader* pSender, int64_t pMax, int64_t pNow) {
                      EXPECT_EQ(pSender, &downloader);
                      std::lock_guard lock(mutex);
                      run.mProgress.emplace_back(pMax, pNow);
                  };
            downloader.OnDownloadDone = [&](TIndyDownloader*) {
                std::lock_guard lock(mutex);
                run.mDone = true;
                ++run.mDoneCalls;
            };
            downloader.OnDownloadError = [&](TIndyDownloader*) {
                std::lock_guard lock(mutex);
                run.mError = true;
            };
            QElapsedTimer timer;
            timer.start();
            downloader.start();
            // pDuring runs after start() and before wait(), so it can act on a transfer that is
            // still in progress.
            if (pDuring) {
                pDuring(downloader);
            }
            // The 20 s bound makes a hung worker fail the test instead of blocking it. FileBytes
            // and ErrorText are read only after the thread has finished.
            EXPECT_TRUE(downloader.wait(QDeadlineTimer(20000)));
            run.mElapsedMs = timer.elapsed();
            run.mFileBytes = downloader.FileBytes();
            run.mErrorText = downloader.ErrorText();
            return run;
        }

        QString mFolder;
        QString mTarget;
        TFakeService mService;
    };

    TEST_F(Downloader, WritesTheBodyAndReportsProgressThenDone)
    {
        const QByteArray body = test::RandomBytes(1000000, 1);
        TFakeReply reply(200, body, "application/octet-stream");
        // The pause after half the body makes the downloader report progress at exactly 500000
        // bytes, which the loop below looks for.
        reply.mStallMidBody = std::chrono::milliseconds(200);
        mService.Reply("GET", "/downloads/setup.exe", reply);

        const TRun run = Download(mService.BaseURL() + QStringLiteral("/downloads/setup.exe"));
        EXPECT_TRUE(run.mDone);
        EXPECT_EQ(run.mDoneCalls, 1);
        EXPECT_FALSE(run.mError) << run.mErrorText.toStdString();
        EXPECT_EQ(run.mFileBytes, 1000000);
        EXPECT_TRUE(test::ReadFile(mTarget) == body);

        // Progress rises to the whole size against the announced total; the stall after the
        // first half is seen as such.
        ASSERT_FALSE(run.mProgress.empty());
        // Received counts must never fall; last holds the previous report's count.
        int64_t last = 0;
        bool sawHalf = false;
        for (const auto& [total, received] : run.mProgress) {
            EXPECT_EQ(total, 1000000);
            EXPECT_GE(received, last);
            last = received;
            sawHalf = sawHalf || received == 500000;
        }
        EXPECT_TRUE(sawHalf);
        EXPECT_EQ(run.mProgress.back().second, 1000000);

        // Exactly one request. It has no Range header because the target file does not exist yet
        // in the fresh folder.
        const auto requests = mService.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].Header("Accept"), "application/octet-stream, */*");
        EXPECT_EQ(requests[0].Header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(
            requests[0].Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)");
        EXPECT_FALSE(requests[0].HasHeader("Range"));
    }

    TEST_F(Downloader, EmptyBodyIsACompleteTransfer)
    {
        // A zero-length 200 reply still counts as done and leaves an empty target file behind.
        mService.Reply("GET", "/empty", TFakeReply(200, QByteArray(), "application/octet-stream"));
        const TRun run = Download(mService.BaseURL() + QStringLiteral("/empty"));
        EXPECT_TRUE(run.mDone);
        EXPECT_FALSE(run.mError);
        EXPECT_EQ(run.mFileBytes, 0);
        EXPECT_TRUE(QFile::exists(mTarget));
    }

    TEST_F(Downloader, FailuresAreReportedAsErrorsNotAsDone)
    {
        // Short enough that the stall case fails well within the 3000 ms limit, and scaled for
        // slower test machines.
        TIndyDownloader::SetIdleTimeout(std::chrono::milliseconds(300 * test::TestTimeScale()));
        const QString base = mService.BaseURL();
        struct TCase {
            QString mURL;
            const char* mWhy;
        };
        const TCase cases[] = {
            { base + QStringLiteral("/no/such/installer"), "status 404" },
            { base + QStringLiteral("/scenario/500"), "status 500" },
            { base + QStringLiteral("/scenario/302"), "status 302" }, // not followed
            { base + QStringLiteral("/scenario/stall-during"), "No data from the server" },
            { QStringLiteral("http://127.0.0.1:%1/setup.exe").arg(TFakeService::RefusedPort()),
                "" },
            // Never contacted: plain http to another computer.
            { QStringLiteral("http://192.0.2.1/setup.exe"), "Refused address" },
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.mURL.toStdString());
            const TRun run = Download(c.mURL);
            EXPECT_TRUE(run.mError);
            EXPECT_FALSE(run.mDone);
            EXPECT_TRUE(run.mErrorText.contains(QString::fromUtf8(c.mWhy)))
                << run.mErrorText.toStdString();
            // Every failure must end promptly rather than wait out the 20 s limit in Download.
            EXPECT_LT(run.mElapsedMs, 3000);
        }
    }

    TEST_F(Downloader, StopRequestBreaksTheTransferOff)
    {
        TFakeReply reply(200, test::RandomBytes(100000, 2), "application/octet-stream");
        reply.mStallMidBody = std::chrono::milliseconds(5000);
        mService.Reply("GET", "/slow", reply);
        const TRun run = Download(
            mService.BaseURL() + QStringLiteral("/slow"), [&](TIndyDownloader& pDownloader) {
                // Waiting for the request, plus a short pause, makes the interruption land during
                // the stalled body rather than before the connection. A failed ASSERT here leaves
                // only the lambda; Download still waits for the worker.
                ASSERT_TRUE(mService.WaitForRequests(1, std::chrono::milliseconds(5000)));
                QThread::msleep(200);
                pDownloader.requestInterruption();
            });
        EXPECT_TRUE(run.mError);
        EXPECT_FALSE(run.mDone);
        // The exact text that an interrupted transfer reports.
        EXPECT_EQ(run.mErrorText, QStringLiteral("Asked to disconnect by software"));
        EXPECT_LT(run.mElapsedMs, 3000);
    }

    TEST_F(Downloader, FileProblemsAreErrors)
    {
        mService.Reply(
            "GET", "/setup.exe", TFakeReply(200, "installer", "application/octet-stream"));
        // The target's folder is made when missing.
        mTarget = mFolder + QStringLiteral("/a/b/snipvaultsetup.exe");
        // The missing folders a and b are created before the file is written.
        EXPECT_FALSE(Download(mService.BaseURL() + QStringLiteral("/setup.exe")).mError);
        EXPECT_EQ(test::ReadFile(mTarget), "installer");

        // A folder that cannot be made: a file stands in its way.
        ASSERT_TRUE(test::WriteFile(mFolder + QStringLiteral("/blocked"), "x"));
        mTarget = mFolder + QStringLiteral("/blocked/snipvaultsetup.exe");
        const TRun run = Download(mService.BaseURL() + QStringLiteral("/setup.exe"));
        EXPECT_TRUE(run.mError);
        EXPECT_FALSE(run.mDone);
        // The one request is the first download's, so the second never contacted the service.
        EXPECT_TRUE(mService.Requests().size() == 1u) << "nothing is fetched without a file";
    }

    TEST_F(Downloader, ExistingFileIsResumedAndA200ReplyStartsItAfresh)
    {
        const QByteArray body = test::RandomBytes(50000, 3);
        mService.Reply("GET", "/setup.exe", TFakeReply(200, body, "application/octet-stream"));
        // Five existing bytes make the downloader ask for the rest with bytes=5-.
        ASSERT_TRUE(test::WriteFile(mTarget, "stale"));
        const TRun run = Download(mService.BaseURL() + QStringLiteral("/setup.exe"));
        EXPECT_FALSE(run.mError) << run.mErrorText.toStdString();
        EXPECT_EQ(mService.Requests().at(0).Header("Range"), "bytes=5-");
        // The fake service sends only the bytes asked for, but with status 200 instead of 206. A
        // 200 announces a whole file, so the old bytes go: the file holds exactly what was sent,
        // and its size shows that it is short.
        EXPECT_TRUE(test::ReadFile(mTarget) == body.mid(5));
        // 50000 − 5 = 49995: the file holds only what this reply sent.
        EXPECT_EQ(run.mFileBytes, 49995);
    }

    TEST_F(Downloader, AgainstTheReferenceServiceWholeAndResumed)
    {
        test::TReferenceSite site(mFolder + QStringLiteral("/site"), nullptr);
        const QByteArray installer = test::RandomBytes(1000000, 4);
        site.AddRelease(3, 1, installer, QStringLiteral("notes"));

        // A whole download from the real server with no file present.
        TRun run = Download(site.InstallerURL());
        EXPECT_TRUE(run.mDone);
        EXPECT_FALSE(run.mError) << run.mErrorText.toStdString();
        EXPECT_TRUE(test::ReadFile(mTarget) == installer);
        EXPECT_EQ(run.mProgress.back(), std::make_pair(int64_t(1000000), int64_t(1000000)));

        // The first 300000 bytes are there: only the rest is fetched, and the counts cover the
        // whole file.
        ASSERT_TRUE(test::WriteFile(mTarget, installer.left(300000)));
        run = Download(site.InstallerURL());
        EXPECT_TRUE(run.mDone);
        EXPECT_FALSE(run.mError) << run.mErrorText.toStdString();
        EXPECT_TRUE(test::ReadFile(mTarget) == installer);
        EXPECT_EQ(run.mFileBytes, 1000000);
        EXPECT_EQ(run.mProgress.back(), std::make_pair(int64_t(1000000), int64_t(1000000)));

        // A complete file: the service has nothing left to send (416), which is an error.
        run = Download(site.InstallerURL());
        EXPECT_TRUE(run.mError);
        EXPECT_TRUE(run.mErrorText.contains(QStringLiteral("416")));
        EXPECT_TRUE(test::ReadFile(mTarget) == installer) << "the file is left as it was";
    }

} // namespace
} // namespace snipvault
