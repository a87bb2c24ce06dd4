/*
 * Works on other programs' top-level windows through Win32. It reads their title and class, tests
 * whether a window is visible, top-level or this process's own, and brings one to the front
 * despite the foreground lock. It also reports held modifier keys and synthesises a paste key
 * combination. AsHotKey and SendPasteCombination read the same TPasteCombination values, one as
 * RegisterHotKey modifiers and the other as the key sequence itself.
 */
#include "platform/win/cWinWindows.h"

#include <array>
#include <vector>

namespace snipvault::win {

std::wstring WindowTitle(HWND pWindow, int pMaxLength)
{
    if (pWindow == nullptr || !IsWindow(pWindow) || pMaxLength <= 0) {
        return {};
    }
    // One extra slot for the terminator. GetWindowTextW counts it, so pMaxLength 255 means a
    // 256-slot buffer and at most 255 characters.
    std::vector<wchar_t> buffer(static_cast<size_t>(pMaxLength) + 1, L'\0');
    const int length = GetWindowTextW(pWindow, buffer.data(), pMaxLength + 1);
    // A return of 0 (no title, or failure) gives an empty string, not the zero-filled buffer.
    return std::wstring(buffer.data(), length > 0 ? static_cast<size_t>(length) : 0);
}

std::wstring WindowClassName(HWND pWindow)
{
    // Up to 256 characters plus the terminator that GetClassNameW counts in the size.
    std::array<wchar_t, 257> buffer {};
    const int length = GetClassNameW(pWindow, buffer.data(), static_cast<int>(buffer.size()));
    return std::wstring(buffer.data(), length > 0 ? static_cast<size_t>(length) : 0);
}

bool IsVisibleTopLevel(HWND pWindow)
{
    // GA_ROOT returns the window itself only for a top-level window, so child controls answer
    // false.
    return pWindow != nullptr && IsWindow(pWindow) && IsWindowVisible(pWindow)
        && GetAncestor(pWindow, GA_ROOT) == pWindow;
}

bool IsOwnProcessWindow(HWND pWindow)
{
    DWORD process = 0;
    // GetWindowThreadProcessId returns 0 for a window that is gone, which answers false before the
    // IDs are compared.
    return pWindow != nullptr && GetWindowThreadProcessId(pWindow, &process) != 0
        && process == GetCurrentProcessId();
}

bool ActivateWindow(HWND pWindow)
{
    if (!IsVisibleTopLevel(pWindow)) {
        return false;
    }
    // A minimised window is restored first; otherwise it would become foreground while still
    // invisible on the taskbar.
    if (IsIconic(pWindow)) {
        ShowWindow(pWindow, SW_RESTORE);
    }
    if (GetForegroundWindow() == pWindow) {
        return true;
    }
    // Success is judged by reading the foreground window again, not by SetForegroundWindow's
    // return alone.
    if (SetForegroundWindow(pWindow) && GetForegroundWindow() == pWindow) {
        return true;
    }
    // The foreground lock: Windows lets only the process with the last input (or the one in
    // front) move the foreground. Sharing the input state with the thread in front makes the
    // request come from there.
    HWND front = GetForegroundWindow();
    // With no foreground window, frontThread stays 0 and no attach is tried.
    const DWORD frontThread = front != nullptr ? GetWindowThreadProcessId(front, nullptr) : 0;
    const DWORD ownThread = GetCurrentThreadId();
    // The attach is never made to our own thread. If AttachThreadInput fails, attached stays false
    // and the detach below is skipped.
    const bool attached = frontThread != 0 && frontThread != ownThread
        && AttachThreadInput(ownThread, frontThread, TRUE);
    BringWindowToTop(pWindow);
    SetForegroundWindow(pWindow);
    if (attached) {
        // The two threads' input is separated again only when the attach really happened.
        AttachThreadInput(ownThread, frontThread, FALSE);
    }
    return GetForegroundWindow() == pWindow;
}

bool ModifierOrKeyHeld(UINT pExtraKey)
{
    constexpr std::array<int, 5> modifiers { VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN };
    for (const int key : modifiers) {
        // The high bit 0x8000 means the key is down right now. VK_SHIFT, VK_CONTROL and VK_MENU
        // cover both left and right keys.
        if ((GetAsyncKeyState(key) & 0x8000) != 0) {
            return true;
        }
    }
    // pExtraKey 0 is never queried.
    return pExtraKey != 0 && (GetAsyncKeyState(static_cast<int>(pExtraKey)) & 0x8000) != 0;
}

THotKeyCombination AsHotKey(TPasteCombination pKeys)
{
    switch (pKeys) {
    case TPasteCombination::CtrlShiftV:
        return { MOD_CONTROL | MOD_SHIFT, 'V' };
    case TPasteCombination::ShiftInsert:
        return { MOD_SHIFT, VK_INSERT };
    case TPasteCombination::CtrlV:
        break;
    }
    // CtrlV, and any value outside the three listed, maps to Ctrl+V.
    return { MOD_CONTROL, 'V' };
}

bool SendPasteCombination(TPasteCombination pKeys)
{
    const auto key = [](WORD pVirtualKey, bool pUp) {
        INPUT input {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = pVirtualKey;
        // Programs that read scan codes (terminals, remote desktops) see a real key too.
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(pVirtualKey, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = pUp ? KEYEVENTF_KEYUP : 0;
        // Insert of the navigation block, not the keypad's 0 (which shares its scan code).
        if (pVirtualKey == VK_INSERT) {
            input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
        }
        return input;
    };
    std::vector<WORD> keys;
    switch (pKeys) {
    case TPasteCombination::CtrlV:
        keys = { VK_CONTROL, 'V' };
        break;
    case TPasteCombination::CtrlShiftV:
        keys = { VK_CONTROL, VK_SHIFT, 'V' };
        break;
    case TPasteCombination::ShiftInsert:
        keys = { VK_SHIFT, VK_INSERT };
        break;
    }
    std::vector<INPUT> inputs;
    for (const WORD down : keys) {
        inputs.push_back(key(down, false));
    }
    // The keys go down in order and come up in reverse, so the modifiers enclose the letter.
    // CtrlShiftV gives six events: Ctrl↓ Shift↓ V↓ V↑ Shift↑ Ctrl↑.
    for (auto up = keys.rbegin(); up != keys.rend(); ++up) {
        inputs.push_back(key(*up, true));
    }
    // SendInput returns how many events it inserted. Any count below the total, for example 0 of 6
    // when blocked, answers false.
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT))
        == inputs.size();
}

} // namespace snipvault::win
