/*
 * Builds and runs the preferences dialog, which has General, Account and About tabs, together with
 * free functions that turn key presses into hotkey text and check hotkeys and service addresses.
 * OpenForm makes the dialog and runs it modally. The first show fills the widgets from gPrefs and
 * the account and may try a login; edits stay in the widgets until the dialog closes. Closing runs
 * FormClose, which first applies a new server address and logs out when the credentials changed.
 * Only when that succeeds does it copy the widget values into gPrefs, save gPrefs and the account,
 * and set launch at login through the platform services.
 */
#include "settings/fPrefs.h"

#include "platform/cPlatform.h"
#include "service/cAccount.h"
#include "service/cSecretStore.h"
#include "service/cServiceApi.h"
#include "service/cTransfer.h"
#include "service/pGlobal.h"
#include "settings/cSnipvaultPrefs.h"
#include "settings/fSignup.h"
#include "widgets/cClickLabel.h"
#include "widgets/pGlobalUi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace snipvault {

namespace {

    // The separator between the parts of a hotkey text, as in "Shift + Alt + O".
    const QString kJoin = QStringLiteral(" + ");

    QFont SmallFont() { return FormFont(QStringLiteral("Tahoma"), 7); }

    bool IsHotkeyKey(uint32_t pCode)
    {
        // Qt's key codes for the digits 0 to 9 and the capital letters A to Z, which equal their
        // ASCII codes; these are the only main keys a hotkey text can name.
        return (pCode >= 0x30 && pCode <= 0x39) || (pCode >= 0x41 && pCode <= 0x5A);
    }

} // namespace

QString ModifierText(Qt::KeyboardModifiers pShiftState)
{
    // The order is always Shift, Alt, Ctrl, whatever order the keys were pressed in: Ctrl with Alt
    // held gives "Alt + Ctrl", and no modifier gives an empty string.
    QString text;
    const auto add = [&](Qt::KeyboardModifier pModifier, const QString& pName) {
        if (pShiftState.testFlag(pModifier)) {
            if (!text.isEmpty()) {
                text += kJoin;
            }
            text += pName;
        }
    };
    add(Qt::ShiftModifier, QStringLiteral("Shift"));
    add(Qt::AltModifier, QStringLiteral("Alt"));
    add(Qt::ControlModifier, QStringLiteral("Ctrl"));
    return text;
}

// Traced: Alt+Shift+O gives Qt::Key_O, which is in the letter range, so the text is "Shift + Alt +
// O". Pressing only Shift adds the Shift flag and names no key, giving "Shift". Shift+1 reported
// as Qt::Key_Exclam falls back to pLayoutFreeKey and gives "Shift + 1" when that is the digit's
// code.
QString HotkeyCaptureText(int pKey, Qt::KeyboardModifiers pShiftState, uint32_t pLayoutFreeKey)
{
    // Some systems leave a modifier out of the state of its own key-down event.
    switch (pKey) {
    case Qt::Key_Shift:
        pShiftState |= Qt::ShiftModifier;
        break;
    case Qt::Key_Alt:
        pShiftState |= Qt::AltModifier;
        break;
    case Qt::Key_Control:
        pShiftState |= Qt::ControlModifier;
        break;
    default:
        break;
    }
    QString text = ModifierText(pShiftState);
    // The keypad's digits are other keys than the main keyboard's, which is all a hotkey names.
    uint32_t code = 0;
    // A keypad key names no key at all, so keypad 5 with nothing held gives empty text, which the
    // caller ignores.
    if (!pShiftState.testFlag(Qt::KeypadModifier)) {
        if (pKey >= 0 && IsHotkeyKey(uint32_t(pKey))) {
            code = uint32_t(pKey);
        } else if (IsHotkeyKey(pLayoutFreeKey)) {
            code = pLayoutFreeKey;
        }
    }
    if (code != 0) {
        if (!text.isEmpty()) {
            text += kJoin;
        }
        // The code lies in one of IsHotkeyKey's ranges, so it is a single ASCII character.
        text += QChar(char16_t(code));
    }
    return text;
}

