// Hotkeys, the window in front at the hotkey, window helpers and the paste keys, against the
// real Win32 implementation and a real target program.

#include "platform/win/cWinClipboard.h"
#include "platform/win/cWinLayer.h"
#include "platform/win/cWinWindows.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace snipvault::win::test {
namespace {

    // Records what the layer reports, in order.
    struct TRecorder {
        std::vector<int> mHotKeys;
        std::vector<HWND> mForeground;
        std::vector<std::wstring> mOrder;
        int mPastesSent = 0;
        int mPastesDropped = 0;

        TWinLayer::TCallbacks Callbacks()
        {
            TWinLayer::TCallbacks callbacks;
            callbacks.mHotKey = [this](int pId) {
                mHotKeys.push_back(pId);
                mOrder.push_back(L"hotkey");
            };
            callbacks.mForeground = [this](HWND pWindow) {
                mForeground.push_back(pWindow);
                mOrder.push_back(L"foreground");
            };
            callbacks.mPasteKeysSent = [this] { ++mPastesSent; };
            callbacks.mPasteKeysDropped = [this] { ++mPastesDropped; };
            return callbacks;
        }
    };

    // A test's own hidden window, so that the marker window of other tests is not disturbed.
    constexpr wchar_t kLayerClass[] = L"SnipvaultInputTestLayer";

    TEST(WinHotKeys, KeysPressedAnywhereArriveWithTheWindowThatWasInFront)
    {
        TRecorder recorder;
        TWinLayer layer(recorder.Callbacks(), kLayerClass, L"input test");
        layer.StartForegroundTracking();
        ASSERT_TRUE(layer.RegisterHotKey(1, MOD_ALT | MOD_SHIFT, 'O'));
        ASSERT_TRUE(layer.RegisterHotKey(2, MOD_CONTROL | MOD_SHIFT, 'V'));

        TTarget target(L"Snipvault hotkey target");
        ASSERT_NE(target.Window(), nullptr);
        ASSERT_TRUE(BringToFront(target.Window()));

        TapCombination({ VK_MENU, VK_SHIFT, 'O' });
        ASSERT_TRUE(PumpUntil([&] { return !recorder.mHotKeys.empty(); }));
        TapCombination({ VK_CONTROL, VK_SHIFT, 'V' });
        ASSERT_TRUE(PumpUntil([&] { return recorder.mHotKeys.size() == 2; }));
        EXPECT_EQ(recorder.mHotKeys, (std::vector<int> { 1, 2 }));
        // The target is reported before each hotkey, so a paste goes back to it.
        ASSERT_FALSE(recorder.mForeground.empty());
        EXPECT_EQ(recorder.mForeground.front(), target.Window());
        EXPECT_EQ(recorder.mOrder.front(), L"foreground");
        // The keys were taken by the hotkey: nothing reached the target's edit control.
        EXPECT_EQ(target.Text(), L"");

        // Unregistered: the same keys now type into the program in front.
        layer.UnregisterHotKey(1);
        TapCombination({ VK_SHIFT, 'O' });
        TapCombination({ VK_MENU, VK_SHIFT, 'O' });
        EXPECT_TRUE(PumpUntil([&] { return target.Text() == L"O"; }, 3s)) << target.Text().size();
        EXPECT_EQ(recorder.mHotKeys.size(), 2u);
    }

    TEST(WinForeground, AnotherProgramComingToTheFrontIsReported)
    {
        TRecorder recorder;
        TWinLayer layer(recorder.Callbacks(), kLayerClass, L"foreground layer");
        ASSERT_TRUE(layer.StartForegroundTracking());
        TTarget first(L"Snipvault foreground first");
        TTarget second(L"Snipvault foreground second");
        ASSERT_NE(first.Window(), nullptr);
        ASSERT_NE(second.Window(), nullptr);
        ASSERT_TRUE(BringToFront(first.Window()));
        const bool reported = PumpUntil(
            [&] {
                return !recorder.mForeground.empty()
                    && recorder.mForeground.back() == first.Window();
            },
            3s);
        if (!reported && IsWine()) {
            GTEST_SKIP() << "Wine sends no EVENT_SYSTEM_FOREGROUND; the hotkey moment stands in";
        }
        EXPECT_TRUE(reported);
        // Our own windows are never reported.
        for (const HWND window : recorder.mForeground) {
            EXPECT_FALSE(IsOwnProcessWindow(window));
        }
    }

