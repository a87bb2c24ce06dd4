// Pasting a clip into the previous application and recording what the user copies, with the
// fake desktop and the in-process fake service.

#include "gui_support.h"

#include "browser/cPasteKeys.h"
#include "settings/cSnipvaultPrefs.h"

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace snipvault {

// The parts of the main window that pasting and clipboard watching change.
class TPasteProbe {
public:
    // Keeps a reference to pForm and copies nothing, so the probe must not outlive that window;
    // every accessor below reads or writes the window's own members directly.
    explicit TPasteProbe(TfmMain& pForm)
        : m(pForm)
    {
    }

    // Every clip of mClips in order: "L:text" for a local clip, "C<id>:text" for a cloud one.
    QString Clips() const
    {
        // One entry per clip lets a whole list be compared as one string. For example, a local "a"
        // followed by cloud clip 5 with the text "Hi" gives "L:a C5:Hi". A cloud clip whose text
        // was never fetched gives "C5:", as the catalogue tests expect.
        QStringList entries;
        for (const auto& clip : m.mClips) {
            entries << (clip->ClipType() == ctLocal ? QStringLiteral("L")
                                                    : QStringLiteral("C%1").arg(clip->ClipID()))
                    + u':' + clip->ClipContents();
        }
        // Entries are joined by one space, so a text that ends in a space shows up as two spaces,
        // as in "L:b  L:B".
        return entries.join(u' ');
    }
    // Finds the cloud clip by a linear scan and returns nullptr when none matches, for example
    // after a refresh dropped it. A local clip never matches, even if its ID equals pID.
    TClip* CloudClip(int32_t pID) const
    {
        for (const auto& clip : m.mClips) {
            if (clip->ClipType() == ctCloud && clip->ClipID() == pID) {
                return clip.get();
            }
        }
        return nullptr;
    }
    // at() throws std::out_of_range for an index past the end instead of reading beyond the list.
    TClip* ClipAt(size_t pIndex) const { return m.mClips.at(pIndex).get(); }
    // This is the window's flag for its own clipboard write being in progress; the tests check
    // that it is false again once each paste ends.
    bool IgnoreClipboard() const { return m.mIgnoreClipboard; }
    // Lets a test put the flag in either state before it fires a clipboard change.
    void SetIgnoreClipboard(bool pIgnore) { m.mIgnoreClipboard = pIgnore; }
    QPushButton* PasteButton() const { return m.btPaste; }

private:
    TfmMain& m;
};

namespace test {
    namespace {

        // This ID shows up in the recorded calls as "ActivateWindow 21" and "SendPasteKeys 21",
        // which is how the expectations name the target.
        constexpr TWindowId kEditor = 21; // another program's window, the paste target
        // The first test lists this ID among our own windows, so a foreground change to it is
        // never remembered as a paste target.
        constexpr TWindowId kOwnWindow = 99; // the main window as the desktop sees it

        // Builds a readable clipboard content that offers pText; the tests then set mSecret or
        // mOwnWrite on a copy to make the cases that must not be recorded.
        TClipboardContent CopiedText(const QString& pText)
        {
            TClipboardContent content;
            content.mHasText = true;
            content.mReadOk = true;
            content.mText = pText;
            return content;
        }

        // mPlatform records each platform call as a string in mCalls, and mService records each
        // HTTP request. The helpers below filter these records so that each test compares only the
        // part it cares about.
        class Paste : public TMainWindowTest {
        protected:
            // The window, logged in, with the cloud clips of pClips (texts not fetched yet).
            TfmMain& MakeWindowWithCatalogue(const std::vector<TDocClip>& pClips)
            {
                // With an account stored, the window starts logged in, and its first refresh
                // fetches the catalogue served here.
                StoreAccount(QStringLiteral("ann@example.com"), QString(), QStringLiteral("tok"));
                ServeCatalogue(CatalogueDocument(pClips, 7));
                TfmMain& form = MakeWindow();
                // This is EXPECT rather than ASSERT, so a timeout is reported but the form is
                // still returned. Waiting here keeps a late refresh from replacing the cloud clips
                // in the middle of a test.
                EXPECT_TRUE(WaitForRefreshEnd(form));
                return form;
            }

            // pWindow exists, is visible and titled, and was the last window in front.
            void EditorInFront(TWindowId pWindow = kEditor)
            {
                // Visibility and a title are what make the window count as a paste target.
                // Existence is what lets a paste send its keys to it rather than to 0, as the
                // closed-window test shows.
                mPlatform.mExistingWindows.insert(pWindow);
                mPlatform.mVisibleWindows.insert(pWindow);
                mPlatform.mWindowTitles.insert(pWindow, QStringLiteral("Editor"));
                // Fired last, after the window is fully described, so the main window remembers
                // pWindow as LastForegroundWindow.
                mPlatform.FireForegroundChange(pWindow);
            }

            // Stands for another program copying text; the content arrives through the same
            // notification path that a real clipboard change uses.
            void Copy(const QString& pText) { mPlatform.FireClipboardChange(CopiedText(pText)); }

            // The calls that make up a paste, from the platform's record.
            QStringList PasteCalls() const
            {
                // Keeps only the four kinds of call that make up a paste, in the order they were
                // recorded, so reads and other calls do not upset the comparisons.
                QStringList calls;
                for (const QString& call : mPlatform.mCalls) {
                    if (call.startsWith(QLatin1String("ActivateWindow"))
                        || call.startsWith(QLatin1String("WriteClipboardText"))
                        || call.startsWith(QLatin1String("WritePrimarySelection"))
                        || call.startsWith(QLatin1String("SendPasteKeys"))) {
                        calls << call;
                    }
                }
                return calls;
            }
            int CallCount(const QString& pCall) const
            {
                // Counts exact matches only, so "ReadClipboard" counts the calls recorded with no
                // argument.
                return static_cast<int>(mPlatform.mCalls.count(pCall));
            }
            std::vector<TFakeRequest> ContentRequests() const
            {
                // Selects the requests for a clip's text by their path suffix, leaving out the
                // catalogue requests.
                std::vector<TFakeRequest> result;
                for (const TFakeRequest& request : mService->Requests()) {
                    if (request.mPath.endsWith("/getcontent")) {
                        result.push_back(request);
                    }
                }
                return result;
            }
            // Lets the notifications that the desktop delivers later (our own write) arrive.
            static void DeliverPending() { QCoreApplication::processEvents(); }
        };

        TEST_F(Paste, RemembersTheLastVisibleTitledWindowOfAnotherProgram)
        {
            TfmMain& form = MakeWindow();
            // Window 12 is left out here, so it has a title but is not visible.
            mPlatform.mVisibleWindows = { 11, 13, 14, 15, kOwnWindow };
            // Window 14 has an empty title, and 13 carries our own title but is caught by
            // mOwnWindows below.
            mPlatform.mWindowTitles = { { 11, QStringLiteral("Editor") },
                { 12, QStringLiteral("Hidden") }, { 13, QStringLiteral("Snipvault") },
                { 14, QString() }, { 15, QStringLiteral("Terminal") },
                { kOwnWindow, QStringLiteral("Snipvault") } };
            mPlatform.mOwnWindows = { 13, kOwnWindow };
            // Each step fires one foreground change and checks which window is remembered. Only 11
            // and 15 qualify, so the four steps between them all leave 11 in place.
            const struct {
                const char* mWhat;
                TWindowId mWindow;
                TWindowId mRemembered;
            } steps[] = {
                { "a titled window of another program", 11, 11 },
                { "no window (0)", 0, 11 },
                { "a window that is not visible", 12, 11 },
                { "one of our own windows", 13, 11 },
                { "a window without a title", 14, 11 },
                { "the next titled window", 15, 15 },
            };
            // Before any foreground change nothing is remembered, which reads as 0.
            EXPECT_EQ(LastForegroundWindow, 0u);
            for (const auto& step : steps) {
                mPlatform.FireForegroundChange(step.mWindow);
                EXPECT_EQ(LastForegroundWindow, step.mRemembered) << step.mWhat;
            }
            // Showing the main window (its activation is a foreground change too) keeps the target.
            form.ShowForm();
            // kOwnWindow is in mOwnWindows, so this change is ignored and 15 stays the target.
            mPlatform.FireForegroundChange(kOwnWindow);
            EXPECT_EQ(LastForegroundWindow, 15u);
        }

        TEST_F(Paste, LocalClipGoesIntoThePreviousWindowUnrecordedThenTheWindowHidesIfAsked)
        {
            TfmMain& form = MakeWindow();
            TPasteProbe probe(form);
            EditorInFront();
            Copy(QStringLiteral("first"));
            Copy(QStringLiteral("second"));
            // The newest copy comes first, so the list is "second" then "first".
            ASSERT_EQ(probe.Clips(), QStringLiteral("L:second L:first"));

            // Runs once with hiding off and once with it on. Each pass shows the window again and
            // reselects a clip, because the previous pass may have hidden it.
            for (const bool hide : { false, true }) {
                SCOPED_TRACE(hide ? "hides after paste" : "stays after paste");
                gPrefs->SetHideWindowAfterPaste(hide);
                form.ShowForm();
                // Index 1 is "first", because the list is ordered newest first.
                form.SelectClipIndex(1);
                // Clears the record so only this paste's calls are compared.
                mPlatform.mCalls.clear();
                QTest::mouseClick(probe.PasteButton(), Qt::LeftButton);
                // The click is handled through the button, so the test waits until all three calls
                // are recorded before comparing them.
                ASSERT_TRUE(WaitFor([this] { return PasteCalls().size() == 3; }));
                EXPECT_EQ(PasteCalls(),
                    QStringList({ QStringLiteral("ActivateWindow 21"),
                        QStringLiteral("WriteClipboardText first"),
                        QStringLiteral("SendPasteKeys 21") }));
                EXPECT_EQ(form.isVisible(), !hide);
                // The activation leaves the editor as the active window, whether or not the main
                // window hides.
                EXPECT_EQ(mPlatform.mActiveWindow, kEditor);

                // Our own write reaches clipboard watching afterwards and changes nothing.
                DeliverPending();
                // Writing "first" back to the clipboard neither adds a clip nor reorders the list.
                EXPECT_EQ(probe.Clips(), QStringLiteral("L:second L:first"));
                EXPECT_FALSE(probe.IgnoreClipboard());
            }
            // Local clips already hold their text, so a paste never asks the service for it.
            EXPECT_TRUE(ContentRequests().empty());
            EXPECT_TRUE(mMessages.empty());
        }

        TEST_F(Paste, CloudClipTextIsFetchedAtEveryPasteAndAnHttpErrorKeepsTheOldText)
        {
            // Clips 5 and 6 come from the catalogue with their texts not yet fetched.
            TfmMain& form = MakeWindowWithCatalogue(
                { { 5, QStringLiteral("Hello") }, { 6, QStringLiteral("Never fetched") } });
            TPasteProbe probe(form);
            EditorInFront();
            const struct {
                const char* mWhat;
                int32_t mClipID;
                TFakeReply mReply;
                QString mPasted;
            } cases[] = {
                { "text fetched", 5, TFakeReply { 200, "Hello\r\nthere" },
                    QStringLiteral("Hello\r\nthere") },
                { "error keeps the text fetched before", 5, TFakeReply { 500, "oops" },
                    QStringLiteral("Hello\r\nthere") },
                { "error on a clip never fetched pastes empty text", 6, TFakeReply { 404, "gone" },
                    QString() },
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.mWhat);
                // The reply is set per case before the paste. The second case fetches clip 5 again
                // even though its text is already known, which shows that every paste asks anew.
                mService->Reply("GET",
                    QStringLiteral("/api/v1/clips/%1/getcontent").arg(c.mClipID).toUtf8(),
                    c.mReply);
                mService->ClearRequests();
                mPlatform.mCalls.clear();
                // Called directly rather than through the button, and the calls are compared right
                // after it returns, with no wait.
                form.PasteIntoPreviousWindow(probe.CloudClip(c.mClipID));
                EXPECT_EQ(PasteCalls(),
                    QStringList({ QStringLiteral("ActivateWindow 21"),
                        QStringLiteral("WriteClipboardText ") + c.mPasted,
                        QStringLiteral("SendPasteKeys 21") }));
                const std::vector<TFakeRequest> requests = ContentRequests();
                // Exactly one request per paste: a failed fetch is not retried.
                ASSERT_EQ(requests.size(), 1u);
                EXPECT_EQ(
                    requests[0].mQuery.value(QStringLiteral("req_type")), QStringLiteral("1"));
                // Lets the notification of our own clipboard write arrive before the next case
                // starts.
                DeliverPending();
            }
            // Nothing reported, and the pasted clips kept their places.
            EXPECT_TRUE(mMessages.empty());
            // C5 keeps the text of its first fetch, C6 stays empty, and no local clip was made for
            // any pasted text.
            EXPECT_EQ(probe.Clips(), QStringLiteral("C5:Hello\r\nthere C6:"));
        }

        TEST_F(Paste, FailedTextRequestOrClipboardAbandonsThePasteWithAnErrorReport)
        {
            TfmMain& form = MakeWindowWithCatalogue({ { 5, QStringLiteral("Hello") } });
            TPasteProbe probe(form);
            // Clip 5's text request succeeds whenever the working URL is in use.
            mService->Reply("GET", "/api/v1/clips/5/getcontent", TFakeReply { 200, "text" });
            EditorInFront();
            gPrefs->SetHideWindowAfterPaste(true);
            const QString workingURL = gPrefs->ServiceURL();
            // The fake service gives a port that refuses connections, so the text request fails
            // with no connection at all.
            const QString refusedURL
                = QStringLiteral("http://127.0.0.1:%1").arg(TFakeService::RefusedPort());

            enum TRoute { rtButton, rtHotKey };
            const struct {
                const char* mWhat;
                bool mServiceDown;
                bool mClipboardFails;
                TRoute mRoute;
                // With no connection, the button path stops after activating the window. A refused
                // clipboard stops after the write. The hotkey path never activates anything, so it
                // records no calls.
                QStringList mCalls;
            } cases[] = {
                { "no connection, paste button", true, false, rtButton,
                    { QStringLiteral("ActivateWindow 21") } },
                { "clipboard refused, paste button", false, true, rtButton,
                    { QStringLiteral("ActivateWindow 21"),
                        QStringLiteral("WriteClipboardText text") } },
                { "no connection, direct paste hotkey", true, false, rtHotKey, {} },
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.mWhat);
                gPrefs->SetServiceURL(c.mServiceDown ? refusedURL : workingURL);
                // mWriteFails makes the clipboard write fail, which in turn fails the paste.
                mPlatform.mWriteFails = c.mClipboardFails;
                form.ShowForm();
                ASSERT_TRUE(WaitForRefreshEnd(form)); // so that no refresh replaces the clip later
                form.SelectClipIndex(0);
                mPlatform.mCalls.clear();
                mMessages.clear();
                if (c.mRoute == rtButton) {
                    QTest::mouseClick(probe.PasteButton(), Qt::LeftButton);
                    // The button path reports its failure in a message, so the test waits for that
                    // message to appear.
                    ASSERT_TRUE(WaitFor([this] { return !mMessages.empty(); }));
                } else {
                    // As the desktop delivers a hotkey: from the event loop.
                    QMetaObject::invokeMethod(
                        &mPlatform, [this] { mPlatform.FireHotKey(PasteHotKeyId); },
                        Qt::QueuedConnection);
                    DeliverPending();
                }
                EXPECT_EQ(PasteCalls(), c.mCalls);
                ASSERT_EQ(mMessages.size(), 1u);
                EXPECT_EQ(mMessages[0].mKind, TMessageKind::mkError);
                EXPECT_FALSE(mMessages[0].mText.isEmpty());
                if (c.mClipboardFails) {
                    // Only the clipboard failure has a fixed text; the connection error is checked
                    // just for being non-empty.
                    EXPECT_EQ(mMessages[0].mText, QStringLiteral("Cannot open clipboard"));
                }
                // The window stays shown even though hiding after paste is on, because the paste
                // was abandoned.
                EXPECT_TRUE(form.isVisible());
                // The flag must be false after a failure, or clipboard watching would stay off;
                // the copy below checks that it still records.
                EXPECT_FALSE(probe.IgnoreClipboard());
            }
            // Clipboard watching works on as before.
            gPrefs->SetServiceURL(workingURL);
            mPlatform.mWriteFails = false;
            Copy(QStringLiteral("afterwards"));
            // "afterwards" comes first, and C5 still holds "text" from the fetch in the clipboard
            // case.
            EXPECT_EQ(probe.Clips(), QStringLiteral("L:afterwards C5:text"));
        }

        TEST_F(Paste, WithoutALiveRememberedWindowTheTextStillGoesToTheWindowInFront)
        {
            TfmMain& form = MakeWindow();
            TPasteProbe probe(form);
            Copy(QStringLiteral("x"));
            // Index 0 is the only clip, "x".
            TClip* clip = probe.ClipAt(0);
            gPrefs->SetHideWindowAfterPaste(true);

            // No window came to the front yet: nothing to activate.
            form.ShowForm();
            mPlatform.mCalls.clear();
            // LastForegroundWindow is still 0, so nothing is activated and the keys go to 0, the
            // window in front.
            form.PasteIntoPreviousWindow(clip);
            EXPECT_EQ(PasteCalls(),
                QStringList(
                    { QStringLiteral("WriteClipboardText x"), QStringLiteral("SendPasteKeys 0") }));
            EXPECT_FALSE(form.isVisible());

            // The remembered window was closed meanwhile.
            EditorInFront();
            // With no existing windows, the remembered 21 counts as closed. Activation is still
            // tried, but the keys go to 0.
            mPlatform.mExistingWindows.clear();
            form.ShowForm();
            mPlatform.mCalls.clear();
            form.PasteIntoPreviousWindow(clip);
            EXPECT_EQ(PasteCalls(),
                QStringList({ QStringLiteral("ActivateWindow 21"),
                    QStringLiteral("WriteClipboardText x"), QStringLiteral("SendPasteKeys 0") }));

            // No clip: the window is still brought back and this one hidden, nothing is written.
            mPlatform.mExistingWindows.insert(kEditor);
            form.ShowForm();
            mPlatform.mCalls.clear();
            form.PasteIntoPreviousWindow(nullptr);
            EXPECT_EQ(PasteCalls(), QStringList({ QStringLiteral("ActivateWindow 21") }));
            EXPECT_FALSE(form.isVisible());
        }

        TEST_F(Paste, DirectPasteTakesTheSelectedClipElseTheFirstClipAndNeverHides)
        {
            TfmMain& form = MakeWindow();
            TPasteProbe probe(form);
            EditorInFront();
            gPrefs->SetHideWindowAfterPaste(true);

            // No clips at all: nothing happens.
            ASSERT_TRUE(mPlatform.FireHotKey(PasteHotKeyId));
            // With an empty list the hotkey records no paste calls.
            EXPECT_TRUE(PasteCalls().isEmpty());

            Copy(QStringLiteral("c"));
            Copy(QStringLiteral("b"));
            // The list is now "a", "b", "c", newest first.
            Copy(QStringLiteral("a"));
            form.ShowForm();
            // Index 1 selects "b".
            form.SelectClipIndex(1);
            mPlatform.mCalls.clear();
            ASSERT_TRUE(mPlatform.FireHotKey(PasteHotKeyId));
            // The direct paste activates nothing and sends its keys to 0, the window in front.
            EXPECT_EQ(PasteCalls(),
                QStringList(
                    { QStringLiteral("WriteClipboardText b"), QStringLiteral("SendPasteKeys 0") }));
            // The window stays shown even with hiding after paste on.
            EXPECT_TRUE(form.isVisible());

            // Nothing selected (say, the search matches no card): the first clip of all.
            TfmMainProbe(form).CardView()->selectionModel()->clearSelection();
            // Cleared so that the fallback to the first clip is what gets tested.
            ASSERT_EQ(form.SelectedClip(), nullptr);
            mPlatform.mCalls.clear();
            ASSERT_TRUE(mPlatform.FireHotKey(PasteHotKeyId));
            EXPECT_EQ(PasteCalls(),
                QStringList(
                    { QStringLiteral("WriteClipboardText a"), QStringLiteral("SendPasteKeys 0") }));
            EXPECT_TRUE(form.isVisible());
            DeliverPending();
            // Pasting texts that are already clips leaves both the order and the count unchanged.
            EXPECT_EQ(probe.Clips(), QStringLiteral("L:a L:b L:c"));
        }

        TEST_F(Paste, CopiedTextsComeFirstAsOneClipEach)
        {
            TfmMain& form = MakeWindowWithCatalogue(
                { { 5, QStringLiteral("Hello") }, { 6, QStringLiteral("Other") } });
            TPasteProbe probe(form);

            Copy(QStringLiteral("A"));
            Copy(QStringLiteral("B"));
            // A repeated text moves the existing clip to the front instead of adding one, so "A"
            // goes before "B".
            Copy(QStringLiteral("A"));
            EXPECT_EQ(probe.Clips(), QStringLiteral("L:A L:B C5: C6:"));
            Copy(QStringLiteral("B"));
            // Copying the text that is already first changes nothing.
            Copy(QStringLiteral("B"));
            EXPECT_EQ(probe.Clips(), QStringLiteral("L:B L:A C5: C6:"));
            // Exact text only: case and surrounding space make another clip.
            Copy(QStringLiteral("b "));
            // "b " differs from "B" in case and in its trailing space, so it becomes a new clip;
            // the two spaces come from the join.
            EXPECT_EQ(probe.Clips(), QStringLiteral("L:b  L:B L:A C5: C6:"));

            // A cloud clip whose text was fetched takes part: of the two clips with the text "A"
            // now, the last in the list moves to the front, and no local clip is made.
            mService->Reply("GET", "/api/v1/clips/6/getcontent", TFakeReply { 200, "A" });
            // Fetches clip 6's text "A" through the reply set just above.
            ASSERT_TRUE(probe.CloudClip(6)->GetContents(false));
            Copy(QStringLiteral("A"));
            EXPECT_EQ(probe.Clips(), QStringLiteral("C6:A L:b  L:B L:A C5:"));
            Copy(QStringLiteral("A"));
            // The two "A" clips are now C6, at the front, and L:A, fourth. The later one, L:A,
            // moves to the front and C6 slides to second.
            EXPECT_EQ(probe.Clips(), QStringLiteral("L:A C6:A L:b  L:B C5:"));
        }

        TEST_F(Paste, OwnWritesSecretsAndOtherContentsRecordNothing)
        {
            TfmMain& form = MakeWindow();
            TPasteProbe probe(form);
            Copy(QStringLiteral("kept"));

            TClipboardContent image;
            // mHasText stays false, so this content has no text.
            image.mReadOk = true; // offers no text at all
            TClipboardContent secret = CopiedText(QStringLiteral("hunter2"));
            secret.mSecret = true;
            TClipboardContent ownWrite = CopiedText(QStringLiteral("pasted"));
            ownWrite.mOwnWrite = true;
            const struct {
                const char* mWhat;
                TClipboardContent mContent;
                bool mIgnoring; // mIgnoreClipboard set: our write is in progress
                // While the flag is set the clipboard is not read at all (0). In the other cases
                // it is read once and then dropped.
                int mReads;
            } cases[] = {
                { "an image", image, false, 1 },
                { "a password marked secret", secret, false, 1 },
                { "our own write reported late", ownWrite, false, 1 },
                { "any change during our own write", CopiedText(QStringLiteral("x")), true, 0 },
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.mWhat);
                // Sets the flag directly to stand for a write in progress.
                probe.SetIgnoreClipboard(c.mIgnoring);
                mPlatform.mCalls.clear();
                mPlatform.FireClipboardChange(c.mContent);
                // The number of reads is what separates ignoring a change from reading it and then
                // dropping it.
                EXPECT_EQ(CallCount(QStringLiteral("ReadClipboard")), c.mReads);
                EXPECT_EQ(probe.Clips(), QStringLiteral("L:kept"));
            }
            // Cleared, or the copy below would be ignored as well.
            probe.SetIgnoreClipboard(false);
            Copy(QStringLiteral("next"));
            EXPECT_EQ(probe.Clips(), QStringLiteral("L:next L:kept"));
        }

        TEST_F(Paste, UnreadableClipboardIsTriedThreeTimesAHundredMillisecondsApart)
        {
            TfmMain& form = MakeWindow();
            TPasteProbe probe(form);
            const struct {
                int mFailingReads;
                QString mClips;
            } cases[] = {
                { 2, QStringLiteral("L:third try") },
                { 3, QStringLiteral("L:third try") }, // dropped: the list is as before
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.mFailingReads);
                mPlatform.mFailingReads = c.mFailingReads;
                mPlatform.mCalls.clear();
                QElapsedTimer waited;
                waited.start();
                Copy(c.mFailingReads == 2 ? QStringLiteral("third try") : QStringLiteral("lost"));
                // Three reads in both cases, never a fourth.
                EXPECT_EQ(CallCount(QStringLiteral("ReadClipboard")), 3);
                // Three reads have two 100 ms gaps between them, giving at least 200 ms; 5 ms of
                // slack allows for timer rounding.
                EXPECT_GE(waited.elapsed(), 2 * 100 - 5);
                // The upper bound catches waits that are much longer than the two gaps.
                EXPECT_LT(waited.elapsed(), 1000);
                EXPECT_EQ(probe.Clips(), c.mClips);
                // Reset so that the next case and later tests read normally.
                mPlatform.mFailingReads = 0;
            }
        }

        TEST_F(Paste, CardsFollowTheClipboardOnlyWhileTheWindowIsShown)
        {
            TfmMain& form = MakeWindow();
            TfmMainProbe shell(form);
            Copy(QStringLiteral("one"));
            // The expected strings show the clips before "|" and the cards after it; the card side
            // stays empty while the window is hidden.
            EXPECT_EQ(shell.Catalogue(), QStringLiteral("one |"));

            form.ShowForm();
            // Showing the window fills the cards from the clip list.
            EXPECT_EQ(shell.Catalogue(), QStringLiteral("one | one"));
            Copy(QStringLiteral("two"));
            // The new clip shows first; the selection and the details stay where they were.
            EXPECT_EQ(shell.Catalogue(), QStringLiteral("two one | two one"));
            ASSERT_NE(form.SelectedClip(), nullptr);
            // The selection is still "one", so a copy does not move what the user chose.
            EXPECT_EQ(form.SelectedClip()->ClipContents(), QStringLiteral("one"));

            // Once minimized, new copies reach only the clip list, and the cards keep their old
            // contents.
            form.DoMinimize();
            Copy(QStringLiteral("three"));
            EXPECT_EQ(shell.Catalogue(), QStringLiteral("three two one | two one"));
        }

        // A window manager that takes its time: the event loop runs while the window is activated,
        // and a catalogue refresh that arrives then replaces every cloud clip.
        class TSlowActivationPlatform : public TFakePlatform {
        public:
            // Calls the base first, then runs the hook while still inside the activation, so the
            // hook's work happens before the paste goes on.
            bool ActivateWindow(TWindowId pWindow) override
            {
                const bool found = TFakePlatform::ActivateWindow(pWindow);
                if (mDuringActivation) {
                    mDuringActivation();
                }
                return found;
            }
            // Empty by default. The test resets it at the end, because it captures locals by
            // reference.
            std::function<void()> mDuringActivation;
        };

        TEST_F(Paste, RefreshDuringActivationPastesTheClipThatTookThePlaceOfTheChosenOne)
        {
            StoreAccount(QStringLiteral("ann@example.com"), QString(), QStringLiteral("tok"));
            ServeCatalogue(CatalogueDocument({ { 5, QStringLiteral("Hello") } }, 7));
            mService->Reply("GET", "/api/v1/clips/5/getcontent", TFakeReply { 200, "current" });
            // A platform of its own, so this override is used; the window below is built on it
            // instead of on mPlatform.
            TSlowActivationPlatform platform;
            platform.mExistingWindows = { kEditor };
            TfmMain form(platform);
            TfmMainProbe shell(form);
            TPasteProbe probe(form);
            ASSERT_TRUE(WaitForRefreshEnd(form));
            // Sets the target directly, skipping the visibility and title checks.
            LastForegroundWindow = kEditor;
            // This pointer is taken before any refresh replaces the clips.
            TClip* chosen = probe.CloudClip(5);
            ASSERT_NE(chosen, nullptr);

            // The second catalogue still has clip 5, under a new title, and adds clip 8.
            ServeCatalogue(CatalogueDocument(
                { { 8, QStringLiteral("New") }, { 5, QStringLiteral("Hello again") } }, 9));
            // The refresh runs and finishes inside ActivateWindow, that is, after the clip was
            // chosen but before its text is written.
            platform.mDuringActivation = [&] {
                form.StartRefresh();
                ASSERT_TRUE(WaitForRefreshEnd(form));
            };
            form.PasteIntoPreviousWindow(chosen);
            EXPECT_EQ(shell.Catalogue(), QStringLiteral("New Hello again | New Hello again"));
            // "current" is clip 5's fetched text, so the clip with the same ID in the new
            // catalogue was pasted.
            EXPECT_TRUE(platform.mCalls.contains(QStringLiteral("WriteClipboardText current")));
            // The keys still went to the remembered window 21 after the refresh.
            EXPECT_TRUE(platform.mCalls.contains(QStringLiteral("SendPasteKeys 21")));

            // A clip that the new catalogue no longer has is not pasted at all.
            ServeCatalogue(CatalogueDocument({ { 8, QStringLiteral("New") } }, 11));
            platform.mCalls.clear();
            // Clip 5 is looked up before the paste; the refresh during activation then drops it.
            form.PasteIntoPreviousWindow(probe.CloudClip(5));
            EXPECT_EQ(shell.Catalogue(), QStringLiteral("New | New"));
            // With the clip gone, nothing is written to the clipboard.
            EXPECT_FALSE(platform.mCalls.join(u'\n').contains(QLatin1String("WriteClipboardText")));
            // Cleared before platform and form go out of scope, because the hook refers to form.
            platform.mDuringActivation = nullptr;
        }

        TEST(PasteKeys, ChosenByProgramNameWithTheUsersEntriesFirst)
        {
            // Each list holds the name strings given for a window; the cases show that a rule can
            // match any one of them.
            const QStringList xterm { QStringLiteral("xterm"), QStringLiteral("XTerm") };
            const QStringList vte { QStringLiteral("gnome-terminal-server"),
                QStringLiteral("Gnome-terminal") };
            const QStringList editor { QStringLiteral("mousepad"), QStringLiteral("Mousepad") };
            const struct {
                const char* mWhat;
                QStringList mNames;
                const char* mUserRules;
                TPasteKeys mKeys;
            } cases[] = {
                { "xterm by default", xterm, "", pkShiftInsert },
                { "a VTE terminal by its class part", vte, "", pkCtrlShiftV },
                { "urxvt", { QStringLiteral("urxvt"), QStringLiteral("URxvt") }, "",
                    pkShiftInsert },
                { "an editor", editor, "", pkCtrlV },
                { "a window without a class", {}, "xterm=Shift+Insert", pkCtrlV },
                { "the user's entry wins, in any case and spacing", xterm, " XTERM = ctrl + v ",
                    pkCtrlV },
                { "bad entries are skipped", editor,
                    "junk | mousepad=Alt+V | =Ctrl+V; Mousepad=shift+insert", pkShiftInsert },
                { "a bad entry keeps the default", xterm, "xterm=;xterm", pkShiftInsert },
                { "the first entry for a name counts", editor,
                    "mousepad=Ctrl+Shift+V;mousepad=Ctrl+V", pkCtrlShiftV },
            };
            // The cases show the rules' format: entries are split by ";" or "|" and written as
            // name=keys, matched regardless of case and spacing. A bad entry is skipped and the
            // first entry for a name wins. An empty name list matches no rule and gets Ctrl+V.
            for (const auto& c : cases) {
                SCOPED_TRACE(c.mWhat);
                EXPECT_EQ(ChoosePasteKeys(c.mNames, QString::fromUtf8(c.mUserRules)), c.mKeys);
            }
        }

        TEST(PasteKeys, SettingTextReadsBackWhatItWrites)
        {
            const std::vector<TPasteKeyRule> rules { { QStringLiteral(" kitty "), pkCtrlV },
                { QStringLiteral("Foot"), pkShiftInsert },
                // These could not be read back: left out.
                { QStringLiteral("a;b"), pkCtrlV }, { QStringLiteral("a|b"), pkCtrlV },
                { QStringLiteral("x=y"), pkCtrlV }, { QString(), pkCtrlShiftV },
                { QStringLiteral("st"), pkCtrlShiftV } };
            // Names that contain ";", "|" or "=", or that are empty, are left out, and the rest
            // are trimmed, so " kitty " is written as "kitty".
            const QString text = FormatPasteKeyRules(rules);
            EXPECT_EQ(text, QStringLiteral("kitty=Ctrl+V | Foot=Shift+Insert | st=Ctrl+Shift+V"));
            const std::vector<TPasteKeyRule> want { { QStringLiteral("kitty"), pkCtrlV },
                { QStringLiteral("Foot"), pkShiftInsert }, { QStringLiteral("st"), pkCtrlShiftV } };
            // Reading back the written text gives exactly the rules that were kept.
            EXPECT_EQ(ParsePasteKeyRules(text), want);
        }

        TEST_F(Paste, TerminalsGetTheirOwnKeysAndShiftInsertAlsoFillsThePrimarySelection)
        {
            TfmMain& form = MakeWindow();
            TPasteProbe probe(form);
            EditorInFront();
            Copy(QStringLiteral("ls -l"));
            TClip* clip = probe.ClipAt(0);
            const struct {
                const char* mWhat;
                QStringList mClass;
                const char* mUserRules;
                QStringList mCalls;
            } cases[] = {
                { "xterm", { QStringLiteral("xterm"), QStringLiteral("XTerm") }, "",
                    { QStringLiteral("ActivateWindow 21"),
                        QStringLiteral("WriteClipboardText ls -l"),
                        QStringLiteral("WritePrimarySelection ls -l"),
                        QStringLiteral("SendPasteKeys 21 Shift+Insert") } },
                { "lxterminal", { QStringLiteral("lxterminal"), QStringLiteral("Lxterminal") }, "",
                    { QStringLiteral("ActivateWindow 21"),
                        QStringLiteral("WriteClipboardText ls -l"),
                        QStringLiteral("SendPasteKeys 21 Ctrl+Shift+V") } },
                { "an editor", { QStringLiteral("mousepad"), QStringLiteral("Mousepad") }, "",
                    { QStringLiteral("ActivateWindow 21"),
                        QStringLiteral("WriteClipboardText ls -l"),
                        QStringLiteral("SendPasteKeys 21") } },
                { "xterm set to Ctrl+V by the user",
                    { QStringLiteral("xterm"), QStringLiteral("XTerm") }, "XTerm=Ctrl+V",
                    { QStringLiteral("ActivateWindow 21"),
                        QStringLiteral("WriteClipboardText ls -l"),
                        QStringLiteral("SendPasteKeys 21") } },
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.mWhat);
                // insert replaces the class given in the previous case, so each case sees only its
                // own.
                mPlatform.mWindowClasses.insert(kEditor, c.mClass);
                // An empty text means no user rules, so the built-in choice applies.
                gPrefs->SetPasteKeys(QString::fromUtf8(c.mUserRules));
                mPlatform.mCalls.clear();
                form.PasteIntoPreviousWindow(clip);
                // Only Shift+Insert also writes the primary selection. Ctrl+V is recorded with no
                // key suffix.
                EXPECT_EQ(PasteCalls(), c.mCalls);
                DeliverPending();
            }

            // The direct paste goes by the window in front at that moment.
            constexpr TWindowId kTerminal = 22;
            mPlatform.mWindowClasses.insert(
                kTerminal, { QStringLiteral("kitty"), QStringLiteral("kitty") });
            gPrefs->SetPasteKeys(QString());
            mPlatform.FireForegroundChange(kTerminal);
            mPlatform.mCalls.clear();
            ASSERT_TRUE(mPlatform.FireHotKey(PasteHotKeyId));
            EXPECT_EQ(PasteCalls(),
                QStringList({ QStringLiteral("WriteClipboardText ls -l"),
                    QStringLiteral("SendPasteKeys 0 Ctrl+Shift+V") }));
            DeliverPending();
            // The pastes made no new clip of "ls -l".
            EXPECT_EQ(probe.Clips(), QStringLiteral("L:ls -l"));
        }

        TEST_F(Paste, ATargetThatStaysBehindGetsNothingAndTheUserIsTold)
        {
            TfmMain& form = MakeWindow();
            TfmMainProbe shell(form);
            TPasteProbe probe(form);
            EditorInFront();
            Copy(QStringLiteral("private"));
            // The window manager refuses to bring the editor back; something else is in front.
            mPlatform.mStubbornWindows.insert(kEditor);
            mPlatform.mActiveWindow = 30;
            const QString told = QStringLiteral(
                "Not pasted: the window did not come to the front. The text is on the clipboard.");

            for (const bool hide : { false, true }) {
                SCOPED_TRACE(hide ? "window hidden after paste" : "window stays");
                gPrefs->SetHideWindowAfterPaste(hide);
                form.ShowForm();
                ASSERT_TRUE(WaitForRefreshEnd(form)); // its outcome would take the status line
                form.SelectClipIndex(0);
                mPlatform.mCalls.clear();
                // Pasted directly so that the outcome shows up only in the status line.
                form.PasteIntoPreviousWindow(form.SelectedClip());
                ASSERT_TRUE(WaitFor([&] { return shell.Status() == told; }));
                // The text waits on the clipboard for the user to paste by hand.
                EXPECT_EQ(mPlatform.mClipboard.mText, QStringLiteral("private"));
                // Hiding after paste still follows the preference, even though nothing was pasted.
                EXPECT_EQ(form.isVisible(), !hide);
                // The user is told through the status line only, never through a message box.
                EXPECT_TRUE(mMessages.empty());
                // Cleared so that the next pass waits for a fresh status text.
                shell.StatusLabel()->clear();
            }
        }

        TEST_F(Paste, EveryActivationStartsARefreshEvenAfterAFocusedBoxWasDestroyed)
        {
            StoreAccount(QStringLiteral("ann@example.com"), QString(), QStringLiteral("tok"));
            ServeCatalogue(CatalogueDocument({ { 5, QStringLiteral("Hello") } }, 7));
            TfmMain& form = MakeWindow();
            ASSERT_TRUE(WaitForRefreshEnd(form));
            mPlatform.mVisibleWindows.insert(kEditor);
            mPlatform.mWindowTitles.insert(kEditor, QStringLiteral("Editor"));
            // Activates the form and waits until some window has focus; it returns false on a
            // timeout.
            const auto activations = [&] {
                form.activateWindow();
                return WaitFor([&] { return QGuiApplication::focusWindow() != nullptr; });
            };
            // The count at this point lets the check at the end prove that the first activation
            // also refreshed.
            const size_t startRequests = CatalogueRequests().size();

            // As after an upload: the answer box had the focus and is destroyed right after it
            // closes. Then the user goes to another program, and comes back.
            form.show();
            ASSERT_TRUE(activations());
            ASSERT_TRUE(WaitForRefreshEnd(form));
            {
                // The box gets the focus and is destroyed at the end of this block while it still
                // holds it.
                QWidget box;
                box.show();
                box.activateWindow();
                ASSERT_TRUE(WaitFor([&] {
                    return QGuiApplication::focusWindow() != nullptr && box.isActiveWindow();
                }));
            }
            // The editor is visible and titled, so it becomes the remembered window, as when the
            // user switches programs.
            mPlatform.FireForegroundChange(kEditor);
            const size_t before = CatalogueRequests().size();
            ASSERT_TRUE(activations());
            // Exactly one new catalogue request follows the activation.
            EXPECT_TRUE(WaitFor([&] { return CatalogueRequests().size() == before + 1; }))
                << "no refresh at the activation after the box";
            // Showing and first activating the window already made catalogue requests beyond those
            // at startup.
            EXPECT_GT(before, startRequests);
        }

    } // namespace
} // namespace test
} // namespace snipvault
