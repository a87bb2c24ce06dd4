#pragma once

// The small window in which the user picks the project a local clip is uploaded into.

#include "browser/cDropDownItem.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace snipvault {

// Lists the project menu's entries (teams as headers when there are several, projects indented
// under them); "Add" is enabled only while a project is picked.
class TfmChooseProject : public QDialog {
    Q_OBJECT
public:
    // Shows the chooser modally over pOwner with its own copy of pDropDownItems; true when the
    // user confirmed with "Add", with the picked project's id and its team's id in pProjectID
    // and pTeamID (both -1 when none was picked; pTeamID -1 for a project without a team).
    static bool OpenForm(QWidget* pOwner, std::vector<TDropDownItem> pDropDownItems,
        int32_t& pProjectID, int32_t& pTeamID);

    TfmChooseProject(QWidget* pOwner, std::vector<TDropDownItem> pDropDownItems);

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    void FitToContent();
    void FormShow();
    void cbProjectsChange(int pIndex);
    void btAddClick();
    // The menu entry of list position pIndex, or none.
    const TDropDownItem* EntryAt(int pIndex) const;

    const std::vector<TDropDownItem> mDropDownItems;
    const TDropDownItem* mSelectedProject = nullptr; // an entry of mDropDownItems, or none

    QLabel* laSelectText = nullptr;
    QComboBox* cbProjects = nullptr;
    QPushButton* btAdd = nullptr;
};

} // namespace snipvault
