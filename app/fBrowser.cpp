// The clip browser of the main window: the card view and its scroll bar, the search, the
// project menu, the selection and the keys that move it or paste.

#include "app/fMain.h"

#include "app/cStartTrace.h"

#include "browser/cCardPainter.h"
#include "browser/cCardViewDataSource.h"
#include "browser/cMyPainter.h"
#include "settings/cSnipvaultPrefs.h"
#include "widgets/cClickLabel.h"
#include "widgets/pGlobalUi.h"

#include <QAction>
#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <limits>

// Resources of a static library are not registered by themselves; Q_INIT_RESOURCE must be used
// outside any namespace.
static void InitBrowserResources() { Q_INIT_RESOURCE(browser); }

namespace snipvault {

namespace {

    constexpr int kGlyphSize = 16; // pixels
    constexpr QColor kGreyText { 0x6D, 0x6D, 0x6D }; // the system's grey text colour
    constexpr int kShortCutKeys = 9; // Ctrl+1 to Ctrl+9
    // A search filters in slices of about this much time, ns: a quarter of a 60 Hz frame, so a
    // key typed meanwhile is seen (and the stale filter dropped) without a frame's delay.
    constexpr double kFilterSliceNs = 4e6;
    // Bounds of a slice, in clips: the first slice of a text is 16384.
    constexpr size_t kMinSliceClips = 1024;
    constexpr size_t kMaxSliceClips = size_t { 1 } << 24;
    // Test-only: clips per slice, fixed; 0 sizes the slices by time.
    size_t gFixedSliceClips = 0;

    // The window's font for card texts, with a narrow fallback: the card template's widths were
    // made for Tahoma, and the wide fonts that stand in for it elsewhere cut "Ctrl+1" short.
    QFont CardFont(int pPixels, bool pBold)
    {
        QFont font = UiFont(pPixels, pBold);
        QStringList families = font.families();
        families.insert(1, QStringLiteral("DejaVu Sans Condensed"));
        font.setFamilies(families);
        return font;
    }

