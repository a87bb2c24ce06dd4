#pragma once

// What the preferences and sign-up tests share: the main-window fixture with a clean account,
// a way to drive a modal window while its OpenForm runs, and looks into the stored account.

#include "../gui_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

class QLabel;

namespace snipvault::test {

// The child control pName of pForm; the test stops at once when there is none.
template <typename T> T* Child(QWidget& pForm, const char* pName)
{
    T* child = pForm.findChild<T*>(QString::fromLatin1(pName));
    if (child == nullptr) {
        ADD_FAILURE() << "no control " << pName;
        std::abort();
    }
    return child;
}

// True once the window has run its show handler and waits for the user.
bool FormReady(QWidget& pForm);

// Runs pDrive on the TForm window as soon as the OpenForm called next has it on screen and
// ready. pDrive must leave the window closed; one it leaves open is closed without its close
// handler and counts as a failure, as does a window that never comes.
template <typename TForm> void WhenShown(std::function<void(TForm&)> pDrive)
{
    auto* timer = new QTimer(qApp);
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, waited, pDrive] {
        auto* form = qobject_cast<TForm*>(QApplication::activeModalWidget());
        if (form != nullptr && FormReady(*form)) {
            timer->stop();
            timer->deleteLater();
            pDrive(*form);
            if (form->isVisible()) {
                ADD_FAILURE() << "the window was left open";
                form->done(0);
            }
        } else if (waited->elapsed() > 15000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the window never came";
        }
    });
    timer->start(5);
}

// The main-window fixture, with the account emptied (also in the keyring) before and after
// every test, and the service also answering log out and sign up.
class TPrefsTest : public TMainWindowTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Logs the account in as pEmail with pPassword (the service gives "tok-login") and stores
    // it, as a run that started logged in would hold it.
    void LogIn(const QString& pEmail, const QString& pPassword);
    // The requests with method pMethod to pPath.
    std::vector<TFakeRequest> RequestsTo(const QByteArray& pMethod, const QByteArray& pPath) const;
    // The keyring's entry pKey for the program: its text, "<missing>" or "<unavailable>".
    static QString Secret(const QString& pKey);
    // The value pKey ("Settings/HotKey") as the settings file holds it now.
    static QString StoredSetting(const QString& pKey);
    // The launch-at-login calls the platform got, e.g. "SetLaunchAtLogin /path Snipvault 1".
    QStringList LaunchCalls() const;
};

} // namespace snipvault::test
