// The other program in the Windows tests: a paste target with an edit control, a second start
// of the program, another program writing or holding the clipboard, an installer that closes
// the program, a started program that reports its arguments, and a program an installer
// restarts.
//
//   target TITLE               window with an edit control, in front; a hidden static control
//                              lists the key combinations the edit control got ("Ctrl+V;")
//   copy TEXT [FORMAT DATA]... TEXT plus registered formats; DATA is dword:N or text
//   copy-nontext               only a private format, no text
//   hold-clipboard EVENT MS    keeps the clipboard open MS ms, EVENT set once open
//   instance NAME              exit 0 when the instance mark was free, 3 when taken
//   bring-to-front CAPTION     a second start: exit 0 when a copy was asked
//   show-window CAPTION        shows the copy's marker window as a raw caller would
//   close-main                 WM_CLOSE to the "TfmMain" window, as an installer
//   echo-args FILE [ARGS]...   writes the arguments and folder to FILE
//   (no arguments)             leaves started.txt beside itself

#include "platform/win/cWinInstance.h"
#include "platform/win/cWinLayer.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kNotFound = 4;
constexpr int kUsage = 2;
// A target nobody closes still ends, so that a failed test leaves nothing running.
constexpr UINT kTargetLifetimeMs = 120000;

HWND gEdit = nullptr;
HWND gKeyLog = nullptr;
WNDPROC gEditProc = nullptr;

// The combination of each key press the edit control sees, so that tests can tell which paste
// keys arrived (Ctrl+V, Ctrl+Shift+V and Shift+Insert all paste in an edit control).
LRESULT CALLBACK KeyLogProc(HWND pWindow, UINT pMessage, WPARAM pW, LPARAM pL)
{
    if (pMessage == WM_KEYDOWN && pW != VK_CONTROL && pW != VK_SHIFT && pW != VK_MENU) {
        std::wstring entry;
        if ((GetKeyState(VK_CONTROL) & 0x8000) != 0) {
            entry += L"Ctrl+";
        }
        if ((GetKeyState(VK_SHIFT) & 0x8000) != 0) {
            entry += L"Shift+";
        }
        if (pW == VK_INSERT) {
            entry += L"Insert";
        } else if ((pW >= '0' && pW <= '9') || (pW >= 'A' && pW <= 'Z')) {
            entry += static_cast<wchar_t>(pW);
        } else {
            entry += L"#" + std::to_wstring(pW);
        }
        wchar_t log[1024] = {};
        GetWindowTextW(gKeyLog, log, 1000);
        SetWindowTextW(gKeyLog, (std::wstring(log) + entry + L";").c_str());
    }
    return CallWindowProcW(gEditProc, pWindow, pMessage, pW, pL);
}

LRESULT CALLBACK TargetProc(HWND pWindow, UINT pMessage, WPARAM pW, LPARAM pL)
{
    switch (pMessage) {
    case WM_SIZE:
        if (gEdit != nullptr) {
            MoveWindow(gEdit, 0, 0, LOWORD(pL), HIWORD(pL), TRUE);
        }
        return 0;
    case WM_SETFOCUS:
        SetFocus(gEdit);
        return 0;
    case WM_TIMER:
    case WM_CLOSE:
        DestroyWindow(pWindow);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(pWindow, pMessage, pW, pL);
    }
}

int RunTarget(const std::wstring& pTitle)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &TargetProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"SnipvaultTestTarget";
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, pTitle.c_str(), WS_OVERLAPPEDWINDOW,
        100, 100, 400, 200, nullptr, nullptr, instance, nullptr);
    gEdit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL,
        0, 0, 400, 200, window, nullptr, instance, nullptr);
    gKeyLog = CreateWindowExW(
        0, L"STATIC", L"", WS_CHILD, 0, 0, 0, 0, window, nullptr, instance, nullptr);
    if (window == nullptr || gEdit == nullptr || gKeyLog == nullptr) {
        return 1;
    }
    gEditProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(gEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KeyLogProc)));
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    SetFocus(gEdit);
    SetTimer(window, 1, kTargetLifetimeMs, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

bool SetFormat(UINT pFormat, const void* pData, size_t pSize)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, pSize == 0 ? 1 : pSize);
    if (memory == nullptr) {
        return false;
    }
    if (pSize > 0) {
        std::memcpy(GlobalLock(memory), pData, pSize);
        GlobalUnlock(memory);
    }
    if (SetClipboardData(pFormat, memory) == nullptr) {
        GlobalFree(memory);
        return false;
    }
    return true;
}

