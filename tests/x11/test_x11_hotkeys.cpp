// Global hotkeys on a real X server: pressed while another program has the focus, under every
// state of the lock keys, and refused when another client holds the combination.

#include "x11/cX11TestSupport.h"

#include "platform/x11/cX11Platform.h"

#include <QList>

#include <gtest/gtest.h>

// X11 headers after Qt's.
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace snipvault::test {
namespace {

    class X11HotKeys : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(mPlatform.HasX11());
            QObject::connect(&mPlatform, &TPlatform::hotkey, &mPlatform,
                [this](int pId) { mReceived.append(pId); });
            // The focus is in another program, as when the user works there.
            mTerminal = std::make_unique<TTestProcess>(QStringLiteral("xterm"),
                QStringList { QStringLiteral("-T"), QStringLiteral("Typing") });
            mTerminalWindow = FindWindowByName(QStringLiteral("^Typing$"));
            ASSERT_NE(mTerminalWindow, 0U);
            ASSERT_TRUE(ActivateFromOutside(mTerminalWindow));
        }

        void TearDown() override { SetLockState({}); }

        // Presses pKeys, then waits for hotkey pId; true when it came (and nothing else).
        bool PressAndReceive(const QString& pKeys, int pId)
        {
            mReceived.clear();
            if (!PressKeys(pKeys)) {
                return false;
            }
            WaitUntil([this] { return !mReceived.isEmpty(); }, 3000);
            return mReceived == QList<int> { pId };
        }

        TX11Platform mPlatform;
        QList<int> mReceived;
        std::unique_ptr<TTestProcess> mTerminal;
        TWindowId mTerminalWindow = 0;
    };

    TEST_F(X11HotKeys, ArriveWhileAnotherWindowHasFocusWhateverTheLockKeys)
    {
        struct TCase {
            int mId;
            uint32_t mModifiers;
            uint32_t mVirtualKey;
            const char* mKeys;
        };
        const TCase cases[] = {
            { 1, ModAlt | ModShift, 'O', "alt+shift+o" }, // the default show hotkey
            { 2, ModControl | ModShift, 'V', "ctrl+shift+v" }, // the direct paste
            { 3, ModControl | ModAlt | ModShift, '7', "ctrl+alt+shift+7" },
            { 4, ModAlt, 0x74, "alt+F5" },
            { 5, ModWin | ModShift, 'K', "super+shift+k" },
        };
        for (const TCase& c : cases) {
            ASSERT_TRUE(mPlatform.RegisterHotKey(c.mId, c.mModifiers, c.mVirtualKey)) << c.mKeys;
        }
        const TLockState locks[]
            = { { false, false }, { false, true }, { true, false }, { true, true } };
        for (const TLockState& lock : locks) {
            ASSERT_TRUE(SetLockState(lock));
            for (const TCase& c : cases) {
                EXPECT_TRUE(PressAndReceive(QString::fromLatin1(c.mKeys), c.mId))
                    << c.mKeys << " caps " << lock.mCapsLock << " num " << lock.mNumLock;
            }
            // Other modifiers are other keys: Alt+O is not Alt+Shift+O. The hotkey pressed
            // after it shows that its event would have arrived by then.
            mReceived.clear();
            PressKeys(QStringLiteral("alt+o"));
            PressKeys(QStringLiteral("ctrl+shift+v"));
            WaitUntil([this] { return !mReceived.isEmpty(); }, 3000);
            EXPECT_EQ(mReceived, QList<int> { 2 });
        }
        // The presses did not take the focus away from the program the user works in.
        EXPECT_EQ(OutsideActiveWindow(), mTerminalWindow);

        mPlatform.UnregisterHotKey(1);
        mReceived.clear();
        PressKeys(QStringLiteral("alt+shift+o"));
        PressKeys(QStringLiteral("ctrl+shift+v"));
        WaitUntil([this] { return !mReceived.isEmpty(); }, 3000);
        EXPECT_EQ(mReceived, QList<int> { 2 });
    }

    TEST_F(X11HotKeys, CombinationHeldByAnotherProgramIsRefusedAndTheProgramRunsOn)
    {
        auto other = std::make_unique<TOtherClient>();
        ASSERT_TRUE(other->IsConnected());
        ASSERT_TRUE(other->GrabKey(XK_k, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));

        EXPECT_FALSE(mPlatform.RegisterHotKey(1, ModControl | ModAlt, 'K'));
        ASSERT_TRUE(mPlatform.RegisterHotKey(2, ModControl | ModAlt, 'J'));

        // The other program holds Ctrl+Alt+K only without lock keys; with Num Lock on, a grab
        // that the refused registration left behind would still fire.
        ASSERT_TRUE(SetLockState({ false, true }));
        mReceived.clear();
        PressKeys(QStringLiteral("ctrl+alt+k"));
        PressKeys(QStringLiteral("ctrl+alt+j"));
        WaitUntil([this] { return !mReceived.isEmpty(); }, 3000);
        EXPECT_EQ(mReceived, QList<int> { 2 });

        // Once the other program is gone the combination can be had.
        other.reset();
        ASSERT_TRUE(mPlatform.RegisterHotKey(1, ModControl | ModAlt, 'K'));
        EXPECT_TRUE(PressAndReceive(QStringLiteral("ctrl+alt+k"), 1));
    }

    TEST_F(X11HotKeys, KeysWithoutAnXKeyAreRefused)
    {
        // 0x07 is an unassigned virtual-key code; the program runs on without the hotkey.
        EXPECT_FALSE(mPlatform.RegisterHotKey(1, ModAlt, 0x07));
        EXPECT_TRUE(mPlatform.RegisterHotKey(1, ModAlt, 'I'));
        // A second id on keys this program already holds would share the grab.
        EXPECT_FALSE(mPlatform.RegisterHotKey(2, ModAlt, 'I'));
    }

} // namespace
} // namespace snipvault::test
