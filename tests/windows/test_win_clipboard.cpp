// Clipboard watching against the real clipboard: another program's writes are seen and read,
// our own are recognised, and texts that password managers mark are kept out.

#include "platform/win/cWinClipboard.h"
#include "platform/win/cWinLayer.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

namespace snipvault::win::test {
namespace {

    constexpr wchar_t kLayerClass[] = L"SnipvaultClipboardTestLayer";

    // Another program that holds the clipboard open for pMilliseconds; it signals pEvent once
    // it holds it.
    class THeldClipboard {
    public:
        THeldClipboard(const wchar_t* pEvent, const wchar_t* pMilliseconds)
            : mHeld(CreateEventW(nullptr, TRUE, FALSE, pEvent))
            , mHolder({ L"hold-clipboard", pEvent, pMilliseconds })
        {
        }
        ~THeldClipboard() { CloseHandle(mHeld); }
        THeldClipboard(const THeldClipboard&) = delete;
        THeldClipboard& operator=(const THeldClipboard&) = delete;
        bool Holding()
        {
            return PumpUntil([&] { return WaitForSingleObject(mHeld, 0) == WAIT_OBJECT_0; });
        }
        int Wait() { return mHolder.Wait(); }

    private:
        HANDLE mHeld;
        THelper mHolder;
    };

    class WinClipboard : public testing::Test {
    protected:
        TWinLayer::TCallbacks Callbacks()
        {
            TWinLayer::TCallbacks callbacks;
            callbacks.mClipboardChanged = [this] {
                ++mChanges;
                mLastRead = ReadClipboardText(mLayer.Window());
            };
            return callbacks;
        }
        // Another program copies; answers once we were told.
        bool OtherProgramCopies(const std::vector<std::wstring>& pArguments)
        {
            const int before = mChanges;
            return RunHelper(pArguments) == 0 && PumpUntil([&] { return mChanges > before; });
        }

        int mChanges = 0;
        TClipboardText mLastRead;
        TWinLayer mLayer { Callbacks(), kLayerClass, L"clipboard layer" };
    };

    TEST_F(WinClipboard, AnotherProgramsTextIsSeenAndReadExactly)
    {
        ASSERT_TRUE(mLayer.StartClipboardWatching());
        EXPECT_EQ(mLayer.ClipboardWatchMode(), TClipboardWatchMode::Listener);
        const std::wstring text = L"Gr\u00fc\u00dfe \U0001F600\r\n\ttab";
        ASSERT_TRUE(OtherProgramCopies({ L"copy", text }));
        EXPECT_TRUE(mLastRead.mHasText);
        EXPECT_TRUE(mLastRead.mReadOk);
        EXPECT_FALSE(mLastRead.mSecret);
        EXPECT_FALSE(mLastRead.mOwnWrite);
        EXPECT_EQ(mLastRead.mText, text);

        // Nothing but a private format: a change without text.
        ASSERT_TRUE(OtherProgramCopies({ L"copy-nontext" }));
        EXPECT_FALSE(mLastRead.mHasText);
        EXPECT_EQ(mLastRead.mText, L"");

        // Stopped: no more reports.
        mLayer.StopClipboardWatching();
        const int before = mChanges;
        ASSERT_EQ(RunHelper({ L"copy", L"unseen" }), 0);
        PumpFor(300ms);
        EXPECT_EQ(mChanges, before);
    }

    TEST_F(WinClipboard, OwnWritesAreRecognisedAndStillReachOtherPrograms)
    {
        ASSERT_TRUE(mLayer.StartClipboardWatching());
        ASSERT_TRUE(WriteClipboardText(mLayer.Window(), L"our own"));
        PumpUntil([&] { return mChanges > 0; }, 2s);
        // Whether or not the change was announced, a read sees it as ours.
        const TClipboardText own = ReadClipboardText(mLayer.Window());
        EXPECT_TRUE(own.mOwnWrite);
        EXPECT_FALSE(own.mSecret);
        if (mChanges > 0) {
            EXPECT_TRUE(mLastRead.mOwnWrite);
        }

        // Another program copying afterwards is not ours, even when it copies our marker along
        // with a token of its own (a clipboard manager restoring an old entry).
        ASSERT_TRUE(OtherProgramCopies({ L"copy", L"theirs", kOwnWriteFormat, L"1234-99" }));
        EXPECT_FALSE(mLastRead.mOwnWrite);
        EXPECT_EQ(mLastRead.mText, L"theirs");
    }

    TEST_F(WinClipboard, TextsMarkedByPasswordManagersAreNotRead)
    {
        ASSERT_TRUE(mLayer.StartClipboardWatching());
        struct TCase {
            const wchar_t* mFormat;
            const wchar_t* mData;
            bool mSecret;
        };
        const TCase cases[] = {
            { kExcludeFromMonitorFormat, L"", true },
            { kExcludeFromMonitorFormat, L"dword:1", true },
            { kViewerIgnoreFormat, L"", true },
            { kIncludeInHistoryFormat, L"dword:0", true },
            { kIncludeInHistoryFormat, L"dword:1", false },
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(testing::Message()
                << std::string(c.mFormat, c.mFormat + wcslen(c.mFormat)) << " "
                << std::string(c.mData, c.mData + wcslen(c.mData)));
            ASSERT_TRUE(OtherProgramCopies({ L"copy", L"hunter2", c.mFormat, c.mData }));
            EXPECT_TRUE(mLastRead.mHasText);
            EXPECT_EQ(mLastRead.mSecret, c.mSecret);
            // A secret's text never enters this process.
            EXPECT_EQ(mLastRead.mText, c.mSecret ? L"" : L"hunter2");
        }
    }

