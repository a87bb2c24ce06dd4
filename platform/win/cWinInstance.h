#pragma once

// One running copy per desktop session: a named semaphore marks it, and a second start finds
// the first through its marker window (class and title) and asks it to show itself.

#include <windows.h>

#include <string>

namespace snipvault::win {

// True when no other copy holds pName; the mark stays until the process ends. A semaphore that
// cannot be made at all counts as true, so the program still starts.
bool RegisterInstance(const std::wstring& pName);

// The first top-level window of another process whose title contains pCaption and whose class
// contains pClassPart; null when there is none.
HWND FindRunningCopy(const std::wstring& pCaption, const std::wstring& pClassPart);

// Finds the running copy and asks it to show its window, letting it take the foreground; false
// when no copy was found.
bool BringToFront(const std::wstring& pCaption);

} // namespace snipvault::win
