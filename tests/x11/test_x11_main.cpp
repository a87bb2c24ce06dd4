// The main window on a real X display: what the user is told when the desktop refuses what the
// program asks of it.

#include "gui/gui_support.h"
#include "x11/cX11TestSupport.h"

#include "platform/x11/cX11Platform.h"
#include "settings/cSnipvaultPrefs.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace snipvault::test {
namespace {

    using X11MainWindow = TMainWindowTest;

    TEST_F(X11MainWindow, ShowHotKeyHeldByAnotherProgramIsReportedInTheStatusLine)
    {
        auto other = std::make_unique<TOtherClient>();
        ASSERT_TRUE(other->IsConnected());
        ASSERT_TRUE(other->GrabKey(XK_o, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1));
        TfmMain::SetTimerIntervals(100, 500);
        TX11Platform platform;
        ASSERT_TRUE(platform.HasX11());
        gPrefs->SetHotKey(QStringLiteral("Alt + Shift + O"));
        {
            TfmMain form(platform);
            TfmMainProbe probe(form);
            EXPECT_TRUE(WaitFor([&] {
                return probe.Status()
                    == QStringLiteral("Hotkey Alt + Shift + O is in use by another program");
            }));

            // Once the other program let go, the next registration takes the keys.
            other.reset();
            form.RegisterShowHotKey();
            form.ShowStatus(QStringLiteral("Clips retrieved"));
            EXPECT_TRUE(WaitFor([&] { return probe.Status().isEmpty(); }));
            EXPECT_TRUE(PressKeys(QStringLiteral("alt+shift+o")));
            EXPECT_TRUE(WaitFor([&] { return form.isVisible() && form.isActiveWindow(); }));
        }
    }

} // namespace
} // namespace snipvault::test
