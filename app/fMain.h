#pragma once

// The main window and controller: the hub that holds the catalogue model, the refresh worker's
// reference, the timers and the tray icon, and to which every hotkey, tray event and user action
// comes.

#include "app/cStartCache.h"
#include "browser/cCardView.h"
#include "browser/cDropDownItem.h"
#include "catalogue/cCatalogueModel.h"
#include "catalogue/cClip.h"
#include "platform/cPlatform.h"
#include "service/cRefreshThread.h"

#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QSplitter;
class QTimer;
class QToolButton;

namespace snipvault {

class TCatalogueReply;
class TClickLabel;
class TElideLabel;
class TLookButton;
class TcxCardViewDataSource;

// Ids of the two global hotkeys.
constexpr int ShowHotKeyId = 1; // shows the window; keys from the HotKey setting
constexpr int PasteHotKeyId = 2; // pastes the selected clip; Ctrl+Shift+V

// Whether a tray icon activation shows the window: a double click, or a single click on trays
// that report nothing else (pSingleClickTray, StatusNotifier hosts).
bool TrayActivationShows(QSystemTrayIcon::ActivationReason pReason, bool pSingleClickTray);

// Tahoma at a pixel height (the window's look), the system's sans font where Tahoma is missing.
QFont UiFont(int pPixels, bool pBold);

// The last window of another program that became the active window; 0 until one did.
extern TWindowId LastForegroundWindow;

// The program's other windows, each opened modally over the main window. Every window plugs its
// own opener in here when the program starts, and tests plug in stand-ins; an empty entry means
// that window is not part of the program yet, and asking for it does nothing.
struct TWindowOpeners {
    // Opens the preferences on pPage (0 General, 1 Account, 2 About) until they are closed.
    std::function<void(QWidget* pOwner, int pPage)> mPreferences;
    // Opens the update window until it is closed; answers its result (3: installer started).
    std::function<int(QWidget* pOwner)> mUpdate;
    // The silent update check: 0 nothing known, 1 up to date, 2 newer version, 3 newer build.
    std::function<int()> mVersionInfo;
    // Opens the sign-up window; answers 0 (signed up or closed), 1 (has an account), 2 (skip).
    std::function<int(QWidget* pOwner)> mSignup;
};

// The main window. It lives for the whole run: closing it only hides it into the notification
// area, and it ends only when the program itself asks (Quit, or an installer was started).
class TfmMain : public QWidget {
    Q_OBJECT
public:
    // Builds the window and wires it into the desktop through pPlatform, which must outlive it:
    // clipboard watching, both hotkeys, tray icon, foreground tracking, account login and the
    // first catalogue refresh. pStartCache, when given, reads the last run's catalogue: it is
    // shown once read, and the first refresh waits for it.
    explicit TfmMain(TPlatform& pPlatform, QWidget* pParent = nullptr,
        std::unique_ptr<TStartCache> pStartCache = nullptr);
    // Stops a running refresh without delivering it, frees the catalogue and unhooks everything.
    ~TfmMain() override;

    // Plugs in the program's other windows (see TWindowOpeners).
    void SetWindowOpeners(TWindowOpeners pOpeners);

    // Test-only: the status-line hold time and the selection rest time in milliseconds, for
    // windows made afterwards (the program uses 5000 and 500).
    static void SetTimerIntervals(int pStatusMs, int pSelectionMs);
    // Test-only: a typed search filters pClips clips per event-loop turn (0: slices sized by
    // time, as the program does).
    static void SetFilterSlice(size_t pClips);

    // Shows pText in the status line for the status hold time.
    void ShowStatus(const QString& pText);
    // Opens the preferences on pPage, then applies what may have changed (hotkey, local-clips
    // setting, account).
    void OpenPreferences(int pPage);
    // Restores and shows the window in front, rebuilds the cards and starts a refresh.
    void ShowForm();
    // Makes sure the tray icon is there and hides the window into it.
    void DoMinimize();
    // (Re)registers the show hotkey from the HotKey setting.
    void RegisterShowHotKey();
    // True on the first counted run of the program.
    bool IsFirstRun() const;

    // Starts a catalogue refresh on the worker unless one is running.
    void StartRefresh();
    // Frees the cloud clips, every project and every team; local clips stay, in their order, and
    // a selected one stays selected.
    void DiscardServerCatalogue();
    // Frees every clip, project and team.
    void FreeCatalogue();