    TEST(WinHotKeys, ACombinationAlreadyTakenIsReportedAsFailed)
    {
        TRecorder first;
        TRecorder second;
        TWinLayer holder(first.Callbacks(), kLayerClass, L"holder");
        TWinLayer other(second.Callbacks(), kLayerClass, L"other");
        ASSERT_TRUE(holder.RegisterHotKey(1, MOD_ALT | MOD_SHIFT, 'P'));
        EXPECT_FALSE(other.RegisterHotKey(1, MOD_ALT | MOD_SHIFT, 'P'));
        // Re-registering an id replaces its combination instead of failing on itself.
        EXPECT_TRUE(holder.RegisterHotKey(1, MOD_ALT | MOD_SHIFT, 'P'));
        holder.UnregisterHotKey(1);
        EXPECT_TRUE(other.RegisterHotKey(1, MOD_ALT | MOD_SHIFT, 'P'));
    }

    TEST(WinWindows, TitlesVisibilityAndActivationOfOtherProgramsWindows)
    {
        TRecorder recorder;
        TWinLayer layer(recorder.Callbacks(), kLayerClass, L"hidden layer");
        TTarget target(L"Snipvault window target \u00e9");
        ASSERT_NE(target.Window(), nullptr);

        EXPECT_EQ(WindowTitle(target.Window()), L"Snipvault window target \u00e9");
        EXPECT_EQ(WindowTitle(target.Window(), 8), L"Snipvaul");
        EXPECT_TRUE(IsVisibleTopLevel(target.Window()));
        EXPECT_FALSE(IsOwnProcessWindow(target.Window()));
        EXPECT_TRUE(IsOwnProcessWindow(layer.Window()));
        EXPECT_FALSE(IsVisibleTopLevel(layer.Window()));
        EXPECT_FALSE(IsVisibleTopLevel(FindWindowExW(target.Window(), nullptr, L"EDIT", nullptr)));

        // A minimised window comes back restored.
        ShowWindow(target.Window(), SW_MINIMIZE);
        ASSERT_TRUE(PumpUntil([&] { return IsIconic(target.Window()) != 0; }));
        EXPECT_TRUE(ActivateWindow(target.Window()));
        EXPECT_TRUE(PumpUntil([&] { return IsIconic(target.Window()) == 0; }));
        EXPECT_EQ(GetForegroundWindow(), target.Window());

        // Gone windows: nothing is activated, the title is empty.
        HWND gone = target.Window();
        PostMessageW(gone, WM_CLOSE, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return IsWindow(gone) == 0; }));
        EXPECT_FALSE(ActivateWindow(gone));
        EXPECT_EQ(WindowTitle(gone), L"");
        EXPECT_FALSE(ActivateWindow(nullptr));
    }

    class WinPaste : public testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_NE(mTarget.Window(), nullptr);
            ASSERT_TRUE(WriteClipboardText(mLayer.Window(), kText));
        }

        const std::wstring kText = L"pasted \u00fc\u20ac \U0001F600";
        TRecorder mRecorder;
        TWinLayer mLayer { mRecorder.Callbacks(), kLayerClass, L"paste layer" };
        TTarget mTarget { L"Snipvault paste target" };
    };

    // Each program's paste keys: the target sees exactly that combination, and pastes.
    TEST_F(WinPaste, EachCombinationReachesTheProgramInFrontAndPastes)
    {
        const struct {
            TPasteCombination mKeys;
            const wchar_t* mSeen;
        } cases[] = {
            { TPasteCombination::CtrlV, L"Ctrl+V;" },
            { TPasteCombination::CtrlShiftV, L"Ctrl+Shift+V;" },
            { TPasteCombination::ShiftInsert, L"Shift+Insert;" },
        };
        int sent = 0;
        for (const auto& paste : cases) {
            SCOPED_TRACE(testing::Message() << "keys " << static_cast<int>(paste.mKeys));
            mTarget.Clear();
            ASSERT_TRUE(
                PumpUntil([&] { return mTarget.Text().empty() && mTarget.Keys().empty(); }));
            ASSERT_TRUE(BringToFront(mTarget.Window()));
            mLayer.SendPasteKeys(mTarget.Window(), paste.mKeys);
            ASSERT_TRUE(PumpUntil([&] { return mRecorder.mPastesSent == sent + 1; }));
            ++sent;
            EXPECT_TRUE(PumpUntil([&] { return mTarget.Text() == kText; }, 5s))
                << mTarget.Text().size();
            EXPECT_EQ(mTarget.Keys(), paste.mSeen);
            // Every key went up again: nothing stays held for the user's next key.
            EXPECT_FALSE(ModifierOrKeyHeld(VK_INSERT));
            EXPECT_FALSE(ModifierOrKeyHeld('V'));
        }
        EXPECT_EQ(mRecorder.mPastesDropped, 0);
    }

    TEST_F(WinPaste, WaitsWithoutBlockingUntilTheHotKeysKeysAreReleased)
    {
        ASSERT_TRUE(mLayer.RegisterHotKey(2, MOD_CONTROL | MOD_SHIFT, 'V'));
        ASSERT_TRUE(BringToFront(mTarget.Window()));
        // Shift still down from Ctrl+Shift+V: typing now would send Ctrl+Shift+V again.
        ASSERT_TRUE(HoldKey(VK_SHIFT));
        mLayer.SendPasteKeys(mTarget.Window(), TPasteCombination::CtrlV, 5s);

        // Queued, not waited for: the call returned with the keys still unsent, and the loop
        // runs on meanwhile.
        EXPECT_TRUE(mLayer.PastePending());
        PumpFor(300ms);
        EXPECT_TRUE(mLayer.PastePending());
        EXPECT_EQ(mRecorder.mPastesSent, 0);

        PressKeys({ { VK_SHIFT, true } });
        ASSERT_TRUE(PumpUntil([&] { return mRecorder.mPastesSent == 1; }));
        EXPECT_TRUE(PumpUntil([&] { return mTarget.Text() == kText; }, 5s));
    }

    // A hotkey of ours on the very keys typed (Ctrl+Shift+V is the direct paste hotkey and a
    // terminal's paste keys): the target gets them once, the hotkey does not fire, and it is
    // ours again afterwards.
    TEST_F(WinPaste, TypedKeysThatAreOurOwnHotKeyReachTheTargetAndTheHotKeyComesBack)
    {
        const struct {
            TPasteCombination mKeys;
            UINT mModifiers;
            UINT mVirtualKey;
            const wchar_t* mSeen;
        } cases[] = {
            { TPasteCombination::CtrlShiftV, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, 'V',
                L"Ctrl+Shift+V;" },
            { TPasteCombination::ShiftInsert, MOD_SHIFT, VK_INSERT, L"Shift+Insert;" },
        };
        for (const auto& paste : cases) {
            SCOPED_TRACE(testing::Message() << "keys " << static_cast<int>(paste.mKeys));
            mRecorder.mHotKeys.clear();
            mRecorder.mPastesSent = 0;
            ASSERT_TRUE(mLayer.RegisterHotKey(2, paste.mModifiers, paste.mVirtualKey));
            // Another hotkey of ours, on other keys, is left alone.
            ASSERT_TRUE(mLayer.RegisterHotKey(1, MOD_ALT | MOD_SHIFT, 'O'));
            mTarget.Clear();
            ASSERT_TRUE(PumpUntil([&] { return mTarget.Text().empty(); }));
            ASSERT_TRUE(BringToFront(mTarget.Window()));

            mLayer.SendPasteKeys(mTarget.Window(), paste.mKeys);
            ASSERT_TRUE(PumpUntil([&] { return mRecorder.mPastesSent == 1; }));
            EXPECT_TRUE(PumpUntil([&] { return mTarget.Text() == kText; }, 5s))
                << mTarget.Text().size();
            EXPECT_EQ(mTarget.Keys(), paste.mSeen);
            PumpFor(std::chrono::milliseconds(3 * TWinLayer::HotKeyRegrabMs));
            EXPECT_TRUE(mRecorder.mHotKeys.empty()) << "the typed keys fired our hotkey";

            // The user's own press of the keys is the hotkey again, and types nothing.
            mTarget.Clear();
            ASSERT_TRUE(PumpUntil([&] { return mTarget.Keys().empty(); }));
            TapCombination(paste.mKeys == TPasteCombination::CtrlShiftV
                    ? std::vector<WORD> { VK_CONTROL, VK_SHIFT, 'V' }
                    : std::vector<WORD> { VK_SHIFT, VK_INSERT });
            EXPECT_TRUE(PumpUntil([&] { return !mRecorder.mHotKeys.empty(); }, 3s));
            EXPECT_EQ(mRecorder.mHotKeys, (std::vector<int> { 2 }));
            EXPECT_EQ(mTarget.Keys(), L"");
            mLayer.UnregisterHotKey(2);
            mLayer.UnregisterHotKey(1);
        }
    }

    TEST_F(WinPaste, ATargetThatNeverComesToTheFrontGetsNoKeysAndNothingIsTyped)
    {
        ASSERT_TRUE(BringToFront(mTarget.Window()));
        // The layer's own window is never shown, so never in front.
        const auto start = std::chrono::steady_clock::now();
        mLayer.SendPasteKeys(mLayer.Window(), TPasteCombination::CtrlV, 400ms);
        ASSERT_TRUE(PumpUntil([&] { return mRecorder.mPastesDropped == 1; }));
        EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
        EXPECT_FALSE(mLayer.PastePending());
        // The program in front (not the one chosen) got nothing.
        PumpFor(300ms);
        EXPECT_EQ(mRecorder.mPastesSent, 0);
        EXPECT_EQ(mTarget.Text(), L"");
        EXPECT_EQ(mTarget.Keys(), L"");
    }

} // namespace
} // namespace snipvault::win::test
