#pragma once

// Top-level windows of any program: titles, visibility, activation, and the synthesised paste.

#include <windows.h>

#include <string>

namespace snipvault::win {

// The title, at most pMaxLength characters; empty for a window that is gone.
std::wstring WindowTitle(HWND pWindow, int pMaxLength = 255);
std::wstring WindowClassName(HWND pWindow);
// A window that exists, is top-level and is visible.
bool IsVisibleTopLevel(HWND pWindow);
// True for windows of the calling process.
bool IsOwnProcessWindow(HWND pWindow);

// Brings pWindow to the front when it still is a visible top-level window, restoring it when
// minimised; false when it is gone or Windows refused the foreground change.
bool ActivateWindow(HWND pWindow);

// True while any modifier (Shift, Ctrl, Alt, Windows) or pExtraKey (0: none) is held.
bool ModifierOrKeyHeld(UINT pExtraKey = 0);

// The keys that make a program paste its clipboard: most take Ctrl+V, some terminals
// Ctrl+Shift+V or Shift+Insert.
enum class TPasteCombination {
    CtrlV,
    CtrlShiftV,
    ShiftInsert,
};

// The combination as RegisterHotKey names it: MOD_* modifiers and the virtual key.
struct THotKeyCombination {
    UINT mModifiers = 0;
    UINT mVirtualKey = 0;
};
THotKeyCombination AsHotKey(TPasteCombination pKeys);

// The combination down and up with SendInput (virtual keys and scan codes); false when the
// input was blocked.
bool SendPasteCombination(TPasteCombination pKeys);

} // namespace snipvault::win
