// Replays corpus files through a fuzz target without libFuzzer, so that a compiler without it
// (g++) still runs every seed and regression input as a test.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize);
// The initializer is declared weak so that a target without one still links. Its address is then
// null, which main checks before calling it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* pArgc, char*** pArgv);

namespace {

int RunFile(const std::filesystem::path& pPath)
{
    std::ifstream in(pPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", pPath.c_str());
        return 1;
    }
    // Reads the whole file as raw bytes. An empty file gives a zero-size buffer, which the target
    // still receives.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // The target's return value is ignored, so only a file that cannot be opened adds to the
    // failures counted here.
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 0;
}

} // namespace

int main(int pArgc, char** pArgv)
{
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&pArgc, &pArgv);
    }
    int failures = 0;
    std::size_t count = 0;
    for (int i = 1; i < pArgc; ++i) {
        const std::filesystem::path path(pArgv[i]);
        // A folder is replayed one level deep: its regular files are run, its subfolders are
        // skipped.
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
            std::sort(files.begin(), files.end()); // a stable order makes a failure repeatable
            for (const auto& file : files) {
                failures += RunFile(file);
                ++count;
            }
        } else {
            failures += RunFile(path);
            ++count;
        }
    }
    std::printf("replayed %zu inputs\n", count);
    // No inputs at all ends with a failure, so a wrong or empty corpus path cannot pass unnoticed.
    if (count == 0) {
        std::fprintf(stderr, "no inputs given\n");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
