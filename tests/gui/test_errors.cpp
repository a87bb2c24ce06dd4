// Errors at the edge of every handler, and requests from outside to end the program. This
// program runs on a plain QApplication: an error that left a handler would unwind into the test
// and fail it, where the program's own application object would have reported it.

#include "gui_support.h"

#include "app/Snipvault.h"
#include "browser/fChooseProject.h"
#include "settings/cSnipvaultPrefs.h"
#include "update/fVersionCheck.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <thread>

namespace snipvault::test {
namespace {

    constexpr TWindowId kEditor = 21; // another program's window, the paste target

    class HandlerErrors : public TMainWindowTest {
    protected:
        // Logged in and shown in front, cloud clip 5 (text "text") listed, an editor was the
        // last window in front; nothing hides after a paste.
        TfmMain& OpenWindow()
        {
            StoreAccount(QStringLiteral("ann@example.com"), QString(), QStringLiteral("tok"));
            ServeCatalogue(CatalogueDocument({ { 5, QStringLiteral("Hello") } }, 7));
            mService->Reply("GET", "/api/v1/clips/5/getcontent", TFakeReply { 200, "text" });
            mService->Reply(
                "POST", "/api/v1/clips/new", TFakeReply { 200, R"({"status":"saved"})" });
            gPrefs->SetHideWindowAfterPaste(false);
            mWorkingURL = gPrefs->ServiceURL();
            TfmMain& form = MakeWindow();
            EXPECT_TRUE(WaitForRefreshEnd(form));
            mPlatform.mExistingWindows.insert(kEditor);
            mPlatform.mVisibleWindows.insert(kEditor);
            mPlatform.mWindowTitles.insert(kEditor, QStringLiteral("Editor"));
            mPlatform.FireForegroundChange(kEditor);
            form.ShowForm();
            EXPECT_TRUE(WaitForRefreshEnd(form));
            EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
            return form;
        }

        void SetServiceDown(bool pDown)
        {
            gPrefs->SetServiceURL(pDown
                    ? QStringLiteral("http://127.0.0.1:%1").arg(TFakeService::RefusedPort())
                    : mWorkingURL);
        }

        // Answers the project chooser with its first project whenever it comes up.
        void AnswerChooser()
        {
            mChooserPoll.setInterval(10);
            QObject::connect(&mChooserPoll, &QTimer::timeout, &mChooserPoll, [] {
                auto* chooser = qobject_cast<TfmChooseProject*>(QApplication::activeModalWidget());
                if (chooser != nullptr && chooser->isVisible()) {
                    chooser->findChild<QComboBox*>(QStringLiteral("cbProjects"))
                        ->setCurrentIndex(0);
                    auto* add = chooser->findChild<QPushButton*>(QStringLiteral("btAdd"));
                    if (add->isEnabled()) {
                        QTest::mouseClick(add, Qt::LeftButton);
                    } else {
                        ADD_FAILURE() << "no project to choose";
                        chooser->reject();
                    }
                }
            });
            mChooserPoll.start();
        }

        size_t Uploads() const
        {
            size_t count = 0;
            for (const TFakeRequest& request : mService->Requests()) {
                count += request.mPath == "/api/v1/clips/new" ? 1 : 0;
            }
            return count;
        }

        QString mWorkingURL;
        QTimer mChooserPoll;
    };

    // Every way a user or the desktop reaches a service call or the clipboard, failing for real
    // (a refused loopback port, a clipboard that cannot be written).
    TEST_F(HandlerErrors, EachRouteReportsItsFailureOnceAndTheProgramGoesOn)
    {
        TfmMain& form = OpenWindow();
        TfmMainProbe probe(form);
        AnswerChooser();
        const auto key = [&form](Qt::Key pKey, Qt::KeyboardModifiers pModifiers) {
            return [&form, pKey, pModifiers] {
                QTest::keyClick(form.windowHandle(), pKey, pModifiers);
            };
        };
        const auto pasted = [this] {
            return mPlatform.mCalls.filter(QStringLiteral("SendPasteKeys")).size() == 1;
        };
        enum TFailure { fcNoConnection, fcClipboard };
        struct TRoute {
            const char* mWhat;
            bool mLocalClip; // acts on a copied text rather than the cloud clip
            std::function<void()> mAct;
            std::function<bool()> mDone; // the route did its work
        };
        const TRoute routes[] = {
            { "Enter", false, key(Qt::Key_Return, Qt::NoModifier), pasted },
            { "Ctrl+1", false, key(Qt::Key_1, Qt::ControlModifier), pasted },
            { "double click on the card", false,
                [&probe] {
                    TMycxGridLayoutView* view = probe.CardView();
                    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                        view->visualRect(view->model()->index(0, 0)).center());
                },
                pasted },
            { "paste button", false,
                [&form] {
                    QTest::mouseClick(
                        form.findChild<QPushButton*>(QStringLiteral("btPaste")), Qt::LeftButton);
                },
                pasted },
            { "direct paste hotkey", false, [this] { mPlatform.FireHotKey(PasteHotKeyId); },
                pasted },
            { "add button (upload)", true,
                [&probe] { QTest::mouseClick(probe.AddButton(), Qt::LeftButton); },
                [this] { return Uploads() == 1; } },
        };
        for (const TRoute& route : routes) {
            for (const TFailure failure : { fcNoConnection, fcClipboard }) {
                if (route.mLocalClip && failure == fcClipboard) {
                    continue; // an upload does not touch the clipboard
                }
                SCOPED_TRACE(std::string(route.mWhat)
                    + (failure == fcClipboard ? ", clipboard refused" : ", no connection"));
                if (route.mLocalClip) {
                    probe.AddLocalClip(QStringLiteral("copied"));
                }
                form.RebuildClipView(-1, -1, -1);
                form.SelectClipIndex(0);
                SetServiceDown(failure == fcNoConnection);
                mPlatform.mWriteFails = failure == fcClipboard;
                mPlatform.mCalls.clear();
                mService->ClearRequests();
                mMessages.clear();

                route.mAct();
                ASSERT_TRUE(WaitFor([this] { return !mMessages.empty(); }));
                QTest::qWait(50); // a second report would come now
                ASSERT_EQ(mMessages.size(), 1u);
                EXPECT_EQ(mMessages[0].mKind, TMessageKind::mkError);
                EXPECT_EQ(mMessages[0].mText.isEmpty(), false);
                if (failure == fcClipboard) {
                    EXPECT_EQ(mMessages[0].mText, QStringLiteral("Cannot open clipboard"));
                }
                EXPECT_FALSE(route.mDone());
                EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

                // The program goes on: the same route works once the fault is gone.
                SetServiceDown(false);
                mPlatform.mWriteFails = false;
                mMessages.clear();
                form.activateWindow(); // the chooser had the focus
                ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
                route.mAct();
                EXPECT_TRUE(WaitFor(route.mDone));
                EXPECT_TRUE(mMessages.empty());
                EXPECT_TRUE(form.isVisible());
            }
        }
    }