QString HotkeyProblem(const QString& pHotkey)
{
    uint32_t modifiers = 0;
    uint32_t key = 0;
    // Only the modifier bits matter here; the key part is not checked.
    ParseHotKeyText(pHotkey, modifiers, key);
    if ((modifiers & (ModControl | ModAlt | ModShift)) != 0) {
        return QString();
    }
    return QStringLiteral("Refused, and not saved: a hotkey needs Ctrl, Alt or Shift.");
}

QString ServiceAddressProblem(const QString& pAddress)
{
    // StrictMode makes QUrl reject malformed text instead of repairing it; text without a scheme,
    // such as "clips.example.com", parses with an empty host and gets the first message.
    const QUrl url(pAddress, QUrl::StrictMode);
    if (pAddress.isEmpty() || !url.isValid() || url.host().isEmpty()) {
        return QStringLiteral(
            "Not an address. Enter the full address, such as https://clips.example.com.");
    }
    // The transfer engine's own rule, so that the field accepts exactly what will be sent.
    if (IsPermittedTransferAddress(pAddress)) {
        return QString();
    }
    return QStringLiteral("Refused, and not saved: the address must start with https:// "
                          "(plain http:// is accepted only for this computer).");
}

void TfmPrefs::OpenForm(QWidget* pOwner, TPlatform& pPlatform, int pActivePage)
{
    // Held by a guarded pointer: the owner deletes its children if it goes first.
    QPointer<TfmPrefs> form = new TfmPrefs(pOwner, pPlatform);
    // Set after construction because FormCreate resets mActivePage to 0; FormShow reads it at the
    // first show, which happens inside exec.
    form->mActivePage = pActivePage;
    form->exec();
    // If the owner was deleted during exec, it took the dialog with it and data() is null, so this
    // delete does nothing.
    delete form.data();
}

TfmPrefs::TfmPrefs(QWidget* pOwner, TPlatform& pPlatform)
    : QDialog(pOwner)
    , mPlatform(pPlatform)
{
    FormCreate();
}

TfmPrefs::~TfmPrefs() = default;

