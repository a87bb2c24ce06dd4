#include "platform/win/cWinInstance.h"

#include "platform/win/cWinLayer.h"
#include "platform/win/cWinWindows.h"

namespace snipvault::win {

bool RegisterInstance(const std::wstring& pName)
{
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, pName.c_str());
    if (semaphore != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(semaphore);
        return false;
    }
    // The open handle is the mark; Windows closes it when the process ends, however it ends.
    return true;
}

namespace {

    struct TSearch {
        const std::wstring* mCaption;
        const std::wstring* mClassPart;
        HWND mFound = nullptr;
    };

    BOOL CALLBACK FindEnumProc(HWND pWindow, LPARAM pSearch)
    {
        auto* search = reinterpret_cast<TSearch*>(pSearch);
        if (IsOwnProcessWindow(pWindow)) {
            return TRUE;
        }
        if (WindowTitle(pWindow, 100).find(*search->mCaption) != std::wstring::npos
            && WindowClassName(pWindow).substr(0, 100).find(*search->mClassPart)
                != std::wstring::npos) {
            search->mFound = pWindow;
            return FALSE;
        }
        return TRUE;
    }

} // namespace

HWND FindRunningCopy(const std::wstring& pCaption, const std::wstring& pClassPart)
{
    TSearch search { &pCaption, &pClassPart };
    EnumWindows(&FindEnumProc, reinterpret_cast<LPARAM>(&search));
    return search.mFound;
}

bool BringToFront(const std::wstring& pCaption)
{
    HWND window = FindRunningCopy(pCaption, kMainWindowClass);
    if (window == nullptr) {
        return false;
    }
    // This process was just started by the user and may move the foreground; the right is
    // passed on, so the running copy can bring its window to the front.
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    AllowSetForegroundWindow(process);
    return PostMessageW(window, TWinLayer::ShowRequestMessage(), 0, 0) != 0;
}

} // namespace snipvault::win
