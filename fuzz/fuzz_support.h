#pragma once

// Shared by the fuzz targets: a private scratch folder and a check that stops the run.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace snipvault::fuzz {

// A fresh folder below $TMPDIR (or /tmp) for files the code under test writes; made once per
// process and removed when it ends normally. `make fuzz` points TMPDIR at a folder of its own,
// so even a crashed run leaves nothing in the user's folders.
inline const std::string& ScratchFolder()
{
    struct TScratch {
        std::string mPath;
        ~TScratch()
        {
            std::error_code ignored;
            std::filesystem::remove_all(mPath, ignored);
        }
    };
    static const TScratch folder { [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp")
            + "/snipvault-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        return pattern;
    }() };
    return folder.mPath;
}

// Points the user's cache and config folders into the scratch folder before Qt reads them.
inline void IsolateUserFolders()
{
    const std::string& folder = ScratchFolder();
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
}

// A property that must hold for every input; a violation aborts so the fuzzer keeps the input.
inline void Check(bool pHolds, std::string_view pWhat)
{
    if (!pHolds) {
        std::fprintf(stderr, "property violated: %.*s\n", int(pWhat.size()), pWhat.data());
        std::abort();
    }
}

} // namespace snipvault::fuzz
