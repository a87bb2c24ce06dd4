#pragma once

// The small window in which the user picks the project a local clip is uploaded into.

#include "browser/cDropDownItem.h"

#include <QDialog>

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
    // Shows the chooser modally over pOwner with pDropDownItems (which must outlive the call);
    // true when the user confirmed with "Add", with the picked project (or none) in pProject.
    static bool OpenForm(
        QWidget* pOwner, const std::vector<TDropDownItem>& pDropDownItems, TProject*& pProject);

    TfmChooseProject(QWidget* pOwner, const std::vector<TDropDownItem>& pDropDownItems);

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    void FormShow();
    void cbProjectsChange(int pIndex);
    void btAddClick();
    // The menu entry of list position pIndex, or none.
    const TDropDownItem* EntryAt(int pIndex) const;

    const std::vector<TDropDownItem>& mDropDownItems;
    TProject* mSelectedProject = nullptr;

    QLabel* laSelectText = nullptr;
    QComboBox* cbProjects = nullptr;
    QPushButton* btAdd = nullptr;
};

} // namespace snipvault
