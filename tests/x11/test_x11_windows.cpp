// Foreground tracking, window titles and visibility, and activation of a remembered window,
// between real X clients under openbox.

#include "x11/cX11TestSupport.h"

#include "platform/x11/cX11Platform.h"

#include <QList>
#include <QWidget>

#include <gtest/gtest.h>

// X11 headers after Qt's.
#include <xcb/xcb.h>

namespace snipvault::test {
namespace {

    // A terminal window with a known title, closed when the test ends.
    struct TTerminal {
        // Members start in declaration order, so xterm is launched before the search for its
        // window begins. The title is wrapped in ^ and $, and the tests treat a result of 0 as not
        // found.
        explicit TTerminal(const QString& pTitle)
            : mProcess(QStringLiteral("xterm"), { QStringLiteral("-T"), pTitle })
            , mWindow(FindWindowByName(QLatin1Char('^') + pTitle + QLatin1Char('$')))
        {
        }
        TTestProcess mProcess;
        TWindowId mWindow;
    };

    class X11Windows : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(mPlatform.HasX11());
            // Every foregroundChanged id is appended in arrival order, and the tests only read the
            // last entry. The platform is the context object, so the connection ends when the
            // platform does.
            QObject::connect(&mPlatform, &TPlatform::foregroundChanged, &mPlatform,
                [this](TWindowId pWindow) { mForeground.append(pWindow); });
        }

        // Shows a window of this program (the part the paster's own window plays).
        TWindowId ShowOwnWindow()
        {
            // This title matches the ^Snipvault$ search below, which is how the id of this
            // widget's X window is found.
            mOwn.setWindowTitle(QStringLiteral("Snipvault"));
            mOwn.resize(300, 200);
            mOwn.show();
            return FindWindowByName(QStringLiteral("^Snipvault$"));
        }