    // A request from outside (a termination signal, the end of the session) arrives while the
    // program waits for a service that accepted the connection and never answers.
    class OutsideEnd : public TMainWindowTest {
    protected:
        // Fires the end request from another thread, as a signal handler would, once the
        // service got pCount requests.
        void EndAfterRequests(size_t pCount)
        {
            mEnder = std::thread([this, pCount] {
                if (mService->WaitForRequests(pCount, std::chrono::seconds(20))) {
                    mPlatform.FireEndRequest();
                }
            });
        }
        void TearDown() override
        {
            if (mEnder.joinable()) {
                mEnder.join();
            }
            TMainWindowTest::TearDown();
        }
        std::thread mEnder;
    };

    TEST_F(OutsideEnd, EndsAtOnceWhateverTransferIsStalled)
    {
        TFakeReply stalled { 200, "{}" };
        stalled.mStallBeforeHeaders = TFakeService::kStall;
        TWindowOpeners feedCheck; // the silent update check, as the program makes it
        feedCheck.mVersionInfo = [] {
            QString version;
            QString build;
            QString notes;
            return static_cast<int>(TfmVersionCheck::GetVersionInfo(version, build, notes, false));
        };
        const struct {
            const char* mWhat;
            std::function<void()> mPrepare;
            size_t mRequests; // the stalled request is this one
            std::function<void(TfmMain&)> mStarted;
            TWindowOpeners mOpeners;
        } cases[] = {
            { "log-in at start",
                [&] {
                    StoreAccount(
                        QStringLiteral("ann@example.com"), QStringLiteral("pw"), QString());
                    mService->Reply("POST", "/api/v1/sessions", stalled);
                },
                1, {}, {} },
            { "catalogue refresh",
                [&] {
                    StoreAccount(QStringLiteral("ann@example.com"), QString(), QStringLiteral("t"));
                    mService->Reply("GET", "/api/v1/clips", stalled);
                },
                1, {}, {} },
            { "clip text for a paste",
                [&] {
                    StoreAccount(QStringLiteral("ann@example.com"), QString(), QStringLiteral("t"));
                    ServeCatalogue(CatalogueDocument({ { 5, QStringLiteral("Hello") } }, 7));
                    mService->Reply("GET", "/api/v1/clips/5/getcontent", stalled);
                },
                2,
                [this](TfmMain& pForm) {
                    QTimer::singleShot(0, &pForm, [this, &pForm] {
                        ASSERT_TRUE(WaitFor([&pForm] { return pForm.SelectedClip() != nullptr; }));
                        mPlatform.FireHotKey(PasteHotKeyId);
                    });
                },
                {} },
            { "update feed at the first idle moment",
                [&] {
                    StoreAccount(QStringLiteral("ann@example.com"), QString(), QStringLiteral("t"));
                    ServeCatalogue(CatalogueDocument({ { 5, QStringLiteral("Hello") } }, 7));
                    gPrefs->SetWebsiteURL(mService->BaseURL());
                    mService->Reply("GET", "/snipvault_paster_for_pc.xml", stalled);
                },
                2, {}, feedCheck },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mWhat);
            TearDown();
            SetUp();
            TfmMain::SetTimerIntervals(5000, 60000); // no details fetch of its own
            c.mPrepare();
            mPlatform.mCalls.clear();
            EndAfterRequests(c.mRequests);
            QElapsedTimer clock;
            clock.start();
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
            guard.start(20000);

            EXPECT_EQ(RunSnipvault(mPlatform, c.mOpeners, c.mStarted), 0);
            // Well before the stall would have ended by itself: the end did not wait for it.
            EXPECT_LT(clock.elapsed(), TFakeService::kStall.count() / 2);
            guard.stop();
            mEnder.join();
            // A transfer broken off by the end is no error to show.
            EXPECT_TRUE(mMessages.empty());
            EXPECT_TRUE(mPlatform.mCalls.contains(QStringLiteral("WatchEndRequests")));
        }
    }

} // namespace
} // namespace snipvault::test
