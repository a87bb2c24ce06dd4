#include "service/cTransfer.h"

#include "service/pSigPipe.h"

#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringList>

#include <curl/curl.h>

#include <atomic>
#include <mutex>

namespace snipvault {

namespace {

    std::atomic<bool> gAbortAll { false };
    static_assert(
        std::atomic<bool>::is_always_lock_free, "AbortAllTransfers runs in signal handlers");

    // How long the transfer loop sleeps at most between two looks at the stop flags, in ms.
    // curl_easy_perform would look only about once a second, too slow for an abort at shutdown.
    constexpr int kPollIntervalMs = 50;

    // A Content-Length beyond this is not reserved up front, in bytes: the hint comes from the
    // server and must not be able to claim memory it never fills.
    constexpr int64_t kMaxReserve = int64_t(64) << 20;

    const char* const kAbortedText = "The transfer was aborted";

    using TClock = std::chrono::steady_clock;

    // State of one running transfer, shared with curl's callbacks.
    struct TRun {
        CURL* mCurl = nullptr;
        TTransferSink* mSink = nullptr;
        TReplyHead mHead;
        bool mBegun = false;
        bool mSinkEnded = false;
        TClock::time_point mLastActivity;
        curl_off_t mLastDownloaded = 0; // bytes
        curl_off_t mLastUploaded = 0; // bytes

        // Tells the sink the head once; false when it ended the transfer.
        bool Begin()
        {
            if (mBegun) {
                return !mSinkEnded;
            }
            mBegun = true;
            curl_easy_getinfo(mCurl, CURLINFO_RESPONSE_CODE, &mHead.mStatus);
            char* contentType = nullptr;
            curl_easy_getinfo(mCurl, CURLINFO_CONTENT_TYPE, &contentType);
            mHead.mContentType = QByteArray(contentType);
            curl_off_t length = -1;
            curl_easy_getinfo(mCurl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            mHead.mContentLength = length >= 0 ? int64_t(length) : -1;
            mSinkEnded = !mSink->Begin(mHead);
            return !mSinkEnded;
        }
    };

    size_t OnHeader(char* pData, size_t pSize, size_t pCount, void* pRun)
    {
        auto* run = static_cast<TRun*>(pRun);
        run->mLastActivity = TClock::now();
        const size_t size = pSize * pCount;
        // The blank line ends a header block; after a 1xx block the final reply's block follows.
        const bool blankLine = (size == 2 && pData[0] == '\r' && pData[1] == '\n')
            || (size == 1 && pData[0] == '\n');
        if (blankLine && !run->mBegun) {
            long status = 0;
            curl_easy_getinfo(run->mCurl, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 200 && !run->Begin()) {
                return 0;
            }
        }
        return size;
    }

    size_t OnBody(char* pData, size_t pSize, size_t pCount, void* pRun)
    {
        auto* run = static_cast<TRun*>(pRun);
        run->mLastActivity = TClock::now();
        const size_t size = pSize * pCount;
        if (!run->Begin()) {
            return 0;
        }
        if (!run->mSink->Write(pData, size)) {
            run->mSinkEnded = true;
            return 0;
        }
        return size;
    }

    // Only notes activity for the idle watchdog: an upload that moves is not idle either.
    int OnProgress(void* pRun, curl_off_t, curl_off_t pDownloaded, curl_off_t, curl_off_t pUploaded)
    {
        auto* run = static_cast<TRun*>(pRun);
        if (pDownloaded != run->mLastDownloaded || pUploaded != run->mLastUploaded) {
            run->mLastDownloaded = pDownloaded;
            run->mLastUploaded = pUploaded;
            run->mLastActivity = TClock::now();
        }
        return 0;
    }

    struct TCurlText {
        char* mText = nullptr;
        ~TCurlText() { curl_free(mText); }
    };

    // Everything curl allocates for one transfer, released in the order curl needs.
    struct THandles {
        CURLU* mUrl = nullptr;
        CURL* mEasy = nullptr;
        CURLM* mMulti = nullptr;
        curl_slist* mHeaders = nullptr;
        bool mAdded = false;

