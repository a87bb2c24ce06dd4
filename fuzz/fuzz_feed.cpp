// The update feed: any text, as decoded from the web site's reply, gives a status and never more
// than the feed holds.

#include "fuzz_support.h"

#include "update/cVersionFeed.h"

#include <QString>

using namespace snipvault;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize)
{
    const QString xml = QString::fromUtf8(reinterpret_cast<const char*>(pData), qsizetype(pSize));
    const TProgramVersion program { 2, 0, 5, 1 };
    const QString untouched = QStringLiteral("untouched");
    QString version = untouched;
    QString build = untouched;
    QString url = untouched;
    QString description = untouched;
    QString signature = untouched;
    int64_t size = -7;
    const TVersionStatus status = GetVersionInfoFromFeedXML(
        xml, version, build, url, size, description, signature, program);

    fuzz::Check(status >= viNotAvailable && status <= viBuildOutdated, "a known status");
    if (status == viNotAvailable) {
        // Nothing usable: the caller's values stay as they were.
        fuzz::Check(version == untouched && build == untouched && url == untouched
                && description == untouched && signature == untouched && size == -7,
            "no out-parameter is written without an item");
    } else {
        fuzz::Check(url != untouched && description != untouched && size != -7,
            "an item sets address, size and notes");
    }
    return 0;
}
