// One running copy: the semaphore refuses a second, and a second start reaches the first
// through its "TfmMain" window; an installer's WM_CLOSE ends the program.

#include "platform/win/cWinInstance.h"
#include "platform/win/cWinLayer.h"
#include "platform/win/cWinWindows.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

namespace snipvault::win::test {
namespace {

    constexpr int kRegistered = 0;
    constexpr int kRefused = 3;
    constexpr int kNotFound = 4;

    TEST(WinInstance, TheSemaphoreRefusesASecondInstanceUntilTheFirstEnds)
    {
        // A name of this run alone: the mark of an earlier run in this process stays held.
        static int runs = 0;
        const std::wstring name = L"Snipvault-test-" + std::to_wstring(GetCurrentProcessId()) + L"-"
            + std::to_wstring(++runs);
        // Free name: a helper holds it only for its own life.
        EXPECT_EQ(RunHelper({ L"instance", name }), kRegistered);
        EXPECT_EQ(RunHelper({ L"instance", name }), kRegistered);
        ASSERT_TRUE(RegisterInstance(name));
        EXPECT_EQ(RunHelper({ L"instance", name }), kRefused);
        EXPECT_EQ(RunHelper({ L"instance", name + L"-other" }), kRegistered);
    }

    class WinRunningCopy : public testing::Test {
    protected:
        TWinLayer::TCallbacks Callbacks()
        {
            TWinLayer::TCallbacks callbacks;
            callbacks.mShowRequested = [this] { ++mShowRequests; };
            callbacks.mCloseRequested = [this] { ++mCloseRequests; };
            return callbacks;
        }
        int mShowRequests = 0;
        int mCloseRequests = 0;
    };

    TEST_F(WinRunningCopy, ASecondStartWithoutACopyFindsNothing)
    {
        EXPECT_EQ(RunHelper({ L"bring-to-front", L"Snipvault" }), kNotFound);
        EXPECT_EQ(RunHelper({ L"close-main" }), kNotFound);
    }

    TEST_F(WinRunningCopy, ASecondStartAsksTheFirstToShowItsWindow)
    {
        TWinLayer layer(Callbacks());
        EXPECT_EQ(WindowClassName(layer.Window()), L"TfmMain");
        EXPECT_EQ(RunHelper({ L"bring-to-front", L"Snipvault" }), 0);
        EXPECT_TRUE(PumpUntil([&] { return mShowRequests == 1; }));
        // The caption must match, as a substring.
        EXPECT_EQ(RunHelper({ L"bring-to-front", L"Other program" }), kNotFound);
    }

    TEST_F(WinRunningCopy, ShowingTheMarkerWindowFromOutsideIsAShowRequest)
    {
        TWinLayer layer(Callbacks());
        // As a caller that restores and shows the window it found.
        EXPECT_EQ(RunHelper({ L"show-window", L"Snipvault" }), 0);
        EXPECT_TRUE(PumpUntil([&] { return mShowRequests >= 1; }));
        PumpFor(100ms);
        EXPECT_FALSE(IsWindowVisible(layer.Window()));
    }

    TEST_F(WinRunningCopy, AnInstallersCloseEndsTheProgramNotJustTheWindow)
    {
        TWinLayer layer(Callbacks());
        EXPECT_EQ(RunHelper({ L"close-main" }), 0);
        EXPECT_TRUE(PumpUntil([&] { return mCloseRequests == 1; }));
        // The program decides how to end; the window stays until the layer goes.
        EXPECT_TRUE(IsWindow(layer.Window()));
    }

} // namespace
} // namespace snipvault::win::test
