#pragma once

// The sign-up window: creates an account at the clip service.

#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

namespace snipvault {

class TClickLabel;

// A small modal window that signs a new user up, or hears that an account exists already, or
// is skipped. Offered once on the first run and from the preferences' account page; its answer
// tells the first run whether to open the preferences on that page.
class TfmSignup : public QDialog {
    Q_OBJECT
public:
    // Shows the window over pOwner until it closes and answers mButtonClicked: 0 after a
    // sign-up or through the close box (or Escape), 1 "I already have an account", 2 "Skip".
    static int OpenForm(QWidget* pOwner);

    ~TfmSignup() override;

private:
    explicit TfmSignup(QWidget* pOwner);

    void FormCreate();
    void UpdateSignupButton();
    void btSignupClick();
    void btSkipClick();
    void laAlreadyHaveAccountClick();
    void edLoginEmailChange();
    void edLoginPassChange();

    int32_t mButtonClicked = 0; // the answer: 0 signed up or closed, 1 has an account, 2 skip

    QWidget* pnSIgnup = nullptr;
    QLabel* laSignup = nullptr;
    QLabel* laLoginEmail = nullptr;
    QLineEdit* edLoginEmail = nullptr;
    QLabel* laLoginPassword = nullptr;
    QLineEdit* edLoginPass = nullptr;
    QPushButton* btSignup = nullptr;
    QPushButton* btSkip = nullptr;
    QLabel* laStatus = nullptr;
    TClickLabel* laAlreadyHaveAccount = nullptr;
};

} // namespace snipvault