        TX11Platform mPlatform;
        QList<TWindowId> mForeground;
        QWidget mOwn;
    };

    TEST_F(X11Windows, ForegroundChangesArriveForEveryProgramAndOurWindowIsOurs)
    {
        // The mask is read before tracking starts, so the check below can require that tracking
        // only adds the property-change bit.
        const uint32_t maskBefore = QtRootEventMask();
        mPlatform.StartForegroundTracking();
        // Qt's own interest in the root window stays; property changes are added to it.
        EXPECT_EQ(QtRootEventMask(), maskBefore | XCB_EVENT_MASK_PROPERTY_CHANGE);

        TTerminal alpha(QStringLiteral("Alpha"));
        TTerminal beta(QStringLiteral("Beta"));
        ASSERT_NE(alpha.mWindow, 0U);
        ASSERT_NE(beta.mWindow, 0U);
        const TWindowId own = ShowOwnWindow();
        ASSERT_NE(own, 0U);

        // Alpha comes back after our own window, so a return to a window that was already seen
        // must be reported again.
        for (const TWindowId window : { alpha.mWindow, beta.mWindow, own, alpha.mWindow }) {
            ASSERT_TRUE(ActivateFromOutside(window));
            EXPECT_TRUE(WaitUntil([&] {
                // On an empty list value(-1) gives a default id rather than reading out of range,
                // so the wait simply keeps polling.
                return mForeground.value(mForeground.size() - 1) == window;
            })) << window;
            EXPECT_EQ(mPlatform.ActiveWindow(), window);
        }
        // No switch in the sequence may be reported as "no window".
        EXPECT_FALSE(mForeground.contains(0U));

        EXPECT_TRUE(mPlatform.IsWindowVisible(alpha.mWindow));
        EXPECT_EQ(mPlatform.WindowTitle(alpha.mWindow), QStringLiteral("Alpha"));
        EXPECT_EQ(mPlatform.WindowTitle(beta.mWindow), QStringLiteral("Beta"));
        EXPECT_FALSE(mPlatform.IsOwnWindow(alpha.mWindow));
        EXPECT_TRUE(mPlatform.IsOwnWindow(own));
        // The window manager's frame around our window is ours as well; the root is not.
        TOtherClient outside;
        const TWindowId frame = outside.Parent(own);
        ASSERT_NE(frame, 0U);
        EXPECT_TRUE(mPlatform.IsOwnWindow(frame));
        EXPECT_FALSE(mPlatform.IsOwnWindow(outside.Parent(frame)));

        // Once tracking stops, activating beta and running events for 200 ms must not add anything
        // to the list.
        mPlatform.StopForegroundTracking();
        const auto seen = mForeground.size();
        ASSERT_TRUE(ActivateFromOutside(beta.mWindow));
        RunEventsFor(200);
        EXPECT_EQ(mForeground.size(), seen);
    }

    TEST_F(X11Windows, TitlesPreferTheUtf8NameAndVisibilityFollowsTheMapState)
    {
        TOtherClient client;
        ASSERT_TRUE(client.IsConnected());
        struct TCase {
            QByteArray mNetWmName; // null: not set
            QByteArray mWmName;
            bool mUtf8WmName;
            QString mExpected;
        };
        // Each case tests one rule. A set mNetWmName wins over mWmName. mWmName decodes to the
        // expected text both with and without the UTF-8 flag. A non-null but empty mNetWmName
        // falls back to mWmName. A window with no name has an empty title.
        const TCase cases[] = {
            { QByteArray("Grüße ✓"),
                QByteArray("Gr\xfc\xdf"
                           "e"),
                false, QStringLiteral("Grüße ✓") },
            { QByteArray(), QByteArray("Caf\xe9"), false, QStringLiteral("Café") },
            { QByteArray(), QByteArray("Ünïcode"), true, QStringLiteral("Ünïcode") },
            { QByteArray(""), QByteArray("Fallback"), false, QStringLiteral("Fallback") },
            { QByteArray(), QByteArray(), false, QString() },
        };
        for (const TCase& c : cases) {
            const TWindowId window = client.CreateWindow(c.mNetWmName, c.mWmName, c.mUtf8WmName);
            EXPECT_EQ(mPlatform.WindowTitle(window), c.mExpected);
            // Windows are created unmapped, so every case also checks that an unmapped window is
            // reported as not visible.
            EXPECT_FALSE(mPlatform.IsWindowVisible(window)) << "not mapped yet";
            client.DestroyWindow(window);
        }

        const TWindowId shown = client.CreateWindow(QByteArray("Shown"), QByteArray());
        client.MapWindow(shown);
        // Mapping reaches the server asynchronously, so visibility is polled rather than checked
        // once.
        EXPECT_TRUE(WaitUntil([&] { return mPlatform.IsWindowVisible(shown); }));
        client.DestroyWindow(shown);
        // A window that is gone has no title and is not visible; no X error reaches anyone.
        EXPECT_FALSE(mPlatform.IsWindowVisible(shown));
        EXPECT_EQ(mPlatform.WindowTitle(shown), QString());
        // A destroyed id must not count as one of ours either.
        EXPECT_FALSE(mPlatform.IsOwnWindow(shown));
    }

    TEST_F(X11Windows, ActivatesTheRememberedWindowButNotAClosedOne)
    {
        // The terminal is held through a pointer so that reset can close it partway through the
        // test.
        auto remembered = std::make_unique<TTerminal>(QStringLiteral("Remembered"));
        TTerminal other(QStringLiteral("Other"));
        ASSERT_NE(remembered->mWindow, 0U);
        // The id is copied now because the terminal object is freed before the id is used again.
        const TWindowId rememberedWindow = remembered->mWindow;
        const TWindowId own = ShowOwnWindow();
        // Our own window is active first, so the activation below has to actually change the
        // foreground.
        ASSERT_TRUE(ActivateFromOutside(own));

        EXPECT_TRUE(mPlatform.ActivateWindow(rememberedWindow));
        // Success is judged from another client's view of the active window, not from the
        // platform's own answer.
        EXPECT_TRUE(WaitUntil([&] { return OutsideActiveWindow() == rememberedWindow; }));

        ASSERT_TRUE(ActivateFromOutside(own));
        remembered.reset();
        // Waiting for the window to disappear makes the next call see a window that is gone, not
        // one still closing.
        ASSERT_TRUE(WaitUntil([&] { return !mPlatform.IsWindowVisible(rememberedWindow); }));
        EXPECT_FALSE(mPlatform.ActivateWindow(rememberedWindow));
        EXPECT_FALSE(mPlatform.ActivateWindow(0));
        // After 200 ms our own window must still be active, which shows the two rejected calls
        // changed nothing.
        RunEventsFor(200);
        EXPECT_EQ(OutsideActiveWindow(), own);
    }

} // namespace
} // namespace snipvault::test
