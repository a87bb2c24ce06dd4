#pragma once

// The one HTTP transfer engine of the program: every request of the service client, the update
// feed and the installer download goes through PerformTransfer.

#include "service/pGlobal.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace snipvault {

enum TTransferMethod {
    tmGet,
    tmPost, // sends TTransferRequest::mBody as the content
    tmDelete,
};

// One request, described completely before it is sent. Redirects are never followed, no proxy
// is used, and https always verifies the certificate.
struct TTransferRequest {
    TTransferMethod mMethod = tmGet;
    QString mURL; // sent as given; refused unless IsPermittedTransferAddress
    QList<QByteArray> mHeaders; // extra request headers, each "Name: value"
    QByteArray mBody; // the content of a POST, sent as it is
    QByteArray mUserAgent; // empty: no User-Agent header
    bool mCookies = false; // cookies the server sets are sent back within this one transfer
    std::chrono::milliseconds mConnectTimeout { 5000 };
    // The idle watchdog: the transfer fails after this long without any data moving in either
    // direction, however long it has run in all. 0: no limit.
    std::chrono::milliseconds mIdleTimeout { 10000 };
    int64_t mResumeFrom = 0; // bytes; above 0 asks for the body from this offset to its end
    const TStopFlag* mStop = nullptr; // set by another thread to end this transfer at once
};

// The status line and headers of the final reply, known before its body.
struct TReplyHead {
    long mStatus = 0;
    QByteArray mContentType; // the Content-Type value; empty when the reply has none
    int64_t mContentLength = -1; // bytes of this reply's body; -1 when not announced
};

// Why: the three users keep a body in very different places (a text, a growing file), so the
// engine hands the body to a sink and leaves the keeping to it. Every call runs on the thread
// that called PerformTransfer.
class TTransferSink {
public:
    virtual ~TTransferSink() = default;
    // The final reply's head arrived; called once, before any Write, also for an empty body.
    // mContentLength is a size hint for preallocation only: the body may differ from it. False
    // ends the transfer without reading the body.
    virtual bool Begin(const TReplyHead& pHead) = 0;
    // The next piece of the body. False ends the transfer.
    virtual bool Write(const char* pData, size_t pSize) = 0;
    // Called at least every 50 ms while the transfer runs, and whenever data moved. False ends
    // the transfer.
    virtual bool Progress() { return true; }
};

// Keeps the whole body in memory.
class TBufferSink : public TTransferSink {
public:
    // pSizeHint (bytes) is reserved when the reply announces no length, so that a large body
    // sent in chunks does not grow by steps.
    explicit TBufferSink(qsizetype pSizeHint = 0);
    bool Begin(const TReplyHead& pHead) override;
    bool Write(const char* pData, size_t pSize) override;
    const QByteArray& Body() const { return mBody; }
    QByteArray& Body() { return mBody; }

private:
    qsizetype mSizeHint;
    QByteArray mBody;
};

struct TTransferResult {
    TReplyHead mHead;
    bool mCompleted = false; // false when the sink ended the transfer before the body's end
};

// Sends pRequest and hands the reply to pSink; blocks until the reply ended. Any HTTP status is
// a result: the caller judges it. Throws ETransportError when no whole reply was had: address
// refused, no connection, idle time-out, pRequest.mStop set, or AbortAllTransfers. Either stop
// ends the transfer within about 50 ms.
TTransferResult PerformTransfer(const TTransferRequest& pRequest, TTransferSink& pSink);

// The address rule, on curl's own parse of pURL: https anywhere, plain http only to this
// computer (localhost, 127.0.0.0/8, [::1]).
bool IsPermittedTransferAddress(const QString& pURL);

// True for a 2xx status.
bool IsSuccessStatus(long pStatus);

// True when the Content-Type value pContentType names no charset or UTF-8, so that the body is
// read as UTF-8 as it stands.
bool IsUtf8ReplyText(const QByteArray& pContentType);

// Decodes a reply body by the charset its Content-Type value pContentType names; for an XML
// media type that names none, by a byte-order mark or the encoding of its XML declaration.
// UTF-8 when nothing is named or the named charset is unknown.
QString DecodeReplyText(const QByteArray& pBody, const QByteArray& pContentType);

} // namespace snipvault
