/*
 * A modal dialog that lists project-menu entries in a combo box and reports the chosen project's
 * ids. OpenForm builds the dialog on the stack and runs it. Each non-spontaneous show sizes the
 * dialog, centres it on its owner and refills the list with nothing picked. Each list entry
 * carries its index into the dialog's own copy of the entries; EntryAt maps a list position back
 * through it, and only a project entry enables Add and is recorded.
 */
#include "browser/fChooseProject.h"

#include "widgets/pGlobalUi.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace snipvault {

bool TfmChooseProject::OpenForm(QWidget* pOwner, std::vector<TDropDownItem> pDropDownItems,
    int32_t& pProjectID, int32_t& pTeamID)
{
    TfmChooseProject form(pOwner, std::move(pDropDownItems));
    const bool confirmed = form.exec() == QDialog::Accepted;
    // Read before the form goes out of scope, as mSelectedProject points into the form's own entry
    // list. It stays none unless Add was clicked on a project, so a closed dialog yields -1 for
    // both ids.
    pProjectID = form.mSelectedProject != nullptr ? form.mSelectedProject->mID : -1;
    pTeamID = form.mSelectedProject != nullptr ? form.mSelectedProject->mTeamID : -1;
    return confirmed;
}

TfmChooseProject::TfmChooseProject(QWidget* pOwner, std::vector<TDropDownItem> pDropDownItems)
    : QDialog(pOwner)
    , mDropDownItems(std::move(pDropDownItems))
{
    setObjectName(QStringLiteral("fmChooseProject"));
    setWindowTitle(QStringLiteral("Add Clip"));
    setWindowFlags(
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    laSelectText
        = new QLabel(QStringLiteral("Select the project you want to add the clip to:"), this);
    laSelectText->setObjectName(QStringLiteral("laSelectText"));
    layout->addWidget(laSelectText);
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    cbProjects = new QComboBox(this);
    cbProjects->setObjectName(QStringLiteral("cbProjects"));
    cbProjects->setEditable(false);
    cbProjects->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbProjects->setMinimumContentsLength(12);
    btAdd = new QPushButton(QStringLiteral("Add"), this);
    btAdd->setObjectName(QStringLiteral("btAdd"));
    btAdd->setEnabled(false);
    btAdd->setDefault(true);
    row->addWidget(cbProjects, 1);
    row->addWidget(btAdd, 0);
    layout->addLayout(row);
    FitToContent();

    connect(cbProjects, &QComboBox::currentIndexChanged, this,
        Guarded(this, &TfmChooseProject::cbProjectsChange));
    connect(btAdd, &QPushButton::clicked, this, Guarded(this, &TfmChooseProject::btAddClick));
}

void TfmChooseProject::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // only shows the program asks for rebuild the list and reset the pick.
    if (!pEvent->spontaneous()) {
        RunGuarded([this] { FormShow(); });
    }
}

void TfmChooseProject::FitToContent()
{
    // 243 x 72 at least, and never less than the content needs, so that nothing is cut off in
    // fonts larger than the original's. Fixed: the window has nothing to show at other sizes.
    setFixedSize(layout()->sizeHint().expandedTo(QSize(243, 72)));
}

void TfmChooseProject::FormShow()
{
    // Again now that the controls are polished: their looks can change their sizes.
    FitToContent();
    if (QWidget* owner = parentWidget(); owner != nullptr) {
        const QRect outer = owner->frameGeometry();
        const QSize own = frameGeometry().size();
        // Half the size difference, rounded: an 800-pixel owner and a 243-pixel dialog give (800 -
        // 243) / 2.0 = 278.5, placed 279 pixels from the owner's left edge.
        move(outer.left() + static_cast<int>(std::lround((outer.width() - own.width()) / 2.0)),
            outer.top() + static_cast<int>(std::lround((outer.height() - own.height()) / 2.0)));
    }
    // Team headers appear only with at least two teams; with one team, its projects are listed
    // without a header.
    const auto teams = std::count_if(mDropDownItems.begin(), mDropDownItems.end(),
        [](const TDropDownItem& pItem) { return pItem.mKind == TDropDownItem::dkTeam; });
    // Blocks currentIndexChanged while the list is refilled and reset, so cbProjectsChange does
    // not run for the intermediate entries.
    const QSignalBlocker quiet(cbProjects);
    cbProjects->clear();
    for (size_t i = 0; i < mDropDownItems.size(); ++i) {
        const TDropDownItem& item = mDropDownItems[i];
        // Each entry remembers its position in the menu list, so entries left out keep the
        // others pointing at the right element.
        if (item.mKind == TDropDownItem::dkProject) {
            cbProjects->addItem(QStringLiteral("   ") + item.mName, int(i));
        } else if (teams > 1) {
            cbProjects->addItem(item.mName, int(i));
        }
    }
    // Starts with nothing picked, so Add stays disabled until the user chooses.
    cbProjects->setCurrentIndex(-1);
    btAdd->setEnabled(false);
}

const TDropDownItem* TfmChooseProject::EntryAt(int pIndex) const
{
    if (pIndex < 0 || pIndex >= cbProjects->count()) {
        return nullptr;
    }
    const int position = cbProjects->itemData(pIndex).toInt();
    if (position < 0 || position >= static_cast<int>(mDropDownItems.size())) {
        return nullptr;
    }
    return &mDropDownItems[static_cast<size_t>(position)];
}

void TfmChooseProject::cbProjectsChange(int pIndex)
{
    btAdd->setEnabled(false);
    const TDropDownItem* entry = EntryAt(pIndex);
    // Picking a team header leaves Add disabled.
    if (entry != nullptr && entry->mKind == TDropDownItem::dkProject) {
        btAdd->setEnabled(true);
    }
}

void TfmChooseProject::btAddClick()
{
    const TDropDownItem* entry = EntryAt(cbProjects->currentIndex());
    if (entry != nullptr && entry->mKind == TDropDownItem::dkProject) {
        mSelectedProject = entry;
    }
    // Accepts even without a project entry; OpenForm then reports -1 ids with a true result.
    accept();
}

} // namespace snipvault
