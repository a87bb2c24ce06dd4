/*
 * Writes start-up milestones with monotonic timestamps to stderr when the environment asks.
 */
#include "app/cStartTrace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace snipvault {

void TraceStart(const char* pWhat)
{
    // The environment is read once, on the first call; later changes to it are not seen.
    static const bool enabled = std::getenv("SNIPVAULT_TRACE_START") != nullptr;
    if (!enabled) {
        return;
    }
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "snipvault start: %s %.3f ms\n", pWhat,
        std::chrono::duration<double, std::milli>(now).count());
    // Flushed at once, so each line appears when it happens.
    std::fflush(stderr);
}

} // namespace snipvault
