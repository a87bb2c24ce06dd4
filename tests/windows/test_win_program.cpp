// The Windows program end to end: the cross-built snipvault.exe under Wine, against the
// reference service on loopback, driven as a user drives it (keys through SendInput, a second
// program to paste into and to copy from) and observed from outside: windows, the target's
// text, the service's access log, the registry, the files of the Wine prefix.
//
// The tests run in order and share the one program; scripts/test-windows.sh starts the service
// and passes, as Unix paths:
//   SNIPVAULT_E2E_PROGRAM     snipvault.exe in its portable folder
//   SNIPVAULT_E2E_ACCESS_LOG  the service's access log
//   SNIPVAULT_E2E_EXCHANGE    a folder: "signed-up" (holding the e-mail address) asks the script
//                             to make the new account a member of the demo team; the script
//                             answers with "member-added"
//   SNIPVAULT_E2E_EMAIL       the address to sign up with
// and the Wine prefix as WINEPREFIX, whose files are searched for secrets.

#include "platform/win/cWinCredentials.h"
#include "platform/win/cWinLayer.h"
#include "platform/win/cWinShell.h"
#include "platform/win/cWinWindows.h"
#include "win_test_support.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>

namespace snipvault::win::test {
namespace {

    // Generous: Wine starts a Qt program slowly on a loaded machine; waits end early.
    constexpr auto kStartLimit = 90s;
    constexpr auto kStepLimit = 20s;

    constexpr wchar_t kSettingsKey[] = L"Software\\Snipvault\\Settings";
    constexpr wchar_t kMainTitle[] = L"Snipvault";

    std::wstring Environment(const wchar_t* pName)
    {
        wchar_t buffer[4096] = {};
        const DWORD length = GetEnvironmentVariableW(pName, buffer, 4096);
        return length > 0 && length < 4096 ? std::wstring(buffer, length) : std::wstring();
    }

    // A Unix path as Wine's drive Z: shows it.
    std::wstring FromUnix(std::wstring pPath)
    {
        std::replace(pPath.begin(), pPath.end(), L'/', L'\\');
        return pPath.empty() ? pPath : L"Z:" + pPath;
    }

