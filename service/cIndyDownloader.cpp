#include "service/cIndyDownloader.h"

#include "service/pGlobal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <curl/curl.h>

#include <limits>
#include <memory>

namespace snipvault {

namespace {

    std::atomic<int64_t> gIdleTimeoutMs { 60000 };

    // Connecting gets this long, in ms; the body itself has no overall limit.
    constexpr long kConnectTimeoutMs = 10000;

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
            if (part.toUInt(&ok, 10) > 255 || !ok) {
                return false;
            }
        }
        return parts[0] == QLatin1String("127");
    }

    struct TUrlDeleter {
        void operator()(CURLU* pUrl) const { curl_url_cleanup(pUrl); }
    };
    struct TListDeleter {
        void operator()(curl_slist* pList) const { curl_slist_free_all(pList); }
    };

    // Takes ownership of a text curl allocated.
    struct TCurlText {
        char* mText = nullptr;
        ~TCurlText() { curl_free(mText); }
    };

} // namespace

bool IsPermittedTransferAddress(const QString& pURL)
{
    const std::unique_ptr<CURLU, TUrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, pURL.toUtf8().constData(), 0) != CURLUE_OK) {
        return false;
    }
    TCurlText scheme;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme.mText, 0) != CURLUE_OK) {
        return false;
    }
    const QString schemeText = QString::fromUtf8(scheme.mText);
    if (schemeText.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    TCurlText host;
    return schemeText.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        && curl_url_get(url.get(), CURLUPART_HOST, &host.mText, 0) == CURLUE_OK
        && IsLoopbackHost(QString::fromUtf8(host.mText));
}

int DownloadPercent(int64_t pCount, int64_t pMaxValue)
{
    if (pMaxValue <= 0 || pCount <= 0) {
        return 0;
    }
    if (pCount >= pMaxValue) {
        return 100;
    }
    // pCount < pMaxValue: exact as long as pCount x 100 fits, that is below 92 PB.
    if (pCount <= std::numeric_limits<int64_t>::max() / 100) {
        return static_cast<int>(pCount * 100 / pMaxValue);
    }
    return static_cast<int>(pCount / (pMaxValue / 100));
}

bool DownloadComplete(int64_t pFileBytes, int64_t pAnnouncedSize)
{
    return pAnnouncedSize <= 0 || pFileBytes >= pAnnouncedSize;
}

// libcurl calls C functions; these pass the calls on to the downloader.
struct TDownloaderCallbacks {
    static size_t Body(char* pData, size_t pSize, size_t pCount, void* pSelf)
    {
        const size_t size = pSize * pCount;
        return static_cast<TIndyDownloader*>(pSelf)->WriteBody(pData, size) ? size : 0;
    }

    static int Progress(void* pSelf, curl_off_t, curl_off_t pNow, curl_off_t, curl_off_t)
    {
        return static_cast<TIndyDownloader*>(pSelf)->TransferProgress(int64_t(pNow)) ? 0 : 1;
    }
};

TIndyDownloader::TIndyDownloader(const QString& pURL, const QString& pLocalFilename)
    : URL(pURL)
    , LocalFilename(pLocalFilename)
{
    InitHttp();
    HTTPClientInsideAThread = curl_easy_init();
}

TIndyDownloader::~TIndyDownloader()
{
    wait();
    curl_easy_cleanup(static_cast<CURL*>(HTTPClientInsideAThread));
}

void TIndyDownloader::SetIdleTimeout(std::chrono::milliseconds pTimeout)
{
    gIdleTimeoutMs = pTimeout.count();
}

