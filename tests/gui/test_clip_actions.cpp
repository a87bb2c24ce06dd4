// The per-clip actions of the details panel and the card menu: uploading a local clip through
// the project chooser, a cloud clip's edit page, forgetting a local clip.

#include "browser_support.h"

#include "browser/fChooseProject.h"
#include "service/cAccount.h"
#include "service/pGlobal.h"
#include "settings/cSnipvaultPrefs.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

namespace snipvault::test {
namespace {

    // The items of the chooser's list.
    QStringList Entries(const QComboBox* pList)
    {
        // Reads the items in index order, so team rows and their indented project rows come out
        // just as the open list shows them; a list with no items gives an empty QStringList.
        QStringList entries;
        for (int i = 0; i < pList->count(); ++i) {
            entries << pList->itemText(i);
        }
        return entries;
    }

    // Adds to the browser fixture a poll timer that finds the modal project chooser and acts on
    // it, a flag telling whether it was ever found, and a filter over the fake service's recorded
    // requests.
    class ClipActions : public TBrowserTest {
    protected:
        // Runs pAct on the project chooser as soon as it is up (it runs modally).
        void WhenChooserOpens(std::function<void(TfmChooseProject&, QComboBox&, QPushButton&)> pAct)
        {
            // The flag and the old timeout handlers are cleared first because the loop tests call
            // this once per case on the same timer; without the disconnect an earlier case's
            // lambda, holding its own references, would run as well.
            mChooserSeen = false;
            mPoll.disconnect();
            mPoll.setInterval(10);
            // A timer is needed because the chooser runs modally: the click that opens it does not
            // return until it closes, so the test can only act on it from ticks firing inside the
            // chooser's own event loop.
            QObject::connect(&mPoll, &QTimer::timeout, &mPoll, [this, pAct] {
                auto* chooser = qobject_cast<TfmChooseProject*>(QApplication::activeModalWidget());
                // Ticks before the chooser is up, or while it is not yet shown, return and wait
                // for the next one 10 ms later.
                if (chooser == nullptr || !chooser->isVisible()) {
                    return;
                }
                // Stopped before acting, so pAct runs once per call even if the chooser stays open
                // afterwards.
                mPoll.stop();
                mChooserSeen = true;
                auto* list = chooser->findChild<QComboBox*>(QStringLiteral("cbProjects"));
                auto* add = chooser->findChild<QPushButton*>(QStringLiteral("btAdd"));
                ASSERT_NE(list, nullptr);
                ASSERT_NE(add, nullptr);
                pAct(*chooser, *list, *add);
                // When pAct did not close the chooser, as in the cases that never press Add, this
                // reject is what ends the modal loop and lets the opening click return.
                if (chooser->isVisible()) {
                    chooser->reject(); // a failed check must not leave the test waiting
                }
            });
            mPoll.start();
        }

        // Only requests to the clip-creating path count as uploads, kept in the order the fake
        // service recorded them.
        std::vector<TFakeRequest> Uploads() const
        {
            std::vector<TFakeRequest> result;
            for (const TFakeRequest& request : mService->Requests()) {
                if (request.mPath == "/api/v1/clips/new") {
                    result.push_back(request);
                }
            }
            return result;
        }

        // Single shot per chooser: WhenChooserOpens restarts it and the handler stops it once the
        // chooser is found.
        QTimer mPoll; // looks for the chooser while it runs modally
        // Set only inside the timer handler, so a test that checks it proves the chooser really
        // opened.
        bool mChooserSeen = false;
    };

