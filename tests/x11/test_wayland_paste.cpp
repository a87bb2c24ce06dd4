// The program on a real Wayland compositor (Weston, run by run_wayland.sh): the backend finds the
// session, types no keys, and a paste leaves the text on the clipboard, hides the window and says
// so through the desktop's notifications (a stand-in on the private session bus).

#include "x11/cX11TestSupport.h"

#include "app/cSnipvaultApplication.h"
#include "app/fMain.h"
#include "gui/gui_support.h"
#include "platform/x11/cX11Platform.h"
#include "service/cSecretStore.h"
#include "service/pGlobal.h"
#include "settings/cSnipvaultPrefs.h"
#include "support/fake_service.h"
#include "support/test_env.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace snipvault::test {
namespace {

    TEST(WaylandCompositor, BackendFindsTheSessionAndTypesNoKeys)
    {
        // Built on the Wayland platform, the backend should report the Wayland session, no X11
        // connection, no key typing and no active window.
        TX11Platform platform;
        EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
        EXPECT_EQ(platform.Session(), dsWayland);
        EXPECT_FALSE(platform.HasX11());
        EXPECT_FALSE(platform.CanTypeKeys());
        EXPECT_EQ(platform.ActiveWindow(), 0U);
        // No portal on this bus: the hotkey cannot be had, and says so.
        EXPECT_FALSE(platform.RegisterHotKey(ShowHotKeyId, ModAlt | ModShift, 'O'));
    }

    TEST(WaylandCompositor, PasteLeavesTheTextOnTheClipboardHidesAndNotifies)
    {
        TTestProcess desktop(QStringLiteral(SNIPVAULT_DESKTOP_STANDIN), {});
        // The services must be on the bus before the platform and form are created below.
        ASSERT_EQ(desktop.ReadLine(), QStringLiteral("ready"));
        TFakeService service;
        setenv("SNIPVAULT_SERVICE_URL", service.BaseURL().toUtf8().constData(), 1);
        // The window is expected to be hidden after the paste even though hiding after paste is
        // turned off here.
        gPrefs = new TSnipvaultPrefs();
        gPrefs->SetHideWindowAfterPaste(false);
        {
            TX11Platform platform;
            TfmMain form(platform);
            TfmMainProbe probe(form);
            form.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
            TClip* clip = probe.AddLocalClip(QStringLiteral("wayland text"));
            form.RebuildClipView(-1, -1, -1);
            form.SelectClip(clip);

            form.PasteIntoPreviousWindow(form.SelectedClip());

            EXPECT_FALSE(form.isVisible());
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("wayland text"));
            QString notified;
            EXPECT_TRUE(WaitUntil([&] {
                notified = desktop.ReadLine(50);
                return notified.startsWith(QLatin1String("Notify "));
            }));
            EXPECT_EQ(notified, QStringLiteral("Notify Snipvault|Snipvault|Copied: press Ctrl+V"));
        }
        delete gPrefs;
        gPrefs = nullptr;
        unsetenv("SNIPVAULT_SERVICE_URL");
    }

} // namespace
} // namespace snipvault::test

int main(int argc, char** argv)
{
    // Without a Wayland display the tests cannot run, so the program exits with 1 before any
    // setup.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(
            stderr, "No Wayland display: run this test through tests/x11/run_wayland.sh\n");
        return 1;
    }
    // Services, isolated home, HTTP and the secret store timeout are set up before the application
    // object, and Google Test is initialised after it.
    const std::unique_ptr<snipvault::TSystemServices> services = snipvault::CreateSystemServices();
    snipvault::SetSystemServices(services.get());
    snipvault::test::IsolateHome();
    snipvault::InitHttp();
    snipvault::TSecretStore::SetTimeout(std::chrono::milliseconds(500));
    snipvault::TSnipvaultApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The isolated home is removed after all tests have run, whatever their result.
    QDir(snipvault::test::TestHome()).removeRecursively();
    return result;
}
