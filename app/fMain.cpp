#include "app/fMain.h"

#include "app/cStartCache.h"
#include "app/cStartTrace.h"
#include "browser/cCardViewDataSource.h"
#include "browser/cElideLabel.h"
#include "browser/cMyPainter.h"
#include "catalogue/cCatalogueReply.h"
#include "service/cAccount.h"
#include "service/cServiceApi.h"
#include "service/pGlobal.h"
#include "settings/cSnipvaultPrefs.h"
#include "widgets/cClickLabel.h"
#include "widgets/pGlobalUi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <limits>

// Resources of a static library are not registered by themselves; Q_INIT_RESOURCE must be used
// outside any namespace.
static void InitSnipvaultResources() { Q_INIT_RESOURCE(snipvault); }

namespace snipvault {

TWindowId LastForegroundWindow = 0;

namespace {

    int gStatusIntervalMs = 5000; // how long a status message stays
    int gSelectionIntervalMs = 500; // how long the selection rests before its details show

    constexpr int kUpdateClipsInitialMs = 30000; // replaced by the first refresh at creation

    QWidget* MakePanel(const QString& pName, QWidget* pParent)
    {
        auto* panel = new QWidget(pParent);
        panel->setObjectName(pName);
        panel->setAttribute(Qt::WA_StyledBackground);
        return panel;
    }

    // The size bar between the two halves of the window: a groove the user can drag.
    class TGroovedHandle : public QSplitterHandle {
    public:
        using QSplitterHandle::QSplitterHandle;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.fillRect(rect(), QColor(74, 74, 72));
            const int x = width() / 2 - 1;
            painter.fillRect(QRect(x, 0, 1, height()), QColor(36, 36, 34));
            painter.fillRect(QRect(x + 1, 0, 1, height()), QColor(112, 112, 108));
        }
    };

    class TSizeBarSplitter : public QSplitter {
    public:
        using QSplitter::QSplitter;

    protected:
        QSplitterHandle* createHandle() override { return new TGroovedHandle(orientation(), this); }
    };

    // Selectors name the panel a control sits in: the sheet also reaches the windows this one
    // owns, and the project chooser has a button of the same name.
    const QString kWindowStyle = QStringLiteral(R"(
#pnTop, #pnClipTitle { background-color: #383836; }
#pnBottom, #pnRight { background-color: #383838; }
#pnTop QLabel, #pnBottom QLabel, #pnClipTitle QLabel { color: #FFFFFF; }
#edSearch { background-color: #FFFFFF; color: #202020; border: none; padding: 0px 6px; }
#cxMainCardView { border: none; background-color: #FFFFFF; }
#mmClipContents { background-color: #FFFFFF; color: #202020; border: none; }
#pnBottom #btSettings, #pnClipTitle #btAdd { border: none; background: transparent; }
#btPaste { background-color: #FF8300; color: #FFFFFF; border: none; border-radius: 2px; }
#btPaste:hover { background-color: #FF9526; }
#btPaste:pressed { background-color: #E07300; }
)");

} // namespace

QFont UiFont(int pPixels, bool pBold)
{
    QFont font;
    font.setFamilies({ QStringLiteral("Tahoma"),
        QFontDatabase::systemFont(QFontDatabase::GeneralFont).family() });
    font.setPixelSize(pPixels);
    font.setBold(pBold);
    return font;
}

bool TrayActivationShows(QSystemTrayIcon::ActivationReason pReason, bool pSingleClickTray)
{
    return pReason == (pSingleClickTray ? QSystemTrayIcon::Trigger : QSystemTrayIcon::DoubleClick);
}

TfmMain::TfmMain(TPlatform& pPlatform, QWidget* pParent, std::unique_ptr<TStartCache> pStartCache)
    : QWidget(pParent)
    , mPlatform(pPlatform)
    , mStartCache(std::move(pStartCache))
{
    InitSnipvaultResources();
    BuildControls();
    FormCreate();
}

TfmMain::~TfmMain() { FormDestroy(); }

void TfmMain::SetWindowOpeners(TWindowOpeners pOpeners) { mOpeners = std::move(pOpeners); }

void TfmMain::SetTimerIntervals(int pStatusMs, int pSelectionMs)
{
    gStatusIntervalMs = pStatusMs;
    gSelectionIntervalMs = pSelectionMs;
}

