// Renders the preferences pages and the sign-up window into the build folder, so that their
// look can be checked by eye: build/<folder>/tests/gui/prefs/*.png.

#include "prefs_support.h"

#include "service/cAccount.h"
#include "settings/fPrefs.h"
#include "settings/fSignup.h"

#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QTabWidget>
#include <QTest>

namespace snipvault::test {
namespace {

    using Render = TPrefsTest;

    // Grabs the form as it is drawn now and writes it to SNIPVAULT_RENDER_DIR under pName. A null
    // grab is never written, and a null grab or a failed write both give false, so the check that
    // calls it names the file and the test goes on.
    bool Save(QWidget& pForm, const char* pName)
    {
        const QImage image = pForm.grab().toImage();
        return !image.isNull()
            && image.save(QStringLiteral(SNIPVAULT_RENDER_DIR "/") + QLatin1String(pName));
    }

    TEST_F(Render, PreferencesPagesAndSignUp)
    {
        LogIn(QStringLiteral("ann@example.com"), QStringLiteral("ann-pa55"));
        // Registered before OpenForm below, so it acts on the form that call opens; the close at
        // its end lets the test go on to the sign-up window.
        WhenShown<TfmPrefs>([&](TfmPrefs& pForm) {
            EXPECT_GE(pForm.width(), 330);
            EXPECT_GE(pForm.height(), 249);
            auto* pages = Child<QTabWidget>(pForm, "pcPreferences");
            const char* files[] = { "prefs-general.png", "prefs-account.png", "prefs-about.png" };
            // The index runs over the three tabs in order and picks the matching file name, so
            // files must keep one entry per page.
            for (int page = 0; page < 3; ++page) {
                pages->setCurrentIndex(page);
                // Gives the new tab time to paint before the grab; without it the previous page
                // could be saved.
                QTest::qWait(20);
                EXPECT_TRUE(Save(pForm, files[page])) << files[page];
            }
            // A refused server address, as the user sees it.
            Child<QLineEdit>(pForm, "edServer")
                ->setText(QStringLiteral("http://clips.example.com"));
            // Page 1 is the account page, the one saved as prefs-account.png, so the address typed
            // above shows beside its field.
            pages->setCurrentIndex(1);
            QTest::qWait(20);
            EXPECT_TRUE(Save(pForm, "prefs-account-refused-server.png"));
            pForm.close();
        });
        TfmPrefs::OpenForm(nullptr, mPlatform, 0);

        WhenShown<TfmSignup>([&](TfmSignup& pForm) {
            EXPECT_GE(pForm.width(), 322);
            EXPECT_GE(pForm.height(), 164);
            Child<QLineEdit>(pForm, "edLoginEmail")->setText(QStringLiteral("new@example.com"));
            Child<QLineEdit>(pForm, "edLoginPass")->setText(QStringLiteral("secret"));
            QTest::qWait(20);
            EXPECT_TRUE(Save(pForm, "signup.png"));
            pForm.close();
        });
        TfmSignup::OpenForm(nullptr);
    }

} // namespace
} // namespace snipvault::test