void TfmPrefs::FormCreate()
{
    setObjectName(QStringLiteral("fmPrefs"));
    setWindowTitle(QStringLiteral("Preferences"));
    // No minimise or maximise buttons; the size is fixed at the end of FormCreate.
    setWindowFlags(
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(FormFont(QStringLiteral("Tahoma"), 8));
    mActivePage = 0;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    pcPreferences = Named(new QTabWidget(this), "pcPreferences");
    layout->addWidget(pcPreferences);

    // General.
    tsGeneral = Named(new QWidget(), "tsGeneral");
    cbLaunchLogin = Named(new QCheckBox(QStringLiteral("Launch at login")), "cbLaunchLogin");
    laHotkey = Named(new QLabel(QStringLiteral("Hotkey")), "laHotkey");
    edHotkey = Named(new QLineEdit(), "edHotkey");
    // Read-only so that typing cannot change the text; key presses reach eventFilter, which
    // replaces the text with the captured hotkey.
    edHotkey->setReadOnly(true);
    edHotkey->installEventFilter(this);
    btApply = Named(new QPushButton(QStringLiteral("Apply")), "btApply");
    laHotkeyProblem = Named(new QLabel(), "laHotkeyProblem");
    laHotkeyProblem->setFont(SmallFont());
    laHotkeyProblem->setWordWrap(true);
    laHotkeyProblem->setStyleSheet(QStringLiteral("color: #C00000;"));
    // Hidden until UpdateHotkeyProblem finds a problem; laServerProblem below works the same way
    // through UpdateServerProblem.
    laHotkeyProblem->hide();
    laLocal = Named(new QLabel(QStringLiteral("Show Local Clips")), "laLocal");
    rbLocalClipsAlways = Named(new QRadioButton(QStringLiteral("always")), "rbLocalClipsAlways");
    rbLocalClipsBeforeSearching = Named(
        new QRadioButton(QStringLiteral("only before searching")), "rbLocalClipsBeforeSearching");
    rbLocalClipsNever = Named(new QRadioButton(QStringLiteral("never")), "rbLocalClipsNever");
    laPasting = Named(new QLabel(QStringLiteral("Pasting")), "laPasting");
    cbHideWindowAfterPaste = Named(
        new QCheckBox(QStringLiteral("hide window after pasting")), "cbHideWindowAfterPaste");
    laPasteKeys = Named(new QLabel(QStringLiteral("Paste keys of programs not pasting with Ctrl+V "
                                                  "(terminals are known already)")),
        "laPasteKeys");
    laPasteKeys->setWordWrap(true);
    // Column 0 holds the window class as an editable item and column 1 a combo box set as a cell
    // widget; PasteKeyRows reads both back.
    grPasteKeys = Named(new QTableWidget(0, 2), "grPasteKeys");
    grPasteKeys->setHorizontalHeaderLabels(
        { QStringLiteral("Program (window class)"), QStringLiteral("Keys") });
    grPasteKeys->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grPasteKeys->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    grPasteKeys->verticalHeader()->hide();
    grPasteKeys->setSelectionBehavior(QAbstractItemView::SelectRows);
    grPasteKeys->setSelectionMode(QAbstractItemView::SingleSelection);
    grPasteKeys->setFixedHeight(90);
    btAddPasteKeys = Named(new QPushButton(QStringLiteral("Add")), "btAddPasteKeys");
    btRemovePasteKeys = Named(new QPushButton(QStringLiteral("Remove")), "btRemovePasteKeys");
    {
        // The three radio buttons share one parent: that makes them one group, in which a
        // click clears the other two, while none at all is checked for an unknown stored value.
        auto* general = new QVBoxLayout(tsGeneral);
        general->setSpacing(4);
        general->addWidget(cbLaunchLogin);
        general->addSpacing(4);
        general->addWidget(laHotkey);
        auto* hotkey = new QHBoxLayout();
        hotkey->addWidget(edHotkey, 1);
        hotkey->addWidget(btApply);
        general->addLayout(hotkey);
        general->addWidget(laHotkeyProblem);
        general->addSpacing(4);
        general->addWidget(laLocal);
        auto* radios = new QVBoxLayout();
        radios->setContentsMargins(12, 0, 0, 0);
        radios->setSpacing(2);
        radios->addWidget(rbLocalClipsAlways);
        radios->addWidget(rbLocalClipsBeforeSearching);
        radios->addWidget(rbLocalClipsNever);
        general->addLayout(radios);
        general->addSpacing(4);
        general->addWidget(laPasting);
        auto* pasting = new QVBoxLayout();
        pasting->setContentsMargins(12, 0, 0, 0);
        pasting->addWidget(cbHideWindowAfterPaste);
        pasting->addWidget(laPasteKeys);
        pasting->addWidget(grPasteKeys);
        auto* pasteKeyButtons = new QHBoxLayout();
        pasteKeyButtons->addStretch(1);
        pasteKeyButtons->addWidget(btAddPasteKeys);
        pasteKeyButtons->addWidget(btRemovePasteKeys);
        pasting->addLayout(pasteKeyButtons);
        general->addLayout(pasting);
        general->addStretch(1);
    }
    pcPreferences->addTab(tsGeneral, QStringLiteral("General"));

    // Account.
    tsAccount = Named(new QWidget(), "tsAccount");
    Label1 = Named(
        new QLabel(QStringLiteral("Changing this information will log you out.")), "Label1");
    Label1->setFont(SmallFont());
    laLoginEmail = Named(new QLabel(QStringLiteral("E-mail address")), "laLoginEmail");
    edLoginEmail = Named(new QLineEdit(), "edLoginEmail");
    laLoginPassword = Named(new QLabel(QStringLiteral("Password")), "laLoginPassword");
    edLoginPass = Named(new QLineEdit(), "edLoginPass");
    edLoginPass->setEchoMode(QLineEdit::Password);
    edLoginPass->setFont(FormFont(QStringLiteral("MS Sans Serif"), 10));
    laServer = Named(new QLabel(QStringLiteral("Server")), "laServer");
    edServer = Named(new QLineEdit(), "edServer");
    laServerProblem = Named(new QLabel(), "laServerProblem");
    laServerProblem->setFont(SmallFont());
    laServerProblem->setWordWrap(true);
    laServerProblem->setStyleSheet(QStringLiteral("color: #C00000;"));
    laServerProblem->hide();
    btLogin = Named(new QPushButton(QStringLiteral("Login")), "btLogin");
    laLoggedIn = Named(new QLabel(), "laLoggedIn");
    laLoggedIn->setFont(SmallFont());
    laSignUp = Named(
        new TClickLabel(QStringLiteral("I do not have an account. Sign me up.")), "laSignUp");
    {
        QFont link = laSignUp->font();
        link.setUnderline(true);
        laSignUp->setFont(link);
    }
    laKeyring = Named(new QLabel(QStringLiteral("No system keyring is available: your password "
                                                "and session are kept for this run only.")),
        "laKeyring");
    laKeyring->setFont(SmallFont());
    laKeyring->setWordWrap(true);
    // UpdateKeyringNote shows it only when no keyring answers.
    laKeyring->hide();
    {
        auto* account = new QVBoxLayout(tsAccount);
        account->setSpacing(4);
        account->addWidget(Label1);
        auto* fields = new QGridLayout();
        fields->setHorizontalSpacing(8);
        fields->setVerticalSpacing(4);
        fields->addWidget(laLoginEmail, 0, 0);
        fields->addWidget(edLoginEmail, 0, 1);
        fields->addWidget(laLoginPassword, 1, 0);
        fields->addWidget(edLoginPass, 1, 1);
        fields->addWidget(laServer, 2, 0);
        fields->addWidget(edServer, 2, 1);
        fields->addWidget(laServerProblem, 3, 1);
        account->addLayout(fields);
        auto* login = new QHBoxLayout();
        login->addWidget(laLoggedIn, 1);
        login->addWidget(btLogin);
        account->addLayout(login);
        account->addWidget(laKeyring);
        account->addStretch(1);
        account->addWidget(laSignUp);
    }
    pcPreferences->addTab(tsAccount, QStringLiteral("Account"));

    // About.
    tsAbout = Named(new QWidget(), "tsAbout");
    Label2 = Named(new QLabel(QStringLiteral("Snipvault Paster")), "Label2");
    laVersion = Named(new QLabel(), "laVersion");
    Label5 = Named(new QLabel(QStringLiteral("More information:")), "Label5");
    laWebsite = Named(new TClickLabel(QString()), "laWebsite");
    {
        QFont bold = laWebsite->font();
        bold.setBold(true);
        laWebsite->setFont(bold);
        QPalette palette = laWebsite->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
        laWebsite->setPalette(palette);
    }
    Label6 = Named(new QLabel(QStringLiteral("Your clips, one keystroke away.")), "Label6");
    {
        auto* about = new QVBoxLayout(tsAbout);
        about->addStretch(1);
        // laWebsite is a TClickLabel; the cast gives the braced list one element type, QLabel*.
        for (QLabel* line : { Label2, laVersion, Label5, static_cast<QLabel*>(laWebsite) }) {
            line->setAlignment(Qt::AlignHCenter);
            about->addWidget(line);
        }
        about->addStretch(2);
        Label6->setAlignment(Qt::AlignHCenter);
        Label6->setFont(SmallFont());
        about->addWidget(Label6);
    }
    pcPreferences->addTab(tsAbout, QStringLiteral("About"));

    connect(btApply, &QPushButton::clicked, this, Guarded(this, &TfmPrefs::btApplyClick));
    connect(
        btAddPasteKeys, &QPushButton::clicked, this, Guarded(this, &TfmPrefs::btAddPasteKeysClick));
    connect(btRemovePasteKeys, &QPushButton::clicked, this,
        Guarded(this, &TfmPrefs::btRemovePasteKeysClick));
    // Any edit of a name cell marks the paste keys as changed; FormClose writes them back only in
    // that case.
    connect(grPasteKeys, &QTableWidget::itemChanged, this, [this] { mPasteKeysEdited = true; });
    connect(btLogin, &QPushButton::clicked, this, Guarded(this, &TfmPrefs::btLoginClick));
    connect(
        edLoginEmail, &QLineEdit::textChanged, this, Guarded(this, &TfmPrefs::edLoginEmailChange));
    connect(
        edLoginPass, &QLineEdit::textChanged, this, Guarded(this, &TfmPrefs::edLoginPassChange));
    connect(edServer, &QLineEdit::textChanged, this, Guarded(this, &TfmPrefs::edServerChange));
    connect(laSignUp, &TClickLabel::clicked, this, Guarded(this, &TfmPrefs::laSignUpClick));
    connect(laWebsite, &TClickLabel::clicked, this, Guarded(this, &TfmPrefs::laWebsiteClick));

    // The fields are still empty here, so the button starts disabled until the setText calls in
    // FormShow fire textChanged.
    UpdateLoginButton();
    // Never smaller than 330 by 249 pixels, and never smaller than the layout needs.
    setFixedSize(minimumSizeHint().expandedTo(QSize(330, 249)));
}

void TfmPrefs::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    // FormShow runs at the first show only; a later show, for example after the window was hidden
    // and shown again, keeps the widgets as the user left them.
    if (!mShown) {
        mShown = true;
        RunGuarded([this] { FormShow(); });
    }
}