void TfmMain::BuildControls()
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(AppTitle());
    setWindowIcon(QIcon(QStringLiteral(":/snipvault/snipvault" SNIPVAULT_ICON_SUFFIX)));
    setWindowFlags(
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(UiFont(11, false));
    setStyleSheet(kWindowStyle);
    resize(964, 536);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    spMain = new TSizeBarSplitter(Qt::Horizontal, this);
    spMain->setObjectName(QStringLiteral("spMain"));
    spMain->setHandleWidth(6);
    spMain->setChildrenCollapsible(false);
    outer->addWidget(spMain);

    // Left half: status and search on top, the cards, the bottom bar.
    pnLeft = new QWidget(spMain);
    pnLeft->setObjectName(QStringLiteral("pnLeft"));
    pnLeft->setMinimumWidth(260);
    auto* left = new QVBoxLayout(pnLeft);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);

    pnTop = MakePanel(QStringLiteral("pnTop"), pnLeft);
    pnTop->setFixedHeight(66);
    auto* top = new QVBoxLayout(pnTop);
    top->setContentsMargins(8, 3, 8, 5);
    top->setSpacing(3);
    auto* topRow = new QHBoxLayout();
    topRow->setContentsMargins(0, 0, 0, 0);
    laStatusMessage = new TClickLabel(QStringLiteral("Snipvault!"), pnTop);
    laStatusMessage->setObjectName(QStringLiteral("laStatusMessage"));
    laStatusMessage->setFont(UiFont(11, false));
    laProjects = new TClickLabel(QStringLiteral("Search in: All Projects"), pnTop);
    laProjects->setObjectName(QStringLiteral("laProjects"));
    laProjects->setFont(UiFont(11, false));
    laProjects->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    topRow->addWidget(laStatusMessage, 1);
    topRow->addWidget(laProjects, 0);
    top->addLayout(topRow);
    edSearch = new QLineEdit(pnTop);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setFrame(false);
    edSearch->setFont(UiFont(32, false));
    edSearch->setPlaceholderText(QStringLiteral("Search"));
    edSearch->setFixedHeight(41);
    top->addWidget(edSearch);
    left->addWidget(pnTop);

    cxCardGrid = new QWidget(pnLeft);
    cxCardGrid->setObjectName(QStringLiteral("cxCardGrid"));
    auto* grid = new QHBoxLayout(cxCardGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    cxMainCardView = new TMycxGridLayoutView(cxCardGrid);
    cxMainCardView->setObjectName(QStringLiteral("cxMainCardView"));
    cxMainCardView->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->addWidget(cxMainCardView, 1);
    sbClipsScroll = new QScrollBar(Qt::Vertical, cxCardGrid);
    sbClipsScroll->setObjectName(QStringLiteral("sbClipsScroll"));
    sbClipsScroll->setFixedWidth(14);
    sbClipsScroll->setRange(0, 0);
    sbClipsScroll->setPageStep(0);
    sbClipsScroll->setValue(0);
    sbClipsScroll->hide(); // shown by UpdateCardScrollBar when the cards do not all fit
    grid->addWidget(sbClipsScroll, 0);
    left->addWidget(cxCardGrid, 1);

    pnBottom = MakePanel(QStringLiteral("pnBottom"), pnLeft);
    pnBottom->setFixedHeight(35);
    auto* bottom = new QHBoxLayout(pnBottom);
    bottom->setContentsMargins(8, 0, 6, 0);
    bottom->setSpacing(6);
    imLogo = new TClickLabel(QString(), pnBottom);
    imLogo->setObjectName(QStringLiteral("imLogo"));
    imLogo->setPixmap(
        QIcon(QStringLiteral(":/snipvault/logo" SNIPVAULT_ICON_SUFFIX)).pixmap(QSize(24, 24)));
    imLogo->setToolTip(QStringLiteral("Open the Snipvault web site"));
    laProductName = new QLabel(AppTitle(), pnBottom);
    laProductName->setObjectName(QStringLiteral("laProductName"));
    laProductName->setFont(UiFont(14, true));
    btSettings = new TLookButton(pnBottom);
    btSettings->setObjectName(QStringLiteral("btSettings"));
    btSettings->setIcon(QIcon(QStringLiteral(":/snipvault/settings" SNIPVAULT_ICON_SUFFIX)));
    btSettings->setIconSize(QSize(18, 18));
    btSettings->setFixedSize(28, 28);
    btSettings->setToolTip(QStringLiteral("Preferences"));
    btSettings->setCursor(Qt::PointingHandCursor);
    bottom->addWidget(imLogo);
    bottom->addWidget(laProductName);
    bottom->addStretch(1);
    bottom->addWidget(btSettings);
    left->addWidget(pnBottom);

    // Right half: details of the selected clip and the paste button.
    pnRight = MakePanel(QStringLiteral("pnRight"), spMain);
    pnRight->setMinimumWidth(220);
    auto* right = new QVBoxLayout(pnRight);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    pnClipTitle = MakePanel(QStringLiteral("pnClipTitle"), pnRight);
    pnClipTitle->setFixedHeight(65);
    auto* title = new QHBoxLayout(pnClipTitle);
    title->setContentsMargins(12, 8, 10, 8);
    title->setSpacing(8);
    auto* titleTexts = new QVBoxLayout();
    titleTexts->setSpacing(3);
    laClipTitle = new TElideLabel(QStringLiteral("Clip Title"), pnClipTitle);
    laClipTitle->setObjectName(QStringLiteral("laClipTitle"));
    laClipTitle->setFont(UiFont(19, true));
    auto* titleInfo = new QHBoxLayout();
    titleInfo->setSpacing(14);
    laClipProject = new TElideLabel(QStringLiteral("Clip project"), pnClipTitle);
    laClipProject->setObjectName(QStringLiteral("laClipProject"));
    laClipProject->setFont(UiFont(11, false));
    laClipKey = new TElideLabel(QStringLiteral("Clip Key"), pnClipTitle);
    laClipKey->setObjectName(QStringLiteral("laClipKey"));
    laClipKey->setFont(UiFont(11, true));
    laClipKey->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    titleInfo->addWidget(laClipProject, 3);
    titleInfo->addWidget(laClipKey, 2);
    titleTexts->addWidget(laClipTitle);
    titleTexts->addLayout(titleInfo);
    title->addLayout(titleTexts, 1);
    btAdd = new TLookButton(pnClipTitle);
    btAdd->setObjectName(QStringLiteral("btAdd"));
    btAdd->setIconSize(QSize(24, 24));
    btAdd->setFixedSize(34, 34);
    btAdd->setCursor(Qt::PointingHandCursor);
    title->addWidget(btAdd, 0, Qt::AlignVCenter);
    right->addWidget(pnClipTitle);

    auto* details = new QVBoxLayout();
    details->setContentsMargins(12, 12, 12, 12);
    details->setSpacing(12);
    mmClipContents = new QPlainTextEdit(pnRight);
    mmClipContents->setObjectName(QStringLiteral("mmClipContents"));
    mmClipContents->setReadOnly(true);
    mmClipContents->setFont(UiFont(13, false));
    details->addWidget(mmClipContents, 1);
    btPaste = new QPushButton(QStringLiteral("Snipvault!"), pnRight);
    btPaste->setObjectName(QStringLiteral("btPaste"));
    btPaste->setFont(UiFont(12, true));
    btPaste->setFixedSize(190, 36);
    btPaste->setCursor(Qt::PointingHandCursor);
    details->addWidget(btPaste, 0, Qt::AlignRight);
    right->addLayout(details, 1);

    spMain->addWidget(pnLeft);
    spMain->addWidget(pnRight);
    spMain->setStretchFactor(0, 0);
    spMain->setStretchFactor(1, 1);
    spMain->setSizes({ 489, 964 - 489 - 6 });

    // Tray menu, in order.
    pmMain = new QMenu(this);
    pmMain->setObjectName(QStringLiteral("pmMain"));
    miToggle = pmMain->addAction(QStringLiteral("Toggle Snipvault Paster"));
    miToggle->setObjectName(QStringLiteral("miToggle"));
    pmMain->addSeparator();
    miPrefs = pmMain->addAction(QStringLiteral("Preferences..."));
    miPrefs->setObjectName(QStringLiteral("miPrefs"));
    pmMain->addSeparator();
    miCheckForUpdates = pmMain->addAction(QStringLiteral("Check for updates..."));
    miCheckForUpdates->setObjectName(QStringLiteral("miCheckForUpdates"));
    pmMain->addSeparator();
    miQuit = pmMain->addAction(QStringLiteral("Quit"));
    miQuit->setObjectName(QStringLiteral("miQuit"));

    pmProjects = new QMenu(this);
    pmProjects->setObjectName(QStringLiteral("pmProjects"));

    pmClips = new QMenu(this);
    pmClips->setObjectName(QStringLiteral("pmClips"));
    miRefreshClips = pmClips->addAction(QStringLiteral("Refresh Clips"));
    miRefreshClips->setObjectName(QStringLiteral("miRefreshClips"));
    miForgetClip = pmClips->addAction(QStringLiteral("Forget this clip"));
    miForgetClip->setObjectName(QStringLiteral("miForgetClip"));
    miForgetClip->setEnabled(false);

    tiUpdateClips = new QTimer(this);
    tiUpdateClips->setObjectName(QStringLiteral("tiUpdateClips"));
    tiUpdateClips->setInterval(kUpdateClipsInitialMs);
    tiSelectionTimer = new QTimer(this);
    tiSelectionTimer->setObjectName(QStringLiteral("tiSelectionTimer"));
    tiSelectionTimer->setInterval(gSelectionIntervalMs);
    tiStatusMsg = new QTimer(this);
    tiStatusMsg->setObjectName(QStringLiteral("tiStatusMsg"));
    tiStatusMsg->setInterval(gStatusIntervalMs);
    // A coarse timer may fire up to 5 % early; a message is promised its full hold time.
    tiStatusMsg->setTimerType(Qt::PreciseTimer);

    BuildCardView();

    // Every handler runs guarded: an error is reported at the handler's edge (see RunGuarded).
    connect(tiUpdateClips, &QTimer::timeout, this, Guarded(this, &TfmMain::tiUpdateClipsTimer));
    connect(
        tiSelectionTimer, &QTimer::timeout, this, Guarded(this, &TfmMain::tiSelectionTimerTimer));
    connect(tiStatusMsg, &QTimer::timeout, this, Guarded(this, &TfmMain::tiStatusMsgTimer));
    connect(laStatusMessage, &TClickLabel::clicked, this,
        Guarded(this, &TfmMain::laStatusMessageClick));
    connect(imLogo, &TClickLabel::clicked, this, Guarded(this, &TfmMain::imLogoClick));
    connect(btSettings, &QToolButton::clicked, this, Guarded(this, &TfmMain::btSettingsClick));
    connect(btPaste, &QPushButton::clicked, this, Guarded(this, &TfmMain::btPasteClick));
    connect(miToggle, &QAction::triggered, this, Guarded(this, &TfmMain::miToggleClick));
    connect(miPrefs, &QAction::triggered, this, Guarded(this, &TfmMain::miPrefsClick));
    connect(miCheckForUpdates, &QAction::triggered, this,
        Guarded(this, &TfmMain::miCheckForUpdatesClick));
    connect(miQuit, &QAction::triggered, this, Guarded(this, &TfmMain::miQuitClick));
    connect(
        miRefreshClips, &QAction::triggered, this, Guarded(this, &TfmMain::miRefreshClipsClick));
    connect(edSearch, &QLineEdit::textChanged, this, Guarded(this, &TfmMain::edSearchChange));
    connect(cxMainCardView, &QWidget::customContextMenuRequested, this,
        Guarded([this](const QPoint& pAt) {
            pmClips->popup(cxMainCardView->viewport()->mapToGlobal(pAt));
        }));
}

