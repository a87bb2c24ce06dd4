#pragma once

// The preferences window: the settings, the account and the about page, and the hotkey capture
// it uses.

#include "browser/cPasteKeys.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;

namespace snipvault {

class TClickLabel;
class TPlatform;

// Names the modifiers held in pShiftState the way the hotkey text writes them: "Shift", "Alt"
// and "Ctrl", in that order, joined by " + "; empty when none is held.
QString ModifierText(Qt::KeyboardModifiers pShiftState);

// The hotkey text of one key-down event: ModifierText (a modifier key counts as held while it
// goes down), then " + " and the key when it is a digit of the main keyboard or a letter A to Z;
// other keys add nothing. pLayoutFreeKey, when not 0, is the digit or letter that the key's
// native codes name: it still counts when Shift turned pKey into a symbol ("&" for 7).
QString HotkeyCaptureText(int pKey, Qt::KeyboardModifiers pShiftState, uint32_t pLayoutFreeKey);

// Why pHotkey cannot be the show hotkey, as a sentence for the user; empty when it can: a key
// without Ctrl, Alt or Shift would be taken away from every program the user types in.
QString HotkeyProblem(const QString& pHotkey);

// Why pAddress cannot be the clip service's address, as a sentence for the user; empty when it
// can: an https address, or a plain http address of this computer.
QString ServiceAddressProblem(const QString& pAddress);

// The modal preferences window. It has no OK or Cancel: every way of closing it (close box,
// Escape) stores the settings and the account, so closing is refused only while the session
// that changed credentials end cannot be ended at the service.
class TfmPrefs : public QDialog {
    Q_OBJECT
public:
    // Shows the window over pOwner on pActivePage (0 General, 1 Account, 2 About) and returns
    // when it has closed. Launch at login and the web site go through pPlatform's services.
    // The caller registers the hotkey again afterwards.
    static void OpenForm(QWidget* pOwner, TPlatform& pPlatform, int pActivePage);

    ~TfmPrefs() override;

protected:
    void showEvent(QShowEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

public Q_SLOTS:
    // Closes the window when FormClose lets it (close box and Escape both come here).
    void reject() override;

private:
    TfmPrefs(QWidget* pOwner, TPlatform& pPlatform);

    void FormCreate();
    void FormShow();
    // Stores everything; false when the window must stay open.
    bool FormClose();
    void ShowPage(int pPage);
    void UpdateLoginStatus();
    void UpdateLoginButton();
    void UpdateServerProblem();
    void UpdateKeyringNote();
    // Moves the account to the address in edServer when it is usable and differs.
    void ApplyServerAddress();

    void btApplyClick();
    void btLoginClick();
    void edHotkeyKeyDown(QKeyEvent* pKey);
    void UpdateHotkeyProblem();
    // The paste-keys table: one row per entry of the user's list.
    void AddPasteKeysRow(const QString& pName, TPasteKeys pKeys);
    void btAddPasteKeysClick();
    void btRemovePasteKeysClick();
    // The entries of the table, rows without a name left out.
    std::vector<TPasteKeyRule> PasteKeyRows() const;
    void edLoginEmailChange();
    void edLoginPassChange();
    void edServerChange();
    void laSignUpClick();
    void laWebsiteClick();

    TPlatform& mPlatform;
    int32_t mActivePage = 0; // 0 General, 1 Account, 2 About
    bool mShown = false; // FormShow ran
    bool mClosing = false; // FormClose is running (it waits for the service and the keyring)
    // The paste-keys table was changed: only then is the setting written back, so that hand-
    // written entries the table cannot show are kept otherwise.
    bool mPasteKeysEdited = false;

    QTabWidget* pcPreferences = nullptr;
    QWidget* tsGeneral = nullptr;
    QWidget* tsAccount = nullptr;
    QWidget* tsAbout = nullptr;

    QCheckBox* cbLaunchLogin = nullptr;
    QLabel* laHotkey = nullptr;
    QLineEdit* edHotkey = nullptr;
    QPushButton* btApply = nullptr;
    QLabel* laHotkeyProblem = nullptr;
    QLabel* laLocal = nullptr;
    QRadioButton* rbLocalClipsAlways = nullptr;
    QRadioButton* rbLocalClipsBeforeSearching = nullptr;
    QRadioButton* rbLocalClipsNever = nullptr;
    QLabel* laPasting = nullptr;
    QCheckBox* cbHideWindowAfterPaste = nullptr;
    QLabel* laPasteKeys = nullptr;
    QTableWidget* grPasteKeys = nullptr;
    QPushButton* btAddPasteKeys = nullptr;
    QPushButton* btRemovePasteKeys = nullptr;

    QLabel* Label1 = nullptr;
    QLabel* laLoginEmail = nullptr;
    QLineEdit* edLoginEmail = nullptr;
    QLabel* laLoginPassword = nullptr;
    QLineEdit* edLoginPass = nullptr;
    QPushButton* btLogin = nullptr;
    QLabel* laLoggedIn = nullptr;
    TClickLabel* laSignUp = nullptr;
    QLabel* laServer = nullptr;
    QLineEdit* edServer = nullptr;
    QLabel* laServerProblem = nullptr;
    QLabel* laKeyring = nullptr;

    QLabel* Label2 = nullptr;
    QLabel* laVersion = nullptr;
    QLabel* Label5 = nullptr;
    TClickLabel* laWebsite = nullptr;
    QLabel* Label6 = nullptr;
};

} // namespace snipvault
