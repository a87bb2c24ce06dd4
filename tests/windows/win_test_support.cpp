/*
 * Supplies the waits, helper processes and synthetic keys that the Windows tests share. PumpUntil
 * runs this thread's message loop while polling a condition, and PumpFor, THelper::Wait,
 * WaitForWindow, BringToFront and HoldKey are all built on it, so the test thread's own windows
 * keep answering while a test waits. THelper starts a program with a command line from
 * BuildCommandLine and owns the process handle. TTarget owns a THelper running the helper's target
 * role, finds its window by title, and reads or empties that window's EDIT and STATIC children
 * across the process boundary. PressKeys, TapCombination and HoldKey feed key events through
 * SendInput.
 */
#include "win_test_support.h"

#include "platform/win/cWinShell.h"
#include "platform/win/cWinWindows.h"

namespace snipvault::win::test {

bool PumpUntil(const std::function<bool()>& pDone, std::chrono::milliseconds pLimit)
{
    // The deadline uses steady_clock, so a change of the wall clock neither shortens nor stretches
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + pLimit;
    for (;;) {
        MSG message;
        // All pending messages are handled before the condition is checked, so a condition that
        // depends on a message handler sees its effect.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // The condition is tested before the deadline, so a condition that already holds answers
        // true even with a zero limit.
        if (pDone()) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        // The sleep is capped at 10 ms, so conditions changed by other processes are still
        // noticed: with 25 ms left it waits 10 ms, and with 4 ms left it waits 4 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // Wakes for any message, and at least every 10 ms for conditions outside this thread.
        MsgWaitForMultipleObjectsEx(0, nullptr,
            static_cast<DWORD>(std::min<std::chrono::milliseconds>(left, 10ms).count()),
            QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

void PumpFor(std::chrono::milliseconds pTime)
{
    // With a condition that never holds, PumpUntil becomes a sleep that keeps pumping messages for
    // pTime.
    PumpUntil([] { return false; }, pTime);
}

std::wstring BesideTests(const std::wstring& pName)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // The path is cut just after its last backslash, which is kept, so pName can be appended
    // directly: "C:\t\tests.exe" becomes "C:\t\" + pName.
    folder.resize(folder.find_last_of(L'\\') + 1);
    return folder + pName;
}

std::wstring HelperPath() { return BesideTests(L"win_helper.exe"); }

THelper::THelper(const std::vector<std::wstring>& pArguments)
    : THelper(HelperPath(), pArguments)
{
}

THelper::THelper(const std::wstring& pProgram, const std::vector<std::wstring>& pArguments)
{
    // The buffer must be writable because CreateProcessW may change the command line it is given,
    // so data() of a local string is passed.
    std::wstring commandLine = BuildCommandLine(pProgram, pArguments);
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process {};
    // The program is passed as the application name, so it is not looked up on the search path. No
    // handles are inherited, and the child gets this process's environment and current folder. On
    // failure mProcess stays null, so Started() is false and Wait answers -1.
    if (CreateProcessW(pProgram.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
            nullptr, &startup, &process)) {
        // Only the process handle is kept; the thread handle is closed at once.
        CloseHandle(process.hThread);
        mProcess = process.hProcess;
    }
}

THelper::~THelper()
{
    if (mProcess != nullptr) {
        // A zero-time wait that times out means the process is still running. It is then ended and
        // waited for up to 5 s so it does not outlive the test. The handle is closed in either
        // case.
        if (WaitForSingleObject(mProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(mProcess, 1);
            WaitForSingleObject(mProcess, 5000);
        }
        CloseHandle(mProcess);
    }
}

int THelper::Wait(std::chrono::milliseconds pLimit)
{
    if (mProcess == nullptr) {
        return -1;
    }
    // The process handle is polled while messages are pumped, because the helper may send messages
    // to this thread's windows and would stall if nobody answered.
    if (!PumpUntil([this] { return WaitForSingleObject(mProcess, 0) == WAIT_OBJECT_0; }, pLimit)) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(mProcess, &code);
    return static_cast<int>(code);
}

int RunHelper(const std::vector<std::wstring>& pArguments)
{
    // If Wait gave up, the answer is -1 and the helper's destructor ends the still-running
    // process.
    THelper helper(pArguments);
    return helper.Wait();
}

bool BringToFront(HWND pWindow, std::chrono::milliseconds pLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + pLimit;
    // An activation that fails is retried after 50 ms. One that succeeds counts only if the window
    // is still in front after 200 ms of pumping; otherwise the loop activates it again until
    // pLimit passes.
    while (std::chrono::steady_clock::now() < deadline) {
        if (ActivateWindow(pWindow)) {
            PumpFor(200ms);
            if (GetForegroundWindow() == pWindow) {
                return true;
            }
        } else {
            PumpFor(50ms);
        }
    }
    return false;
}

HWND WaitForWindow(const std::wstring& pTitle, std::chrono::milliseconds pLimit)
{
    HWND found = nullptr;
    PumpUntil(
        [&] {
            // found is reset on every poll, so a window that disappears does not count.
            found = FindWindowW(nullptr, pTitle.c_str());
            return IsVisibleTopLevel(found);
        },
        pLimit);
    // PumpUntil's answer is ignored and the window is checked again instead: after a timeout,
    // found may be null or a hidden window, and then the answer is null.
    return IsVisibleTopLevel(found) ? found : nullptr;
}

// mHelper is declared before mWindow, so the helper is started before WaitForWindow looks for its
// title.
TTarget::TTarget(const std::wstring& pTitle)
    : mHelper({ L"target", pTitle })
    , mWindow(WaitForWindow(pTitle))
{
}

TTarget::TTarget(const std::wstring& pTitle, const std::wstring& pProgram)
    : mHelper(pProgram, { L"target", pTitle })
    , mWindow(WaitForWindow(pTitle))
{
}

TTarget::~TTarget()
{
    // WM_CLOSE makes the target destroy its window and leave its message loop, and the helper is
    // then given 5 s to exit. If no window was found, nothing is posted, and THelper's destructor
    // ends the process.
    if (mWindow != nullptr) {
        PostMessageW(mWindow, WM_CLOSE, 0, 0);
        mHelper.Wait(5s);
    }
}

namespace {

    std::wstring ChildText(HWND pParent, const wchar_t* pClass)
    {
        // Only the first child of that class is used; the target has exactly one EDIT and one
        // STATIC child.
        HWND child = FindWindowExW(pParent, nullptr, pClass, nullptr);
        wchar_t buffer[1024] = {};
        DWORD_PTR copied = 0;
        // SMTO_ABORTIFHUNG and the 2 s timeout make a hung target give an empty string instead of
        // blocking the test. copied receives the number of characters WM_GETTEXT copied, and that
        // sets the string's length.
        if (child == nullptr
            || !SendMessageTimeoutW(child, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer),
                SMTO_ABORTIFHUNG, 2000, &copied)) {
            return {};
        }
        return std::wstring(buffer, copied);
    }

} // namespace

std::wstring TTarget::Text() const { return ChildText(mWindow, L"EDIT"); }

std::wstring TTarget::Keys() const { return ChildText(mWindow, L"STATIC"); }

void TTarget::Clear() const
{
    // Each child's text is set to "" with the same hang protection; a failure is ignored.
    for (const wchar_t* childClass : { L"EDIT", L"STATIC" }) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(FindWindowExW(mWindow, nullptr, childClass, nullptr), WM_SETTEXT, 0,
            reinterpret_cast<LPARAM>(L""), SMTO_ABORTIFHUNG, 2000, &result);
    }
}

bool IsWine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports wine_get_version and Windows' does not, so finding that export
    // identifies Wine.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void PressKeys(const std::vector<std::pair<WORD, bool>>& pKeys)
{
    std::vector<INPUT> inputs;
    for (const auto& [key, up] : pKeys) {
        INPUT input {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        // The scan code is filled in from the virtual key for receivers that read scan codes
        // instead of virtual keys.
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    }
    // All events go in one SendInput call, so they enter the input stream together without other
    // input in between.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

bool HoldKey(WORD pKey)
{
    // Ten checks 100 ms apart require the key to stay down for about a second. Up to ten presses
    // are tried, and a release seen during the checks starts a new press.
    constexpr int kSteadyChecks = 10; // 100 ms apart
    for (int attempt = 0; attempt < 10; ++attempt) {
        PressKeys({ { pKey, false } });
        int steady = 0;
        while (steady < kSteadyChecks && (GetAsyncKeyState(pKey) & 0x8000) != 0) {
            PumpFor(100ms);
            ++steady;
        }
        // The key is checked once more after the last pause, so a release during that pause is not
        // counted as held.
        if (steady == kSteadyChecks && (GetAsyncKeyState(pKey) & 0x8000) != 0) {
            return true;
        }
    }
    return false;
}

void TapCombination(const std::vector<WORD>& pKeys)
{
    std::vector<std::pair<WORD, bool>> presses;
    for (const WORD key : pKeys) {
        // For {Ctrl, Shift, V} the events are Ctrl, Shift and V down, then V, Shift and Ctrl up.
        presses.emplace_back(key, false);
    }
    for (auto it = pKeys.rbegin(); it != pKeys.rend(); ++it) {
        presses.emplace_back(*it, true);
    }
    PressKeys(presses);
}

} // namespace snipvault::win::test