    QImage RenderGlyph(const QString& pResource)
    {
        // SVG is drawn at the glyph's size; PNG is rendered at that size already.
        QImageReader reader(pResource);
        reader.setScaledSize(QSize(kGlyphSize, kGlyphSize));
        return reader.read();
    }

} // namespace

void TfmMain::BuildCardView()
{
    InitBrowserResources();
    TCardStyleRepository& styles = cxStyleRepository;
    styles.cxStyleCardColour.mColour = QColor(0xFF, 0xFF, 0xFF);
    styles.cxStyleOdd.mColour = palette().color(QPalette::Button);
    styles.cxStyleCardSelection.mColour = palette().color(QPalette::Highlight);
    styles.cxStyleCardSelection.mTextColour = QColor(0xFF, 0xFF, 0xFF);
    styles.cxStyleTitle = { QColor(), QColor(0, 0, 0), CardFont(13, true) };
    styles.cxStyleShortCut = { QColor(), QColor(0, 0, 0), CardFont(11, true) };
    styles.cxStyleProject = { QColor(), kGreyText, CardFont(9, false) };
    styles.cxStyleTags = { QColor(), kGreyText, CardFont(9, true) };
    styles.cxStyleCounter = { QColor(), QColor(0xFF, 0xFF, 0xFF), std::nullopt };

    TMycxGridLayoutView* view = cxMainCardView;
    view->setItemDelegate(new TCardPainter(view));
    view->SetContentStyles(&styles.cxStyleCardColour, &styles.cxStyleOdd);
    view->SetOnCustomDrawCell([this](QPainter& pCanvas, TCardCell& pCell) {
        cxMainCardViewCustomDrawCell(pCanvas, pCell);
    });

    using Value = TcxCardViewDataSource::TCardValue;
    const auto item = [](const char* pName, Value pTag, int pRow, int pWidth) {
        TCardItem result;
        result.mName = QString::fromLatin1(pName);
        result.mTag = pTag;
        result.mRow = pRow;
        result.mWidth = pWidth;
        return result;
    };
    // Top row: glyph, title, counter badge. The title and project widths are starting values:
    // cxCardGridResize makes every card as wide as the view.
    TCardItem cloud = item("cxMainCardViewCloud", Value::cvIcon, 0, 40);
    cloud.mEditor = TCardEditor::cePicture;
    cxMainCardViewCloud = view->AddItem(cloud);
    TCardItem title = item("cxMainCardViewTitle", Value::cvTitle, 0, 264);
    title.mLines = 2;
    title.mAlignment = Qt::AlignLeft | Qt::AlignTop;
    title.mStyle = &styles.cxStyleTitle;
    cxMainCardViewTitle = view->AddItem(title);
    TCardItem counter = item("cxMainCardViewCounter", Value::cvCounter, 0, 45);
    counter.mAlignment = Qt::AlignCenter;
    counter.mStyle = &styles.cxStyleCounter;
    counter.mOnCustomDrawCell = [this](QPainter& pCanvas, TCardCell& pCell) {
        cxMainCardViewCounterCustomDrawCell(pCanvas, pCell);
    };
    cxMainCardViewCounter = view->AddItem(counter);
    // Bottom row: shortcut, project, key.
    TCardItem shortCut = item("cxMainCardViewShortCut", Value::cvShortCut, 1, 40);
    shortCut.mStyle = &styles.cxStyleShortCut;
    cxMainCardViewShortCut = view->AddItem(shortCut);
    TCardItem project = item("cxMainCardViewProject", Value::cvProject, 1, 94);
    project.mStyle = &styles.cxStyleProject;
    cxMainCardViewProject = view->AddItem(project);
    TCardItem key = item("cxMainCardViewKey", Value::cvKey, 1, 125);
    key.mAlignment = Qt::AlignRight | Qt::AlignVCenter;
    key.mPaddingRight = 10;
    key.mStyle = &styles.cxStyleTags;
    cxMainCardViewKey = view->AddItem(key);

    // cxImageListClips: 0 the clipboard glyph, 1 the cloud glyph.
    view->Images().Add(RenderGlyph(QStringLiteral(":/snipvault/clipboard" SNIPVAULT_ICON_SUFFIX)));
    view->Images().Add(RenderGlyph(QStringLiteral(":/snipvault/cloud" SNIPVAULT_ICON_SUFFIX)));
    ilAddImages[0] = QIcon(QStringLiteral(":/browser/edit" SNIPVAULT_ICON_SUFFIX));
    ilAddImages[1] = QIcon(QStringLiteral(":/browser/upload" SNIPVAULT_ICON_SUFFIX));
    btAdd->setIcon(ilAddImages[0]);
    btAdd->setToolTip(QStringLiteral("Edit the clip on the web site, or upload a copied text"));

    connect(view, &TMycxGridLayoutView::Resized, this, Guarded(this, &TfmMain::cxCardGridResize));
    connect(view, &TMycxGridLayoutView::CardsPainted, this, [] {
        static bool traced = false;
        if (!traced) {
            traced = true;
            TraceStart("cards painted");
        }
    });
    connect(view, &TMycxGridLayoutView::TopRecordIndexChanged, this,
        Guarded(this, &TfmMain::cxMainCardViewTopRecordIndexChanged));
    connect(view, &TMycxGridLayoutView::MouseDown, this,
        Guarded(this, &TfmMain::cxMainCardViewMouseDown));
    connect(view, &TMycxGridLayoutView::DblClick, this,
        Guarded(this, &TfmMain::cxMainCardViewDblClick));
    connect(sbClipsScroll, &QScrollBar::valueChanged, this,
        Guarded(this, &TfmMain::sbClipsScrollChange));
    connect(laProjects, &TClickLabel::clicked, this, Guarded(this, &TfmMain::laProjectsClick));
    connect(btAdd, &QToolButton::clicked, this, Guarded(this, &TfmMain::btAddClick));
    connect(miForgetClip, &QAction::triggered, this, Guarded(this, &TfmMain::miForgetClipClick));
}

// ---- Card view

void TfmMain::ReloadCardView()
{
    const int selected = SelectedClipIndex();
    {
        // Emptying the bar must not move the view: it keeps its place (see UpdateCardScrollBar).
        const TGuardFlag quiet(mIgnoreCardScroll, true, mIgnoreCardScroll);
        sbClipsScroll->setMinimum(0);
        sbClipsScroll->setValue(0);
        sbClipsScroll->setPageStep(0);
        mCardScrollPos = 0;
        sbClipsScroll->setMaximum(0);
    }
    // The model signals its own row changes: the source is made once, on first use.
    if (mCardDataSource == nullptr) {
        mCardDataSource = new TcxCardViewDataSource(&mCatalogue, &cxMainCardView->Images(), this);
        cxMainCardView->setModel(mCardDataSource);
        QItemSelectionModel* selection = cxMainCardView->selectionModel();
        connect(selection, &QItemSelectionModel::currentChanged, this,
            Guarded(this, &TfmMain::ClipSelectionChanged));
        connect(selection, &QItemSelectionModel::selectionChanged, this,
            Guarded(this, &TfmMain::ClipSelectionChanged));
    }
    UpdateCardScrollBar();
    SelectClipIndex(selected);
}

std::pair<int, int> TfmMain::GetCardGridMetrics() const
{
    if (cxMainCardView->RecordCount() == 0) {
        return { 0, 0 };
    }
    // Cards are laid out from the first visible one on: it is the first laid-out card.
    const QRect card = cxMainCardView->LaidOutCardBounds(cxMainCardView->TopRecordIndex());
    if (card.isEmpty()) {
        return { 0, 0 };
    }
    const int gridWidth = cxMainCardView->viewport()->width();
    const int gridHeight = cxMainCardView->viewport()->height();
    const int columns = card.width() < gridWidth ? gridWidth / card.width() : 1;
    return { columns, gridHeight / card.height() };
}

void TfmMain::UpdateCardScrollBar()
{
    const auto [columns, rows] = GetCardGridMetrics();
    // The bar is rebuilt to match the view, never the other way round: a reload or resize leaves
    // the view where it is (the selected card in sight), and the bar follows.
    const TGuardFlag quiet(mIgnoreCardScroll, true, mIgnoreCardScroll);
    sbClipsScroll->setMinimum(0);
    sbClipsScroll->setValue(0);
    sbClipsScroll->setPageStep(0);
    sbClipsScroll->setMaximum(0);
    mCardScrollPos = 0;
    const int count = cxMainCardView->RecordCount();
    const int totalRows = columns >= 1 ? (count + columns - 1) / columns : 0;
    if (columns >= 1) {
        mCardScrollPos = cxMainCardView->TopRecordIndex() / columns;
    }
    const bool needed = count > rows * columns;
    sbClipsScroll->setVisible(needed);
    if (!needed) {
        return;
    }
    // The last position shows the last page whole.
    sbClipsScroll->setMaximum(std::max(0, totalRows - rows));
    if (totalRows >= rows) {
        sbClipsScroll->setPageStep(rows);
    }
    sbClipsScroll->setValue(mCardScrollPos);
}

void TfmMain::sbClipsScrollChange(int)
{
    if (!mIgnoreCardScroll) {
        const int position = sbClipsScroll->value();
        const int columns = GetCardGridMetrics().first;
        if (position != mCardScrollPos) {
            // By whole rows from where the view is, so the view's own scrolling and the bar
            // never fight.
            cxMainCardView->SetTopRecordIndex(
                cxMainCardView->TopRecordIndex() + (position - mCardScrollPos) * columns);
        }
    }
    mCardScrollPos = sbClipsScroll->value();
}

void TfmMain::cxMainCardViewTopRecordIndexChanged()
{
    const TGuardFlag quiet(mIgnoreCardScroll, true, mIgnoreCardScroll);
    const int columns = GetCardGridMetrics().first;
    if (columns >= 1) {
        sbClipsScroll->setValue(cxMainCardView->TopRecordIndex() / columns);
    }
}

void TfmMain::cxCardGridResize()
{
    const int width = cxMainCardView->viewport()->width();
    cxMainCardView->SetItemWidth(
        cxMainCardViewTitle, width - cxMainCardViewCloud->mWidth - cxMainCardViewCounter->mWidth);
    cxMainCardView->SetItemWidth(
        cxMainCardViewProject, width - cxMainCardViewShortCut->mWidth - cxMainCardViewKey->mWidth);
    UpdateCardScrollBar();
}

void TfmMain::cxMainCardViewMouseDown() { ClipSelectionChanged(); }

void TfmMain::cxMainCardViewDblClick(const QPoint& pAt)
{
    const QModelIndex card = cxMainCardView->indexAt(pAt);
    if (card.isValid()) {
        SelectClipIndex(card.row());
    }
    PasteIntoPreviousWindow(SelectedClip());
}

void TfmMain::cxMainCardViewCustomDrawCell(QPainter& pCanvas, TCardCell& pCell) const
{
    if (!pCell.mSelected) {
        return;
    }
    pCell.mColour = cxStyleRepository.cxStyleCardSelection.mColour;
    pCell.mTextColour = QColor(0xFF, 0xFF, 0xFF);
    pCanvas.fillRect(pCell.mBounds, pCell.mColour);
}

void TfmMain::cxMainCardViewCounterCustomDrawCell(QPainter& pCanvas, TCardCell& pCell) const
{
    const int record = pCell.mRecordIndex;
    const TClip* clip = mFilteredClips.ClipAt(record);
    if (clip == nullptr) {
        return;
    }
    const QRect cell = pCell.mBounds;
    QColor colour = cxStyleRepository.cxStyleCardColour.mColour;
    if (pCell.mSelected) {
        colour = cxStyleRepository.cxStyleCardSelection.mColour;
    } else if (record % 2 == 1) {
        colour = cxStyleRepository.cxStyleOdd.mColour;
    }
    pCanvas.fillRect(cell, colour);
    // A grey badge, 15 pixels high, clear of the card's right edge.
    pCanvas.fillRect(QRect(cell.left(), cell.top() + 5, cell.width() - 6, 15), kGreyText);
    const QString text = QString::number(clip->PasteCounter());
    pCanvas.setFont(pCell.mFont);
    pCanvas.setPen(pCell.mTextColour);
    pCanvas.drawText(cell.translated(-2, 5), Qt::AlignHCenter | Qt::AlignTop, text);
    pCell.mDone = true;
}

// ---- Selection

int TfmMain::SelectedClipIndex() const
{
    const QItemSelectionModel* selection = cxMainCardView->selectionModel();
    if (selection == nullptr || cxMainCardView->model() == nullptr) {
        return -1;
    }
    int first = -1;
    for (const QModelIndex& index : selection->selectedIndexes()) {
        if (first < 0 || index.row() < first) {
            first = index.row();
        }
    }
    return first;
}

TClip* TfmMain::SelectedClip() const { return mFilteredClips.ClipAt(SelectedClipIndex()); }

void TfmMain::SelectClipIndex(int pIndex)
{
    const int count = cxMainCardView->RecordCount();
    if (pIndex < 0 && count > 0) {
        pIndex = 0;
    }
    if (pIndex < 0 || pIndex >= count) {
        return;
    }
    const QModelIndex card = cxMainCardView->model()->index(pIndex, 0);
    cxMainCardView->selectionModel()->setCurrentIndex(card, QItemSelectionModel::ClearAndSelect);
    cxMainCardView->scrollTo(card);
}

void TfmMain::SelectClip(TClip* pClip)
{
    if (pClip == nullptr) {
        return;
    }
    SelectClipIndex(mFilteredClips.RowOf(pClip));
}

void TfmMain::ClipSelectionChanged()
{
    tiSelectionTimer->start(tiSelectionTimer->interval());
    const TClip* clip = SelectedClip();
    miForgetClip->setEnabled(clip != nullptr && clip->ClipType() == ctLocal);
}

void TfmMain::tiSelectionTimerTimer()
{
    // Stopped first: showing may ask the service, and one run per resting selection is enough.
    tiSelectionTimer->stop();
    ShowClipDetails();
}

// ---- Project menu

TTeam* TfmMain::SelectedTeam() const
{
    if (mProjectMenuIdx < 1 || mProjectMenuIdx > static_cast<int32_t>(mDropDownItems.size())) {
        return nullptr;
    }
    const TDropDownItem& item = mDropDownItems[static_cast<size_t>(mProjectMenuIdx - 1)];
    if (item.mKind == TDropDownItem::dkTeam) {
        return FindTeam(mTeams, item.mID);
    }
    const TProject* project = FindProject(mProjects, item.mID);
    return project != nullptr ? project->Team() : nullptr;
}

TProject* TfmMain::SelectedProject() const
{
    if (mProjectMenuIdx < 1 || mProjectMenuIdx > static_cast<int32_t>(mDropDownItems.size())) {
        return nullptr;
    }
    const TDropDownItem& item = mDropDownItems[static_cast<size_t>(mProjectMenuIdx - 1)];
    return item.mKind == TDropDownItem::dkProject ? FindProject(mProjects, item.mID) : nullptr;
}

void TfmMain::SetProjectMenuIndex(int32_t pIndex)
{
    mProjectMenuIdx = pIndex;
    laProjects->setText(QStringLiteral("Search in: All Projects"));
    if (pIndex >= 1 && pIndex <= static_cast<int32_t>(mDropDownItems.size())) {
        const TDropDownItem& item = mDropDownItems[static_cast<size_t>(pIndex - 1)];
        laProjects->setText(QStringLiteral("Search in: %1").arg(item.mName));
    }
}

QAction* TfmMain::AddProjectMenuItem(const QString& pCaption, int32_t pTag)
{
    QAction* item = pmProjects->addAction(pCaption);
    item->setCheckable(true);
    item->setData(pTag);
    connect(item, &QAction::triggered, this, Guarded([this, item] { miProjectMenuClick(item); }));
    return item;
}

void TfmMain::BuildProjectMenu(
    int32_t pTeamID, int32_t pProjectID, TTeam*& pTeam, TProject*& pProject)
{
    pTeam = nullptr;
    pProject = nullptr;
    // A big catalogue has a thousand entries and more: they are made once per catalogue, not
    // on every show.
    if (mProjectMenuStale) {
        mProjectMenuStale = false;
        pmProjects->clear();
        AddProjectMenuItem(QStringLiteral("All Projects"), 0);
        mDropDownItems.clear();
        // A lone team needs no heading of its own.
        const bool teamItems = mTeams.size() > 1;
        for (const auto& team : mTeams) {
            if (teamItems) {
                mDropDownItems.push_back(
                    { TDropDownItem::dkTeam, team->TeamID(), team->TeamName(), team->TeamID() });
                AddProjectMenuItem(team->TeamName(), static_cast<int32_t>(mDropDownItems.size()));
            }
            for (TProject* project : team->Projects()) {
                mDropDownItems.push_back(
                    { TDropDownItem::dkProject, project->ProjectID(), project->ProjectName(),
                        project->Team() != nullptr ? project->Team()->TeamID() : -1 });
                AddProjectMenuItem(QStringLiteral("   ") + project->ProjectName(),
                    static_cast<int32_t>(mDropDownItems.size()));
            }
        }
    }
    // The project comes after its team: when both match, the project is chosen.
    int32_t chosen = 0;
    for (size_t i = 0; i < mDropDownItems.size(); ++i) {
        const TDropDownItem& item = mDropDownItems[i];
        if (item.mKind == TDropDownItem::dkTeam && item.mID == pTeamID) {
            chosen = static_cast<int32_t>(i) + 1;
            pTeam = FindTeam(mTeams, item.mID);
        } else if (item.mKind == TDropDownItem::dkProject && item.mID == pProjectID) {
            chosen = static_cast<int32_t>(i) + 1;
            pProject = FindProject(mProjects, item.mID);
        }
    }
    const QList<QAction*> items = pmProjects->actions();
    for (qsizetype i = 0; i < items.size(); ++i) {
        items[i]->setChecked(i == chosen);
    }
    SetProjectMenuIndex(chosen);
}

void TfmMain::laProjectsClick() { pmProjects->popup(QCursor::pos()); }

void TfmMain::miProjectMenuClick(QAction* pItem)
{
    for (QAction* item : pmProjects->actions()) {
        item->setChecked(false);
    }
    SetProjectMenuIndex(pItem->data().toInt());
    pItem->setChecked(true);
    FilterClips(SelectedClip(), SelectedTeam(), SelectedProject());
}

// ---- Search and filter

void TfmMain::SetFilterSlice(size_t pClips) { gFixedSliceClips = pClips; }

void TfmMain::edSearchChange(const QString& pText)
{
    mSearchString = pText;
    mFoldedSearch = FoldAscii(mSearchString);
    // Drops the filter of an older text that is still running: a stale text never lists cards.
    BeginSearchFilter();
    mSearchPending = true;
    QueueFilterSlice();
}

void TfmMain::BeginSearchFilter()
{
    mCatalogue.BeginFilter(
        mFoldedSearch, gPrefs->ShowLocalClips(), SelectedTeam(), SelectedProject());
}

void TfmMain::ResumeSearchFilter()
{
    if (!mCatalogue.FilterPending()) {
        BeginSearchFilter();
    }
}

void TfmMain::QueueFilterSlice()
{
    // Posted, so the keys and paints that wait in the event loop come between two slices.
    if (!mFilterSliceQueued) {
        mFilterSliceQueued = true;
        QMetaObject::invokeMethod(this, &TfmMain::FilterSlice, Qt::QueuedConnection);
    }
}

void TfmMain::FilterSlice()
{
    mFilterSliceQueued = false;
    if (!mSearchPending) {
        return;
    }
    ResumeSearchFilter();
    // The rows change only in the slice that finishes, so the selection is still the user's.
    TClip* keep = SelectedClip();
    const size_t budget = gFixedSliceClips > 0 ? gFixedSliceClips : mFilterSliceClips;
    QElapsedTimer took;
    took.start();
    if (mCatalogue.ContinueFilter(budget)) {
        ShowFilteredCards(keep);
        return;
    }
    // Sized to the time the last slice took, so each stays well inside a frame whatever the
    // machine and the text.
    const qint64 tookNs = std::max<qint64>(took.nsecsElapsed(), 1);
    const double scaled
        = static_cast<double>(budget) * kFilterSliceNs / static_cast<double>(tookNs);
    mFilterSliceClips = static_cast<size_t>(std::clamp(
        scaled, static_cast<double>(kMinSliceClips), static_cast<double>(kMaxSliceClips)));
    QueueFilterSlice();
}

void TfmMain::ApplyPendingSearch()
{
    if (!mSearchPending) {
        return;
    }
    TClip* keep = SelectedClip();
    ResumeSearchFilter();
    mCatalogue.ContinueFilter(std::numeric_limits<size_t>::max());
    ShowFilteredCards(keep);
}

void TfmMain::edSearchKeyDown()
{
    if (mSearchString.isEmpty() && !edSearch->text().isEmpty()) {
        edSearch->clear();
    }
}

void TfmMain::edSearchKeyUp() { edSearchKeyDown(); }

bool TfmMain::ClipMatchesSearch(const TClip* pClip) const
{
    return TCatalogueModel::MatchesSearch(*pClip, mFoldedSearch, gPrefs->ShowLocalClips());
}

void TfmMain::FilterClips(TClip* pKeep, TTeam* pTeam, TProject* pProject)
{
    if (pKeep == nullptr) {
        pKeep = SelectedClip();
    }
    mCatalogue.Filter(mFoldedSearch, gPrefs->ShowLocalClips(), pTeam, pProject);
    ShowFilteredCards(pKeep);
}

void TfmMain::ShowFilteredCards(TClip* pKeep)
{
    mSearchPending = false;
    mCardsStale = false;
    ReloadCardView();
    const int keptAt = mFilteredClips.RowOf(pKeep);
    if (keptAt >= 0) {
        SelectClipIndex(keptAt);
    } else if (mFilteredClips.rowCount() > 0) {
        SelectClipIndex(0);
    }
}

void TfmMain::RebuildClipView(int32_t pClipID, int32_t pProjectID, int32_t pTeamID)
{
    TProject* project = nullptr;
    TTeam* team = nullptr;
    if (pProjectID == -1 && pTeamID == -1) {
        project = SelectedProject();
        if (project != nullptr) {
            pProjectID = project->ProjectID();
        }
    }
    if (pTeamID == -1) {
        team = SelectedTeam();
        if (team != nullptr) {
            pTeamID = team->TeamID();
        }
    }
    TClip* keep = nullptr;
    if (pClipID >= 0) {
        // Local clips all carry the same id, and they outlive a refresh: a selected local clip
        // is kept as itself.
        TClip* selected = SelectedClip();
        if (selected != nullptr && selected->ClipType() == ctLocal
            && selected->ClipID() == pClipID) {
            keep = selected;
        } else {
            keep = mCatalogue.LastClipWithID(pClipID);
        }
    }
    if (keep == nullptr) {
        keep = SelectedClip();
    }
    TTeam* foundTeam = nullptr;
    TProject* foundProject = nullptr;
    BuildProjectMenu(pTeamID, pProjectID, foundTeam, foundProject);
    if (foundTeam != nullptr) {
        team = foundTeam;
    }
    if (foundProject != nullptr) {
        project = foundProject;
    }
    FilterClips(keep, team, project);
}

// ---- Keys

bool TfmMain::ApplicationEventsMessage(QKeyEvent* pKey)
{
    const Qt::KeyboardModifiers modifiers = pKey->modifiers();
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const int key = pKey->key();
    const bool digit = key >= Qt::Key_1 && key < Qt::Key_1 + kShortCutKeys;
    // Keys that act on the cards act on those of the text typed before them.
    if ((control && digit) || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Up
        || key == Qt::Key_Down) {
        ApplyPendingSearch();
    }

    // Ctrl+1 to Ctrl+9 (the digit row) paste the first nine cards.
    if (control && !alt && !shift && !modifiers.testFlag(Qt::KeypadModifier) && digit) {
        const int index = key - Qt::Key_1;
        if (index < cxMainCardView->RecordCount()) {
            PasteIntoPreviousWindow(mFilteredClips.ClipAt(index));
        }
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        PasteIntoPreviousWindow(SelectedClip());
    }
    if (control || alt || shift) {
        return false;
    }
    if (key == Qt::Key_Escape) {
        DoMinimize();
        return false;
    }
    const int selected = SelectedClipIndex();
    if (selected < 0) {
        return false;
    }
    // The arrows wrap around, and only they are kept from the search box.
    const int count = cxMainCardView->RecordCount();
    int target = -1;
    bool handled = false;
    if (key == Qt::Key_Up) {
        target = selected == 0 ? count - 1 : selected - 1;
        handled = true;
    }
    if (key == Qt::Key_Down) {
        target = selected >= count - 1 ? 0 : selected + 1;
        handled = true;
    }
    if (target >= 0) {
        SelectClipIndex(target);
    }
    return handled;
}

} // namespace snipvault
