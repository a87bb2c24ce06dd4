#pragma once

// The catalogue the last run copied into the cache file, read while the program starts.

#include "catalogue/cSnipvaultParser.h"

#include <QString>

#include <future>
#include <memory>

namespace snipvault {

// Why: with 100,000 clips the service's catalogue comes a second or more after the start; the
// copy the last run left in the cache file is parsed meanwhile on a thread of its own, beside
// the start of the GUI, and shown until the service's reply replaces it. Made before the GUI,
// then owned by the main window, which takes the records on the user-interface thread.
class TStartCache {
public:
    // Starts reading the cache file pPath (empty: nothing is read).
    explicit TStartCache(const QString& pPath);
    // Waits for a read that is still running.
    ~TStartCache();
    TStartCache(const TStartCache&) = delete;
    TStartCache& operator=(const TStartCache&) = delete;

    // True when Take would not wait.
    bool Ready() const;
    // Waits for the read and answers its records, once; none when nothing was read, the file is
    // missing or it holds no catalogue.
    std::unique_ptr<TServerCatalogue> Take();

private:
    std::future<std::unique_ptr<TServerCatalogue>> mRead;
};

} // namespace snipvault