void TfmMain::FormCreate()
{
    // The state fields start at their initial values (see the header).
    LastForegroundWindow = 0;
    mServerDelay = 3600;
    cxMainCardView->setModel(nullptr); // no cards until the first filtering
    mIgnoreCardScroll = false;
    mCardScrollPos = 0;
    mProjectMenuIdx = -1;

    // A copy while the window is hidden changes the clips but not the cards; the next show
    // filters again.
    connect(&mPlatform, &TPlatform::clipboardChanged, this, [this] { mCardsStale = true; });
    connect(
        &mPlatform, &TPlatform::clipboardChanged, this, Guarded(this, &TfmMain::WMDrawClipboard));
    mPlatform.StartClipboardWatching();
    mPlatform.DescribeHotKey(ShowHotKeyId, QStringLiteral("Show the Snipvault window"));
    mPlatform.DescribeHotKey(PasteHotKeyId, QStringLiteral("Paste the selected Snipvault clip"));
    RegisterShowHotKey();
    mPlatform.RegisterHotKey(PasteHotKeyId, ModControl | ModShift, 0x56);
    connect(&mPlatform, &TPlatform::hotkey, this, Guarded(this, &TfmMain::WMHotkey));

    mTrayIconData = new QSystemTrayIcon(this);
    mTrayIconData->setObjectName(QStringLiteral("mTrayIconData"));
    mTrayIconData->setIcon(QIcon(QStringLiteral(":/snipvault/snipvault" SNIPVAULT_ICON_SUFFIX)));
    mTrayIconData->setToolTip(AppTitle());
    mTrayIconData->setContextMenu(pmMain);
    connect(mTrayIconData, &QSystemTrayIcon::activated, this, Guarded(this, &TfmMain::TrayMessage));
    ShowTrayIcon();
    // Minimising is handled in changeEvent; a second start asks through the platform.
    connect(&mPlatform, &TPlatform::showRequested, this, Guarded(this, &TfmMain::ShowForm));
    connect(&mPlatform, &TPlatform::endRequested, this, Guarded(this, &TfmMain::EndRequested));
    connect(
        qApp, &QGuiApplication::applicationStateChanged, this, Guarded(this, &TfmMain::AppHook));
    // Catches the activations that Qt's application state misses (see mProgramActive).
    // A late activation of a window hidden meanwhile is none.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, Guarded([this](QWindow* pWindow) {
        if (pWindow != nullptr && pWindow->isVisible()
            && QGuiApplication::applicationState() == Qt::ApplicationActive) {
            ProgramActivated();
        }
    }));
    qApp->installEventFilter(this);
    connect(&mPlatform, &TPlatform::foregroundChanged, this,
        Guarded(this, &TfmMain::ForegroundEventProc));
    mPlatform.StartForegroundTracking();
    connect(
        &mPlatform, &TPlatform::pasteKeysDropped, this, Guarded(this, &TfmMain::PasteKeysDropped));

    TAccount& account = TAccount::getAccount();
    account.Load();
    try {
        SetBusyCursor();
        account.LoginCurrentAccount();
        RestoreCursor();
    } catch (const ETransportError&) {
        // The program runs on logged out; each refresh then reports that it got no clips.
        RestoreCursor();
    }

    ShowTrayIcon();
    ShowStartCache();
    StartRefresh();
    tiSelectionTimer->start();
    tiStatusMsg->start();
}