    // Index of the selected card, -1 when none.
    int SelectedClipIndex() const;
    // The clip of the selected card, or none.
    TClip* SelectedClip() const;
    // Selects, focuses and shows card pIndex; a negative index means the first card.
    void SelectClipIndex(int pIndex);
    // Selects the card of pClip when it is listed; none does nothing.
    void SelectClip(TClip* pClip);
    // The team chosen in the project menu (a chosen project's team), or none.
    TTeam* SelectedTeam() const;
    // The project chosen in the project menu, or none.
    TProject* SelectedProject() const;
    // Lists the clips of mClips that pass the filter for the given team and project (none: all),
    // keeping pKeep (none: the selected clip) selected when it is still listed, else the first
    // card.
    void FilterClips(TClip* pKeep, TTeam* pTeam, TProject* pProject);
    // Rebuilds the cards keeping the choices by id (-1: keep the current one), so that they
    // survive a catalogue whose records are all new.
    void RebuildClipView(int32_t pClipID, int32_t pProjectID, int32_t pTeamID);
    // Attaches the card view to the catalogue model on first use and rebuilds the scroll bar,
    // keeping the selected position.
    void ReloadCardView();
    // Fills the details panel from the selected clip, asking the service for its text when the
    // clip has none yet.
    void ShowClipDetails();

    // ---- Pasting and clipboard watching (app/fPaste.cpp)
public:
    // Brings the remembered window back to the front, pastes pClip into it (none: nothing is
    // pasted) and hides this window when the HideWindowAfterPaste setting asks for it. A failed
    // text request or clipboard write raises, and then nothing is hidden.
    void PasteIntoPreviousWindow(TClip* pClip);
    // Pastes the selected clip, else the first clip of mClips, into the window in front; it
    // activates and hides nothing.
    void PasteSelectedClip();

private:
    friend class TPasteProbe; // lets the paste tests look inside

    // Remembers pWindow as the paste target when it is another program's visible, titled one.
    void ForegroundEventProc(TWindowId pWindow);
    // Puts pClip's text (fetched again for a cloud clip) on the clipboard, unrecorded, and types
    // the paste keys of pTarget's program into it (0: of whichever window is in front). For
    // Shift+Insert the text also goes into the PRIMARY selection, which those programs paste.
    void PasteClip(TClip* pClip, TWindowId pTarget);
    // Types pKeys into pTarget once it is in front (0: at once, into the window in front).
    // Where the desktop lets no program type into another, hides this window instead and tells
    // the user to paste.
    void SendPasteKeys(TWindowId pTarget, TPasteKeys pKeys);
    // The window to paste into stayed behind: nothing was typed. Says so in the status line,
    // and in a tray message when this window is hidden.
    void PasteKeysDropped();
    // Records a copied text as the first clip: an existing clip with the same text moves to the
    // front, else a new local clip is made.
    void WMDrawClipboard();
    void btPasteClick();
    // Reads the clipboard, trying again while a text is offered but cannot be read.
    TClipboardContent ReadClipboardWithRetries();

    // Pause between two attempts to read the clipboard, in ms.
    static constexpr int ClipboardRetryPauseMs = 100;
    // Attempts to read the clipboard before a change is dropped.
    static constexpr int ClipboardReadAttempts = 3;
    // ---- end of pasting and clipboard watching

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    // The body of eventFilter: true when pEvent is used up here.
    bool FilterEvent(QObject* pObject, QEvent* pEvent);
    // A request from outside to end the program: saves the settings, then quits as "Quit" does.
    void EndRequested();
    friend class TfmMainProbe; // lets the gui tests look inside

    void BuildControls();
    void FormCreate();
    void FormDestroy();
    void FormShow();
    void FormClose(QCloseEvent* pEvent);
    void OnFirstIdle();
    void ScheduleFirstIdle();

    void ShowTrayIcon();
    void HideTrayIcon();
    void TrayMessage(QSystemTrayIcon::ActivationReason pReason);
    void AppHook(Qt::ApplicationState pState);
    // The program became the active one: ShowForm, once per activation.
    void ProgramActivated();
    void WMHotkey(int pId);
    void ShowMainWindow();