    TEST_F(WinClipboard, AClipboardHeldByAnotherProgramGivesAFailedRead)
    {
        ASSERT_TRUE(RunHelper({ L"copy", L"held text" }) == 0);
        THeldClipboard holder(L"SnipvaultTestClipboardHeld", L"1500");
        ASSERT_TRUE(holder.Holding());

        const TClipboardText busy = ReadClipboardText(mLayer.Window());
        EXPECT_TRUE(busy.mHasText);
        EXPECT_FALSE(busy.mReadOk);
        EXPECT_FALSE(WriteClipboardText(mLayer.Window(), L"cannot"));

        ASSERT_EQ(holder.Wait(), 0);
        const TClipboardText free = ReadClipboardText(mLayer.Window());
        EXPECT_TRUE(free.mReadOk);
        EXPECT_EQ(free.mText, L"held text");
    }

    // Right after our write the target pastes, and a target that finds the clipboard open
    // pastes nothing: our own write is known without opening it (here: while it is held).
    TEST_F(WinClipboard, OurOwnWriteIsKnownWithoutOpeningTheClipboard)
    {
        ASSERT_TRUE(WriteClipboardText(mLayer.Window(), L"ours, being pasted"));
        THeldClipboard holder(L"SnipvaultTestOwnWriteHeld", L"1000");
        ASSERT_TRUE(holder.Holding());

        const TClipboardText own = ReadClipboardText(mLayer.Window());
        EXPECT_TRUE(own.mOwnWrite);
        EXPECT_TRUE(own.mReadOk);
        EXPECT_FALSE(own.mSecret);
        ASSERT_EQ(holder.Wait(), 0);
    }

    // A viewer that joined the chain before us, so that we pass notifications on to it.
    struct TOtherViewer {
        static LRESULT CALLBACK Proc(HWND pWindow, UINT pMessage, WPARAM pW, LPARAM pL)
        {
            auto* self = reinterpret_cast<TOtherViewer*>(GetWindowLongPtrW(pWindow, GWLP_USERDATA));
            if (self != nullptr && pMessage == WM_DRAWCLIPBOARD) {
                ++self->mDraws;
                if (self->mNext != nullptr) {
                    SendMessageW(self->mNext, pMessage, pW, pL);
                }
                return 0;
            }
            if (self != nullptr && pMessage == WM_CHANGECBCHAIN) {
                if (reinterpret_cast<HWND>(pW) == self->mNext) {
                    self->mNext = reinterpret_cast<HWND>(pL);
                } else if (self->mNext != nullptr) {
                    SendMessageW(self->mNext, pMessage, pW, pL);
                }
                return 0;
            }
            return DefWindowProcW(pWindow, pMessage, pW, pL);
        }
        TOtherViewer()
        {
            WNDCLASSEXW windowClass {};
            windowClass.cbSize = sizeof(windowClass);
            windowClass.lpfnWndProc = &Proc;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = L"SnipvaultTestViewer";
            RegisterClassExW(&windowClass);
            mWindow = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0,
                nullptr, nullptr, windowClass.hInstance, nullptr);
            SetWindowLongPtrW(mWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            mNext = SetClipboardViewer(mWindow);
        }
        ~TOtherViewer()
        {
            if (mWindow != nullptr) {
                Leave();
                DestroyWindow(mWindow);
            }
        }
        void Leave()
        {
            if (mJoined) {
                ChangeClipboardChain(mWindow, mNext);
                mJoined = false;
            }
        }
        HWND mWindow = nullptr;
        HWND mNext = nullptr;
        bool mJoined = true;
        int mDraws = 0;
    };

    TEST_F(WinClipboard, TheViewerChainIsFollowedAndRepaired)
    {
        TOtherViewer other;
        PumpFor(100ms);
        ASSERT_TRUE(mLayer.StartClipboardWatching(TClipboardWatchMode::ViewerChain));
        EXPECT_EQ(mLayer.ClipboardWatchMode(), TClipboardWatchMode::ViewerChain);
        EXPECT_EQ(mLayer.NextClipboardViewer(), other.mWindow);
        PumpFor(100ms);
        const int drawsBefore = other.mDraws;

        ASSERT_TRUE(OtherProgramCopies({ L"copy", L"chained" }));
        EXPECT_EQ(mLastRead.mText, L"chained");
        // Passed on to the viewer after us.
        EXPECT_TRUE(PumpUntil([&] { return other.mDraws > drawsBefore; }, 2s));

        // The viewer after us leaves: we now follow whoever followed it.
        const HWND afterOther = other.mNext;
        other.Leave();
        EXPECT_EQ(mLayer.NextClipboardViewer(), afterOther);
        ASSERT_TRUE(OtherProgramCopies({ L"copy", L"after repair" }));
        EXPECT_EQ(mLastRead.mText, L"after repair");
    }

} // namespace
} // namespace snipvault::win::test