void TfmMain::FormDestroy()
{
    StopRefresh();
    qApp->removeEventFilter(this);
    mPlatform.StopClipboardWatching();
    mDropDownItems.clear();
    // The view lets go of the model before the model goes with this window's members.
    cxMainCardView->setModel(nullptr);
    delete mCardDataSource;
    mCardDataSource = nullptr;
    FreeCatalogue();
    mPlatform.UnregisterHotKey(ShowHotKeyId);
    mPlatform.UnregisterHotKey(PasteHotKeyId);
    mPlatform.StopForegroundTracking();
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(&mPlatform, nullptr, this, nullptr);
    HideTrayIcon();
}

void TfmMain::showEvent(QShowEvent* pEvent)
{
    QWidget::showEvent(pEvent);
    if (!pEvent->spontaneous()) {
        RunGuarded([this] { FormShow(); });
    }
}

void TfmMain::FormShow()
{
    TraceStart("window shown");
    btSettings->SetLookName(QStringLiteral("MyPainter"));
    btAdd->SetLookName(QStringLiteral("MyPainter"));
    edSearch->setFocus(Qt::OtherFocusReason);
    ScheduleFirstIdle();
}

void TfmMain::closeEvent(QCloseEvent* pEvent)
{
    // A close that failed half-way is not taken as done.
    pEvent->ignore();
    RunGuarded([this, pEvent] { FormClose(pEvent); });
}