    std::string ReadBytes(const std::wstring& pPath)
    {
        std::ifstream in(std::filesystem::path(pPath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string Narrow(const std::wstring& pText)
    {
        const int size = WideCharToMultiByte(
            CP_UTF8, 0, pText.data(), static_cast<int>(pText.size()), nullptr, 0, nullptr, nullptr);
        std::string out(static_cast<size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, 0, pText.data(), static_cast<int>(pText.size()), out.data(),
            size, nullptr, nullptr);
        return out;
    }

    // The service's access log: one line per request, `"METHOD TARGET" STATUS BYTES`.
    struct TAccessLog {
        std::wstring mPath;

        // Lines that hold every one of pParts.
        int Count(std::initializer_list<std::string> pParts) const
        {
            std::istringstream lines(ReadBytes(mPath));
            int count = 0;
            for (std::string line; std::getline(lines, line);) {
                count += std::all_of(pParts.begin(), pParts.end(),
                             [&](const std::string& pPart) {
                                 return line.find(pPart) != std::string::npos;
                             })
                    ? 1
                    : 0;
            }
            return count;
        }
        int PasteFetches() const
        {
            return Count({ "\"GET /api/v1/clips/", "req_type=1", "\" 200 " });
        }
        int Catalogues() const { return Count({ "\"GET /api/v1/clips?", "\" 200 " }); }
    };

    // One registry value of the program's settings, with its type.
    struct TSetting {
        bool mFound = false;
        DWORD mType = REG_NONE;
        std::wstring mText;
        DWORD mNumber = 0;
    };

    TSetting ReadSetting(const wchar_t* pKey, const wchar_t* pName)
    {
        TSetting setting;
        BYTE data[2048] = {};
        DWORD size = sizeof(data) - sizeof(wchar_t);
        if (RegGetValueW(HKEY_CURRENT_USER, pKey, pName, RRF_RT_ANY | RRF_NOEXPAND, &setting.mType,
                data, &size)
            != ERROR_SUCCESS) {
            return setting;
        }
        setting.mFound = true;
        if (setting.mType == REG_SZ) {
            setting.mText = reinterpret_cast<const wchar_t*>(data);
        } else if (setting.mType == REG_DWORD) {
            std::memcpy(&setting.mNumber, data, sizeof(DWORD));
        }
        return setting;
    }

    int StoredRunCount()
    {
        const TSetting runs = ReadSetting(kSettingsKey, L"RunCount");
        return runs.mFound && runs.mType == REG_DWORD ? static_cast<int>(runs.mNumber) : -1;
    }

    // The program as a user starts it, from its portable folder.
    class TProgram {
    public:
        TProgram()
        {
            const std::wstring program = FromUnix(Environment(L"SNIPVAULT_E2E_PROGRAM"));
            std::wstring folder = program.substr(0, program.find_last_of(L'\\'));
            std::wstring commandLine = BuildCommandLine(program, {});
            STARTUPINFOW startup {};
            startup.cb = sizeof(startup);
            PROCESS_INFORMATION process {};
            if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                    nullptr, folder.c_str(), &startup, &process)) {
                CloseHandle(process.hThread);
                mProcess = process.hProcess;
                mPid = process.dwProcessId;
            }
        }
        ~TProgram()
        {
            if (mProcess != nullptr) {
                if (WaitForSingleObject(mProcess, 0) == WAIT_TIMEOUT) {
                    TerminateProcess(mProcess, 1);
                    WaitForSingleObject(mProcess, 5000);
                }
                CloseHandle(mProcess);
            }
        }
        TProgram(const TProgram&) = delete;
        TProgram& operator=(const TProgram&) = delete;

        bool Started() const { return mProcess != nullptr; }
        bool Running() const
        {
            return mProcess != nullptr && WaitForSingleObject(mProcess, 0) == WAIT_TIMEOUT;
        }
        DWORD Pid() const { return mPid; }
        // The exit code once it ended within pLimit; -1 otherwise.
        int Wait(std::chrono::milliseconds pLimit)
        {
            if (mProcess == nullptr || !PumpUntil([this] { return !Running(); }, pLimit)) {
                return -1;
            }
            DWORD code = 0;
            GetExitCodeProcess(mProcess, &code);
            return static_cast<int>(code);
        }
        // Its visible top-level windows titled pTitle (every one when empty), the native layer's
        // hidden marker window never.
        std::vector<HWND> Windows(const std::wstring& pTitle = {}) const
        {
            struct TSearch {
                DWORD mPid;
                const std::wstring* mTitle;
                std::vector<HWND> mFound;
            } search { mPid, &pTitle, {} };
            EnumWindows(
                [](HWND pWindow, LPARAM pSearch) -> BOOL {
                    auto* s = reinterpret_cast<TSearch*>(pSearch);
                    DWORD pid = 0;
                    GetWindowThreadProcessId(pWindow, &pid);
                    if (pid == s->mPid && IsWindowVisible(pWindow)
                        && WindowClassName(pWindow) != kMainWindowClass
                        && (s->mTitle->empty() || WindowTitle(pWindow) == *s->mTitle)) {
                        s->mFound.push_back(pWindow);
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            return search.mFound;
        }
        HWND WaitForWindow(const std::wstring& pTitle, std::chrono::milliseconds pLimit) const
        {
            HWND found = nullptr;
            PumpUntil(
                [&] {
                    const std::vector<HWND> windows = Windows(pTitle);
                    found = windows.empty() ? nullptr : windows.front();
                    return found != nullptr;
                },
                pLimit);
            return found;
        }
        // Every top-level window of the process, hidden ones included (as the system sees them
        // at the end of a session).
        std::vector<HWND> AllWindows() const
        {
            struct TSearch {
                DWORD mPid;
                std::vector<HWND> mFound;
            } search { mPid, {} };
            EnumWindows(
                [](HWND pWindow, LPARAM pSearch) -> BOOL {
                    auto* s = reinterpret_cast<TSearch*>(pSearch);
                    DWORD pid = 0;
                    GetWindowThreadProcessId(pWindow, &pid);
                    if (pid == s->mPid) {
                        s->mFound.push_back(pWindow);
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            return search.mFound;
        }

    private:
        HANDLE mProcess = nullptr;
        DWORD mPid = 0;
    };

    // Characters as keys of the US layout, as a keyboard types them.
    void TypeText(const std::wstring& pText)
    {
        for (const wchar_t c : pText) {
            const SHORT key = VkKeyScanW(c);
            const auto virtualKey = static_cast<WORD>(LOBYTE(key));
            if ((HIBYTE(key) & 1) != 0) {
                TapCombination({ VK_SHIFT, virtualKey });
            } else {
                TapCombination({ virtualKey });
            }
            PumpFor(20ms);
        }
    }

    std::wstring RandomPassword()
    {
        std::random_device random;
        const std::wstring letters = L"abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        std::wstring password = L"Wq7";
        for (int i = 0; i < 16; ++i) {
            password += letters[random() % letters.size()];
        }
        return password;
    }

    // A click of the mouse's pButton (MOUSEEVENTF_RIGHTDOWN, ...) at the screen point pAt.
    void ClickAt(POINT pAt, DWORD pDown, DWORD pUp)
    {
        const int width = GetSystemMetrics(SM_CXSCREEN);
        const int height = GetSystemMetrics(SM_CYSCREEN);
        INPUT inputs[3] = {};
        for (INPUT& input : inputs) {
            input.type = INPUT_MOUSE;
            input.mi.dx = MulDiv(pAt.x, 65535, width - 1);
            input.mi.dy = MulDiv(pAt.y, 65535, height - 1);
            input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE;
        }
        inputs[0].mi.dwFlags |= MOUSEEVENTF_MOVE;
        inputs[1].mi.dwFlags |= pDown;
        inputs[2].mi.dwFlags |= pUp;
        SendInput(1, &inputs[0], sizeof(INPUT));
        PumpFor(100ms);
        SendInput(2, &inputs[1], sizeof(INPUT));
    }

    // The program's icon in the notification area: Wine draws it in a window of its own, docked
    // in an X tray host or, without one, in its stand-alone tray window (class names of Wine 8
    // and of older releases).
    HWND TrayIcon()
    {
        for (const auto& [trayClass, iconClass] :
            { std::pair { L"__winex11_standalone_tray", L"__winex11_tray_icon" },
                std::pair { L"Shell_TrayWnd", L"__wine_tray_icon" } }) {
            if (HWND tray = FindWindowW(trayClass, nullptr)) {
                if (HWND icon = FindWindowExW(tray, nullptr, iconClass, nullptr)) {
                    return icon;
                }
            }
            if (HWND icon = FindWindowW(iconClass, nullptr)) {
                return icon;
            }
        }
        return nullptr;
    }

    // pWindow comes to the front within pLimit and is still there half a second later.
    bool StaysInFront(HWND pWindow, std::chrono::milliseconds pLimit)
    {
        const auto deadline = std::chrono::steady_clock::now() + pLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (PumpUntil([&] { return pWindow != nullptr && GetForegroundWindow() == pWindow; },
                    pLimit)) {
                PumpFor(500ms);
                if (GetForegroundWindow() == pWindow) {
                    return true;
                }
            }
        }
        return false;
    }

    // What the tests share, in the order they run.
    struct TSession {
        std::unique_ptr<TProgram> mProgram;
        std::unique_ptr<TTarget> mTarget;
        HWND mMainWindow = nullptr;
        std::wstring mEmail;
        std::wstring mPassword;
        int mRunCount = -1; // stored before the program's start
    };
    TSession* gSession = nullptr;

    class WineProgram : public testing::Test {
    protected:
        static void SetUpTestSuite() { gSession = new TSession; }
        static void TearDownTestSuite()
        {
            delete gSession;
            gSession = nullptr;
        }

        void SetUp() override
        {
            ASSERT_FALSE(Environment(L"SNIPVAULT_E2E_PROGRAM").empty())
                << "run through scripts/test-windows.sh";
            mLog.mPath = FromUnix(Environment(L"SNIPVAULT_E2E_ACCESS_LOG"));
        }

        TSession& S() { return *gSession; }

        // The main window is the one in front, and stays there (the window manager may still
        // hand the focus back to where it was).
        bool MainWindowInFront(std::chrono::milliseconds pLimit = kStepLimit)
        {
            return StaysInFront(S().mMainWindow, pLimit);
        }
        // Presses the show hotkey with the target in front, and waits for the main window.
        bool ShowWithHotKey()
        {
            TapCombination({ VK_MENU, VK_SHIFT, 'O' });
            return MainWindowInFront();
        }
        // Replaces the search text.
        void Search(const std::wstring& pText)
        {
            TapCombination({ VK_CONTROL, 'A' });
            TypeText(pText);
            // The filter runs on the next turn of the program's loop.
            PumpFor(300ms);
        }
        bool MainWindowVisible() const { return IsWindowVisible(gSession->mMainWindow) != 0; }
        void NewTarget()
        {
            S().mTarget.reset();
            S().mTarget = std::make_unique<TTarget>(L"Wine e2e target");
            ASSERT_NE(S().mTarget->Window(), nullptr) << "no target window";
            ASSERT_TRUE(BringToFront(S().mTarget->Window()));
            // The window manager may still be placing the new window and move the focus.
            ASSERT_TRUE(StaysInFront(S().mTarget->Window(), kStepLimit));
        }
        // The target's text became pText; else what it got instead, and which keys.
        testing::AssertionResult Received(const std::wstring& pText)
        {
            if (PumpUntil([&] { return S().mTarget->Text() == pText; }, kStepLimit)) {
                return testing::AssertionSuccess();
            }
            return testing::AssertionFailure()
                << "the target holds \"" << Narrow(S().mTarget->Text()) << "\" after the keys \""
                << Narrow(S().mTarget->Keys()) << "\"";
        }

        TAccessLog mLog;
    };

    TEST_F(WineProgram, FirstStartOffersSignUpAndTheNewAccountWorks)
    {
        S().mEmail = Environment(L"SNIPVAULT_E2E_EMAIL");
        S().mPassword = RandomPassword();
        ASSERT_FALSE(S().mEmail.empty());
        // A setting from an earlier install, in the type the program itself writes.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE,
                      nullptr, &key, nullptr),
            ERROR_SUCCESS);
        const wchar_t one[] = L"1";
        RegSetValueExW(key, L"HideWindowAfterPaste", 0, REG_SZ, reinterpret_cast<const BYTE*>(one),
            sizeof(one));
        RegCloseKey(key);
        S().mRunCount = StoredRunCount();
        EXPECT_EQ(S().mRunCount, -1);

        S().mProgram = std::make_unique<TProgram>();
        ASSERT_TRUE(S().mProgram->Started());
        S().mMainWindow = S().mProgram->WaitForWindow(kMainTitle, kStartLimit);
        ASSERT_NE(S().mMainWindow, nullptr) << "no main window";
        HWND signup = S().mProgram->WaitForWindow(L"Welcome to Snipvault", kStartLimit);
        ASSERT_NE(signup, nullptr) << "the first start offered no sign-up";
        ASSERT_TRUE(BringToFront(signup));
        ASSERT_TRUE(StaysInFront(signup, kStepLimit));

        const int cataloguesBefore = mLog.Catalogues();
        // The e-mail field has the focus; "Sign Up" is the default button.
        TypeText(S().mEmail);
        TapCombination({ VK_TAB });
        TypeText(S().mPassword);
        TapCombination({ VK_RETURN });
        EXPECT_TRUE(PumpUntil(
            [&] { return mLog.Count({ "\"POST /api/v1/signups\" 20" }) == 1; }, kStepLimit))
            << "the service saw no sign-up";
        EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(signup); }, kStepLimit))
            << "the sign-up window stayed";
        // The new session works: the service hands it its (empty) catalogue.
        EXPECT_TRUE(PumpUntil([&] { return mLog.Catalogues() > cataloguesBefore; }, kStepLimit))
            << "no catalogue for the new account";

        // The service makes the account a member of the demo team, so it has cloud clips.
        const std::wstring exchange = FromUnix(Environment(L"SNIPVAULT_E2E_EXCHANGE"));
        {
            std::ofstream request(std::filesystem::path(exchange + L"\\signed-up"));
            request << Narrow(S().mEmail) << "\n";
        }
        ASSERT_TRUE(PumpUntil(
            [&] {
                return GetFileAttributesW((exchange + L"\\member-added").c_str())
                    != INVALID_FILE_ATTRIBUTES;
            },
            kStepLimit))
            << "the service did not add the account to the team";
    }

    TEST_F(WineProgram, ShowHotKeyFocusesTheSearchAndEnterPastesACloudClipAndHides)
    {
        ASSERT_NE(S().mProgram, nullptr);
        ASSERT_NO_FATAL_FAILURE(NewTarget());
        const int fetchesBefore = mLog.PasteFetches();
        const int cataloguesBefore = mLog.Catalogues();

        ASSERT_TRUE(ShowWithHotKey()) << "the show hotkey did not bring the window up";
        // Each activation refreshes: now with the team's clips.
        ASSERT_TRUE(PumpUntil([&] { return mLog.Catalogues() > cataloguesBefore; }, kStepLimit));
        PumpFor(1s);
        // Typed straight away: the search box has the focus. Only the narrowed list has this
        // clip first.
        Search(L"Approve");
        TapCombination({ VK_RETURN });

        EXPECT_TRUE(Received(L"Looks good to me, thanks!"));
        EXPECT_EQ(S().mTarget->Keys(), L"Ctrl+V;");
        EXPECT_TRUE(PumpUntil([&] { return !MainWindowVisible(); }, kStepLimit))
            << "the window did not hide after the paste";
        EXPECT_EQ(GetForegroundWindow(), S().mTarget->Window());
        // The text came from the service, asked for as a paste.
        EXPECT_EQ(mLog.PasteFetches(), fetchesBefore + 1);
    }

    TEST_F(WineProgram, CtrlDigitAndTheDirectPasteHotKeyPaste)
    {
        ASSERT_NE(S().mTarget, nullptr);
        S().mTarget->Clear();
        ASSERT_TRUE(BringToFront(S().mTarget->Window()));
        const int fetchesBefore = mLog.PasteFetches();

        ASSERT_TRUE(ShowWithHotKey());
        Search(L"Listening ports");
        TapCombination({ VK_CONTROL, '1' });
        EXPECT_TRUE(Received(L"ss -tlnp"));
        EXPECT_TRUE(
            PumpUntil([&] { return mLog.PasteFetches() == fetchesBefore + 1; }, kStepLimit));
        EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == S().mTarget->Window(); }));