        THandles() = default;
        THandles(const THandles&) = delete;
        THandles& operator=(const THandles&) = delete;
        ~THandles()
        {
            if (mAdded) {
                curl_multi_remove_handle(mMulti, mEasy);
            }
            curl_easy_cleanup(mEasy);
            curl_multi_cleanup(mMulti);
            curl_slist_free_all(mHeaders);
            curl_url_cleanup(mUrl);
        }
    };

    bool IsLoopbackHost(const QString& pHost)
    {
        if (pHost.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
            || pHost == QLatin1String("[::1]")) {
            return true;
        }
        // curl has already normalised numeric IPv4 forms ("127.1", "0x7f.0.0.1") to dotted quads.
        const QStringList parts = pHost.split(u'.');
        if (parts.size() != 4) {
            return false;
        }
        for (const QString& part : parts) {
            bool ok = false;
            const uint value = part.toUInt(&ok, 10);
            if (!ok || value > 255) {
                return false;
            }
        }
        return parts[0] == QLatin1String("127");
    }

    enum TAddressCheck { acInvalid, acRefused, acPermitted };

    TAddressCheck CheckAddress(CURLU* pUrl, const QString& pURL)
    {
        if (pUrl == nullptr
            || curl_url_set(pUrl, CURLUPART_URL, pURL.toUtf8().constData(), 0) != CURLUE_OK) {
            return acInvalid;
        }
        TCurlText scheme;
        if (curl_url_get(pUrl, CURLUPART_SCHEME, &scheme.mText, 0) != CURLUE_OK) {
            return acInvalid;
        }
        const QString schemeText = QString::fromUtf8(scheme.mText);
        if (schemeText.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
            return acPermitted;
        }
        TCurlText host;
        if (schemeText.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
            && curl_url_get(pUrl, CURLUPART_HOST, &host.mText, 0) == CURLUE_OK
            && IsLoopbackHost(QString::fromUtf8(host.mText))) {
            return acPermitted;
        }
        return acRefused;
    }

    template <typename T> void SetOption(CURL* pCurl, CURLoption pOption, T pValue)
    {
        if (curl_easy_setopt(pCurl, pOption, pValue) != CURLE_OK) {
            throw ETransportError("The HTTP client could not be set up");
        }
    }