    void tiStatusMsgTimer();
    void tiUpdateClipsTimer();
    void tiSelectionTimerTimer();
    void laStatusMessageClick();
    void miToggleClick();
    void miPrefsClick();
    void btSettingsClick();
    void miCheckForUpdatesClick();
    void miQuitClick();
    void miRefreshClipsClick();
    void imLogoClick();
    void edSearchChange(const QString& pText);
    // Finishes the filter of the search text typed last, if it has not been finished yet.
    void ApplyPendingSearch();
    // Begins the filter of the search text on the current records.
    void BeginSearchFilter();
    // Begins it again when a new catalogue dropped the running one: its records are not those
    // the filter began on.
    void ResumeSearchFilter();
    // Posts the next slice of the search filter unless one is posted already.
    void QueueFilterSlice();
    // Runs one slice of the search filter; the last one shows the cards.
    void FilterSlice();
    // The model's rows are a finished filter: rebuilds the scroll bar and selects pKeep when it
    // is listed, else the first card.
    void ShowFilteredCards(TClip* pKeep);
    void ClipSelectionChanged();
    // Keys of the main window; true when the key is used up here.
    bool ApplicationEventsMessage(QKeyEvent* pKey);

    // ---- Card browser: cards, search, project menu, details (app/fBrowser.cpp,
    // app/fClipDetails.cpp)
    // Makes the card template, its looks and glyphs, and connects the view's events.
    void BuildCardView();
    // True when pClip passes the local-clips setting and the search text.
    bool ClipMatchesSearch(const TClip* pClip) const;
    // Rebuilds pmProjects and mDropDownItems from the catalogue when it changed since the last
    // build, then checks the entry of pProjectID, else of pTeamID, else "All Projects"; answers
    // the team and project matched.
    void BuildProjectMenu(int32_t pTeamID, int32_t pProjectID, TTeam*& pTeam, TProject*& pProject);
    // The catalogue's teams or projects changed: the project menu is built anew before its next
    // use, and the cards are filtered anew at the next show.
    void CatalogueChanged();
    // Chooses project menu entry pIndex (0: all projects) and shows it in laProjects.
    void SetProjectMenuIndex(int32_t pIndex);
    // Appends an item to pmProjects that chooses entry pTag when clicked.
    QAction* AddProjectMenuItem(const QString& pCaption, int32_t pTag);
    // Recomputes sbClipsScroll from the view.
    void UpdateCardScrollBar();
    // Cards per row and whole card rows per page, measured from the first laid-out card; both 0
    // when no card is laid out.
    std::pair<int, int> GetCardGridMetrics() const;
    void laProjectsClick();
    void miProjectMenuClick(QAction* pItem);
    void edSearchKeyDown();
    void edSearchKeyUp();
    void cxCardGridResize();
    void sbClipsScrollChange(int pPosition);
    void cxMainCardViewTopRecordIndexChanged();
    void cxMainCardViewMouseDown();
    void cxMainCardViewDblClick(const QPoint& pAt);
    void cxMainCardViewCustomDrawCell(QPainter& pCanvas, TCardCell& pCell) const;
    void cxMainCardViewCounterCustomDrawCell(QPainter& pCanvas, TCardCell& pCell) const;
    void btAddClick();
    // Opens pClip's edit page on the service's web site in the user's browser.
    void OpenClipEditPage(const TClip* pClip);
    // Offers the project chooser and uploads pClip's text into the chosen project.
    void UploadClip(const TClip* pClip);
    void miForgetClipClick();
    // ---- end of card browser

    // Shows the catalogue that mStartCache reads once it is read, unless no account is logged
    // in, then starts the refresh held back meanwhile.
    void ShowStartCache();
    // How often ShowStartCache looks whether the cache is read, ms.
    static constexpr int kStartCachePollMs = 5;
    void RefreshDone(const QString& JSONString, bool pSuccess);
    // The same for a reply already prepared on the worker.
    void RefreshDone(TCatalogueReply& pReply, bool pSuccess);
    void StopRefresh();

    TPlatform& mPlatform;
    TWindowOpeners mOpeners;