// Writes like any other program: its own window owns the clipboard.
int RunCopy(const std::vector<std::wstring>& pArgs, bool pWithText)
{
    HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
        GetModuleHandleW(nullptr), nullptr);
    bool opened = false;
    for (int attempt = 0; attempt < 50 && !opened; ++attempt) {
        opened = OpenClipboard(owner) != 0;
        if (!opened) {
            Sleep(20);
        }
    }
    if (!opened) {
        return 1;
    }
    EmptyClipboard();
    bool ok = true;
    size_t next = 0;
    if (pWithText) {
        const std::wstring& text = pArgs.at(0);
        ok = SetFormat(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        next = 1;
    } else {
        const char data[] = "data";
        ok = SetFormat(RegisterClipboardFormatW(L"Snipvault Test Data"), data, sizeof(data));
    }
    for (; ok && next + 1 < pArgs.size(); next += 2) {
        const UINT format = RegisterClipboardFormatW(pArgs[next].c_str());
        const std::wstring& data = pArgs[next + 1];
        if (data.rfind(L"dword:", 0) == 0) {
            const DWORD value = std::wcstoul(data.c_str() + 6, nullptr, 10);
            ok = SetFormat(format, &value, sizeof(value));
        } else {
            const std::string bytes(data.begin(), data.end());
            ok = SetFormat(format, bytes.data(), bytes.size());
        }
    }
    CloseClipboard();
    DestroyWindow(owner);
    return ok ? 0 : 1;
}

int RunHoldClipboard(const std::wstring& pEvent, DWORD pMs)
{
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, pEvent.c_str());
    if (event == nullptr || !OpenClipboard(nullptr)) {
        return 1;
    }
    SetEvent(event);
    Sleep(pMs);
    CloseClipboard();
    CloseHandle(event);
    return 0;
}

int RunShowWindow(const std::wstring& pCaption)
{
    HWND window = snipvault::win::FindRunningCopy(pCaption, snipvault::win::kMainWindowClass);
    if (window == nullptr) {
        return kNotFound;
    }
    ShowWindow(window, SW_RESTORE);
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    return 0;
}

int RunEchoArgs(const std::wstring& pFile)
{
    // Read back the way every Windows program reads its command line.
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring report;
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    report += folder;
    report += L'\n';
    for (int i = 3; i < count; ++i) {
        report += argv[i];
        report += L'\n';
    }
    LocalFree(argv);
    FILE* file = _wfopen(pFile.c_str(), L"wb");
    if (file == nullptr) {
        return 1;
    }
    std::fwrite(report.data(), sizeof(wchar_t), report.size(), file);
    std::fclose(file);
    return 0;
}

// Started without arguments (as the installer restarts the program it replaced): leaves
// started.txt beside itself.
int RunStartedMark()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring mark(path);
    mark.resize(mark.find_last_of(L'\\') + 1);
    mark += L"started.txt";
    HANDLE file = CreateFileW(
        mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return kUsage;
    }
    CloseHandle(file);
    return 0;
}

} // namespace

int main()
{
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args(argv + 1, argv + count);
    LocalFree(argv);
    if (args.empty()) {
        return RunStartedMark();
    }
    const std::wstring role = args[0];
    const std::vector<std::wstring> rest(args.begin() + 1, args.end());
    if (role == L"target" && rest.size() == 1) {
        return RunTarget(rest[0]);
    }
    if (role == L"copy" && !rest.empty()) {
        return RunCopy(rest, true);
    }
    if (role == L"copy-nontext") {
        return RunCopy(rest, false);
    }
    if (role == L"hold-clipboard" && rest.size() == 2) {
        return RunHoldClipboard(rest[0], std::wcstoul(rest[1].c_str(), nullptr, 10));
    }
    if (role == L"instance" && rest.size() == 1) {
        return snipvault::win::RegisterInstance(rest[0]) ? 0 : 3;
    }
    if (role == L"bring-to-front" && rest.size() == 1) {
        return snipvault::win::BringToFront(rest[0]) ? 0 : kNotFound;
    }
    if (role == L"show-window" && rest.size() == 1) {
        return RunShowWindow(rest[0]);
    }
    if (role == L"close-main") {
        HWND window = FindWindowW(snipvault::win::kMainWindowClass, nullptr);
        return window != nullptr && PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : kNotFound;
    }
    if (role == L"echo-args" && !rest.empty()) {
        return RunEchoArgs(rest[0]);
    }
    return kUsage;
}
