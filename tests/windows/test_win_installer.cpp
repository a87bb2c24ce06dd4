// The installer (packaging/windows/snipvault.nsi, made around the helper as snipvault.exe) as the
// update window starts it: "-update" installs without a question over a running copy, which it
// ends through its "TfmMain" window, and starts the new program; the uninstaller takes back what
// the installer and the program added.

#include "platform/win/cWinLayer.h"
#include "platform/win/cWinRegistry.h"
#include "platform/win/cWinShell.h"
#include "win_test_support.h"

#include <knownfolders.h>

#include <gtest/gtest.h>

#include <memory>

namespace snipvault::win::test {
namespace {

    const wchar_t kUninstallKey[]
        = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Snipvault";

    bool FileExists(const std::wstring& pPath)
    {
        return GetFileAttributesW(pPath.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    std::wstring ReadText(HKEY pRoot, const wchar_t* pKey, const wchar_t* pName)
    {
        wchar_t buffer[512] = {};
        DWORD size = sizeof(buffer);
        if (RegGetValueW(pRoot, pKey, pName, RRF_RT_REG_SZ, nullptr, buffer, &size)
            != ERROR_SUCCESS) {
            return L"(missing)";
        }
        return buffer;
    }

    TEST(WinInstaller, UpdateReplacesTheRunningCopySilentlyAndStartsTheNewOne)
    {
        const std::wstring setup = BesideTests(L"snipvault-test-setup.exe");
        ASSERT_TRUE(FileExists(setup)) << "makensis did not make the test installer";
        const std::wstring folder = KnownFolder(FOLDERID_LocalAppData) + L"\\Programs\\Snipvault";

        // The running copy: its hidden "TfmMain" window, which ends the program on WM_CLOSE.
        bool closeRequested = false;
        TWinLayer::TCallbacks callbacks;
        callbacks.mCloseRequested = [&] { closeRequested = true; };
        auto running = std::make_unique<TWinLayer>(callbacks);
        const bool launchAtLogin
            = SetLaunchAtLogin(folder + L"\\snipvault.exe", L"Snipvault", true);
        ASSERT_TRUE(launchAtLogin);

        THelper installer(setup, { L"-update" });
        ASSERT_TRUE(installer.Started()) << GetLastError();
        // The program ends when asked: its window goes (outside the window's own procedure).
        ASSERT_TRUE(PumpUntil(
            [&] {
                if (closeRequested && running) {
                    running.reset();
                }
                return !running;
            },
            30s))
            << "the installer did not ask the running copy to end";
        // A question would wait for a click that never comes.
        EXPECT_EQ(installer.Wait(60s), 0) << "the installer did not finish on its own";

        EXPECT_TRUE(FileExists(folder + L"\\snipvault.exe"));
        EXPECT_TRUE(FileExists(folder + L"\\uninstall.exe"));
        EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kUninstallKey, L"InstallLocation"), folder);
        EXPECT_TRUE(PumpUntil([&] { return FileExists(folder + L"\\started.txt"); }, 20s))
            << "the new program was not started";

        // Uninstalling (synchronously, in place) removes the files, the entry and the Run value.
        THelper uninstaller(folder + L"\\uninstall.exe", { L"/S", L"_?=" + folder });
        ASSERT_TRUE(uninstaller.Started());
        EXPECT_EQ(uninstaller.Wait(60s), 0);
        EXPECT_FALSE(FileExists(folder + L"\\snipvault.exe"));
        EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kUninstallKey, L"InstallLocation"), L"(missing)");
        EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kRunKey, L"Snipvault"), L"(missing)");
        // "_?=" keeps the uninstaller itself in place; nothing else is left.
        DeleteFileW((folder + L"\\uninstall.exe").c_str());
        DeleteFileW((folder + L"\\started.txt").c_str());
        EXPECT_TRUE(RemoveDirectoryW(folder.c_str())) << "files were left behind";
    }

} // namespace
} // namespace snipvault::win::test