    // A local clip goes up through the chooser; the reply's msg and redirect_url lead to a yes/no
    // question and, on yes, to the page being opened.
    TEST_F(ClipActions, UploadSendsTheChosenProjectAndOffersTheReplyPage)
    {
        const QString page = mService->BaseURL() + QStringLiteral("/clips/77");
        mService->Reply("POST", "/api/v1/clips/new",
            TFakeReply { 200,
                QStringLiteral(R"({"added":1,"redirect_url":"%1","msg":"Clip added."})")
                    .arg(page)
                    .toUtf8() });
        // The faked message box answers yes, so the redirect page is expected to be opened.
        mYesAnswer = true;
        // The clip text holds a CR LF, double quotes and a backslash so the request body shows how
        // each is escaped.
        TfmMain& form = OpenWith(TwoTeams().Document(), { "line one\r\nsay \"hi\" \\ back" });
        TfmMainProbe probe(form);
        form.SelectClipIndex(0);
        ASSERT_EQ(form.SelectedClip()->ClipType(), ctLocal);

        WhenChooserOpens([&](TfmChooseProject& pChooser, QComboBox& pList, QPushButton& pAdd) {
            EXPECT_EQ(pChooser.windowTitle(), QStringLiteral("Add Clip"));
            // Centred on the main window.
            EXPECT_LE(
                std::abs(pChooser.frameGeometry().center().x() - form.frameGeometry().center().x()),
                1);
            EXPECT_LE(
                std::abs(pChooser.frameGeometry().center().y() - form.frameGeometry().center().y()),
                1);
            // Teams are header rows and their projects sit beneath them indented by three spaces:
            // index 0 is Team A, 1 and 2 are P1 and P2, 3 is Team B, 4 is P3.
            EXPECT_EQ(Entries(&pList),
                QStringList({ QStringLiteral("Team A"), QStringLiteral("   P1"),
                    QStringLiteral("   P2"), QStringLiteral("Team B"), QStringLiteral("   P3") }));
            // Add stays disabled until a project row is current; a team header does not enable it.
            EXPECT_FALSE(pAdd.isEnabled());
            pList.setCurrentIndex(3); // a team: not something to add to
            EXPECT_FALSE(pAdd.isEnabled());
            pList.setCurrentIndex(4);
            EXPECT_TRUE(pAdd.isEnabled());
            pAdd.click();
        });
        // Blocks until the chooser closes; the poll timer picks P3 and presses Add meanwhile.
        QTest::mouseClick(probe.AddButton(), Qt::LeftButton);
        EXPECT_TRUE(mChooserSeen);

        // Choosing P3 under Team B puts team_id 2 and project_id 20 into the body, next to the
        // session's token.
        const std::vector<TFakeRequest> uploads = Uploads();
        ASSERT_EQ(uploads.size(), 1u);
        // Written by a JSON writer; each CR LF reaches the service as backslash and n.
        EXPECT_EQ(uploads[0].mBody,
            R"({"auth_token":"tok","team_id":2,"project_id":20,"content":"line one\\nsay \"hi\" \\ back"})");
        // Exactly one message: the reply's msg with the question appended, then the yes answer
        // opens redirect_url through the platform.
        ASSERT_EQ(mMessages.size(), 1u);
        EXPECT_EQ(mMessages[0].mKind, TMessageKind::mkYesNo);
        EXPECT_EQ(mMessages[0].mText,
            QStringLiteral("Clip added.\n\nDo you want to browse to the website?"));
        EXPECT_EQ(mPlatform.mCalls.last(), QStringLiteral("OpenDocument ") + page);
        // The clip stays a local clip; no refresh is started.
        EXPECT_EQ(form.SelectedClip()->ClipType(), ctLocal);
        EXPECT_FALSE(probe.RefreshRunning());
    }