void TfmMain::FormClose(QCloseEvent* pEvent)
{
    if (!isVisible() || mQuitting) {
        pEvent->accept();
        // Nothing may wait for the network any more, nor ask the user anything.
        BeginProgramEnd();
        // Ends the message loop; the program entry then destroys the window.
        QCoreApplication::exit(0);
        return;
    }
    pEvent->ignore();
    DoMinimize();
}

void TfmMain::changeEvent(QEvent* pEvent)
{
    QWidget::changeEvent(pEvent);
    RunGuarded([this, pEvent] {
        if (pEvent->type() == QEvent::WindowStateChange && isMinimized()) {
            // Hiding from inside the state change confuses some window managers: right after.
            QTimer::singleShot(0, this, Guarded([this] {
                if (isMinimized()) {
                    DoMinimize();
                }
            }));
        } else if (pEvent->type() == QEvent::ActivationChange) {
            ScheduleFirstIdle();
        }
    });
}

void TfmMain::ScheduleFirstIdle()
{
    if (!mFirstIdleDone && isActiveWindow()) {
        QTimer::singleShot(0, this, Guarded(this, &TfmMain::OnFirstIdle));
    }
}

void TfmMain::OnFirstIdle()
{
    if (mFirstIdleDone || !isActiveWindow()) {
        return;
    }
    mFirstIdleDone = true;
    if (mOpeners.mVersionInfo) {
        const int status = mOpeners.mVersionInfo();
        if (status == 2 || status == 3) {
            miCheckForUpdatesClick();
        }
    }
    if (mQuitting || ProgramEnding()) {
        return; // an installer was started, or the program is ending otherwise
    }
    const TAccount& account = TAccount::getAccount();
    if (IsFirstRun() && !account.LoggedIn() && !account.Signedup() && mOpeners.mSignup) {
        const int answer = mOpeners.mSignup(this);
        if (answer == 1) {
            OpenPreferences(1);
        } else if (TAccount::getAccount().LoggedIn()) {
            // A new account's clips should not wait for the next period.
            StartRefresh();
        }
    }
}