    // State, in the order the rest of the program knows it.
    QPointer<TRefreshThread> mRefreshThread; // the running refresh worker, or none
    bool mIconShown = false;
    QSystemTrayIcon* mTrayIconData = nullptr; // the notification-area icon with its tip and menu
    bool mQuitting = false;
    // Owns every team, project and clip and carries out every change to them; its rows are the
    // clips shown (the filtered list), card i being row i.
    TCatalogueModel mCatalogue;
    const TClipList& mClips = mCatalogue.Clips(); // local clips, then cloud clips, in list order
    const TTeamList& mTeams = mCatalogue.Teams(); // catalogue order
    const TProjectList& mProjects = mCatalogue.Projects();
    const TCatalogueModel& mFilteredClips = mCatalogue; // the clips shown: the model's rows
    std::vector<TDropDownItem> mDropDownItems; // project menu entries after "All Projects", by id
    int32_t mProjectMenuIdx = -1; // 0 all projects, n >= 1 entry n - 1; -1 never chosen
    bool mIgnoreClipboard = false;
    bool mPrefsShowing = false;
    bool mVersionCheckShowing = false;
    int32_t mServerDelay = 3600; // refresh period in seconds
    QString mSearchString;
    QString mFoldedSearch; // mSearchString through FoldAscii, made once per change
    // A search text changed and its filter runs in slices, one per event-loop turn: a key
    // typed meanwhile begins the filter of its text anew, so only the last text is listed.
    bool mSearchPending = false;
    // The last run's catalogue while it is read; none once taken.
    std::unique_ptr<TStartCache> mStartCache;
    bool mFilterSliceQueued = false;
    size_t mFilterSliceClips = 16384; // clips per slice, sized by the time the last one took
    bool mProjectMenuStale = true; // pmProjects no longer matches the catalogue
    // The clips may have changed since the last filter (a copy while hidden): the next show
    // filters again; otherwise a show keeps the cards as they are.
    bool mCardsStale = true;
    bool mIgnoreCardScroll = false;
    int32_t mCardScrollPos = 0; // in card rows
    bool mFirstIdleDone = false;
    // Whether the program counts as the active one. Kept here because Qt's own application
    // state can miss a deactivation: when a focused window (a message box) is destroyed, Qt
    // drops its focus window without reporting the program inactive, and then reports no
    // change at the next activation either.
    bool mProgramActive = false;
    // Why the show hotkey is not registered, for the status line; empty when it is.
    QString mHotKeyProblem;

    // Timers (intervals in milliseconds).
    QTimer* tiUpdateClips = nullptr;
    QTimer* tiSelectionTimer = nullptr;
    QTimer* tiStatusMsg = nullptr;

    // Controls.
    QSplitter* spMain = nullptr;
    QWidget* pnLeft = nullptr;
    QWidget* pnTop = nullptr;
    TClickLabel* laStatusMessage = nullptr;
    TClickLabel* laProjects = nullptr;
    QLineEdit* edSearch = nullptr;
    QWidget* cxCardGrid = nullptr;
    TMycxGridLayoutView* cxMainCardView = nullptr;
    TcxCardViewDataSource* mCardDataSource = nullptr; // over mCatalogue from the first filtering
    TCardStyleRepository cxStyleRepository;
    TCardItem* cxMainCardViewCloud = nullptr;
    TCardItem* cxMainCardViewTitle = nullptr;
    TCardItem* cxMainCardViewCounter = nullptr;
    TCardItem* cxMainCardViewShortCut = nullptr;
    TCardItem* cxMainCardViewProject = nullptr;
    TCardItem* cxMainCardViewKey = nullptr;
    QScrollBar* sbClipsScroll = nullptr;
    QWidget* pnBottom = nullptr;
    TClickLabel* imLogo = nullptr;
    QLabel* laProductName = nullptr;
    TLookButton* btSettings = nullptr;
    QWidget* pnRight = nullptr;
    QWidget* pnClipTitle = nullptr;
    TElideLabel* laClipTitle = nullptr;
    TElideLabel* laClipProject = nullptr;
    TElideLabel* laClipKey = nullptr;
    TLookButton* btAdd = nullptr;
    QIcon ilAddImages[2]; // btAdd: 0 opens a cloud clip's edit page, 1 uploads a local clip
    QPlainTextEdit* mmClipContents = nullptr;
    QPushButton* btPaste = nullptr;

    // Menus.
    QMenu* pmMain = nullptr;
    QAction* miToggle = nullptr;
    QAction* miPrefs = nullptr;
    QAction* miCheckForUpdates = nullptr;
    QAction* miQuit = nullptr;
    QMenu* pmProjects = nullptr;
    QMenu* pmClips = nullptr;
    QAction* miRefreshClips = nullptr;
    QAction* miForgetClip = nullptr;
};

} // namespace snipvault
