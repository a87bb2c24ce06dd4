// The window side of the catalogue refresh: what each reply does to the status line, the
// catalogue and the timestamp; one refresh at a time; shutdown while one runs.

#include "gui_support.h"

#include "service/cAccount.h"
#include "settings/cSnipvaultPrefs.h"

#include <QElapsedTimer>
#include <QTest>

namespace snipvault::test {
namespace {

    using Refresh = TMainWindowTest;

    // Each reply kind starts from the same state: clips A (id 11) and B (id 12) from a first
    // refresh with timestamp 77, one local clip, and B selected. The table then gives the status
    // line, the catalogue, the selection and the stored timestamp after a second refresh.
    TEST_F(Refresh, OutcomesOfEachKindOfReply)
    {
        // svAnswer lets the fake service answer with mStatus and mBody. svLoggedOut drops the
        // account's session. svRefused points the service URL at a port that refuses connections.
        enum TService { svAnswer, svLoggedOut, svRefused };
        const struct {
            const char* mName;
            TService mService;
            int mStatus;
            QByteArray mBody;
            const char* mStatusText;
            const char* mCatalogue; // mClips | mFilteredClips afterwards
            const char* mSelected; // the selected card afterwards
            // The case "catalogue" stores 90 and the case "catalogue without timestamp" stores 0.
            // The first refresh left 77 stored, which is why every failing reply still shows 77.
            int32_t mTimeStamp; // afterwards, and sent by the next request
        } cases[] = {
            { "not logged in", svLoggedOut, 200, "", "Error retrieving clips",
                "local A B | local A B", "B", 77 },
            { "HTTP error", svAnswer, 500, R"({"error":1})", "Error retrieving clips",
                "local A B | local A B", "B", 77 },
            { "transport failure", svRefused, 200, "", "Error retrieving clips",
                "local A B | local A B", "B", 77 },
            { "up to date", svAnswer, 200, R"({ "up_to_date": 1 })", "Clips retrieved",
                "local A B | local A B", "B", 77 },
            // The clip with the remembered id is selected again, as the new record it now is.
            { "catalogue", svAnswer, 200,
                CatalogueDocument(
                    { { 13, QStringLiteral("C") }, { 12, QStringLiteral("B2") } }, 90),
                "Clips retrieved", "local C B2 | local C B2", "B2", 90 },
            { "catalogue without timestamp", svAnswer, 200,
                CatalogueDocument({ { 14, QStringLiteral("D") } }, 0), "Clips retrieved",
                "local D | local D", "local", 0 },
            { "not a JSON object", svAnswer, 200, "[1,2]", "Clips retrieved", "local | local",
                "local", 0 },
            { "empty body", svAnswer, 200, "", "Clips retrieved", "local | local", "local", 0 },
            { "up to date without spaces", svAnswer, 200, R"({"up_to_date":1})", "Clips retrieved",
                "local | local", "local", 0 },
        };
        // TearDown and SetUp rebuild the fixture for each case, so no window, settings or fake
        // replies carry over from the previous case.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mName);
            TearDown();
            SetUp();
            StoreAccount(QStringLiteral("ann@example.com"), QString(), QStringLiteral("tok"));
            // The first refresh, started by the window itself, receives this catalogue and stores
            // timestamp 77, which every case then sends with its own request.
            ServeCatalogue(CatalogueDocument(
                { { 11, QStringLiteral("A") }, { 12, QStringLiteral("B") } }, 77));
            TfmMain& form = MakeWindow();
            TfmMainProbe probe(form);
            // The window's own start-up refresh must end before the case's reply is set; otherwise
            // the case's reply could answer that refresh instead.
            ASSERT_TRUE(WaitForRefreshEnd(form));
            probe.AddLocalClip(QStringLiteral("local"));
            // Selects by id 12. The case "catalogue" later replaces that record with B2 under the
            // same id, and the selection follows the id.
            form.RebuildClipView(12, -1, -1);
            ASSERT_EQ(form.SelectedClip()->ClipName(), QStringLiteral("B"));

            switch (c.mService) {
            case svAnswer:
                mService->Reply("GET", "/api/v1/clips", TFakeReply { c.mStatus, c.mBody });
                break;
            case svLoggedOut:
                TAccount::getAccount().ResetSession();
                break;
            case svRefused:
                gPrefs->SetServiceURL(
                    QStringLiteral("http://127.0.0.1:%1").arg(TFakeService::RefusedPort()));
                break;
            }
            // Clearing the request log means CatalogueRequests afterwards counts only the refresh
            // triggered next.
            mService->ClearRequests();
            probe.RefreshClips()->trigger();
            // The status changes as soon as the action fires, before any reply is read.
            EXPECT_EQ(probe.Status(), QStringLiteral("Retrieving clips"));
            ASSERT_TRUE(WaitForRefreshEnd(form));
            EXPECT_EQ(probe.Status(), QString::fromUtf8(c.mStatusText));
            EXPECT_EQ(probe.Catalogue(), QString::fromUtf8(c.mCatalogue));
            EXPECT_EQ(gPrefs->ServerTimeStamp(), c.mTimeStamp);
            // Only a successful answer is checked for the request it answered; it must have asked
            // from the first refresh's timestamp of 77.
            if (c.mService == svAnswer && c.mStatus == 200) {
                ASSERT_EQ(CatalogueRequests().size(), 1u);
                EXPECT_EQ(CatalogueRequests()[0].mQuery.value(QStringLiteral("timestamp")),
                    QStringLiteral("77"));
            }
            const TClip* selected = form.SelectedClip();
            ASSERT_NE(selected, nullptr);
            EXPECT_EQ(selected->ClipName(), QString::fromUtf8(c.mSelected));
            // When only the local clip remains, the teams and projects must be gone as well, not
            // just the clips.
            if (probe.Catalogue() == QStringLiteral("local | local")) {
                EXPECT_EQ(probe.TeamCount(), 0u);
                EXPECT_EQ(probe.ProjectCount(), 0u);
            }

            // The next request asks from the stored timestamp: the whole catalogue after a
            // reply that gave none.
            if (c.mService == svAnswer) {
                // The follow-up refresh must ask from the timestamp the case left: for example 90
                // after "catalogue", or 0 after a reply with no timestamp. A timestamp of 0 asks
                // for the whole catalogue.
                mService->ClearRequests();
                probe.RefreshClips()->trigger();
                ASSERT_TRUE(WaitForRefreshEnd(form));
                ASSERT_EQ(CatalogueRequests().size(), 1u);
                EXPECT_EQ(CatalogueRequests()[0].mQuery.value(QStringLiteral("timestamp")),
                    QString::number(c.mTimeStamp));
            }
        }
    }