bool TfmMain::IsFirstRun() const { return gPrefs->RunCount() < 2; }

void TfmMain::ShowTrayIcon()
{
    if (mIconShown) {
        return;
    }
    mTrayIconData->show();
    mIconShown = true;
}

void TfmMain::HideTrayIcon()
{
    if (mIconShown) {
        mTrayIconData->hide();
        mIconShown = false;
    }
}

void TfmMain::TrayMessage(QSystemTrayIcon::ActivationReason pReason)
{
    // A right click pops up pmMain through the icon's context menu.
    if (TrayActivationShows(pReason, mPlatform.TraySingleClickActivates())) {
        ShowForm();
    }
}

void TfmMain::AppHook(Qt::ApplicationState pState)
{
    if (pState == Qt::ApplicationActive) {
        ProgramActivated();
    } else {
        mProgramActive = false;
    }
}

void TfmMain::ProgramActivated()
{
    if (mProgramActive) {
        return;
    }
    mProgramActive = true;
    ShowForm();
}

void TfmMain::WMHotkey(int pId)
{
    if (pId == ShowHotKeyId) {
        ShowMainWindow();
    } else if (pId == PasteHotKeyId) {
        ApplyPendingSearch();
        PasteSelectedClip();
    }
}

void TfmMain::ShowMainWindow()
{
    if (windowState() & Qt::WindowMinimized) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    show();
    raise();
    activateWindow();
}

void TfmMain::ShowForm()
{
    ShowMainWindow();
    // The cards and the menu already follow every change made while the window was visible,
    // and every new catalogue: only clips copied while it was hidden call for a new filter.
    if (mCardsStale) {
        RebuildClipView(-1, -1, -1);
    }
    StartRefresh();
}

void TfmMain::DoMinimize()
{
    ShowTrayIcon();
    hide();
}

void TfmMain::RegisterShowHotKey()
{
    mPlatform.UnregisterHotKey(ShowHotKeyId);
    uint32_t modifiers = 0;
    uint32_t key = 0;
    ParseHotKeyText(gPrefs->HotKey(), modifiers, key);
    mHotKeyProblem.clear();
    // A key without modifiers (an empty or modifier-less setting) would take that letter away
    // from every program the user types in, so it is not registered at all.
    if (modifiers == 0) {
        mHotKeyProblem = QStringLiteral("Hotkey not set: it needs Ctrl, Alt or Shift");
    } else if (!mPlatform.RegisterHotKey(ShowHotKeyId, modifiers, key)) {
        // Held by another program (or no such key here): the program runs on without it.
        mHotKeyProblem
            = QStringLiteral("Hotkey %1 is in use by another program").arg(gPrefs->HotKey());
    }
    if (!mHotKeyProblem.isEmpty()) {
        ShowStatus(mHotKeyProblem);
    }
}

