// The blocking JSON requests of pGlobal, on libcurl.

#include "service/pGlobal.h"
#include "service/pSigPipe.h"

#include <QByteArray>
#include <QStringDecoder>

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

namespace snipvault {

namespace {

    std::atomic<bool> gAbortAll { false };
    std::atomic<int64_t> gConnectTimeoutMs { 5000 };
    std::atomic<int64_t> gIdleTimeoutMs { 10000 };

    // How long the transfer loop sleeps at most between two looks at the stop flags, in ms.
    // curl_easy_perform waits up to a second between progress calls, too slow for an abort
    // at shutdown, so the loop is driven here with a short poll.
    constexpr int kPollIntervalMs = 50;

    enum class TMethod { Get, Post, Delete };

    using TClock = std::chrono::steady_clock;

    // State of one transfer shared with curl's callbacks.
    struct TTransfer {
        std::string mBody;
        const TStopFlag* mStop = nullptr;
        TClock::time_point mLastActivity;
        std::chrono::milliseconds mIdleTimeout { 0 };
        curl_off_t mLastDownloaded = 0; // bytes
        curl_off_t mLastUploaded = 0; // bytes
        bool mStopped = false;
        bool mIdleTimedOut = false;

        bool StopRequested() const
        {
            return gAbortAll.load() || (mStop != nullptr && mStop->load());
        }
    };

    size_t OnBody(char* pData, size_t pSize, size_t pCount, void* pTransfer)
    {
        auto* transfer = static_cast<TTransfer*>(pTransfer);
        transfer->mBody.append(pData, pSize * pCount);
        transfer->mLastActivity = TClock::now();
        return pSize * pCount;
    }

    size_t OnHeader(char*, size_t pSize, size_t pCount, void* pTransfer)
    {
        static_cast<TTransfer*>(pTransfer)->mLastActivity = TClock::now();
        return pSize * pCount;
    }

    // The idle watchdog: the read time-out means "no data for that long", which curl's
    // low-speed options only notice seconds late on a transfer that stalls mid-body.
    int OnProgress(
        void* pTransfer, curl_off_t, curl_off_t pDownloaded, curl_off_t, curl_off_t pUploaded)
    {
        auto* transfer = static_cast<TTransfer*>(pTransfer);
        if (transfer->StopRequested()) {
            transfer->mStopped = true;
            return 1;
        }
        const auto now = TClock::now();
        if (pDownloaded != transfer->mLastDownloaded || pUploaded != transfer->mLastUploaded) {
            transfer->mLastDownloaded = pDownloaded;
            transfer->mLastUploaded = pUploaded;
            transfer->mLastActivity = now;
        }
        if (now - transfer->mLastActivity > transfer->mIdleTimeout) {
            transfer->mIdleTimedOut = true;
            return 1;
        }
        return 0;
    }

    // curl's handle types are all void, so the deleter is told which cleanup to call.
    template <auto pCleanup> struct TCurlDeleter {
        template <typename T> void operator()(T* pHandle) const { pCleanup(pHandle); }
    };
    using TEasyPtr = std::unique_ptr<CURL, TCurlDeleter<curl_easy_cleanup>>;
    using TMultiPtr = std::unique_ptr<CURLM, TCurlDeleter<curl_multi_cleanup>>;
    using TUrlPtr = std::unique_ptr<CURLU, TCurlDeleter<curl_url_cleanup>>;
    using THeaderPtr = std::unique_ptr<curl_slist, TCurlDeleter<curl_slist_free_all>>;

    struct TCurlString {
        char* mText = nullptr;
        ~TCurlString() { curl_free(mText); }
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

    // Parses pURL the way curl will use it and refuses what must not be sent: anything but
    // https, except plain http to this computer.
    TUrlPtr CheckedAddress(const QString& pURL)
    {
        TUrlPtr url(curl_url());
        if (!url) {
            throw ETransportError("Out of memory");
        }
        if (curl_url_set(url.get(), CURLUPART_URL, pURL.toUtf8().constData(), 0) != CURLUE_OK) {
            throw ETransportError("The service address is not a valid URL");
        }
        TCurlString scheme;
        if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme.mText, 0) != CURLUE_OK) {
            throw ETransportError("The service address is not a valid URL");
        }
        const QString schemeText = QString::fromUtf8(scheme.mText);
        if (schemeText.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
            return url;
        }
        TCurlString host;
        if (schemeText.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
            && curl_url_get(url.get(), CURLUPART_HOST, &host.mText, 0) == CURLUE_OK
            && IsLoopbackHost(QString::fromUtf8(host.mText))) {
            return url;
        }
        throw ETransportError(
            "The service address must use https (plain http is accepted only for this computer)");
    }

