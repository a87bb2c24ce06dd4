// The card browser in the main window: what the search, the local-clips setting and the project
// menu let through, the menu itself across refreshes, the selection, the paste keys, the scroll
// bar beside the cards, and the details panel.

#include "browser_support.h"

#include "app/cStartCache.h"
#include "catalogue/cSnipvaultParser.h"
#include "settings/cSnipvaultPrefs.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QWheelEvent>

namespace snipvault::test {
namespace {

    using Browser = TBrowserTest;

    TEST_F(Browser, SearchLocalClipsSettingAndMenuChoiceDecideTheCards)
    {
        TfmMain& form = OpenWith(TwoTeams()
                                     .Clip(104, QStringLiteral("Delta"), 20, 2, 0,
                                         { QStringLiteral("urgent"), QStringLiteral("billing") })
                                     .Document(),
            { "note one", "alpha copy" });
        TfmMainProbe probe(form);
        const struct {
            int32_t mShowLocal;
            const char* mSearch;
            int mMenuTag; // 0 All, 1 Team A, 2 P1, 3 P2, 4 Team B, 5 P3
            const char* mCards;
        } cases[] = {
            { 0, "", 0, "alpha copy note one Alpha Beta Gamma Delta" },
            { 0, "alp", 0, "alpha copy Alpha" },
            { 0, "ALPHA", 0, "alpha copy Alpha" }, // letters fold
            { 0, "k102", 0, "Beta" }, // the key
            { 0, "t, bil", 0, "Delta" }, // the tags, joined by ", "
            { 0, "nothing", 0, "" },
            { 1, "", 0, "alpha copy note one Alpha Beta Gamma Delta" },
            { 1, "alp", 0, "Alpha" }, // gone as soon as something is typed
            { 2, "", 0, "Alpha Beta Gamma Delta" },
            { 7, "", 0, "Alpha Beta Gamma Delta" }, // anything else counts as never
            // Local clips ignore the project menu; cloud clips follow it.
            { 0, "", 2, "alpha copy note one Alpha" },
            { 0, "", 1, "alpha copy note one Alpha Beta" },
            { 0, "", 4, "alpha copy note one Gamma Delta" },
            { 2, "a", 5, "Gamma Delta" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(
                testing::Message() << c.mShowLocal << " '" << c.mSearch << "' " << c.mMenuTag);
            gPrefs->SetShowLocalClips(c.mShowLocal);
            probe.ChooseProjectMenuItem(c.mMenuTag);
            probe.Search()->setText(QString::fromUtf8(c.mSearch));
            form.FilterClips(nullptr, form.SelectedTeam(), form.SelectedProject());
            EXPECT_EQ(Cards(form), QString::fromUtf8(c.mCards));
            EXPECT_EQ(probe.CardView()->RecordCount(), static_cast<int>(probe.Filtered().size()));
        }
    }

    TEST_F(Browser, ProjectMenuListsTeamsOnlyWhenThereAreSeveral)
    {
        const struct {
            const char* mName;
            QByteArray mCatalogue;
            const char* mMenu;
        } cases[] = {
            { "two teams", TwoTeams().Document(), "*All Projects|Team A|   P1|   P2|Team B|   P3" },
            { "one team",
                TCatalogue()
                    .Team(1, QStringLiteral("Team A"))
                    .Project(10, QStringLiteral("P1"), 1)
                    .Project(11, QStringLiteral("P2"), 1)
                    .Document(),
                "*All Projects|   P1|   P2" },
            // A project of a team the catalogue does not hold belongs to no menu entry.
            { "project without its team",
                TCatalogue()
                    .Team(1, QStringLiteral("Team A"))
                    .Project(10, QStringLiteral("P1"), 1)
                    .Project(30, QStringLiteral("Orphan"), 9)
                    .Document(),
                "*All Projects|   P1" },
            { "empty catalogue", TCatalogue().Document(), "*All Projects" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mName);
            TearDown();
            SetUp();
            TfmMain& form = OpenWith(c.mCatalogue);
            EXPECT_EQ(Menu(form), QString::fromUtf8(c.mMenu));
            EXPECT_EQ(TfmMainProbe(form).ProjectsLabel()->text(),
                QStringLiteral("Search in: All Projects"));
        }
        // A click on the label pops the menu up.
        TfmMainProbe probe(*mForm);
        QTest::mouseClick(probe.ProjectsLabel(), Qt::LeftButton);
        EXPECT_TRUE(probe.ProjectMenu()->isVisible());
        probe.ProjectMenu()->hide();
        // The icon buttons wear the program's own look once the window is shown.
        EXPECT_EQ(probe.AddButton()->LookName(), QStringLiteral("MyPainter"));
        EXPECT_EQ(probe.AddButton()->State(), TButtonState::bsNormal);
    }

    TEST_F(Browser, ChoiceSurvivesARefreshOrFallsBackToItsTeamOrToAllProjects)
    {
        const struct {
            const char* mName;
            int mTag; // chosen before the refresh
            QByteArray mNext; // the catalogue of the refresh
            const char* mMenu;
            const char* mLabel;
            const char* mCards;
        } cases[] = {
            { "project still there", 3, TwoTeams().Document(6),
                "All Projects|Team A|   P1|*   P2|Team B|   P3", "P2", "Beta" },
            { "team still there", 4, TwoTeams().Document(6),
                "All Projects|Team A|   P1|   P2|*Team B|   P3", "Team B", "Gamma" },
            { "project gone, team there", 3,
                TCatalogue()
                    .Team(1, QStringLiteral("Team A"))
                    .Team(2, QStringLiteral("Team B"))
                    .Project(10, QStringLiteral("P1"), 1)
                    .Clip(101, QStringLiteral("Alpha"), 10, 1)
                    .Clip(105, QStringLiteral("Loose"), -1, 2)
                    .Document(6),
                "All Projects|*Team A|   P1|Team B", "Team A", "Alpha" },
            { "project and team gone", 3,
                TCatalogue()
                    .Team(2, QStringLiteral("Team B"))
                    .Team(3, QStringLiteral("Team C"))
                    .Project(20, QStringLiteral("P3"), 2)
                    .Clip(103, QStringLiteral("Gamma"), 20, 2)
                    .Document(6),
                "*All Projects|Team B|   P3|Team C", "All Projects", "Gamma" },
            // With one team left, the project keeps its own entry.
            { "project in a lone team", 2,
                TCatalogue()
                    .Team(1, QStringLiteral("Team A"))
                    .Project(10, QStringLiteral("P1"), 1)
                    .Project(11, QStringLiteral("P2"), 1)
                    .Clip(101, QStringLiteral("Alpha"), 10, 1)
                    .Clip(102, QStringLiteral("Beta"), 11, 1)
                    .Document(6),
                "All Projects|*   P1|   P2", "P1", "Alpha" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mName);
            TearDown();
            SetUp();
            gPrefs->SetShowLocalClips(2);
            TfmMain& form = OpenWith(TwoTeams().Document());
            TfmMainProbe probe(form);
            probe.ChooseProjectMenuItem(c.mTag);
            probe.DeliverCatalogue(QString::fromUtf8(c.mNext));
            EXPECT_EQ(Menu(form), QString::fromUtf8(c.mMenu));
            EXPECT_EQ(probe.ProjectsLabel()->text(),
                QStringLiteral("Search in: ") + QString::fromUtf8(c.mLabel));
            EXPECT_EQ(Cards(form), QString::fromUtf8(c.mCards));
        }
    }

    TEST_F(Browser, SelectionFollowsItsClipWhileItMatchesElseTheFirstCard)
    {
        gPrefs->SetShowLocalClips(2);
        TfmMain& form = OpenWith(TwoTeams().Document());
        TfmMainProbe probe(form);
        form.SelectClipIndex(2);
        ASSERT_EQ(Selected(form), QStringLiteral("Gamma"));
        const struct {
            const char* mSearch;
            const char* mCards;
            const char* mSelected;
        } steps[] = {
            { "ga", "Gamma", "Gamma" }, // moved from the third card to the first
            { "gam", "Gamma", "Gamma" },
            { "gamx", "", "-" },
            { "b", "Beta", "Beta" },
            { "", "Alpha Beta Gamma", "Beta" },
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.mSearch);
            probe.Type(QString::fromUtf8(step.mSearch));
            EXPECT_EQ(Cards(form), QString::fromUtf8(step.mCards));
            EXPECT_EQ(Selected(form), QString::fromUtf8(step.mSelected));
        }
    }