    // Each case closes the chooser without Add, so nothing may be uploaded and no message may
    // appear.
    TEST_F(ClipActions, ChooserWithOneTeamOrNoneAndClosingUploadsNothing)
    {
        const struct {
            const char* mName;
            QByteArray mCatalogue;
            QStringList mEntries;
        } cases[] = {
            { "one team",
                TCatalogue()
                    .Team(1, QStringLiteral("Team A"))
                    .Project(10, QStringLiteral("P1"), 1)
                    .Project(11, QStringLiteral("P2"), 1)
                    .Document(),
                { QStringLiteral("   P1"), QStringLiteral("   P2") } },
            { "empty catalogue", TCatalogue().Document(), {} },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mName);
            // TearDown then SetUp gives each case a fresh fixture: fake service, recorded messages
            // and platform calls.
            TearDown();
            SetUp();
            TfmMain& form = OpenWith(c.mCatalogue, { "copied" });
            form.SelectClipIndex(0);
            WhenChooserOpens([&](TfmChooseProject&, QComboBox& pList, QPushButton& pAdd) {
                // With one team there are no header rows, only its projects; an empty catalogue
                // gives an empty list; Add stays disabled in both, and the poll handler's reject
                // closes the chooser.
                EXPECT_EQ(Entries(&pList), c.mEntries);
                EXPECT_FALSE(pAdd.isEnabled());
                // Closed without "Add".
            });
            QTest::mouseClick(TfmMainProbe(form).AddButton(), Qt::LeftButton);
            EXPECT_TRUE(mChooserSeen);
            EXPECT_TRUE(Uploads().empty());
            EXPECT_TRUE(mMessages.empty());
        }
    }

    // Each reply that names no usable web page, and a failed connection, must end without a
    // message and without opening anything.
    TEST_F(ClipActions, UploadRepliesThatOfferNothingStayQuiet)
    {
        const struct {
            const char* mName;
            int mStatus;
            QByteArray mBody;
            bool mRefused;
        } cases[] = {
            { "HTTP error", 422, R"({"error":"no"})", false },
            { "not JSON", 200, "<html>", false },
            { "no page", 200, R"({"added":1,"redirect_url":"","msg":"x"})", false },
            { "page that is no web address", 200,
                R"({"added":1,"redirect_url":"file:///etc/passwd","msg":"x"})", false },
            { "service unreachable", 200, "", true },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mName);
            TearDown();
            SetUp();
            // The reply is set per case after the fresh SetUp, which dropped the previous case's
            // reply.
            mService->Reply("POST", "/api/v1/clips/new", TFakeReply { c.mStatus, c.mBody });
            mYesAnswer = true;
            TfmMain& form = OpenWith(TwoTeams().Document(), { "copied" });
            form.SelectClipIndex(0);
            // The service address is changed only after the window has loaded its catalogue, so
            // only the upload meets the refused port.
            if (c.mRefused) {
                gPrefs->SetServiceURL(
                    QStringLiteral("http://127.0.0.1:%1").arg(TFakeService::RefusedPort()));
            }
            // Cleared so the check below sees only what this upload opened.
            mPlatform.mCalls.clear();
            WhenChooserOpens([](TfmChooseProject&, QComboBox& pList, QPushButton& pAdd) {
                // Index 1 is P1, the first project under Team A.
                pList.setCurrentIndex(1);
                pAdd.click();
            });
            // A transport failure goes on to the caller (the program's top-level error report);
            // everything else ends quietly.
            if (c.mRefused) {
                // The handler is called directly so the thrown exception reaches EXPECT_THROW.
                EXPECT_THROW(TfmMainProbe(form).AddClick(), ETransportError);
            } else {
                TfmMainProbe(form).AddButton()->click();
            }
            EXPECT_TRUE(mChooserSeen);
            // A refused connection never reaches the fake service, so it records no upload for
            // that case.
            EXPECT_EQ(Uploads().size(), c.mRefused ? 0u : 1u);
            EXPECT_TRUE(mPlatform.mCalls.filter(QStringLiteral("OpenDocument")).isEmpty());
            EXPECT_TRUE(mMessages.empty());
            // The local clip is neither duplicated nor removed by a failed upload.
            EXPECT_EQ(Cards(form).count(QStringLiteral("copied")), 1);
        }
    }

    // A catalogue reply arriving while the chooser is open must not change the entries it shows or
    // the project the upload goes to.
    TEST_F(ClipActions, RefreshArrivingWhileChoosingUploadsIntoTheProjectChosen)
    {
        mService->Reply("POST", "/api/v1/clips/new", TFakeReply { 200, R"({"added":1})" });
        TfmMain& form = OpenWith(TwoTeams().Document(), { "copied" });
        TfmMainProbe probe(form);
        form.SelectClipIndex(0);
        const QByteArray next = TCatalogue()
                                    .Team(3, QStringLiteral("Team C"))
                                    .Team(4, QStringLiteral("Team D"))
                                    .Project(30, QStringLiteral("P9"), 3)
                                    .Clip(109, QStringLiteral("Omega"), 30, 3)
                                    .Document(9);
        WhenChooserOpens([&](TfmChooseProject&, QComboBox& pList, QPushButton& pAdd) {
            // The worker hands its reply over while the chooser lists the entries it was given:
            // the new catalogue applies at once, and the chooser keeps its entries.
            probe.DeliverCatalogue(QString::fromUtf8(next));
            EXPECT_EQ(Cards(form), QStringLiteral("copied Omega"));
            // Index 2 still reads P2 from the first catalogue, although the new one has no such
            // project.
            EXPECT_EQ(pList.itemText(2), QStringLiteral("   P2"));
            pList.setCurrentIndex(2);
            pAdd.click();
        });
        QTest::mouseClick(probe.AddButton(), Qt::LeftButton);
        EXPECT_TRUE(mChooserSeen);
        const std::vector<TFakeRequest> uploads = Uploads();
        ASSERT_EQ(uploads.size(), 1u);
        // Team 1 and project 11 are P2's from the list the chooser was given, not anything in the
        // newer catalogue.
        EXPECT_TRUE(uploads[0].mBody.contains(R"("team_id":1,"project_id":11)"));
        EXPECT_EQ(Cards(form), QStringLiteral("copied Omega"));
        // The projects menu is rebuilt from the new catalogue only.
        EXPECT_EQ(Menu(form), QStringLiteral("*All Projects|Team C|   P9|Team D"));
        EXPECT_EQ(probe.Status(), QStringLiteral("Clips retrieved"));
    }

    // For a cloud clip Add opens its edit page, carrying the session token when logged in and an
    // empty token after the session is reset; no upload is made.
    TEST_F(ClipActions, AddButtonOpensACloudClipsEditPageLoggedInOrNot)
    {
        TfmMain& form = OpenWith(TwoTeams().Document());
        TfmMainProbe probe(form);
        form.SelectClipIndex(1);
        // Index 1 in this catalogue is the cloud clip with ID 102.
        ASSERT_EQ(form.SelectedClip()->ClipID(), 102);
        QTest::mouseClick(probe.AddButton(), Qt::LeftButton);
        EXPECT_EQ(mPlatform.mCalls.last(),
            QStringLiteral("OpenDocument ") + mService->BaseURL()
                + QStringLiteral("/api/v1/clips/102/edit?auth_token=tok"));
        TAccount::getAccount().ResetSession();
        QTest::mouseClick(probe.AddButton(), Qt::LeftButton);
        EXPECT_EQ(mPlatform.mCalls.last(),
            QStringLiteral("OpenDocument ") + mService->BaseURL()
                + QStringLiteral("/api/v1/clips/102/edit?auth_token="));
        EXPECT_TRUE(Uploads().empty());
    }

    TEST_F(ClipActions, ForgetRemovesTheSelectedLocalClipOnly)
    {
        TfmMain& form = OpenWith(TwoTeams().Document(), { "c", "b", "a" });
        TfmMainProbe probe(form);
        QStringList menu;
        // The clips menu has just these two actions, in this order.
        for (const QAction* item : probe.ClipsMenu()->actions()) {
            menu << item->text();
        }
        EXPECT_EQ(menu,
            QStringList({ QStringLiteral("Refresh Clips"), QStringLiteral("Forget this clip") }));

        // Only a local clip can be forgotten.
        form.SelectClipIndex(3);
        // Index 3 is a cloud card, so forgetting is disabled; index 1 is the local clip b.
        EXPECT_FALSE(probe.ForgetClip()->isEnabled());
        form.SelectClipIndex(1);
        ASSERT_TRUE(probe.ForgetClip()->isEnabled());

        // b disappears from the cards, and c, which moves into index 1, becomes selected.
        probe.ForgetClip()->trigger();
        EXPECT_EQ(probe.Catalogue(), QStringLiteral("a c Alpha Beta Gamma | a c Alpha Beta Gamma"));
        EXPECT_EQ(Selected(form), QStringLiteral("c")); // the card that took its place

        // The last card of the list: the first card is selected after it.
        probe.Type(QStringLiteral("c"));
        // The filter leaves c as the only card, so forgetting it removes the last card of the
        // list.
        ASSERT_EQ(Cards(form), QStringLiteral("c"));
        probe.ForgetClip()->trigger();
        EXPECT_EQ(Cards(form), QString());
        // With the filter cleared the first card, a, is selected, and since it is local Forget is
        // enabled again.
        probe.Type(QString());
        EXPECT_EQ(Cards(form), QStringLiteral("a Alpha Beta Gamma"));
        EXPECT_EQ(Selected(form), QStringLiteral("a"));
        EXPECT_TRUE(probe.ForgetClip()->isEnabled());
    }

} // namespace
} // namespace snipvault::test
