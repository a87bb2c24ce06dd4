// How the program meets the desktop: tray clicks on both kinds of tray, the frames of its
// windows, the title strip's look, the project chooser's layout, and a paste where no keys can
// be typed into other programs (Wayland).

#include "gui_support.h"

#include "app/cWindowFrames.h"
#include "browser/fChooseProject.h"
#include "settings/cSnipvaultPrefs.h"

#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace snipvault::test {
namespace {

    using TReason = QSystemTrayIcon::ActivationReason;

    // TrayActivationShows decides from the activation reason and the tray kind alone, so it is
    // tested without a window.
    TEST(TrayClicks, OnlyTheClickThatTheTrayReportsForALeftClickShows)
    {
        // XEmbed trays report a single click and then a double click; StatusNotifier hosts a
        // single activation only. The context menu and middle click never show the window.
        const std::tuple<TReason, bool, bool> cases[] = {
            { QSystemTrayIcon::DoubleClick, false, true },
            { QSystemTrayIcon::Trigger, false, false },
            { QSystemTrayIcon::Trigger, true, true },
            { QSystemTrayIcon::DoubleClick, true, false },
            { QSystemTrayIcon::Context, false, false },
            { QSystemTrayIcon::Context, true, false },
            { QSystemTrayIcon::MiddleClick, true, false },
            { QSystemTrayIcon::Unknown, true, false },
        };
        // Each row is reason, whether the tray reports a single click, and whether the window
        // shows.
        for (const auto& [reason, singleClickTray, shows] : cases) {
            EXPECT_EQ(TrayActivationShows(reason, singleClickTray), shows)
                << "reason " << reason << " single-click tray " << singleClickTray;
        }
    }

    // The main-window fixture under a name of its own, with nothing added.
    class Desktop : public TMainWindowTest { };

    // For each tray kind, the reason that tray does not use for a left click must leave the window
    // hidden and the one it does use must show it.
    TEST_F(Desktop, TrayClickShowsTheHiddenWindowOnTheClickItsTrayReports)
    {
        for (const bool singleClickTray : { false, true }) {
            // Set before the window is made, so the new window sees this tray kind.
            mPlatform.mTraySingleClick = singleClickTray;
            TfmMain& form = MakeWindow();
            TfmMainProbe probe(form);
            form.show();
            // Minimising hides the window, as the assertion requires before any tray click.
            form.DoMinimize();
            ASSERT_FALSE(form.isVisible());

            const TReason other
                = singleClickTray ? QSystemTrayIcon::DoubleClick : QSystemTrayIcon::Trigger;
            Q_EMIT probe.Tray()->activated(other);
            EXPECT_FALSE(form.isVisible()) << singleClickTray;
            const TReason click
                = singleClickTray ? QSystemTrayIcon::Trigger : QSystemTrayIcon::DoubleClick;
            Q_EMIT probe.Tray()->activated(click);
            EXPECT_TRUE(form.isVisible()) << singleClickTray;
            // The window is destroyed so the other tray kind starts from a new one.
            mForm.reset();
        }
    }