void TfmPrefs::FormShow()
{
    edHotkey->setText(gPrefs->HotKey());
    UpdateHotkeyProblem();
    cbLaunchLogin->setChecked(gPrefs->LaunchAtLogin());
    {
        // Blocks itemChanged while the rows are added, and mPasteKeysEdited is cleared afterwards,
        // so filling does not count as an edit and an untouched close keeps the stored text as
        // written.
        const QSignalBlocker filling(grPasteKeys);
        for (const TPasteKeyRule& rule : ParsePasteKeyRules(gPrefs->PasteKeys())) {
            AddPasteKeysRow(rule.mName, rule.mKeys);
        }
    }
    mPasteKeysEdited = false;

    TAccount& account = TAccount::getAccount();
    edLoginEmail->setText(account.Email());
    edLoginPass->setText(account.Pass());
    edServer->setText(gPrefs->ServiceURL());
    UpdateServerProblem();

    // Tries the stored credentials when no session is open, so the Account tab can show the
    // outcome; a transport failure is reported and the dialog opens anyway.
    if (!account.LoggedIn()) {
        try {
            TBusyCursor busy;
            account.Login(edLoginEmail->text(), edLoginPass->text());
        } catch (const ETransportError& e) {
            // Reported, then treated like a refused login: the window still opens.
            ShowErrorMessage(QString::fromUtf8(e.what()));
        }
    }
    // Without a session the Account tab is shown instead of General; a requested page other than 0
    // is kept.
    if (!account.LoggedIn() && mActivePage == 0) {
        mActivePage = 1;
    }
    ShowPage(mActivePage);

    laVersion->setText(QStringLiteral("Version: %1").arg(GetVersionText()));
    laWebsite->setText(gPrefs->WebsiteURL());

    switch (gPrefs->ShowLocalClips()) {
    case 0:
        rbLocalClipsAlways->setChecked(true);
        break;
    case 1:
        rbLocalClipsBeforeSearching->setChecked(true);
        break;
    case 2:
        rbLocalClipsNever->setChecked(true);
        break;
    default:
        break; // an unknown stored value shows no choice and is kept at close
    }
    cbHideWindowAfterPaste->setChecked(gPrefs->HideWindowAfterPaste());
    UpdateKeyringNote();
    UpdateLoginStatus();
}

