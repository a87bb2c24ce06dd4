// The blocking JSON requests of pGlobal, on the transfer engine.

#include "service/cTransfer.h"
#include "service/pGlobal.h"

#include <atomic>

namespace snipvault {

namespace {

    std::atomic<int64_t> gConnectTimeoutMs { 5000 };
    std::atomic<int64_t> gIdleTimeoutMs { 10000 };

    // One request on a fresh client. True on 2xx with the body in pSink, false on any other
    // status; throws on everything else.
    bool Perform(TTransferMethod pMethod, const QString& pURL, const QString* pBody,
        TBufferSink& pSink, QByteArray& pContentType, const TStopFlag* pStop)
    {
        TTransferRequest request;
        request.mMethod = pMethod;
        request.mURL = pURL;
        // Also where no content is sent.
        request.mHeaders = { "Content-Type: application/json", "Accept: application/json" };
        if (pBody != nullptr) {
            request.mBody = pBody->toUtf8();
        }
        request.mUserAgent = "Snipvault/" + GetVersionText().toUtf8();
        request.mConnectTimeout = std::chrono::milliseconds(gConnectTimeoutMs.load());
        request.mIdleTimeout = std::chrono::milliseconds(gIdleTimeoutMs.load());
        request.mStop = pStop;
        const TTransferResult result = PerformTransfer(request, pSink);
        pContentType = result.mHead.mContentType;
        return IsSuccessStatus(result.mHead.mStatus);
    }

    // Perform with the decoded body in pReply, which a failure leaves unchanged.
    bool Request(TTransferMethod pMethod, const QString& pURL, const QString* pBody,
        QString* pReply, const TStopFlag* pStop)
    {
        TBufferSink body;
        QByteArray contentType;
        if (!Perform(pMethod, pURL, pBody, body, contentType, pStop)) {
            return false;
        }
        if (pReply != nullptr) {
            *pReply = DecodeReplyText(body.Body(), contentType);
        }
        return true;
    }

} // namespace

void SetHttpTimeouts(
    std::chrono::milliseconds pConnectTimeout, std::chrono::milliseconds pIdleTimeout)
{
    gConnectTimeoutMs = pConnectTimeout.count();
    gIdleTimeoutMs = pIdleTimeout.count();
}

bool PostJSON(const QString& pURL, const QString& pBody, QString& pReply, const TStopFlag* pStop)
{
    return Request(tmPost, pURL, &pBody, &pReply, pStop);
}

bool GetJSON(const QString& pURL, QString& pReply, const TStopFlag* pStop)
{
    return Request(tmGet, pURL, nullptr, &pReply, pStop);
}

bool GetJSONUtf8(
    const QString& pURL, QByteArray& pReply, qsizetype pSizeHint, const TStopFlag* pStop)
{
    TBufferSink body(pSizeHint);
    QByteArray contentType;
    if (!Perform(tmGet, pURL, nullptr, body, contentType, pStop)) {
        return false;
    }
    pReply = IsUtf8ReplyText(contentType) ? std::move(body.Body())
                                          : DecodeReplyText(body.Body(), contentType).toUtf8();
    return true;
}

bool DeleteJSON(const QString& pURL, const TStopFlag* pStop)
{
    return Request(tmDelete, pURL, nullptr, nullptr, pStop);
}

} // namespace snipvault
