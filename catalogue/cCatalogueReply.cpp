#include "catalogue/cCatalogueReply.h"

#include "platform/cSystemServices.h"

namespace snipvault {

namespace {
    // Compared as bytes: the reply is UTF-8, and the text is ASCII.
    constexpr char kUpToDate[] = "{ \"up_to_date\": 1 }";
    constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
}

TCatalogueReply::TCatalogueReply(QString pCacheFile)
    : mCacheFile(std::move(pCacheFile))
{
}

void TCatalogueReply::Prepare(QByteArray& pBody)
{
    // Decoding the reply as text drops a leading byte-order mark; so does reading its bytes.
    if (pBody.startsWith(kByteOrderMark)) {
        pBody.remove(0, 3);
    }
    mUpToDate = pBody == kUpToDate;
    if (!mUpToDate) {
        mCatalogue = TSnipvaultParser::ReadCatalogue(pBody, mCacheFile);
    }
}

void TCatalogueReply::Cleanup()
{
    const bool freed = mOld || mCatalogue;
    mOld.reset();
    mCatalogue.reset();
    // The old records and the received body add up to more than the new records: without this
    // the process keeps both catalogues' memory after every refresh.
    if (freed) {
        ReleaseFreeMemory();
    }
}

} // namespace snipvault