void TfmMain::ShowStatus(const QString& pText)
{
    laStatusMessage->setText(pText);
    tiStatusMsg->start(gStatusIntervalMs);
}

void TfmMain::tiStatusMsgTimer()
{
    laStatusMessage->clear();
    const TAccount& account = TAccount::getAccount();
    if (!mHotKeyProblem.isEmpty()) {
        // A lasting problem stays in view: without the hotkey the window is hard to reach.
        laStatusMessage->setText(mHotKeyProblem);
    } else if (account.LoggedIn()) {
        laStatusMessage->setText(QStringLiteral("Logged in as: ") + account.Email());
    }
    tiStatusMsg->stop();
}

void TfmMain::laStatusMessageClick() { OpenPreferences(1); }

void TfmMain::OpenPreferences(int pPage)
{
    {
        TGuardFlag showing(mPrefsShowing);
        if (mOpeners.mPreferences) {
            mOpeners.mPreferences(this, pPage);
        }
        RegisterShowHotKey();
    }
    FilterClips(SelectedClip(), SelectedTeam(), SelectedProject());
    StartRefresh();
}

void TfmMain::miToggleClick() { ShowMainWindow(); }

void TfmMain::miPrefsClick()
{
    if (mPrefsShowing) {
        return;
    }
    mPrefsShowing = true;
    ShowMainWindow();
    QCoreApplication::processEvents();
    OpenPreferences(0);
}

void TfmMain::btSettingsClick() { OpenPreferences(0); }

void TfmMain::miCheckForUpdatesClick()
{
    if (mVersionCheckShowing) {
        return;
    }
    TGuardFlag showing(mVersionCheckShowing);
    const int answer = mOpeners.mUpdate ? mOpeners.mUpdate(this) : 0;
    if (answer == 3) {
        mQuitting = true;
        close();
    }
}

void TfmMain::miQuitClick()
{
    mQuitting = true;
    close();
}

void TfmMain::EndRequested()
{
    // Saved at once: at the end of a session the process may be stopped before the loop ends.
    gPrefs->Save();
    miQuitClick();
}

void TfmMain::miRefreshClipsClick() { StartRefresh(); }

void TfmMain::imLogoClick()
{
    const TAccount& account = TAccount::getAccount();
    const QString address = account.LoggedIn()
        ? ServiceAddress(QStringLiteral("/api/v1/users/home"),
            { { QStringLiteral("auth_token"), account.Token() } })
        : ServiceAddress(QStringLiteral("/users/sign_in"));
    mPlatform.OpenDocument(address);
}

bool TfmMain::eventFilter(QObject* pObject, QEvent* pEvent)
{
    // Sees every event of the program: an error here goes no further than this event.
    bool used = false;
    RunGuarded([&] { used = FilterEvent(pObject, pEvent); });
    return used || QWidget::eventFilter(pObject, pEvent);
}

bool TfmMain::FilterEvent(QObject* pObject, QEvent* pEvent)
{
    if (pObject == edSearch) {
        if (pEvent->type() == QEvent::KeyPress) {
            edSearchKeyDown();
        } else if (pEvent->type() == QEvent::KeyRelease) {
            edSearchKeyUp();
        }
    }
    // Every key press reaches this window's QWindow first and then its focused control; taking
    // it at the QWindow sees it once, and only while this window is the active one (never inside
    // the program's other windows).
    if (pEvent->type() == QEvent::KeyPress && windowHandle() != nullptr
        && pObject == windowHandle()) {
        return ApplicationEventsMessage(static_cast<QKeyEvent*>(pEvent));
    }
    return false;
}

