#pragma once

// What the main-window tests share: a look inside TfmMain, a fixture with the fake platform, the
// in-process fake service and fresh settings, and catalogue documents.

#include "app/fMain.h"
#include "browser/cCardView.h"
#include "browser/cCardViewDataSource.h"
#include "browser/cElideLabel.h"
#include "browser/cMyPainter.h"
#include "platform/fake/cFakePlatform.h"
#include "support/fake_service.h"
#include "widgets/cClickLabel.h"
#include "widgets/pGlobalUi.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace snipvault {

// Read and drive the window's private parts the way a user or the desktop would reach them.
class TfmMainProbe {
public:
    explicit TfmMainProbe(TfmMain& pForm)
        : m(pForm)
    {
    }

    QString Status() const { return m.laStatusMessage->text(); }
    bool RefreshRunning() const { return !m.mRefreshThread.isNull(); }
    bool ReadingCache() const { return m.mStartCache != nullptr; }
    bool IconShown() const { return m.mIconShown; }
    bool Quitting() const { return m.mQuitting; }
    int32_t ServerDelay() const { return m.mServerDelay; }
    QTimer* UpdateClipsTimer() const { return m.tiUpdateClips; }
    QSystemTrayIcon* Tray() const { return m.mTrayIconData; }
    QMenu* TrayMenu() const { return m.pmMain; }
    QLabel* StatusLabel() const { return m.laStatusMessage; }
    QLabel* Logo() const { return m.imLogo; }
    QToolButton* SettingsButton() const { return m.btSettings; }
    QLineEdit* Search() const { return m.edSearch; }
    // Types pText into the search box as one change and lets every slice of its filter run.
    void Type(const QString& pText)
    {
        m.edSearch->setText(pText);
        while (m.mSearchPending && RunFilterSlice()) { }
    }
    // Runs the next slice of a typed search's filter as the event loop would; false when none
    // was queued.
    bool RunFilterSlice()
    {
        if (!m.mFilterSliceQueued) {
            return false;
        }
        QCoreApplication::sendPostedEvents(&m, QEvent::MetaCall);
        return true;
    }
    bool SearchPending() const { return m.mSearchPending; }
    TMycxGridLayoutView* CardView() const { return m.cxMainCardView; }
    QAction* Prefs() const { return m.miPrefs; }
    QAction* CheckForUpdates() const { return m.miCheckForUpdates; }
    QAction* Quit() const { return m.miQuit; }
    QAction* RefreshClips() const { return m.miRefreshClips; }
    QAction* ForgetClip() const { return m.miForgetClip; }
    void PeriodTick() { m.tiUpdateClipsTimer(); }

    // The card browser.
    TcxCardViewDataSource* DataSource() const { return m.mCardDataSource; }
    QScrollBar* ScrollBar() const { return m.sbClipsScroll; }
    int32_t CardScrollPos() const { return m.mCardScrollPos; }
    QMenu* ProjectMenu() const { return m.pmProjects; }
    QLabel* ProjectsLabel() const { return m.laProjects; }
    int32_t ProjectMenuIdx() const { return m.mProjectMenuIdx; }
    QTimer* SelectionTimer() const { return m.tiSelectionTimer; }
    TElideLabel* ClipTitle() const { return m.laClipTitle; }
    TElideLabel* ClipProject() const { return m.laClipProject; }
    TElideLabel* ClipKey() const { return m.laClipKey; }
    QPlainTextEdit* ClipContents() const { return m.mmClipContents; }
    TLookButton* AddButton() const { return m.btAdd; }
    QIcon AddImage(int pIndex) const { return m.ilAddImages[pIndex]; }
    QMenu* ClipsMenu() const { return m.pmClips; }
    const TCardStyleRepository& Styles() const { return m.cxStyleRepository; }
    TClipRefs Filtered() const { return m.mCatalogue.ListedClips(); }
    // What a click on btAdd runs, without the widget code around it (errors come straight back).
    void AddClick() { m.btAddClick(); }
    // Delivers pJSON as a successful catalogue reply, as the refresh worker would.
    void DeliverCatalogue(const QString& pJSON) { m.RefreshDone(pJSON, true); }
    void ChooseProjectMenuItem(int pTag)
    {
        for (QAction* item : m.pmProjects->actions()) {
            if (item->data().toInt() == pTag) {
                item->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no project menu item with tag " << pTag;
    }

    // Puts a clip taken from the clipboard at the front, as clipboard watching does.
    TClip* AddLocalClip(const QString& pText)
    {
        m.mCardsStale = true;
        return m.mCatalogue.AddLocalClip(pText);
    }
    // "name" of every clip in mClips, then of the listed ones after a "|".
    QString Catalogue() const
    {
        QStringList names;
        for (const auto& clip : m.mClips) {
            names << clip->ClipName();
        }
        names << QStringLiteral("|");
        for (const TClip* clip : m.mCatalogue.ListedClips()) {
            names << clip->ClipName();
        }
        return names.join(u' ');
    }
    size_t TeamCount() const { return m.mTeams.size(); }
    size_t ProjectCount() const { return m.mProjects.size(); }

private:
    TfmMain& m;
};

namespace test {

    // One message box the program asked for.
    struct TShownMessage {
        TMessageKind mKind;
        QString mText;
    };

    // A clip of a generated catalogue document: one team (id 1) with one project (id 10).
    struct TDocClip {
        int32_t mID;
        QString mName;
    };

    // A catalogue document with the clips given, in that order; delay and timestamp only when
    // positive.
    QByteArray CatalogueDocument(
        const std::vector<TDocClip>& pClips, int32_t pTimeStamp, int32_t pDelay = 0);

    // Waits, processing events, until pCondition holds; false after pTimeoutMs.
    bool WaitFor(const std::function<bool()>& pCondition, int pTimeoutMs = 5000);

    // Fresh settings, fake platform and fake service for every test; the service is the
    // program's service address. Message boxes are recorded instead of shown.
    class TMainWindowTest : public ::testing::Test {
    protected:
        void SetUp() override;
        void TearDown() override;

        // Makes the window (its creation logs in and starts the first refresh, or reads the
        // pStartCache and then starts it).
        TfmMain& MakeWindow(std::unique_ptr<TStartCache> pStartCache = nullptr);
        // Stores an account as an older build left it in the settings store: the window's
        // account load picks it up. Empty texts are not stored.
        void StoreAccount(const QString& pEmail, const QString& pPassword, const QString& pToken);
        // The catalogue requests the service received so far.
        std::vector<TFakeRequest> CatalogueRequests() const;
        // Answers the catalogue request with pBody (200).
        void ServeCatalogue(const QByteArray& pBody);
        // Waits for the running refresh to be delivered.
        bool WaitForRefreshEnd(TfmMain& pForm, int pTimeoutMs = 5000);

        std::unique_ptr<TFakeService> mService;
        TFakePlatform mPlatform;
        std::unique_ptr<TfmMain> mForm;
        std::vector<TShownMessage> mMessages;
        bool mYesAnswer = false;
    };

} // namespace test
} // namespace snipvault
