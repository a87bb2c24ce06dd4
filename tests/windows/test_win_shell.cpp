// Folders, command lines that reach a started program unchanged, and the web-address filter.

#include "platform/win/cWinShell.h"
#include "win_test_support.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstdio>
#include <knownfolders.h>

namespace snipvault::win::test {
namespace {

    // Arguments that a naive quoting gets wrong.
    const std::vector<std::wstring> kHardArguments = {
        L"-update",
        L"",
        L"two words",
        L"say \"hi\"",
        L"C:\\Program Files\\",
        L"back\\\\\"slash",
        L"\\\\server\\share",
        L"tab\tand\nnewline",
        L"trailing\\\\",
        L"\u00fcnicode \u20ac",
    };

    TEST(WinCommandLine, EveryArgumentIsReadBackUnchanged)
    {
        const std::wstring program = L"C:\\Program Files\\Snipvault\\setup.exe";
        const std::wstring line = BuildCommandLine(program, kHardArguments);
        int count = 0;
        LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(count, static_cast<int>(kHardArguments.size()) + 1)
            << std::string(line.begin(), line.end());
        EXPECT_EQ(std::wstring(argv[0]), program);
        for (size_t i = 0; i < kHardArguments.size(); ++i) {
            EXPECT_EQ(std::wstring(argv[i + 1]), kHardArguments[i]) << i;
        }
        LocalFree(argv);
        EXPECT_EQ(QuoteArgument(L"plain"), L"plain");
    }

    TEST(WinStartProgram, TheProgramGetsItsArgumentsAndFolder)
    {
        const std::wstring folder = TempFolder() + L"\\snipvault start test";
        ASSERT_TRUE(MakeFolders(folder + L"\\nested"));
        const std::wstring report = folder + L"\\report.txt";
        DeleteFileW(report.c_str());

        std::vector<std::wstring> arguments = { L"echo-args", report };
        arguments.insert(arguments.end(), kHardArguments.begin(), kHardArguments.end());
        ASSERT_TRUE(StartProgram(HelperPath(), arguments, folder + L"\\nested"));
        ASSERT_TRUE(PumpUntil(
            [&] { return GetFileAttributesW(report.c_str()) != INVALID_FILE_ATTRIBUTES; }));
        PumpFor(200ms); // the helper closes the file right after making it

        FILE* file = _wfopen(report.c_str(), L"rb");
        ASSERT_NE(file, nullptr);
        std::wstring text;
        wchar_t c = 0;
        while (std::fread(&c, sizeof(c), 1, file) == 1) {
            text.push_back(c);
        }
        std::fclose(file);
        std::wstring expected = folder + L"\\nested\n";
        for (const std::wstring& argument : kHardArguments) {
            expected += argument + L"\n";
        }
        EXPECT_EQ(text, expected);

        EXPECT_FALSE(StartProgram(folder + L"\\missing.exe", {}, L""));
        EXPECT_FALSE(StartProgram(L"", {}, L""));
        RemoveDirectoryW((folder + L"\\nested").c_str());
        DeleteFileW(report.c_str());
        RemoveDirectoryW(folder.c_str());
    }

    TEST(WinFolders, KnownAndTemporaryFoldersExistWithoutTrailingBackslash)
    {
        for (const std::wstring& folder : { KnownFolder(FOLDERID_LocalAppData), TempFolder() }) {
            ASSERT_FALSE(folder.empty());
            EXPECT_NE(folder.back(), L'\\');
            const DWORD attributes = GetFileAttributesW(folder.c_str());
            EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
            EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
        }
    }

    TEST(WinWebAddress, OnlyHttpAndHttpsWithAHostAreOpened)
    {
        struct TCase {
            const wchar_t* mAddress;
            bool mAccepted;
        };
        const TCase cases[] = {
            { L"https://snipvault.example/users/sign_in", true },
            { L"HTTP://127.0.0.1:8750/api/v1/users/home?auth_token=x", true },
            { L"http://", false },
            { L"https:///path", false },
            { L"file:///C:/Windows/System32/calc.exe", false },
            { L"C:\\Windows\\System32\\calc.exe", false },
            { L"javascript:alert(1)", false },
            { L"ms-settings:privacy", false },
            { L"https://host/a b", false },
            { L"https://host/\"quoted\"", false },
            { L"https://host/\nnext", false },
            { L"", false },
        };
        for (const TCase& c : cases) {
            EXPECT_EQ(IsWebAddress(c.mAddress), c.mAccepted)
                << std::string(c.mAddress, c.mAddress + wcslen(c.mAddress));
        }
        EXPECT_FALSE(OpenWebAddress(L"file:///C:/Windows/System32/calc.exe"));
    }

} // namespace
} // namespace snipvault::win::test