    // The charset that a Content-Type value names, or an empty text.
    QByteArray CharsetOf(const char* pContentType)
    {
        if (pContentType == nullptr) {
            return QByteArray();
        }
        const QList<QByteArray> parts = QByteArray(pContentType).split(';');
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

    // Decodes by the charset the reply names; UTF-8 (what JSON is written in) when it names
    // none or one this build cannot decode.
    QString DecodeReply(const std::string& pBody, const char* pContentType)
    {
        const QByteArray charset = CharsetOf(pContentType);
        if (!charset.isEmpty()) {
            QStringDecoder decoder(charset.constData());
            if (decoder.isValid()) {
                return decoder.decode(QByteArrayView(pBody.data(), qsizetype(pBody.size())));
            }
        }
        return QString::fromUtf8(pBody.data(), qsizetype(pBody.size()));
    }

    template <typename T> void SetOption(CURL* pCurl, CURLoption pOption, T pValue)
    {
        if (curl_easy_setopt(pCurl, pOption, pValue) != CURLE_OK) {
            throw ETransportError("The HTTP client could not be set up");
        }
    }

    // One request on a fresh handle. True on 2xx with the decoded body in pReply, false with
    // pReply unchanged on any other status; throws on everything else.
    bool Request(TMethod pMethod, const QString& pURL, const QString* pBody, QString* pReply,
        const TStopFlag* pStop)
    {
        InitHttp();
        TTransfer transfer;
        transfer.mStop = pStop;
        transfer.mIdleTimeout = std::chrono::milliseconds(gIdleTimeoutMs.load());
        if (transfer.StopRequested()) {
            throw ETransportError("The transfer was aborted");
        }
        TUrlPtr url = CheckedAddress(pURL);

        TEasyPtr curl(curl_easy_init());
        TMultiPtr multi(curl_multi_init());
        if (!curl || !multi) {
            throw ETransportError("Out of memory");
        }
        char errorText[CURL_ERROR_SIZE] = {};
        CURL* c = curl.get();
        SetOption(c, CURLOPT_ERRORBUFFER, errorText);
        SetOption(c, CURLOPT_CURLU, url.get());
        SetOption(c, CURLOPT_PROTOCOLS_STR, "http,https");
        SetOption(c, CURLOPT_NOSIGNAL, 1L);
        SetOption(c, CURLOPT_FOLLOWLOCATION, 0L);
        SetOption(c, CURLOPT_PROXY, ""); // no proxy, not even one from the environment
        SetOption(c, CURLOPT_SSL_VERIFYPEER, 1L);
        SetOption(c, CURLOPT_SSL_VERIFYHOST, 2L);
        SetOption(c, CURLOPT_CONNECTTIMEOUT_MS, long(gConnectTimeoutMs.load()));
        const QByteArray userAgent = "Snipvault/" + GetVersionText().toUtf8();
        SetOption(c, CURLOPT_USERAGENT, userAgent.constData());
        SetOption(c, CURLOPT_WRITEFUNCTION, OnBody);
        SetOption(c, CURLOPT_WRITEDATA, &transfer);
        SetOption(c, CURLOPT_HEADERFUNCTION, OnHeader);
        SetOption(c, CURLOPT_HEADERDATA, &transfer);
        SetOption(c, CURLOPT_NOPROGRESS, 0L);
        SetOption(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
        SetOption(c, CURLOPT_XFERINFODATA, &transfer);

        curl_slist* headerList = curl_slist_append(nullptr, "Content-Type: application/json");
        headerList = curl_slist_append(headerList, "Accept: application/json");
        QByteArray body;
        switch (pMethod) {
        case TMethod::Get:
            break;
        case TMethod::Post:
            // curl would otherwise wait for a 100-continue on large bodies.
            headerList = curl_slist_append(headerList, "Expect:");
            body = pBody->toUtf8();
            SetOption(c, CURLOPT_POST, 1L);
            SetOption(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
            SetOption(c, CURLOPT_POSTFIELDS, body.constData());
            break;
        case TMethod::Delete:
            SetOption(c, CURLOPT_CUSTOMREQUEST, "DELETE");
            break;
        }
        THeaderPtr headers(headerList);
        if (!headers) {
            throw ETransportError("Out of memory");
        }
        SetOption(c, CURLOPT_HTTPHEADER, headers.get());

        transfer.mLastActivity = TClock::now();
        if (curl_multi_add_handle(multi.get(), c) != CURLM_OK) {
            throw ETransportError("The HTTP client could not be set up");
        }
        CURLcode result = CURLE_OK;
        bool done = false;
        while (!done) {
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (done) {
                break;
            }
            if (transfer.StopRequested()) {
                transfer.mStopped = true;
                break;
            }
            curl_multi_poll(multi.get(), nullptr, 0, kPollIntervalMs, nullptr);
        }
        curl_multi_remove_handle(multi.get(), c);

        if (transfer.mStopped) {
            throw ETransportError("The transfer was aborted");
        }
        if (transfer.mIdleTimedOut) {
            throw ETransportError(
                QStringLiteral("Timeout was reached: no data from the server for %1 ms")
                    .arg(transfer.mIdleTimeout.count())
                    .toStdString());
        }
        if (result != CURLE_OK) {
            throw ETransportError(errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
        }

        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            return false;
        }
        if (pReply != nullptr) {
            char* contentType = nullptr;
            curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &contentType);
            *pReply = DecodeReply(transfer.mBody, contentType);
        }
        return true;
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

void SetHttpTimeouts(
    std::chrono::milliseconds pConnectTimeout, std::chrono::milliseconds pIdleTimeout)
{
    gConnectTimeoutMs = pConnectTimeout.count();
    gIdleTimeoutMs = pIdleTimeout.count();
}

bool PostJSON(const QString& pURL, const QString& pBody, QString& pReply, const TStopFlag* pStop)
{
    return Request(TMethod::Post, pURL, &pBody, &pReply, pStop);
}

bool GetJSON(const QString& pURL, QString& pReply, const TStopFlag* pStop)
{
    return Request(TMethod::Get, pURL, nullptr, &pReply, pStop);
}

bool DeleteJSON(const QString& pURL, const TStopFlag* pStop)
{
    return Request(TMethod::Delete, pURL, nullptr, nullptr, pStop);
}

} // namespace snipvault