void TfmPrefs::ShowPage(int pPage)
{
    // A page out of range is ignored and the current tab stays.
    if (pPage >= 0 && pPage < pcPreferences->count()) {
        pcPreferences->setCurrentIndex(pPage);
    }
}

void TfmPrefs::UpdateLoginStatus()
{
    // Only two states: any account without a session shows "Login failed".
    laLoggedIn->setText(TAccount::getAccount().LoggedIn() ? QStringLiteral("Logged in")
                                                          : QStringLiteral("Login failed"));
}

void TfmPrefs::UpdateLoginButton()
{
    // A refused server address would send the login to the old service: no login until fixed.
    btLogin->setEnabled(!edLoginEmail->text().isEmpty() && !edLoginPass->text().isEmpty()
        && ServiceAddressProblem(edServer->text().trimmed()).isEmpty());
}

void TfmPrefs::UpdateServerProblem()
{
    // Trimmed, like the address ApplyServerAddress stores, so spaces around it are not a problem.
    const QString problem = ServiceAddressProblem(edServer->text().trimmed());
    laServerProblem->setText(problem);
    laServerProblem->setVisible(!problem.isEmpty());
}

void TfmPrefs::UpdateKeyringNote()
{
    // The account only notices a keyring that stopped answering; one that is missing altogether
    // answers at once, so ask it for an entry that is never written.
    bool available = TAccount::getAccount().KeyringReachable();
    if (available) {
        // A throwaway store under the name Snipvault; the read only matters as Unavailable or not,
        // and the text read is dropped.
        TSecretStore probe(QStringLiteral("Snipvault"));
        QString unused;
        available = probe.Read(QStringLiteral("keyring-probe"), unused)
            != TSecretStore::TResult::Unavailable;
    }
    laKeyring->setVisible(!available);
}