    TEST_F(Desktop, TitleStripTextsAreWhite)
    {
        TfmMain& form = MakeWindow();
        TfmMainProbe probe(form);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Each label of the title strip and the status and project labels is rendered and searched
        // for its brightest pixel.
        for (QLabel* label : { static_cast<QLabel*>(probe.ClipTitle()),
                 static_cast<QLabel*>(probe.ClipProject()), static_cast<QLabel*>(probe.ClipKey()),
                 probe.StatusLabel(), probe.ProjectsLabel() }) {
            // As drawn: the text's strokes reach full white on the dark strip.
            const QImage image = label->grab().toImage();
            // Starts at 0, the darkest value, so any lit pixel replaces it; only a stroke of pure
            // white passes the check.
            QRgb brightest = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (qGray(image.pixel(x, y)) > qGray(brightest)) {
                        brightest = image.pixel(x, y);
                    }
                }
            }
            EXPECT_EQ(QColor(brightest), QColor(Qt::white)) << label->objectName().toStdString();
        }
    }

    // A paste in a session where the program may not type into others, through the paste
    // button and through the paste hotkey, with and without the desktop's notifications.
    TEST_F(Desktop, WithoutKeysAPasteLeavesTheTextOnTheClipboardHidesAndSaysSo)
    {
        // Four runs: paste button or hotkey, each with and without desktop notifications.
        for (const bool hotkey : { false, true }) {
            for (const bool notifications : { false, true }) {
                SCOPED_TRACE(testing::Message()
                    << "hotkey " << hotkey << " notifications " << notifications);
                // The platform reports that no keys can be typed into other programs.
                mPlatform.mCanTypeKeys = false;
                mPlatform.mHasNotifications = notifications;
                mPlatform.mNotifications.clear();
                // Hiding after paste is switched off, so any hiding seen comes from the no-keys
                // path alone.
                gPrefs->SetHideWindowAfterPaste(false);
                TfmMain& form = MakeWindow();
                TfmMainProbe probe(form);
                form.show();
                TClip* clip = probe.AddLocalClip(QStringLiteral("hello"));
                // The view is rebuilt so the new clip has a card that can be selected.
                form.RebuildClipView(-1, -1, -1);
                form.SelectClip(clip);
                mPlatform.mCalls.clear();

                if (hotkey) {
                    // Fails at once if the hotkey did not fire, rather than at the later checks.
                    ASSERT_TRUE(mPlatform.FireHotKey(PasteHotKeyId));
                } else {
                    form.PasteIntoPreviousWindow(form.SelectedClip());
                }

                // The text is written to the clipboard and no paste keys are sent.
                EXPECT_TRUE(mPlatform.mCalls.contains(QStringLiteral("WriteClipboardText hello")));
                EXPECT_FALSE(mPlatform.mCalls.join(u'\n').contains(QLatin1String("SendPasteKeys")));
                EXPECT_FALSE(form.isVisible());
                // The same single notification is expected whether the platform reports
                // notifications or not.
                EXPECT_EQ(mPlatform.mNotifications,
                    QStringList { QStringLiteral("Snipvault: Copied: press Ctrl+V") });
                EXPECT_EQ(probe.Status(), QStringLiteral("Copied: press Ctrl+V"));
                // Destroyed so the next run builds a window with the new platform settings.
                mForm.reset();
            }
        }
    }

    // With typing allowed, the paste keys are sent and, with hiding switched off, the window stays
    // visible and no notification appears.
    TEST_F(Desktop, WithKeysAPasteTypesThemAndNeitherHidesNorNotifies)
    {
        gPrefs->SetHideWindowAfterPaste(false);
        TfmMain& form = MakeWindow();
        TfmMainProbe probe(form);
        form.show();
        TClip* clip = probe.AddLocalClip(QStringLiteral("hello"));
        form.RebuildClipView(-1, -1, -1);
        form.SelectClip(clip);
        form.PasteIntoPreviousWindow(form.SelectedClip());
        EXPECT_TRUE(mPlatform.mCalls.contains(QStringLiteral("SendPasteKeys 0")));
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(mPlatform.mNotifications.isEmpty());
    }

    // The frame controls each kind of window asks for.
    TEST_F(Desktop, WindowFramesFollowFlagsAndFixedSize)
    {
        TfmMain& form = MakeWindow();
        TfmChooseProject chooser(&form, {});
        QMessageBox box(QMessageBox::Information, QStringLiteral("Snipvault"), QStringLiteral("x"));
        box.show(); // fixes its size while it is shown
        QWidget plain;
        // Close button and title only, with no minimise or maximise hint, yet not of fixed size.
        QDialog resizable(&form,
            Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

        struct TCase {
            const char* mName;
            const QWidget& mWidget;
            TWindowFrame mFrame; // resizable, minimise, maximise, close
        };
        // Dialogs and message boxes get only a close button; those of fixed size are not
        // resizable; the main window is resizable with a close button only; a plain window gets
        // every control.
        const TCase cases[] = {
            { "main window", form, { true, false, false, true } },
            { "project chooser", chooser, { false, false, false, true } },
            { "message box", box, { false, false, false, true } },
            { "resizable dialog", resizable, { true, false, false, true } },
            { "plain window", plain, { true, true, true, true } },
        };
        for (const TCase& test : cases) {
            const TWindowFrame frame = TWindowFrames::FrameOf(test.mWidget);
            EXPECT_EQ(frame.mResizable, test.mFrame.mResizable) << test.mName;
            EXPECT_EQ(frame.mMinimize, test.mFrame.mMinimize) << test.mName;
            EXPECT_EQ(frame.mMaximize, test.mFrame.mMaximize) << test.mName;
            EXPECT_EQ(frame.mClose, test.mFrame.mClose) << test.mName;
        }
    }

    TEST_F(Desktop, EveryShownWindowGetsItsFrameBeforeAndAfterItsOwnShowHandling)
    {
        // Applies the frame to each shown window through the platform, which records each one in
        // mPlatform.mFrames for the life of this object.
        const TWindowFrames frames(mPlatform);
        TfmMain& form = MakeWindow();
        form.show();
        TfmChooseProject chooser(&form, {});
        chooser.show();
        // Lets the delayed frame applications run.
        QTest::qWait(1);
        QWidget child(&form); // not a window: no frame
        child.show();
        QCoreApplication::processEvents();

        // Window handle and resizable flag, in the order the platform received them.
        std::vector<std::pair<QWindow*, bool>> seen; // window, resizable
        for (const auto& [window, frame] : mPlatform.mFrames) {
            seen.emplace_back(window, frame.mResizable);
        }
        const std::vector<std::pair<QWindow*, bool>> expected {
            { form.windowHandle(), true },
            { chooser.windowHandle(), false },
            { form.windowHandle(), true },
            { chooser.windowHandle(), false },
        };
        // The order of the two delayed ones is the event loop's.
        ASSERT_EQ(seen.size(), expected.size());
        // The main window's first frame comes before anything else; the rest may come in either
        // order.
        EXPECT_EQ(seen[0], expected[0]);
        EXPECT_TRUE(std::is_permutation(seen.begin() + 1, seen.end(), expected.begin() + 1));
    }

    // The chooser over the main window, whose look must not reach into it.
    class ProjectChooser : public TMainWindowTest {
    protected:
        // Two teams, each with one project, one name long enough to test that the chooser shows it
        // whole.
        std::vector<TDropDownItem> Items() const
        {
            return { { TDropDownItem::dkTeam, 1, QStringLiteral("Team A"), 1 },
                { TDropDownItem::dkProject, 10, QStringLiteral("A rather long project name"), 1 },
                { TDropDownItem::dkTeam, 2, QStringLiteral("Team B"), 2 },
                { TDropDownItem::dkProject, 20, QStringLiteral("Project Y"), 2 } };
        }
    };

    TEST_F(ProjectChooser, ShowsAllItsContentAtItsFixedSize)
    {
        TfmMain& form = MakeWindow();
        form.show();
        TfmChooseProject chooser(&form, Items());
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));

        // Equal minimum and maximum mean a fixed size.
        EXPECT_EQ(chooser.minimumSize(), chooser.maximumSize());
        EXPECT_GE(chooser.width(), 243);
        EXPECT_GE(chooser.height(), 72);
        for (QWidget* control : chooser.findChildren<QWidget*>()) {
            if (!control->isVisible()) {
                continue; // the closed list's popup
            }
            const QString name = control->objectName();
            // Each visible control lies inside the chooser and is at least its minimum size hint,
            // so nothing is cut off.
            EXPECT_TRUE(chooser.rect().contains(control->geometry())) << name.toStdString();
            EXPECT_GE(control->width(), control->minimumSizeHint().width()) << name.toStdString();
            EXPECT_GE(control->height(), control->minimumSizeHint().height()) << name.toStdString();
        }
        auto* label = chooser.findChild<QLabel*>(QStringLiteral("laSelectText"));
        ASSERT_NE(label, nullptr);
        EXPECT_GE(label->width(), label->sizeHint().width()); // the whole sentence
    }

    TEST_F(ProjectChooser, AddIsAPlainButtonOfNormalSize)
    {
        TfmMain& form = MakeWindow();
        form.show();
        TfmChooseProject chooser(&form, Items());
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        // Index 1 is a project row, so Add becomes enabled.
        chooser.findChild<QComboBox*>(QStringLiteral("cbProjects"))->setCurrentIndex(1);
        auto* add = chooser.findChild<QPushButton*>(QStringLiteral("btAdd"));
        ASSERT_NE(add, nullptr);
        ASSERT_TRUE(add->isEnabled());

        // The same button in a dialog of no other window draws as the style's own button.
        QDialog alone;
        auto* layout = new QVBoxLayout(&alone);
        auto* reference = new QPushButton(add->text(), &alone);
        // Matched because a default button can draw differently from a plain one.
        reference->setDefault(add->isDefault());
        reference->setFocusPolicy(Qt::NoFocus); // no focus frame: the chooser's list has focus
        layout->addWidget(reference);
        alone.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&alone));
        // Sized only after showing, so the layout does not change it again before the grab.
        reference->setFixedSize(add->size());

        EXPECT_GE(add->height(), reference->sizeHint().height());
        EXPECT_GE(add->width(), reference->sizeHint().width());
        // Identical pixels show that the main window's look does not reach the chooser's button.
        EXPECT_EQ(add->grab().toImage(), reference->grab().toImage());

        // The chooser's image is saved to the render directory, and the save must succeed.
        const QString shot = QStringLiteral(SNIPVAULT_RENDER_DIR "/chooser.png");
        EXPECT_TRUE(chooser.grab().save(shot)) << shot.toStdString();
    }

} // namespace
} // namespace snipvault::test
