// The service's reply to an upload: only an http(s) address with a message is ever offered.

#include "fuzz_support.h"

#include "service/cServiceApi.h"

#include <QString>
#include <QUrl>

using namespace snipvault;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(pData), qsizetype(pSize));
    const TUploadReply reply = ReadUploadReply(text);
    if (reply.mRedirectURL.isEmpty()) {
        fuzz::Check(reply.mMessage.isEmpty(), "no message without an address");
        return 0;
    }
    const QString scheme = QUrl(reply.mRedirectURL).scheme().toLower();
    fuzz::Check(scheme == QLatin1String("http") || scheme == QLatin1String("https"),
        "only web addresses are offered");
    return 0;
}