void TfmPrefs::edLoginEmailChange() { UpdateLoginButton(); }

void TfmPrefs::edLoginPassChange() { UpdateLoginButton(); }

void TfmPrefs::edServerChange()
{
    UpdateServerProblem();
    UpdateLoginButton();
}

void TfmPrefs::ApplyServerAddress()
{
    const QString address = edServer->text().trimmed();
    // An unchanged or refused address leaves everything alone: no logout happens and the stored
    // address stays; laServerProblem already shows the refusal.
    if (address == gPrefs->ServiceURL() || !ServiceAddressProblem(address).isEmpty()) {
        return;
    }
    // The old service's token must never travel to the new one: it is forgotten here even when
    // the old service cannot be told (it may be gone, which is often why it is being changed).
    TAccount& account = TAccount::getAccount();
    try {
        TBusyCursor busy;
        account.Logout();
    } catch (const ETransportError&) {
        // The logout could not reach the service, so the session is dropped locally before the
        // address changes.
        account.ResetSession();
    }
    // This also clears an environment override, so the new address applies at once for the rest of
    // the run.
    gPrefs->SetServiceURL(address);
}

void TfmPrefs::btLoginClick()
{
    try {
        // Runs before Login so that the login goes to the address in the field; it may end the
        // current session first.
        ApplyServerAddress();
        {
            TBusyCursor busy;
            TAccount::getAccount().Login(edLoginEmail->text(), edLoginPass->text());
        }
    } catch (const ETransportError& e) {
        ShowErrorMessage(QString::fromUtf8(e.what()));
    }
    // Also after a failure: the earlier session may have ended before the service went silent.
    UpdateLoginStatus();
}

bool TfmPrefs::eventFilter(QObject* pObject, QEvent* pEvent)
{
    if (pObject == edHotkey && pEvent->type() == QEvent::KeyPress) {
        // Only key presses on the hotkey edit are captured; the cast holds because the event type
        // was checked.
        RunGuarded([this, pEvent] { edHotkeyKeyDown(static_cast<QKeyEvent*>(pEvent)); });
    }
    return QDialog::eventFilter(pObject, pEvent); // the key goes on to the (read-only) edit
}

