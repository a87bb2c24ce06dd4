#pragma once

// What a catalogue refresh makes of its reply away from the user-interface thread.

#include "catalogue/cSnipvaultParser.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace snipvault {

// Why: a 100,000-clip reply takes far longer than a frame to parse, build and copy to the cache
// file, and its old records as long to free; the refresh worker does all of that, and the
// user-interface thread only swaps the built records in. Prepare and Cleanup run on the worker,
// the rest on the user-interface thread between them (the worker's hand-over orders the two).
class TCatalogueReply {
public:
    // pCacheFile: the cache file's path, found on the user-interface thread (empty: none).
    explicit TCatalogueReply(QString pCacheFile);

    // Reads the UTF-8 body of a successful reply (using it up): the up-to-date reply, or a
    // catalogue document whose records are built and which is copied to the cache file.
    void Prepare(QByteArray& pBody);

    // The reply was exactly the up-to-date text: nothing changed.
    bool UpToDate() const { return mUpToDate; }
    // The records built from the reply; none when it was up to date or not a JSON object.
    std::unique_ptr<TServerCatalogue> TakeCatalogue() { return std::move(mCatalogue); }
    // Keeps records replaced by the new ones, for Cleanup to free.
    void Discard(std::unique_ptr<TServerCatalogue> pOld) { mOld = std::move(pOld); }

    // Frees the replaced records and whatever was not taken.
    void Cleanup();

private:
    QString mCacheFile;
    bool mUpToDate = false;
    std::unique_ptr<TServerCatalogue> mCatalogue;
    std::unique_ptr<TServerCatalogue> mOld;
};

} // namespace snipvault
