/*
 * Creates a fresh temporary home and points HOME and three XDG folders into it, keeping its path
 * for lookup and removal.
 */
#include "support/test_home.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace snipvault::test {

namespace {
    std::string gHome;
}

void IsolateHome()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr ? tmp : "/tmp") + "/snipvault-test-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary home");
    }
    gHome = tmpl;
    // An empty pSub means the home itself; create_directories also makes missing parents.
    const auto set = [](const char* pName, const std::string& pSub) {
        const std::string path = pSub.empty() ? gHome : gHome + '/' + pSub;
        std::filesystem::create_directories(path);
        setenv(pName, path.c_str(), 1);
    };
    set("HOME", std::string());
    set("XDG_CONFIG_HOME", ".config");
    set("XDG_CACHE_HOME", ".cache");
    set("XDG_DATA_HOME", ".local/share");
    // So that no test picks up service or website addresses from the caller's environment.
    unsetenv("SNIPVAULT_SERVICE_URL");
    unsetenv("SNIPVAULT_WEBSITE_URL");
}

const std::string& TestHomePath() { return gHome; }

void RemoveTestHome()
{
    // Before IsolateHome the path is empty, so nothing is removed; errors are ignored.
    if (!gHome.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(gHome, ignored);
    }
}

} // namespace snipvault::test