void TfmPrefs::edHotkeyKeyDown(QKeyEvent* pKey)
{
    // mPlatform's answer for the native codes is used only when Qt's key is not a letter or a
    // digit.
    const QString text = HotkeyCaptureText(pKey->key(), pKey->modifiers(),
        mPlatform.LayoutFreeKey(pKey->nativeScanCode(), pKey->nativeVirtualKey()));
    // Empty text, as from a keypad key with no modifier held, leaves the previous hotkey in place.
    if (!text.isEmpty()) {
        edHotkey->setText(text);
        UpdateHotkeyProblem();
    }
}

void TfmPrefs::UpdateHotkeyProblem()
{
    const QString problem = HotkeyProblem(edHotkey->text());
    laHotkeyProblem->setText(problem);
    laHotkeyProblem->setVisible(!problem.isEmpty());
}

void TfmPrefs::btApplyClick()
{
    UpdateHotkeyProblem();
    // Stores into gPrefs in memory only; the store is written when the dialog closes. An empty
    // hotkey or one without a modifier is refused, and stays shown with its message.
    if (!edHotkey->text().isEmpty() && HotkeyProblem(edHotkey->text()).isEmpty()) {
        gPrefs->SetHotKey(edHotkey->text());
    }
}

void TfmPrefs::AddPasteKeysRow(const QString& pName, TPasteKeys pKeys)
{
    const int row = grPasteKeys->rowCount();
    grPasteKeys->insertRow(row);
    grPasteKeys->setItem(row, 0, new QTableWidgetItem(pName));
    auto* keys = new QComboBox();
    // The item data holds the TPasteKeys value, so findData and currentData map between the row
    // and the rule.
    for (const TPasteKeys choice : { pkCtrlV, pkCtrlShiftV, pkShiftInsert }) {
        keys->addItem(PasteKeysText(choice), static_cast<int>(choice));
    }
    keys->setCurrentIndex(keys->findData(static_cast<int>(pKeys)));
    // Connected after the initial selection, so setting up the row does not count as an edit.
    connect(keys, &QComboBox::currentIndexChanged, this, [this] { mPasteKeysEdited = true; });
    grPasteKeys->setCellWidget(row, 1, keys);
}

void TfmPrefs::btAddPasteKeysClick()
{
    // A new row starts with pkCtrlShiftV and an empty name opened for editing; a row left without
    // a name is dropped by PasteKeyRows.
    AddPasteKeysRow(QString(), pkCtrlShiftV);
    mPasteKeysEdited = true;
    const int row = grPasteKeys->rowCount() - 1;
    grPasteKeys->setCurrentCell(row, 0);
    grPasteKeys->editItem(grPasteKeys->item(row, 0));
}

void TfmPrefs::btRemovePasteKeysClick()
{
    const int row = grPasteKeys->currentRow();
    // currentRow is -1 when no row is current; that removes nothing and marks no edit.
    if (row >= 0) {
        grPasteKeys->removeRow(row);
        mPasteKeysEdited = true;
    }
}

std::vector<TPasteKeyRule> TfmPrefs::PasteKeyRows() const
{
    std::vector<TPasteKeyRule> rules;
    for (int row = 0; row < grPasteKeys->rowCount(); ++row) {
        const QTableWidgetItem* name = grPasteKeys->item(row, 0);
        const auto* keys = qobject_cast<const QComboBox*>(grPasteKeys->cellWidget(row, 1));
        // Rows with a blank name, or a cell missing its item or combo box, are skipped; names are
        // stored trimmed, so " xterm " becomes "xterm".
        if (name == nullptr || keys == nullptr || name->text().trimmed().isEmpty()) {
            continue;
        }
        rules.push_back(
            { name->text().trimmed(), static_cast<TPasteKeys>(keys->currentData().toInt()) });
    }
    return rules;
}