void TfmMain::StartRefresh()
{
    // On a small machine the request, the service and the parse of its reply would slow the
    // read of the cache down; the refresh follows it (see ShowStartCache).
    if (mRefreshThread != nullptr || mStartCache) {
        return;
    }
    ShowStatus(QStringLiteral("Retrieving clips"));
    // The worker gets its own copies of the token and the timestamp; it parses and builds the
    // reply, and frees the records it replaces, off this thread.
    auto reply = std::make_shared<TCatalogueReply>(TSnipvaultParser::CacheFilePath());
    mRefreshThread = new TRefreshThread(
        this, Guarded([this, reply](bool pSuccess) { RefreshDone(*reply, pSuccess); }),
        TAccount::getAccount().Token(), gPrefs->ServerTimeStamp(),
        [reply](QByteArray& pBody) { reply->Prepare(pBody); }, [reply] { reply->Cleanup(); });
    // The next periodic refresh comes one full period after this start.
    const qint64 periodMs = std::clamp<qint64>(
        static_cast<qint64>(mServerDelay) * 1000, 1000, std::numeric_limits<int>::max());
    tiUpdateClips->setInterval(static_cast<int>(periodMs));
    tiUpdateClips->stop();
    tiUpdateClips->start();
}

void TfmMain::tiUpdateClipsTimer() { StartRefresh(); }

void TfmMain::StopRefresh()
{
    // Deleting the worker stops its transfer at once and drops its result undelivered.
    delete mRefreshThread.data();
}

void TfmMain::RefreshDone(const QString& JSONString, bool pSuccess)
{
    TCatalogueReply reply(TSnipvaultParser::CacheFilePath());
    if (pSuccess) {
        QByteArray body = JSONString.toUtf8();
        reply.Prepare(body);
    }
    RefreshDone(reply, pSuccess);
}

void TfmMain::RefreshDone(TCatalogueReply& pReply, bool pSuccess)
{
    mRefreshThread = nullptr;
    if (!pSuccess) {
        ShowStatus(QStringLiteral("Error retrieving clips"));
        return;
    }
    if (!pReply.UpToDate()) {
        TProject* project = SelectedProject();
        TTeam* team = project != nullptr ? project->Team() : SelectedTeam();
        TClip* clip = SelectedClip();
        const int32_t projectID = project != nullptr ? project->ProjectID() : -1;
        const int32_t teamID = team != nullptr ? team->TeamID() : -1;
        const int32_t clipID = clip != nullptr ? clip->ClipID() : -1;

        // The menu entries refer to the records about to be freed; the rebuild below refills it.
        mDropDownItems.clear();
        CatalogueChanged();
        // A reply without a positive timestamp leaves 0, so the next request asks for the whole
        // catalogue again: the cloud part was just discarded and must be rebuilt in full.
        int32_t timeStamp = 0;
        pReply.Discard(
            mCatalogue.SwapServerCatalogue(pReply.TakeCatalogue(), mServerDelay, timeStamp));
        gPrefs->SetServerTimeStamp(timeStamp);
        RebuildClipView(clipID, projectID, teamID);
        TraceStart("catalogue");
    }
    ShowStatus(QStringLiteral("Clips retrieved"));
}

void TfmMain::ShowStartCache()
{
    if (!mStartCache) {
        return;
    }
    // The window comes up and works meanwhile; the catalogue follows when it is read.
    if (!mStartCache->Ready()) {
        QTimer::singleShot(kStartCachePollMs, this, Guarded(this, &TfmMain::ShowStartCache));
        return;
    }
    std::unique_ptr<TServerCatalogue> cached = mStartCache->Take();
    mStartCache.reset();
    TraceStart("cache read");
    // Held back while the cache was read.
    StartRefresh();
    // The cache holds the catalogue of the account that was logged in last: with none logged
    // in now it is not shown.
    if (!cached || !TAccount::getAccount().LoggedIn()) {
        return;
    }
    // The timestamp stays 0: the first request still asks for the whole catalogue.
    int32_t delay = mServerDelay;
    int32_t timeStamp = 0;
    CatalogueChanged();
    const std::unique_ptr<TServerCatalogue> none
        = mCatalogue.SwapServerCatalogue(std::move(cached), delay, timeStamp);
    RebuildClipView(-1, -1, -1);
    TraceStart("cache");
}

void TfmMain::DiscardServerCatalogue()
{
    // The menu entries refer to the records freed here; the next menu build refills them. The
    // cards of local clips stay, and the selection with them.
    mDropDownItems.clear();
    CatalogueChanged();
    mCatalogue.DiscardServerCatalogue();
}

void TfmMain::FreeCatalogue()
{
    CatalogueChanged();
    mCatalogue.Clear();
}

void TfmMain::CatalogueChanged()
{
    mProjectMenuStale = true;
    mCardsStale = true;
}

} // namespace snipvault