    TEST_F(Browser, SelectedLocalClipStaysItselfAcrossARefresh)
    {
        TfmMain& form = OpenWith(TwoTeams().Document(), { "first copy", "second copy" });
        TfmMainProbe probe(form);
        // Not the last local clip, which is the one its id (0, as for every local clip) finds.
        const TClip* chosen = probe.Filtered()[0];
        ASSERT_EQ(chosen->ClipName(), QStringLiteral("second copy"));
        form.SelectClipIndex(0);
        probe.DeliverCatalogue(QString::fromUtf8(TwoTeams().Document(6)));
        EXPECT_EQ(form.SelectedClip(), chosen);
    }

    TEST_F(Browser, PasteKeysAndDoubleClickPasteTheirCard)
    {
        TfmMain& form = OpenWith(TCatalogue().Document(), { "three", "two", "one" });
        TfmMainProbe probe(form);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        ASSERT_EQ(Cards(form), QStringLiteral("one two three"));
        form.SelectClipIndex(2);
        const auto pasted = [this] {
            const QStringList writes
                = mPlatform.mCalls.filter(QStringLiteral("WriteClipboardText"));
            mPlatform.mCalls.clear();
            return writes.join(u',');
        };
        pasted();
        const struct {
            Qt::Key mKey;
            Qt::KeyboardModifiers mModifiers;
            const char* mPasted;
        } cases[] = {
            { Qt::Key_1, Qt::ControlModifier, "WriteClipboardText one" },
            { Qt::Key_3, Qt::ControlModifier, "WriteClipboardText three" },
            { Qt::Key_5, Qt::ControlModifier, "" }, // only three cards
            { Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier, "" },
            { Qt::Key_2, Qt::ControlModifier | Qt::AltModifier, "" },
            { Qt::Key_2, Qt::ControlModifier | Qt::KeypadModifier, "" }, // not the digit row
            { Qt::Key_Return, Qt::NoModifier, "WriteClipboardText three" }, // the selected card
            { Qt::Key_Enter, Qt::KeypadModifier, "WriteClipboardText three" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.mKey << " " << c.mModifiers);
            QTest::keyClick(form.windowHandle(), c.mKey, c.mModifiers);
            EXPECT_EQ(pasted(), QString::fromUtf8(c.mPasted));
            // A key that also typed into the search box must not narrow the next case.
            probe.Type(QString());
            form.SelectClipIndex(2);
        }
        // A double click pastes the card under the mouse.
        const QRect second = probe.CardView()->visualRect(probe.DataSource()->index(1, 0));
        QTest::mouseDClick(probe.CardView()->viewport(), Qt::LeftButton, {}, second.center());
        EXPECT_EQ(Selected(form), QStringLiteral("two"));
        EXPECT_EQ(pasted(), QStringLiteral("WriteClipboardText two"));
    }

