#pragma once

// The catalogue the last run copied into the cache file, read while the program starts.

#include "catalogue/cSnipvaultParser.h"

#include <QString>

#include <memory>

namespace snipvault {

// Why: with 100,000 clips the service's catalogue comes a second or more after the start; the
// copy the last run left in the cache file is parsed meanwhile on a thread of its own, beside
// the start of the GUI, and shown until the service's reply replaces it. Begin and Take are
// called on the user-interface thread.
class TStartCache {
public:
    TStartCache() = delete;

    // Starts reading the cache file pPath (empty: nothing is read).
    static void Begin(const QString& pPath);
    // True from Begin until Take.
    static bool Pending();
    // True when Take would not wait.
    static bool Ready();
    // Waits for the read that Begin started and answers its records, once; none when nothing
    // was read, the file is missing or it holds no catalogue.
    static std::unique_ptr<TServerCatalogue> Take();
};

} // namespace snipvault
