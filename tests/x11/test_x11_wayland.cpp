// The backend in a Wayland session: the session found from Qt's platform and the environment,
// no keys typed into other programs, the show hotkey through the desktop portal's global
// shortcuts and notifications through the desktop, talking D-Bus to a stand-in for the portal
// and the notification service on the test's private session bus. Qt runs on the test's X
// server here, as it does on XWayland.

#include "x11/cX11TestSupport.h"

#include "platform/x11/cDesktopSession.h"
#include "platform/x11/cPortalShortcuts.h"
#include "platform/x11/cX11Platform.h"

#include <QList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

// X11 headers after Qt's.
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace snipvault::test {
namespace {

    TEST(DesktopSession, FoundFromQtsPlatformAndTheSessionsVariables)
    {
        const std::tuple<const char*, const char*, const char*, TDesktopSession> cases[] = {
            { "xcb", "", "", dsX11 },
            { "xcb", "", "x11", dsX11 },
            { "xcb", "wayland-0", "", dsXWayland },
            { "xcb", "", "wayland", dsXWayland },
            { "xcb", "", "Wayland\n", dsXWayland },
            { "wayland", "wayland-0", "wayland", dsWayland },
            { "wayland-egl", "", "", dsWayland },
            { "offscreen", "wayland-0", "wayland", dsOther },
            { "", "", "", dsOther },
        };
        for (const auto& [platform, display, type, session] : cases) {
            EXPECT_EQ(DetectDesktopSession(QString::fromLatin1(platform), display, type), session)
                << platform << " / " << display << " / " << type;
        }
    }

    TEST(PortalShortcuts, TriggerTextNamesModifiersAndTheKeyAsThePortalDoes)
    {
        const std::tuple<uint32_t, uint32_t, const char*> cases[] = {
            { ModAlt | ModShift, 'O', "ALT+SHIFT+o" },
            { ModShift | ModAlt | ModControl, '7', "CTRL+ALT+SHIFT+7" },
            { ModWin, 'Z', "LOGO+z" },
            { 0, 'A', "a" },
            { ModControl, 0x70, "" }, // F1: not a key the setting can name
            { ModControl, 0, "" },
        };
        for (const auto& [modifiers, key, text] : cases) {
            EXPECT_EQ(TPortalShortcuts::TriggerText(modifiers, key), QString::fromLatin1(text))
                << modifiers << " " << key;
        }
    }

    // Plays a Wayland session for each test: Qt stays on the test's X server (as on XWayland).
    class WaylandSession : public ::testing::Test {
    protected:
        void SetUp() override { setenv("WAYLAND_DISPLAY", "wayland-snipvault-test", 1); }
        void TearDown() override { unsetenv("WAYLAND_DISPLAY"); }

        // The next line of the stand-in that starts with pPrefix, skipping others; null when
        // none comes.
        static QString NextLine(TTestProcess& pStandIn, const QString& pPrefix)
        {
            for (;;) {
                const QString line = pStandIn.ReadLine(5000);
                if (line.isNull() || line.startsWith(pPrefix)) {
                    return line;
                }
            }
        }
    };

    TEST_F(WaylandSession, NoKeysAreTypedAndGrabsAreLeftToThePortal)
    {
        TTestProcess portal(QStringLiteral(SNIPVAULT_DESKTOP_STANDIN), {});
        ASSERT_EQ(portal.ReadLine(), QStringLiteral("ready"));
        TX11Platform platform;
        EXPECT_EQ(platform.Session(), dsXWayland);
        ASSERT_TRUE(platform.HasX11());
        EXPECT_FALSE(platform.CanTypeKeys());

        ASSERT_TRUE(platform.RegisterHotKey(1, ModControl | ModAlt, 'K'));
        // No grab on the X server: another client still gets the keys.
        TOtherClient other;
        EXPECT_TRUE(other.GrabKey(XK_k, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    }

    TEST_F(WaylandSession, ShowHotKeyIsBoundThroughThePortalAndArrivesFromIt)
    {
        TTestProcess portal(QStringLiteral(SNIPVAULT_DESKTOP_STANDIN), {});
        ASSERT_EQ(portal.ReadLine(), QStringLiteral("ready"));
        TX11Platform platform;
        QList<int> pressed;
        QObject::connect(
            &platform, &TPlatform::hotkey, &platform, [&](int pId) { pressed.append(pId); });
        platform.DescribeHotKey(1, QStringLiteral("Show the Snipvault window"));
        platform.DescribeHotKey(2, QStringLiteral("Paste the selected Snipvault clip"));
        ASSERT_TRUE(platform.RegisterHotKey(1, ModAlt | ModShift, 'O'));
        ASSERT_TRUE(platform.RegisterHotKey(2, ModControl | ModShift, 'V'));

        // Both in one session, bound once.
        const QString created = NextLine(portal, QStringLiteral("CreateSession "));
        ASSERT_FALSE(created.isNull());
        const QString session = created.mid(14);
        EXPECT_TRUE(session.startsWith(QLatin1String("/org/freedesktop/portal/desktop/session/")));
        EXPECT_EQ(NextLine(portal, QStringLiteral("BindShortcuts ")),
            QStringLiteral("BindShortcuts ") + session
                + QStringLiteral(" hotkey-1|Show the Snipvault window|ALT+SHIFT+o"
                                 " hotkey-2|Paste the selected Snipvault clip|CTRL+SHIFT+v"));
        TPortalShortcuts* shortcuts = platform.PortalShortcuts();
        ASSERT_NE(shortcuts, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return shortcuts->Session() == session; }));

        portal.Process().write(QStringLiteral("activate %1 hotkey-1\n").arg(session).toUtf8());
        ASSERT_TRUE(WaitUntil([&] { return !pressed.isEmpty(); }));
        EXPECT_EQ(pressed, QList<int> { 1 });

        // A new key for the show hotkey: the old session goes, a new one binds the new set, and
        // presses reported for the old session are not taken.
        platform.UnregisterHotKey(1);
        ASSERT_TRUE(platform.RegisterHotKey(1, ModControl | ModAlt, '5'));
        EXPECT_EQ(NextLine(portal, QStringLiteral("Close ")), QStringLiteral("Close ") + session);
        const QString next = NextLine(portal, QStringLiteral("CreateSession ")).mid(14);
        ASSERT_FALSE(next.isEmpty());
        EXPECT_NE(next, session);
        EXPECT_EQ(NextLine(portal, QStringLiteral("BindShortcuts ")),
            QStringLiteral("BindShortcuts ") + next
                + QStringLiteral(" hotkey-1|Show the Snipvault window|CTRL+ALT+5"
                                 " hotkey-2|Paste the selected Snipvault clip|CTRL+SHIFT+v"));
        ASSERT_TRUE(WaitUntil([&] { return shortcuts->Session() == next; }));
        pressed.clear();
        portal.Process().write(QStringLiteral("activate %1 hotkey-1\n").arg(session).toUtf8());
        portal.Process().write(QStringLiteral("activate %1 hotkey-2\n").arg(next).toUtf8());
        ASSERT_TRUE(WaitUntil([&] { return !pressed.isEmpty(); }));
        RunEventsFor(100);
        EXPECT_EQ(pressed, QList<int> { 2 });

        // Nothing left: the session is closed.
        platform.UnregisterHotKey(1);
        platform.UnregisterHotKey(2);
        EXPECT_EQ(NextLine(portal, QStringLiteral("Close ")), QStringLiteral("Close ") + next);
    }

    TEST_F(WaylandSession, ARefusedBindingIsReportedAndBindsNothing)
    {
        TTestProcess portal(QStringLiteral(SNIPVAULT_DESKTOP_STANDIN), {});
        ASSERT_EQ(portal.ReadLine(), QStringLiteral("ready"));
        portal.Process().write("refuse\n");
        ASSERT_EQ(NextLine(portal, QStringLiteral("done ")), QStringLiteral("done refuse"));
        TX11Platform platform;
        QList<bool> results;
        QObject::connect(platform.PortalShortcuts(), &TPortalShortcuts::bindingDone, &platform,
            [&](bool pBound) { results.append(pBound); });
        ASSERT_TRUE(platform.RegisterHotKey(1, ModAlt | ModShift, 'O'));
        ASSERT_TRUE(WaitUntil([&] { return !results.isEmpty(); }));
        EXPECT_EQ(results, QList<bool> { false });
    }

    TEST_F(WaylandSession, WithoutThePortalTheKeyIsGrabbedOnTheXServerAsBefore)
    {
        TX11Platform platform; // no portal on the bus
        ASSERT_TRUE(platform.RegisterHotKey(1, ModControl | ModAlt, 'K'));
        TOtherClient other;
        EXPECT_FALSE(other.GrabKey(XK_k, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    }

    TEST_F(WaylandSession, NotificationsGoToTheDesktopsService)
    {
        TTestProcess service(QStringLiteral(SNIPVAULT_DESKTOP_STANDIN), {});
        ASSERT_EQ(service.ReadLine(), QStringLiteral("ready"));
        TX11Platform platform;
        EXPECT_TRUE(platform.ShowNotification(
            QStringLiteral("Snipvault"), QStringLiteral("Copied: press Ctrl+V")));
        EXPECT_EQ(NextLine(service, QStringLiteral("Notify ")),
            QStringLiteral("Notify Snipvault|Snipvault|Copied: press Ctrl+V"));
    }

    TEST(X11Session, KeysAreTypedAndNoNotificationIsSentThere)
    {
        TX11Platform platform;
        EXPECT_EQ(platform.Session(), dsX11);
        EXPECT_TRUE(platform.CanTypeKeys());
        EXPECT_EQ(platform.PortalShortcuts(), nullptr);
        EXPECT_FALSE(platform.TraySingleClickActivates()); // no StatusNotifier host here
        EXPECT_FALSE(platform.ShowNotification(QStringLiteral("Snipvault"), QStringLiteral("x")));
    }

} // namespace
} // namespace snipvault::test