        // Chosen in the window, pasted with the window away.
        S().mTarget->Clear();
        ASSERT_TRUE(ShowWithHotKey());
        Search(L"Undo last commit");
        TapCombination({ VK_ESCAPE });
        ASSERT_TRUE(PumpUntil([&] { return !MainWindowVisible(); }, kStepLimit));
        ASSERT_TRUE(BringToFront(S().mTarget->Window()));
        TapCombination({ VK_CONTROL, VK_SHIFT, 'V' });
        EXPECT_TRUE(Received(L"git reset --soft HEAD~1"));
        EXPECT_TRUE(
            PumpUntil([&] { return mLog.PasteFetches() == fetchesBefore + 2; }, kStepLimit));
        EXPECT_FALSE(MainWindowVisible());
    }

    TEST_F(WineProgram, TextCopiedInAnotherProgramBecomesALocalClip)
    {
        ASSERT_NE(S().mTarget, nullptr);
        S().mTarget->Clear();
        const std::wstring text = L"gamma three, copied in another program";
        ASSERT_EQ(RunHelper({ L"copy", text }), 0);
        // The program reads it from its clipboard listener's message.
        PumpFor(1s);
        ASSERT_TRUE(BringToFront(S().mTarget->Window()));
        const int fetchesBefore = mLog.PasteFetches();

        ASSERT_TRUE(ShowWithHotKey());
        Search(L"gamma three");
        TapCombination({ VK_RETURN });
        EXPECT_TRUE(Received(text));
        // Local: nothing asked of the service.
        PumpFor(500ms);
        EXPECT_EQ(mLog.PasteFetches(), fetchesBefore);
    }

    // Terminals by their executable's name: mintty takes Shift+Insert, alacritty Ctrl+Shift+V,
    // which is also the program's direct paste hotkey (registered all along): the typed keys
    // must reach the terminal once instead of firing the hotkey and pasting again.
    TEST_F(WineProgram, ATerminalGetsItsOwnPasteKeysOnce)
    {
        ASSERT_NE(S().mProgram, nullptr);
        const struct {
            const wchar_t* mProgram;
            const wchar_t* mKeys;
        } terminals[] = {
            { L"mintty.exe", L"Shift+Insert;" },
            { L"alacritty.exe", L"Ctrl+Shift+V;" },
        };
        for (const auto& terminal : terminals) {
            SCOPED_TRACE(Narrow(terminal.mProgram));
            // The helper under the terminal's name.
            const std::wstring program = BesideTests(terminal.mProgram);
            ASSERT_TRUE(CopyFileW(HelperPath().c_str(), program.c_str(), FALSE));
            TTarget target(std::wstring(L"Wine e2e ") + terminal.mProgram, program);
            ASSERT_NE(target.Window(), nullptr);
            ASSERT_TRUE(BringToFront(target.Window()));
            ASSERT_TRUE(StaysInFront(target.Window(), kStepLimit));
            const int fetchesBefore = mLog.PasteFetches();

            ASSERT_TRUE(ShowWithHotKey());
            Search(L"Approve");
            TapCombination({ VK_RETURN });
            EXPECT_TRUE(PumpUntil(
                [&] { return target.Text() == L"Looks good to me, thanks!"; }, kStepLimit))
                << Narrow(target.Text());
            // A hotkey that fired would paste once more, and ask the service again.
            PumpFor(1s);
            EXPECT_EQ(target.Text(), L"Looks good to me, thanks!");
            EXPECT_EQ(target.Keys(), terminal.mKeys);
            EXPECT_EQ(mLog.PasteFetches(), fetchesBefore + 1);
        }
    }

    TEST_F(WineProgram, SecondStartEndsWithZeroAndShowsTheFirstWindow)
    {
        ASSERT_NE(S().mProgram, nullptr);
        ASSERT_TRUE(ShowWithHotKey());
        TapCombination({ VK_ESCAPE });
        ASSERT_TRUE(PumpUntil([&] { return !MainWindowVisible(); }, kStepLimit));

        TProgram second;
        ASSERT_TRUE(second.Started());
        EXPECT_EQ(second.Wait(kStartLimit), 0);
        EXPECT_TRUE(MainWindowInFront()) << "the first copy's window did not come up";
        EXPECT_TRUE(S().mProgram->Running());
    }

    TEST_F(WineProgram, QuitFromTheTrayMenuEndsTheProgram)
    {
        ASSERT_NE(S().mProgram, nullptr);
        HWND icon = nullptr;
        const bool shown = PumpUntil(
            [&] {
                icon = TrayIcon();
                return icon != nullptr && IsWindowVisible(icon);
            },
            10s);
        if (!shown) {
            GTEST_SKIP() << "Wine shows no tray icon on this desktop, so there is no menu to click";
        }
        RECT rect {};
        ASSERT_TRUE(GetWindowRect(icon, &rect));
        // Wine 8 may hand the activation of the click to the tray window only after the menu
        // opened, and Qt closes a popup when the program loses the activation: the menu then
        // flashes up and is gone (seen in about every third run). A user clicks again.
        HWND menu = nullptr;
        bool opened = false;
        int clicks = 0;
        for (; clicks < 3 && menu == nullptr; ++clicks) {
            const std::vector<HWND> before = S().mProgram->Windows();
            ClickAt(POINT { (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2 },
                MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
            if (!PumpUntil([&] { return S().mProgram->Windows().size() > before.size(); })) {
                continue;
            }
            opened = true;
            // Still open a moment later.
            PumpFor(300ms);
            for (HWND window : S().mProgram->Windows()) {
                if (std::find(before.begin(), before.end(), window) == before.end()) {
                    menu = window;
                }
            }
        }
        if (!opened) {
            // Seen with Wine 8: the icon is found, but no menu opens on the click (also
            // not when the shell's context-menu notification is posted to the program directly).
            GTEST_SKIP() << "Wine shows the tray icon, but no menu opened on a right click";
        }
        // "Quit" is the menu's last item: clicked near the menu's bottom edge (the menu need not
        // have the keyboard under Wine).
        ASSERT_NE(menu, nullptr) << "the tray menu's window is not visible";
        if (clicks > 1) {
            std::printf("the tray menu stayed open on right click %d\n", clicks);
        }
        RECT menuRect {};
        ASSERT_TRUE(GetWindowRect(menu, &menuRect));
        ClickAt(POINT { (menuRect.left + menuRect.right) / 2, menuRect.bottom - 10 },
            MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        EXPECT_EQ(S().mProgram->Wait(kStepLimit), 0) << "the program did not end";
    }

    // An installer closes the running copy through its "TfmMain" window; the program ends as
    // after "Quit". (Also the end of the run when the tray could not be used.)
    TEST_F(WineProgram, AnInstallersCloseRequestEndsTheProgram)
    {
        ASSERT_NE(S().mProgram, nullptr);
        if (!S().mProgram->Running()) {
            GTEST_SKIP() << "ended by Quit already";
        }
        ASSERT_EQ(RunHelper({ L"close-main" }), 0);
        EXPECT_EQ(S().mProgram->Wait(kStepLimit), 0) << "the program did not end";
    }

    TEST_F(WineProgram, SettingsAreInTheRegistryWithTheirTypes)
    {
        ASSERT_NE(S().mProgram, nullptr);
        ASSERT_FALSE(S().mProgram->Running());
        const struct {
            const wchar_t* mName;
            DWORD mType;
            const wchar_t* mText; // REG_SZ only
        } expected[] = {
            { L"HotKey", REG_SZ, L"Alt + Shift + O" },
            { L"LaunchAtLogin", REG_SZ, L"0" },
            { L"ShowLocalClips", REG_DWORD, nullptr },
            { L"HideWindowAfterPaste", REG_SZ, L"1" },
            { L"RunCount", REG_DWORD, nullptr },
        };
        for (const auto& value : expected) {
            SCOPED_TRACE(Narrow(value.mName));
            const TSetting setting = ReadSetting(kSettingsKey, value.mName);
            ASSERT_TRUE(setting.mFound);
            EXPECT_EQ(setting.mType, value.mType);
            if (value.mText != nullptr) {
                EXPECT_EQ(setting.mText, value.mText);
            }
        }
        EXPECT_EQ(ReadSetting(kSettingsKey, L"ShowLocalClips").mNumber, 0u);
        // The first start counted one run; the second start's own count was overwritten when
        // the first copy saved at its end.
        EXPECT_EQ(StoredRunCount(), 1);
        // The account blob, when stored, is bytes.
        const TSetting blob = ReadSetting(L"Software\\Snipvault", L"Clipboard1");
        if (blob.mFound) {
            EXPECT_EQ(blob.mType, static_cast<DWORD>(REG_BINARY));
        }
    }

    // The end of the Windows session: every top-level window of the program gets
    // WM_QUERYENDSESSION, then WM_ENDSESSION; the process may be stopped right after, so the
    // settings must be saved by then.
    TEST_F(WineProgram, EndOfTheSessionEndsTheProgramCleanly)
    {
        const int runsBefore = StoredRunCount();
        ASSERT_GE(runsBefore, 1);
        TProgram program;
        ASSERT_TRUE(program.Started());
        ASSERT_NE(program.WaitForWindow(kMainTitle, kStartLimit), nullptr);
        // Started fully: the marker window is there.
        ASSERT_TRUE(PumpUntil([] { return FindWindowW(kMainWindowClass, kMainTitle) != nullptr; }));
        PumpFor(1s);

        const std::vector<HWND> windows = program.AllWindows();
        ASSERT_FALSE(windows.empty());
        for (HWND window : windows) {
            DWORD_PTR answer = 0;
            if (SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                    SMTO_ABORTIFHUNG, 5000, &answer)) {
                EXPECT_NE(answer, 0u) << "the program refused the end of the session";
            }
        }
        for (HWND window : windows) {
            DWORD_PTR answer = 0;
            SendMessageTimeoutW(
                window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer);
        }
        // Saved before the last WM_ENDSESSION returned.
        EXPECT_EQ(StoredRunCount(), runsBefore + 1);
        EXPECT_EQ(program.Wait(kStepLimit), 0) << "the program did not end cleanly";
        EXPECT_EQ(StoredRunCount(), runsBefore + 1);
    }

    // Every value under pKey, recursively, as bytes (names and data).
    void CollectRegistry(HKEY pRoot, const std::wstring& pKey, std::string& pOut)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(pRoot, pKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return;
        }
        std::vector<std::wstring> subkeys;
        for (DWORD index = 0;; ++index) {
            wchar_t name[16384];
            DWORD nameLength = 16384;
            BYTE data[65536];
            DWORD dataLength = sizeof(data);
            DWORD type = 0;
            const LONG result
                = RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data, &dataLength);
            if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) {
                break;
            }
            if (result == ERROR_SUCCESS) {
                pOut.append(reinterpret_cast<const char*>(name), nameLength * sizeof(wchar_t));
                pOut.append(reinterpret_cast<const char*>(data), dataLength);
            }
        }
        for (DWORD index = 0;; ++index) {
            wchar_t name[256];
            DWORD nameLength = 256;
            if (RegEnumKeyExW(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr)
                != ERROR_SUCCESS) {
                break;
            }
            subkeys.emplace_back(name, nameLength);
        }
        RegCloseKey(key);
        for (const std::wstring& subkey : subkeys) {
            // File types and COM classes: large, and nothing a program keeps secrets in.
            if (_wcsicmp(subkey.c_str(), L"Classes") == 0) {
                continue;
            }
            CollectRegistry(pRoot, pKey.empty() ? subkey : pKey + L"\\" + subkey, pOut);
        }
    }

    // Where pSecret appears in pBytes as UTF-8 or UTF-16 text.
    bool Holds(const std::string& pBytes, const std::wstring& pSecret)
    {
        const std::string utf8 = Narrow(pSecret);
        const std::string utf16(
            reinterpret_cast<const char*>(pSecret.data()), pSecret.size() * sizeof(wchar_t));
        return pBytes.find(utf8) != std::string::npos || pBytes.find(utf16) != std::string::npos;
    }

    TEST_F(WineProgram, NoPasswordOrTokenInTheRegistryOrAnyFile)
    {
        ASSERT_FALSE(S().mPassword.empty());
        std::vector<std::wstring> secrets { S().mPassword };
        // The session token, where the program keeps it: the Credential Manager.
        std::wstring token;
        if (ReadCredential(CredentialTarget(L"Snipvault", L"token"), token)
            == TCredentialResult::Done) {
            secrets.push_back(token);
        }
        std::string registry;
        // Live, where a program of the user writes; all of it below, as Wine saves it in files.
        CollectRegistry(HKEY_CURRENT_USER, L"Software", registry);
        ASSERT_GT(registry.size(), 100u);
        for (const std::wstring& secret : secrets) {
            EXPECT_FALSE(Holds(registry, secret)) << "a secret is in the registry";
        }

        // The files of the prefix: the registry as Wine saves it (beside drive_c), and every file
        // in the folders a program writes to: the application data folders, local (with the
        // temporary folder) and roaming, and the common one. (The user's document folders are
        // links to the Unix home, and dosdevices links to the whole Unix file system.)
        const std::filesystem::path prefix(FromUnix(Environment(L"WINEPREFIX")));
        ASSERT_FALSE(prefix.empty());
        std::vector<std::filesystem::path> paths;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(prefix, error)) {
            if (entry.is_regular_file(error)) {
                paths.push_back(entry.path());
            }
        }
        for (const KNOWNFOLDERID& folder :
            { FOLDERID_LocalAppData, FOLDERID_RoamingAppData, FOLDERID_ProgramData }) {
            const std::wstring root = KnownFolder(folder);
            ASSERT_FALSE(root.empty());
            for (auto entry = std::filesystem::recursive_directory_iterator(
                     root, std::filesystem::directory_options::skip_permission_denied, error);
                 entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
                if (error) {
                    break;
                }
                // Wine links the user's shell folders (Templates among them, inside the
                // roaming folder) to the Unix home; they show as reparse points, like junctions.
                const DWORD attributes = GetFileAttributesW(entry->path().c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES
                    && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                    entry.disable_recursion_pending();
                    continue;
                }
                if (entry->is_regular_file(error)) {
                    paths.push_back(entry->path());
                }
            }
        }
        int files = 0;
        for (const std::filesystem::path& path : paths) {
            const std::string bytes = ReadBytes(path.wstring());
            ++files;
            for (const std::wstring& secret : secrets) {
                EXPECT_FALSE(Holds(bytes, secret)) << Narrow(path.wstring());
            }
        }
        EXPECT_GE(files, 3); // at least the registry files
    }

} // namespace
} // namespace snipvault::win::test
