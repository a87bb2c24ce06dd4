#include "settings/fSignup.h"

#include "service/cAccount.h"
#include "service/pGlobal.h"
#include "widgets/cClickLabel.h"
#include "widgets/pGlobalUi.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace snipvault {

int TfmSignup::OpenForm(QWidget* pOwner)
{
    // Held by a guarded pointer: the owner deletes its children if it goes first.
    QPointer<TfmSignup> form = new TfmSignup(pOwner);
    form->exec();
    // The guarded pointer reads null when the window was deleted during exec, for instance
    // together with its owner; the answer is then 0, and deleting a null pointer does nothing.
    const int answer = form ? form->mButtonClicked : 0;
    delete form.data();
    return answer;
}

TfmSignup::TfmSignup(QWidget* pOwner)
    : QDialog(pOwner)
{
    FormCreate();
}

TfmSignup::~TfmSignup() = default;

void TfmSignup::FormCreate()
{
    setObjectName(QStringLiteral("fmSignup"));
    setWindowTitle(QStringLiteral("Welcome to Snipvault"));
    setWindowFlags(
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(FormFont(QStringLiteral("Tahoma"), 8));
    // Every way of closing without a button (close box or Escape) leaves this at 0, which OpenForm
    // reports as its answer.
    mButtonClicked = 0;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pnSIgnup = Named(new QWidget(this), "pnSIgnup");
    layout->addWidget(pnSIgnup);

    laSignup
        = Named(new QLabel(QStringLiteral("Please sign up for a Snipvault account:")), "laSignup");
    laLoginEmail = Named(new QLabel(QStringLiteral("E-mail address")), "laLoginEmail");
    edLoginEmail = Named(new QLineEdit(), "edLoginEmail");
    laLoginPassword = Named(new QLabel(QStringLiteral("Password")), "laLoginPassword");
    edLoginPass = Named(new QLineEdit(), "edLoginPass");
    edLoginPass->setEchoMode(QLineEdit::Password);
    edLoginPass->setFont(FormFont(QStringLiteral("MS Sans Serif"), 10));
    btSignup = Named(new QPushButton(QStringLiteral("Sign Up")), "btSignup");
    // The button starts disabled because both fields start empty; UpdateSignupButton enables it
    // once each field holds text.
    btSignup->setEnabled(false);
    // Enter in either field signs up; Escape is the close box.
    btSignup->setDefault(true);
    btSkip = Named(new QPushButton(QStringLiteral("Skip")), "btSkip");
    laStatus = Named(new QLabel(), "laStatus");
    laStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    laAlreadyHaveAccount = Named(
        new TClickLabel(QStringLiteral("I already have an account")), "laAlreadyHaveAccount");
    laAlreadyHaveAccount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    {
        QFont link = laAlreadyHaveAccount->font();
        link.setUnderline(true);
        laAlreadyHaveAccount->setFont(link);
    }

    auto* panel = new QVBoxLayout(pnSIgnup);
    panel->setContentsMargins(10, 8, 10, 8);
    panel->setSpacing(4);
    panel->addWidget(laSignup);
    auto* fields = new QGridLayout();
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(4);
    fields->addWidget(laLoginEmail, 0, 0);
    fields->addWidget(edLoginEmail, 0, 1);
    fields->addWidget(laLoginPassword, 1, 0);
    fields->addWidget(edLoginPass, 1, 1);
    panel->addLayout(fields);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(btSkip);
    buttons->addWidget(btSignup);
    panel->addLayout(buttons);
    panel->addStretch(1);
    panel->addWidget(laStatus);
    panel->addWidget(laAlreadyHaveAccount);

    // Skip sits left of Sign Up but comes after it when tabbing.
    setTabOrder(edLoginEmail, edLoginPass);
    setTabOrder(edLoginPass, btSignup);
    setTabOrder(btSignup, btSkip);

    connect(btSignup, &QPushButton::clicked, this, Guarded(this, &TfmSignup::btSignupClick));
    connect(btSkip, &QPushButton::clicked, this, Guarded(this, &TfmSignup::btSkipClick));
    connect(laAlreadyHaveAccount, &TClickLabel::clicked, this,
        Guarded(this, &TfmSignup::laAlreadyHaveAccountClick));
    connect(
        edLoginEmail, &QLineEdit::textChanged, this, Guarded(this, &TfmSignup::edLoginEmailChange));
    connect(
        edLoginPass, &QLineEdit::textChanged, this, Guarded(this, &TfmSignup::edLoginPassChange));

    // The window takes the larger of its layout's minimum and 322 by 164 in each direction, and is
    // then fixed at that size. For example, a hint of 300 by 180 gives 322 by 180.
    setFixedSize(minimumSizeHint().expandedTo(QSize(322, 164)));
    edLoginEmail->setFocus(Qt::OtherFocusReason);
}

void TfmSignup::UpdateSignupButton()
{
    // Only emptiness is checked, so a single space in each field is enough to enable the button.
    btSignup->setEnabled(!edLoginEmail->text().isEmpty() && !edLoginPass->text().isEmpty());
}

void TfmSignup::edLoginEmailChange() { UpdateSignupButton(); }

void TfmSignup::edLoginPassChange() { UpdateSignupButton(); }

void TfmSignup::btSignupClick()
{
    bool signedUp = false;
    SetBusyCursor();
    // Only ETransportError is caught here. A false answer from Signup keeps the window open and
    // shows the failure in the status line.
    try {
        signedUp = TAccount::getAccount().Signup(edLoginEmail->text(), edLoginPass->text());
    } catch (const ETransportError& e) {
        // The window stays for another try, its status line as it was.
        RestoreCursor();
        ShowErrorMessage(QString::fromUtf8(e.what()));
        return;
    }
    if (signedUp) {
        laStatus->setText(QStringLiteral("Signed up. You are logged in now."));
    } else {
        laStatus->setText(QStringLiteral("Signup failed. Please try again."));
    }
    // The cursor is restored after the status text is set. Only a successful sign-up closes the
    // window, and its answer is 0.
    RestoreCursor();
    mButtonClicked = 0;
    if (signedUp) {
        accept();
    }
}

void TfmSignup::btSkipClick()
{
    mButtonClicked = 2;
    accept();
}

void TfmSignup::laAlreadyHaveAccountClick()
{
    mButtonClicked = 1;
    accept();
}

} // namespace snipvault