    void Configure(THandles& pHandles, const TTransferRequest& pRequest, TRun& pRun,
        char (&pErrorText)[CURL_ERROR_SIZE], QByteArray& pRange)
    {
        CURL* c = pHandles.mEasy;
        SetOption(c, CURLOPT_ERRORBUFFER, pErrorText);
        // The very parse that the address rule judged is the one curl sends to.
        SetOption(c, CURLOPT_CURLU, pHandles.mUrl);
        SetOption(c, CURLOPT_PROTOCOLS_STR, "http,https");
        SetOption(c, CURLOPT_NOSIGNAL, 1L);
        SetOption(c, CURLOPT_FOLLOWLOCATION, 0L);
        SetOption(c, CURLOPT_PROXY, ""); // no proxy, not even one from the environment
        SetOption(c, CURLOPT_SSL_VERIFYPEER, 1L);
        SetOption(c, CURLOPT_SSL_VERIFYHOST, 2L);
        SetOption(c, CURLOPT_CONNECTTIMEOUT_MS, long(pRequest.mConnectTimeout.count()));
        if (!pRequest.mUserAgent.isEmpty()) {
            SetOption(c, CURLOPT_USERAGENT, pRequest.mUserAgent.constData());
        }
        if (pRequest.mCookies) {
            SetOption(c, CURLOPT_COOKIEFILE, "");
        }
        SetOption(c, CURLOPT_WRITEFUNCTION, OnBody);
        SetOption(c, CURLOPT_WRITEDATA, &pRun);
        SetOption(c, CURLOPT_HEADERFUNCTION, OnHeader);
        SetOption(c, CURLOPT_HEADERDATA, &pRun);
        SetOption(c, CURLOPT_NOPROGRESS, 0L);
        SetOption(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
        SetOption(c, CURLOPT_XFERINFODATA, &pRun);

        for (const QByteArray& header : pRequest.mHeaders) {
            curl_slist* list = curl_slist_append(pHandles.mHeaders, header.constData());
            if (list == nullptr) {
                throw ETransportError("Out of memory");
            }
            pHandles.mHeaders = list;
        }
        switch (pRequest.mMethod) {
        case tmGet:
            break;
        case tmPost: {
            // curl would otherwise wait for a 100-continue on large bodies.
            curl_slist* list = curl_slist_append(pHandles.mHeaders, "Expect:");
            if (list == nullptr) {
                throw ETransportError("Out of memory");
            }
            pHandles.mHeaders = list;
            SetOption(c, CURLOPT_POST, 1L);
            SetOption(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(pRequest.mBody.size()));
            SetOption(c, CURLOPT_POSTFIELDS, pRequest.mBody.constData());
            break;
        }
        case tmDelete:
            SetOption(c, CURLOPT_CUSTOMREQUEST, "DELETE");
            break;
        }
        if (pHandles.mHeaders != nullptr) {
            SetOption(c, CURLOPT_HTTPHEADER, pHandles.mHeaders);
        }
        if (pRequest.mResumeFrom > 0) {
            // A plain range, not CURLOPT_RESUME_FROM: that fails on a server that answers 200
            // with the whole body, which the sink can still take by starting afresh.
            pRange = QByteArray::number(qlonglong(pRequest.mResumeFrom)) + '-';
            SetOption(c, CURLOPT_RANGE, pRange.constData());
        }
    }

    // The charset parameter of a Content-Type value, or empty.
    QByteArray CharsetParameter(const QByteArray& pContentType)
    {
        const QList<QByteArray> parts = pContentType.split(';');
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray part = parts[i].trimmed();
            const qsizetype equals = part.indexOf('=');
            if (equals > 0 && part.left(equals).trimmed().toLower() == "charset") {
                QByteArray value = part.mid(equals + 1).trimmed();
                if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
                    value = value.mid(1, value.size() - 2);
                }
                return value;
            }
        }
        return QByteArray();
    }

    // The encoding named by an XML declaration at the start of pBody, or empty.
    QByteArray DeclaredXmlEncoding(const QByteArray& pBody)
    {
        static const QRegularExpression declaration(QStringLiteral(
            R"(^\s*<\?xml\s[^>]*?encoding\s*=\s*["']([A-Za-z0-9._:-]+)["'][^>]*\?>)"));
        const QString head = QString::fromLatin1(pBody.left(256));
        const QRegularExpressionMatch match
            = declaration.match(head.startsWith(QChar(0xEF)) ? head.mid(3) : head);
        return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
    }

} // namespace

void InitHttp()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Transfers run with CURLOPT_NOSIGNAL, so curl no longer shields a write to a closed
        // TLS connection from SIGPIPE; the process ignores it instead.
        IgnoreSigPipe();
    });
}

void AbortAllTransfers() { gAbortAll = true; }

void ResumeTransfers() { gAbortAll = false; }

TBufferSink::TBufferSink(qsizetype pSizeHint)
    : mSizeHint(pSizeHint)
{
}

bool TBufferSink::Begin(const TReplyHead& pHead)
{
    const int64_t size = pHead.mContentLength > 0 ? pHead.mContentLength : mSizeHint;
    if (size > 0) {
        mBody.reserve(qsizetype(qMin(size, kMaxReserve)));
    }
    return true;
}

bool TBufferSink::Write(const char* pData, size_t pSize)
{
    mBody.append(pData, qsizetype(pSize));
    return true;
}