void TIndyDownloader::Execute()
{
    CURL* curl = static_cast<CURL*>(HTTPClientInsideAThread);
    mErrorText.clear();
    mReplyChecked = false;
    mBegun = false;
    mStartOffset = 0;
    mLastNow = -1;

    // The first failure is the one kept, also one that a callback noted before breaking off.
    bool failed = false;
    const auto fail = [&](const QString& pText) {
        if (mErrorText.isEmpty()) {
            mErrorText = pText;
        }
        failed = true;
    };

    QFile file(LocalFilename);
    mFile = &file;
    const QString folder = QFileInfo(LocalFilename).absolutePath();
    if (!QDir().mkpath(folder)) {
        fail(QStringLiteral("The folder %1 cannot be made").arg(folder));
    } else if (file.exists()) {
        if (file.open(QIODevice::ReadWrite) && file.seek(file.size())) {
            mStartOffset = file.size();
        } else {
            fail(QStringLiteral("%1: %2").arg(LocalFilename, file.errorString()));
        }
    } else if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(QStringLiteral("%1: %2").arg(LocalFilename, file.errorString()));
    }
    mFileBytes = mStartOffset;
    ShowProgress = true;

    if (!failed && curl == nullptr) {
        fail(QStringLiteral("The HTTP client could not be made"));
    }
    if (!failed && !IsPermittedTransferAddress(URL)) {
        fail(QStringLiteral("Refused address (https, or plain http to this computer only): %1")
                 .arg(URL));
    }
    if (!failed) {
        char errorText[CURL_ERROR_SIZE] = {};
        curl_slist* list = curl_slist_append(nullptr, "Accept: application/octet-stream, */*");
        list = curl_slist_append(list, "Content-Type: application/octet-stream");
        const std::unique_ptr<curl_slist, TListDeleter> headers(list);
        const QByteArray url = URL.toUtf8();
        const QByteArray range = QByteArray::number(qlonglong(mStartOffset)) + '-';
        const bool configured = headers
            && curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_URL, url.constData()) == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_PROXY, "") == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) == CURLE_OK
            && curl_easy_setopt(
                   curl, CURLOPT_USERAGENT, "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)")
                == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "") == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_RANGE, mStartOffset > 0 ? range.constData() : nullptr)
                == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, TDownloaderCallbacks::Body) == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_WRITEDATA, this) == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, TDownloaderCallbacks::Progress)
                == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this) == CURLE_OK;
        if (!configured) {
            fail(QStringLiteral("The HTTP client could not be set up"));
        } else {
            mLastActivity = std::chrono::steady_clock::now();
            const CURLcode result = curl_easy_perform(curl);
            if (result != CURLE_OK) {
                fail(QString::fromUtf8(
                    errorText[0] != '\0' ? errorText : curl_easy_strerror(result)));
            } else if (!mReplyChecked && !AcceptReply()) {
                fail(mErrorText);
            }
            failed = failed || !mErrorText.isEmpty();
            if (!failed) {
                if (ShowProgress) {
                    fWorkDone = mFileBytes.load();
                    if (OnProgressChange) {
                        OnProgressChange(this, fWorkCountMax.load(), fWorkDone.load());
                    }
                }
                HTTPClientInsideThreadWorkEnd();
            }
        }
    }
    if (file.isOpen() && !file.flush()) {
        fail(QStringLiteral("%1: %2").arg(LocalFilename, file.errorString()));
    }
    file.close();
    mFile = nullptr;

    if (failed && OnDownloadError) {
        OnDownloadError(this);
    }
    curl_easy_cleanup(curl);
    HTTPClientInsideAThread = nullptr;
    ShowProgress = false;
}

bool TIndyDownloader::AcceptReply()
{
    mReplyChecked = true;
    CURL* curl = static_cast<CURL*>(HTTPClientInsideAThread);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        mErrorText = QStringLiteral("The server answered with status %1").arg(status);
        return false;
    }
    if (mStartOffset > 0 && status != 206) {
        // The server ignored the range and sends the whole file: start it afresh.
        if (!mFile->resize(0) || !mFile->seek(0)) {
            mErrorText = QStringLiteral("%1: %2").arg(LocalFilename, mFile->errorString());
            return false;
        }
        mStartOffset = 0;
        mFileBytes = 0;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    mBegun = true;
    return HTTPClientInsideThreadWorkBegin(length >= 0 ? mStartOffset + int64_t(length) : 0);
}

bool TIndyDownloader::WriteBody(const char* pData, size_t pSize)
{
    if (!mReplyChecked && !AcceptReply()) {
        return false;
    }
    if (mFile->write(pData, qint64(pSize)) != qint64(pSize)) {
        mErrorText = QStringLiteral("%1: %2").arg(LocalFilename, mFile->errorString());
        return false;
    }
    mFileBytes += int64_t(pSize);
    return true;
}

bool TIndyDownloader::TransferProgress(int64_t pNow)
{
    const auto now = std::chrono::steady_clock::now();
    if (pNow != mLastNow) {
        mLastNow = pNow;
        mLastActivity = now;
    } else if (now - mLastActivity > std::chrono::milliseconds(gIdleTimeoutMs.load())) {
        mErrorText = QStringLiteral("No data from the server for %1 ms").arg(gIdleTimeoutMs.load());
        return false;
    }
    if (!mBegun) {
        if (isInterruptionRequested()) {
            mErrorText = QString::fromUtf8(EUserCancelledDownloadException().what());
            return false;
        }
        return true;
    }
    return HTTPClientInsideThreadWork(mFileBytes.load());
}

bool TIndyDownloader::HTTPClientInsideThreadWorkBegin(int64_t pWorkCountMax)
{
    if (isInterruptionRequested()) {
        mErrorText = QString::fromUtf8(EUserCancelledDownloadException().what());
        return false;
    }
    if (ShowProgress) {
        fWorkCountMax = pWorkCountMax;
    }
    return true;
}

bool TIndyDownloader::HTTPClientInsideThreadWork(int64_t pWorkCount)
{
    const int64_t total = fWorkCountMax.load();
    if (isInterruptionRequested() && (total <= 0 || pWorkCount < total)) {
        mErrorText = QString::fromUtf8(EUserCancelledDownloadException().what());
        return false;
    }
    if (ShowProgress) {
        fWorkDone = pWorkCount;
        if (OnProgressChange) {
            OnProgressChange(this, total, pWorkCount);
        }
    }
    return true;
}

void TIndyDownloader::HTTPClientInsideThreadWorkEnd()
{
    if (ShowProgress && OnDownloadDone) {
        OnDownloadDone(this);
    }
}

} // namespace snipvault