void TfmPrefs::laSignUpClick()
{
    TAccount& account = TAccount::getAccount();
    // The credentials before signup, kept to tell whether the signup form left a different account
    // logged in.
    const QString email = account.Email();
    const QString pass = account.Pass();
    TfmSignup::OpenForm(this);
    // A new account is shown in the fields, so that closing keeps its session instead of
    // ending it as a change of credentials.
    if (account.LoggedIn() && (account.Email() != email || account.Pass() != pass)) {
        edLoginEmail->setText(account.Email());
        edLoginPass->setText(account.Pass());
    }
    UpdateLoginStatus();
}

void TfmPrefs::laWebsiteClick()
{
    // The site's root page, taken from WebsiteURL including any environment override.
    mPlatform.OpenDocument(BuildAddress(gPrefs->WebsiteURL(), QStringLiteral("/")));
}

void TfmPrefs::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        // Enter logs in from the account fields; elsewhere it has nothing to do (a focused
        // button takes it before it gets here).
        QWidget* focus = focusWidget();
        // Only from the three account fields and only while Login is enabled, so Enter cannot log
        // in with an empty field or a refused address.
        if ((focus == edLoginEmail || focus == edLoginPass || focus == edServer)
            && btLogin->isEnabled()) {
            RunGuarded([this] { btLoginClick(); });
        }
        // Returned before QDialog sees the key, so Enter never reaches the dialog's default-button
        // handling.
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent); // Escape closes, through reject
}

void TfmPrefs::reject()
{
    bool closes = false;
    // FormClose holds mClosing through TGuardFlag; while it is set, a second close request is
    // ignored.
    if (!mClosing) {
        // A close that failed half-way keeps the window open, as a failed logout does.
        RunGuarded([this, &closes] { closes = FormClose(); });
    }
    if (closes) {
        // QDialog::reject runs only when FormClose returned true; a failure or an exception leaves
        // closes false and keeps the dialog open.
        QDialog::reject();
    }
}

bool TfmPrefs::FormClose()
{
    TGuardFlag closing(mClosing);
    TAccount& account = TAccount::getAccount();
    try {
        // The server address and the logout come first: if either throws, nothing below runs and
        // no setting is stored.
        ApplyServerAddress();
        // Changed credentials end the current session; the new ones are not logged in here.
        if (edLoginEmail->text() != account.Email() || edLoginPass->text() != account.Pass()) {
            TBusyCursor busy;
            account.Logout();
        }
    } catch (const ETransportError& e) {
        // The session the user meant to end is still open: stay, store nothing.
        ShowErrorMessage(QString::fromUtf8(e.what()));
        return false;
    }
    const bool launchAtLogin = cbLaunchLogin->isChecked();
    gPrefs->SetLaunchAtLogin(launchAtLogin);
    // With no radio checked, as for an unknown stored value, ShowLocalClips keeps its value.
    if (rbLocalClipsAlways->isChecked()) {
        gPrefs->SetShowLocalClips(0);
    } else if (rbLocalClipsBeforeSearching->isChecked()) {
        gPrefs->SetShowLocalClips(1);
    } else if (rbLocalClipsNever->isChecked()) {
        gPrefs->SetShowLocalClips(2);
    }
    gPrefs->SetHideWindowAfterPaste(cbHideWindowAfterPaste->isChecked());
    if (mPasteKeysEdited) {
        // Only after an edit, so rules the program could not parse survive a close where nothing
        // was touched.
        gPrefs->SetPasteKeys(FormatPasteKeyRules(PasteKeyRows()));
    }
    // Writes every setting now rather than at program exit; gPrefs->Save ignores a failed write.
    gPrefs->Save();
    account.Save();
    // Nothing is reported: the check box keeps what the user asked for.
    (void)mPlatform.Services().SetLaunchAtLogin(
        QCoreApplication::applicationFilePath(), QStringLiteral("Snipvault"), launchAtLogin);
    return true;
}

} // namespace snipvault