bool IsPermittedTransferAddress(const QString& pURL)
{
    CURLU* url = curl_url();
    const bool permitted = CheckAddress(url, pURL) == acPermitted;
    curl_url_cleanup(url);
    return permitted;
}

bool IsSuccessStatus(long pStatus) { return pStatus >= 200 && pStatus <= 299; }

TTransferResult PerformTransfer(const TTransferRequest& pRequest, TTransferSink& pSink)
{
    InitHttp();
    const auto stopRequested
        = [&pRequest] { return gAbortAll.load() || (pRequest.mStop && pRequest.mStop->load()); };
    if (stopRequested()) {
        throw ETransportError(kAbortedText);
    }
    THandles handles;
    handles.mUrl = curl_url();
    switch (CheckAddress(handles.mUrl, pRequest.mURL)) {
    case acInvalid:
        throw ETransportError("The address is not a valid URL");
    case acRefused:
        throw ETransportError(
            "Refused address: it must use https (plain http is accepted only for this computer)");
    case acPermitted:
        break;
    }
    handles.mEasy = curl_easy_init();
    handles.mMulti = curl_multi_init();
    if (handles.mEasy == nullptr || handles.mMulti == nullptr) {
        throw ETransportError("Out of memory");
    }
    TRun run;
    run.mCurl = handles.mEasy;
    run.mSink = &pSink;
    char errorText[CURL_ERROR_SIZE] = {};
    QByteArray range;
    Configure(handles, pRequest, run, errorText, range);

    run.mLastActivity = TClock::now();
    if (curl_multi_add_handle(handles.mMulti, handles.mEasy) != CURLM_OK) {
        throw ETransportError("The HTTP client could not be set up");
    }
    handles.mAdded = true;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(handles.mMulti, &running) != CURLM_OK) {
            throw ETransportError("The HTTP client failed");
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(handles.mMulti, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        if (done || run.mSinkEnded) {
            break;
        }
        if (stopRequested()) {
            throw ETransportError(kAbortedText);
        }
        // Checked here rather than with curl's low-speed options, which notice a stall in the
        // middle of a body only seconds late.
        const auto idle = TClock::now() - run.mLastActivity;
        if (pRequest.mIdleTimeout.count() > 0 && idle > pRequest.mIdleTimeout) {
            throw ETransportError(
                QStringLiteral("Timeout was reached. No data from the server for %1 ms")
                    .arg(pRequest.mIdleTimeout.count())
                    .toStdString());
        }
        if (!pSink.Progress()) {
            run.mSinkEnded = true;
            break;
        }
        curl_multi_poll(handles.mMulti, nullptr, 0, kPollIntervalMs, nullptr);
    }

    if (run.mSinkEnded) {
        return TTransferResult { run.mHead, false };
    }
    if (result != CURLE_OK) {
        throw ETransportError(errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
    }
    const bool completed = run.Begin();
    return TTransferResult { run.mHead, completed };
}

bool IsUtf8ReplyText(const QByteArray& pContentType)
{
    const QByteArray charset = CharsetParameter(pContentType).toLower();
    if (charset.isEmpty()) {
        // XML names its encoding inside the body; DecodeReplyText reads it there.
        return !pContentType.split(';').first().trimmed().toLower().endsWith("xml");
    }
    return charset == "utf-8" || charset == "utf8";
}

QString DecodeReplyText(const QByteArray& pBody, const QByteArray& pContentType)
{
    QByteArray charset = CharsetParameter(pContentType);
    const QByteArray mediaType = pContentType.split(';').first().trimmed().toLower();
    if (charset.isEmpty() && mediaType.endsWith("xml")) {
        // An XML document names its own encoding: a byte-order mark first, then its declaration.
        if (const auto bomEncoding = QStringConverter::encodingForData(pBody, u'<')) {
            QStringDecoder decoder(*bomEncoding);
            return decoder.decode(pBody);
        }
        charset = DeclaredXmlEncoding(pBody);
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            return decoder.decode(pBody);
        }
    }
    return QString::fromUtf8(pBody);
}

} // namespace snipvault