    TEST_F(Browser, KeysTypedBeforeTheFilterRanActOnTheLastTextOnly)
    {
        TfmMain& form = OpenWith(TCatalogue().Document(), { "gamma", "beta", "alpha" });
        TfmMainProbe probe(form);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        ASSERT_EQ(Cards(form), QStringLiteral("alpha beta gamma"));
        const auto pasted = [this] {
            const QStringList writes
                = mPlatform.mCalls.filter(QStringLiteral("WriteClipboardText"));
            mPlatform.mCalls.clear();
            return writes.join(u',');
        };
        pasted();

        // Texts that a later key replaces before the event loop came round are never filtered:
        // typing and erasing moves no card.
        QSignalSpy removed(probe.DataSource(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(probe.DataSource(), &QAbstractItemModel::rowsInserted);
        probe.Search()->setText(QStringLiteral("al"));
        probe.Search()->setText(QString());
        QCoreApplication::sendPostedEvents(&form, QEvent::MetaCall);
        EXPECT_EQ(removed.count() + inserted.count(), 0);
        EXPECT_EQ(Cards(form), QStringLiteral("alpha beta gamma"));

        // A paste or move key right behind the typing, or while its filter is half done, acts on
        // the cards of the newest text. One clip per slice: three slices go over three clips.
        TfmMain::SetFilterSlice(1);
        constexpr Qt::Key kPasteHotKey = Qt::Key_unknown;
        const struct {
            const char* mTyped;
            Qt::Key mKey;
            Qt::KeyboardModifiers mModifiers;
            const char* mPasted;
            const char* mSelected;
        } cases[] = {
            { "be", Qt::Key_Return, Qt::NoModifier, "WriteClipboardText beta", "beta" },
            { "amm", Qt::Key_1, Qt::ControlModifier, "WriteClipboardText gamma", "gamma" },
            { "mm", Qt::Key_Down, Qt::NoModifier, "", "gamma" }, // one card: Down stays on it
            { "lph", kPasteHotKey, Qt::NoModifier, "WriteClipboardText alpha", "alpha" },
        };
        for (const auto& c : cases) {
            for (const int slicesBefore : { 0, 1 }) {
                SCOPED_TRACE(testing::Message() << c.mTyped << " after " << slicesBefore);
                probe.Type(QStringLiteral("a"));
                form.SelectClipIndex(0);
                probe.Search()->setText(QString::fromUtf8(c.mTyped));
                for (int slice = 0; slice < slicesBefore; ++slice) {
                    ASSERT_TRUE(probe.RunFilterSlice());
                }
                ASSERT_TRUE(probe.SearchPending());
                if (c.mKey == kPasteHotKey) {
                    ASSERT_TRUE(mPlatform.FireHotKey(PasteHotKeyId));
                } else {
                    QTest::keyClick(form.windowHandle(), c.mKey, c.mModifiers);
                }
                EXPECT_EQ(pasted(), QString::fromUtf8(c.mPasted));
                EXPECT_EQ(Selected(form), QString::fromUtf8(c.mSelected));
                EXPECT_FALSE(probe.SearchPending());
            }
        }
    }

    TEST_F(Browser, SearchFiltersInSlicesAndListsOnlyTheNewestText)
    {
        gPrefs->SetShowLocalClips(0); // local clips are searched too
        TfmMain& form = OpenWith(TwoTeams().Document(), { "gamma copy", "beta copy" });
        TfmMainProbe probe(form);
        ASSERT_EQ(Cards(form), QStringLiteral("beta copy gamma copy Alpha Beta Gamma"));
        TfmMain::SetFilterSlice(1);
        QSignalSpy removed(probe.DataSource(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(probe.DataSource(), &QAbstractItemModel::rowsInserted);

        // Until its last slice a filter lists nothing: the cards stay those of the last text.
        probe.Search()->setText(QStringLiteral("al"));
        ASSERT_TRUE(probe.RunFilterSlice());
        ASSERT_TRUE(probe.RunFilterSlice());
        EXPECT_TRUE(probe.SearchPending());
        EXPECT_EQ(removed.count() + inserted.count(), 0);
        EXPECT_EQ(Cards(form), QStringLiteral("beta copy gamma copy Alpha Beta Gamma"));

        // A newer text drops it: "Alpha" alone was never listed, or "Beta" would come back in.
        probe.Type(QStringLiteral("bet"));
        EXPECT_EQ(Cards(form), QStringLiteral("beta copy Beta"));
        EXPECT_EQ(inserted.count(), 0);
        EXPECT_EQ(Selected(form), QStringLiteral("beta copy"));

        // A catalogue that comes in mid-filter is filtered at once for the newest text.
        probe.Search()->setText(QStringLiteral("ta"));
        ASSERT_TRUE(probe.RunFilterSlice());
        probe.DeliverCatalogue(
            QString::fromUtf8(TwoTeams().Clip(104, QStringLiteral("Delta"), 20, 2).Document(6)));
        EXPECT_FALSE(probe.SearchPending());
        EXPECT_EQ(Cards(form), QStringLiteral("beta copy Beta Delta"));

        // Logging out drops the records a running filter began on: it starts again on what is
        // left, and does not leave the cards of the text before.
        probe.Search()->setText(QStringLiteral("gam"));
        ASSERT_TRUE(probe.RunFilterSlice());
        form.DiscardServerCatalogue();
        probe.Type(QStringLiteral("gam"));
        EXPECT_EQ(Cards(form), QStringLiteral("gamma copy"));
    }

    TEST_F(Browser, StartShowsTheCachedCatalogueOfTheLoggedInAccountUntilTheServiceAnswers)
    {
        const QByteArray cached = "\xEF\xBB\xBF" + TwoTeams().Document(9) + "\r\n";
        const struct {
            const char* mName;
            QByteArray mCache;
            const char* mToken;
            int mStatus;
            QByteArray mBody;
            const char* mCards; // after the service's answer
            int32_t mTimeStamp; // sent by the next request
        } cases[] = {
            { "service fails", cached, "tok", 500, "{}", "Alpha Beta Gamma", 0 },
            { "service answers", cached, "tok", 200,
                TCatalogue()
                    .Team(1, QStringLiteral("T"))
                    .Project(10, QStringLiteral("P"), 1)
                    .Clip(104, QStringLiteral("Delta"), 10, 1)
                    .Document(6),
                "Delta", 6 },
            { "logged out", cached, "", 200, "{}", "", 0 },
            // Not one clip of a cache cut short, though its first records are complete.
            { "cache cut short", cached.left(cached.size() - 10), "tok", 500, "{}", "", 0 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mName);
            TearDown();
            SetUp();
            const QString cache = TSnipvaultParser::CacheFilePath();
            {
                QFile file(cache);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(c.mCache);
            }
            StoreAccount(QStringLiteral("ann@example.com"), QString(), QString::fromUtf8(c.mToken));
            mService->Reply("GET", "/api/v1/clips", TFakeReply { c.mStatus, c.mBody });
            TfmMain& form = MakeWindow(std::make_unique<TStartCache>(cache));
            // The first refresh waits for the cache.
            ASSERT_TRUE(
                QTest::qWaitFor([&form] { return !TfmMainProbe(form).ReadingCache(); }, 5000));
            ASSERT_TRUE(WaitForRefreshEnd(form));
            EXPECT_EQ(Cards(form), QString::fromUtf8(c.mCards));
            EXPECT_EQ(gPrefs->ServerTimeStamp(), c.mTimeStamp);
        }
    }

    TEST_F(Browser, ShowKeepsMenuAndCardsUnlessTheCatalogueOrTheClipsChangedWhileHidden)
    {
        TfmMain& form = OpenWith(TwoTeams().Document());
        TfmMainProbe probe(form);
        probe.ChooseProjectMenuItem(4); // Team B
        const QPointer<QAction> teamB = probe.ProjectMenu()->actions().at(4);
        form.DoMinimize();
        form.ShowForm();
        EXPECT_EQ(probe.ProjectMenu()->actions().at(4), teamB.data()) << "menu built again";
        EXPECT_EQ(Menu(form), QStringLiteral("All Projects|Team A|   P1|   P2|*Team B|   P3"));
        EXPECT_EQ(Cards(form), QStringLiteral("Gamma"));

        // A new catalogue and a copy while hidden both show at the next show.
        form.DoMinimize();
        probe.DeliverCatalogue(QString::fromUtf8(TwoTeams()
                                                     .Project(21, QStringLiteral("P4"), 2)
                                                     .Clip(104, QStringLiteral("Delta"), 21, 2)
                                                     .Document(6)));
        TClipboardContent copied;
        copied.mHasText = true;
        copied.mReadOk = true;
        copied.mText = QStringLiteral("copied while hidden");
        mPlatform.FireClipboardChange(copied);
        form.ShowForm();
        EXPECT_TRUE(teamB.isNull());
        EXPECT_EQ(
            Menu(form), QStringLiteral("All Projects|Team A|   P1|   P2|*Team B|   P3|   P4"));
        EXPECT_EQ(Cards(form), QStringLiteral("copied while hidden Gamma Delta"));
    }

    TEST_F(Browser, ScrollBarFollowsTheViewAndMovesItByRows)
    {
        TfmMain& form = OpenWith(TCatalogue().Document());
        TfmMainProbe probe(form);
        TMycxGridLayoutView* view = probe.CardView();
        QScrollBar* bar = probe.ScrollBar();
        // No cards: nothing laid out and no bar.
        EXPECT_EQ(view->RecordCount(), 0);
        EXPECT_TRUE(view->LaidOutCardBounds(0).isEmpty());
        EXPECT_TRUE(bar->isHidden());

        // Cards "one", "two", "three", then "clip 100" to "clip 139".
        for (int i = 139; i >= 100; --i) {
            probe.AddLocalClip(QStringLiteral("clip %1").arg(i));
        }
        for (const char* text : { "three", "two", "one" }) {
            probe.AddLocalClip(QString::fromUtf8(text));
        }
        form.RebuildClipView(-1, -1, -1);
        ASSERT_EQ(view->RecordCount(), 43);
        QTest::qWait(20); // the view narrows beside the bar
        const QRect card = view->LaidOutCardBounds(view->TopRecordIndex());
        ASSERT_FALSE(card.isEmpty());
        // Every card is as wide as the view, one per row.
        EXPECT_EQ(card.width(), view->viewport()->width() + TMycxGridLayoutView::RecordIndent);
        const int rows = view->viewport()->height() / card.height();
        ASSERT_GE(rows, 2);
        EXPECT_FALSE(bar->isHidden());
        EXPECT_EQ(bar->maximum(), 43 - rows); // the last position shows the last page whole
        EXPECT_EQ(bar->pageStep(), rows);
        EXPECT_EQ(bar->value(), 0);

        // Dragging from 3 to 5 moves the first visible card two cards further.
        bar->setSliderPosition(3);
        EXPECT_EQ(view->TopRecordIndex(), 3);
        bar->setSliderPosition(5);
        EXPECT_EQ(view->TopRecordIndex(), 5);
        EXPECT_EQ(probe.CardScrollPos(), 5);

        // The wheel scrolls the view; the bar follows without scrolling it once more.
        const QPoint at = view->viewport()->rect().center();
        QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &wheel);
        EXPECT_EQ(view->TopRecordIndex(), 6);
        EXPECT_EQ(bar->value(), 6);
        EXPECT_EQ(probe.CardScrollPos(), 6);

        // A new filter that keeps the selected card in sight keeps the view where it is.
        form.SelectClipIndex(10);
        ASSERT_EQ(Selected(form), QStringLiteral("clip 107"));
        probe.Type(QStringLiteral("clip"));
        ASSERT_EQ(view->RecordCount(), 40);
        EXPECT_EQ(form.SelectedClipIndex(), 7); // three cards fewer before it
        EXPECT_EQ(view->TopRecordIndex(), 6);
        EXPECT_EQ(bar->value(), 6);
        EXPECT_EQ(probe.CardScrollPos(), 6);

        // A narrower and taller window: still one card per row, as wide as the view.
        form.resize(800, 700);
        QTest::qWait(20);
        const QRect resized = view->LaidOutCardBounds(view->TopRecordIndex());
        EXPECT_EQ(resized.width(), view->viewport()->width() + TMycxGridLayoutView::RecordIndent);
        EXPECT_EQ(view->TopRecordIndex(), 6); // a resize keeps the view where it was
        EXPECT_EQ(bar->pageStep(), view->viewport()->height() / resized.height());
        EXPECT_EQ(bar->value(), view->TopRecordIndex());

        // Few cards left: back at the top, bar hidden.
        probe.Type(QStringLiteral("clip 13"));
        EXPECT_EQ(view->RecordCount(), 10);
        EXPECT_EQ(view->TopRecordIndex(), 0);
        EXPECT_TRUE(bar->isHidden());
    }

    TEST_F(Browser, DetailsComeOnlyForTheSelectionThatRests)
    {
        TfmMain::SetTimerIntervals(5000, 150);
        for (const char* id : { "101", "102", "103" }) {
            mService->Reply("GET", QByteArray("/api/v1/clips/") + id + "/getcontent",
                TFakeReply { 200, QByteArray("text of ") + id, "text/plain" });
        }
        TfmMain& form = OpenWith(TwoTeams().Document());
        TfmMainProbe probe(form);
        ASSERT_TRUE(WaitFor([&] { return !probe.SelectionTimer()->isActive(); }));
        mService->ClearRequests();

        form.SelectClipIndex(1);
        QTest::qWait(50);
        form.SelectClipIndex(2);
        EXPECT_TRUE(probe.SelectionTimer()->isActive());
        ASSERT_TRUE(WaitFor([&] { return !probe.SelectionTimer()->isActive(); }));
        EXPECT_EQ(probe.ClipContents()->toPlainText(), QStringLiteral("text of 103"));
        const std::vector<TFakeRequest> requests = mService->Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].mPath, "/api/v1/clips/103/getcontent");
        EXPECT_EQ(requests[0].mQuery.value(QStringLiteral("req_type")), QStringLiteral("0"));
        EXPECT_EQ(requests[0].mQuery.value(QStringLiteral("auth_token")), QStringLiteral("tok"));
        EXPECT_EQ(probe.Status(), QStringLiteral("Clip contents retrieved"));
    }

    TEST_F(Browser, DetailsPanelShowsTheClipOrWhyItCannot)
    {
        enum TService { svText, svError, svRefused };
        const struct {
            const char* mName;
            bool mLocal;
            const char* mText; // the clip's known text (local) or the service's reply (cloud)
            TService mService;
            const char* mStatus; // "" when the service is not asked
            const char* mContents;
            const char* mTitle;
            const char* mProject;
            const char* mKey;
            int mRequests;
        } cases[] = {
            { "cloud clip fetched", false, "Hello\nworld", svText, "Clip contents retrieved",
                "Hello\nworld", "P1 / Alpha", "P1", "k101", 1 },
            { "cloud clip, HTTP error", false, "", svError, "Content not available",
                "Content not available", "P1 / Alpha", "P1", "k101", 1 },
            { "cloud clip, no service", false, "", svRefused, "Content not available",
                "Content not available", "P1 / Alpha", "P1", "k101", 0 },
            { "local clip with text", true, "first line\r\nsecond line", svText, "",
                "first line\nsecond line", "first line", "", "", 0 },
            { "local clip without text", true, "", svText, "Clip contents retrieved",
                "Content not available", "", "", "", 0 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mName);
            TearDown();
            SetUp();
            mService->Reply("GET", "/api/v1/clips/101/getcontent",
                TFakeReply { c.mService == svError ? 404 : 200, c.mText, "text/plain" });
            gPrefs->SetShowLocalClips(0);
            TfmMain& form = OpenWith(TwoTeams().Document());
            TfmMainProbe probe(form);
            TClip* local = probe.AddLocalClip(QString::fromUtf8(c.mText));
            form.RebuildClipView(-1, -1, -1);
            form.SelectClipIndex(c.mLocal ? 0 : 1);
            ASSERT_EQ(form.SelectedClip() == local, c.mLocal);
            if (c.mService == svRefused) {
                gPrefs->SetServiceURL(
                    QStringLiteral("http://127.0.0.1:%1").arg(TFakeService::RefusedPort()));
            }
            mService->ClearRequests();
            form.ShowStatus(QString());

            form.ShowClipDetails();
            EXPECT_EQ(probe.Status(), QString::fromUtf8(c.mStatus));
            EXPECT_EQ(probe.ClipContents()->toPlainText(), QString::fromUtf8(c.mContents));
            EXPECT_EQ(probe.ClipTitle()->text(), QString::fromUtf8(c.mTitle));
            EXPECT_EQ(probe.ClipProject()->text(), QString::fromUtf8(c.mProject));
            EXPECT_EQ(probe.ClipKey()->text(), QString::fromUtf8(c.mKey));
            EXPECT_EQ(
                probe.AddButton()->icon().cacheKey(), probe.AddImage(c.mLocal ? 1 : 0).cacheKey());
            EXPECT_EQ(static_cast<int>(mService->Requests().size()), c.mRequests);

            // A text once fetched is not asked for again; a failed one is.
            mService->ClearRequests();
            form.ShowClipDetails();
            const int again = c.mService == svError ? 1 : 0;
            EXPECT_EQ(static_cast<int>(mService->Requests().size()), again);
        }
    }

    TEST_F(Browser, LongTitleIsCutOnTheDetailsLabel)
    {
        TfmMain& form = OpenWith(TCatalogue().Document(), { "x" });
        TfmMainProbe probe(form);
        const QString longText = QStringLiteral("A very long first line ").repeated(20);
        probe.AddLocalClip(longText + QStringLiteral("\nsecond"));
        form.RebuildClipView(-1, -1, -1);
        form.SelectClipIndex(0);
        form.ShowClipDetails();
        EXPECT_EQ(probe.ClipTitle()->text(), longText);
        EXPECT_TRUE(probe.ClipTitle()->ShownText().endsWith(QChar(0x2026)));
        EXPECT_LE(probe.ClipTitle()->width(), form.width());
    }

} // namespace
} // namespace snipvault::test