    TEST_F(Refresh, OneAtATimeAndANewDelayWaitsForTheNextStart)
    {
        StoreAccount(QStringLiteral("ann@example.com"), QString(), QStringLiteral("tok"));
        // The reply stalls 600 ms before its headers, so the window's start-up refresh is still
        // running while the next lines try to start others.
        TFakeReply slow { 200, CatalogueDocument({ { 1, QStringLiteral("A") } }, 5, 600) };
        slow.mStallBeforeHeaders = std::chrono::milliseconds(600);
        mService->Reply("GET", "/api/v1/clips", slow);
        TfmMain& form = MakeWindow();
        TfmMainProbe probe(form);
        ASSERT_TRUE(mService->WaitForRequests(1, std::chrono::seconds(5)));

        // Requests and period ticks while one runs are ignored; the period is not restarted.
        QTest::qWait(100);
        // Read before the attempts below: if any of them restarted the period, the remaining time
        // afterwards could exceed this value.
        const int remaining = probe.UpdateClipsTimer()->remainingTime();
        // Three routes to a refresh are tried while one is running: a direct start, a period tick
        // and the menu action. None of them may send a second request.
        form.StartRefresh();
        probe.PeriodTick();
        probe.RefreshClips()->trigger();
        EXPECT_LE(probe.UpdateClipsTimer()->remainingTime(), remaining);
        EXPECT_TRUE(probe.UpdateClipsTimer()->isActive());
        ASSERT_TRUE(WaitForRefreshEnd(form));
        EXPECT_EQ(CatalogueRequests().size(), 1u);

        // The reply's delay of 600 s is the period from the next start on.
        EXPECT_EQ(probe.ServerDelay(), 600);
        // The delay from the reply does not change the running period; it is applied only when the
        // next refresh starts.
        EXPECT_EQ(probe.UpdateClipsTimer()->interval(), 3600 * 1000);
        ServeCatalogue(R"({ "up_to_date": 1 })");
        // This tick starts a new refresh, which takes up the 600 s delay as its period and sends
        // the second request.
        probe.PeriodTick();
        EXPECT_EQ(probe.UpdateClipsTimer()->interval(), 600 * 1000);
        ASSERT_TRUE(WaitForRefreshEnd(form));
        EXPECT_EQ(CatalogueRequests().size(), 2u);
    }

    TEST_F(Refresh, ShutdownAbortsARunningRefreshWithoutDeliveringIt)
    {
        StoreAccount(QStringLiteral("ann@example.com"), QString(), QStringLiteral("tok"));
        TFakeReply stalled { 200, CatalogueDocument({ { 1, QStringLiteral("late") } }, 5) };
        // The body stalls for 4 s partway through, so the transfer is still open when the window
        // is destroyed.
        stalled.mStallMidBody = std::chrono::milliseconds(4000);
        mService->Reply("GET", "/api/v1/clips", stalled);

        MakeWindow();
        ASSERT_TRUE(mService->WaitForRequests(1, std::chrono::seconds(5)));
        QTest::qWait(50); // the transfer is under way, half the body received
        QElapsedTimer closing;
        closing.start();
        // Destroying the window must take well under the 4 s stall, so the running transfer is
        // aborted rather than awaited.
        mForm.reset();
        EXPECT_LT(closing.elapsed(), 1500);
        // Nothing arrives afterwards for the window that is gone.
        QTest::qWait(100);
        // Running the deferred deletions gives any queued delivery its chance. The timestamp must
        // stay 0 rather than take the reply's 5, showing that nothing reached the destroyed
        // window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(gPrefs->ServerTimeStamp(), 0);
    }

    TEST_F(Refresh, ShutdownWhileTheReplyWaitsForDelivery)
    {
        StoreAccount(QStringLiteral("ann@example.com"), QString(), QStringLiteral("tok"));
        ServeCatalogue(CatalogueDocument({ { 1, QStringLiteral("A") } }, 5));
        MakeWindow();
        // The reply arrives and its hand-over is queued, but the loop never runs it.
        ASSERT_TRUE(mService->WaitForRequests(1, std::chrono::seconds(5)));
        // qSleep blocks without running the event loop, so the reply that has arrived stays queued
        // for hand-over.
        QTest::qSleep(200);
        mForm.reset();
        // The queued hand-over runs only after the window is gone. The timestamp must still be 0,
        // showing that the hand-over was dropped rather than delivered.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(gPrefs->ServerTimeStamp(), 0);
    }

} // namespace
} // namespace snipvault::test
