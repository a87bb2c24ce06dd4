/*
 * Downloads one URL into a local file on the downloader's own thread. Execute opens or creates the
 * file, appending after any bytes already in it so the request asks only for the rest, and then
 * hands control to PerformTransfer. The transfer calls back into Begin, Write and Progress: Begin
 * checks the reply status and starts the file afresh when a range was ignored, Write appends and
 * counts mFileBytes, and Progress passes that count to HTTPClientInsideThreadWork. That last step
 * reports progress or breaks the transfer off on a stop request. Only the first error text is
 * kept, and a run ends either in OnDownloadDone or in OnDownloadError.
 */
#include "service/cIndyDownloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <limits>

namespace snipvault {

namespace {

    // Shared by every downloader and read once per run in Execute; it is atomic so SetIdleTimeout
    // may be called from another thread.
    std::atomic<int64_t> gIdleTimeoutMs { 60000 };

    // Connecting gets this long; the body itself has no overall limit.
    constexpr std::chrono::milliseconds kConnectTimeout { 10000 };

    // Taken from the exception's what(), so a stop reads the same wherever it is reported.
    QString CancelledText() { return QString::fromUtf8(EUserCancelledDownloadException().what()); }

} // namespace

int DownloadPercent(int64_t pCount, int64_t pMaxValue)
{
    // An unknown or zero total, or nothing received yet, gives 0.
    if (pMaxValue <= 0 || pCount <= 0) {
        return 0;
    }
    if (pCount >= pMaxValue) {
        return 100;
    }
    // pCount < pMaxValue: exact as long as pCount x 100 fits, that is below 92 PB.
    if (pCount <= std::numeric_limits<int64_t>::max() / 100) {
        // For example, 50 of 200 bytes gives 5000 / 200 = 25.
        return static_cast<int>(pCount * 100 / pMaxValue);
    }
    // Here pMaxValue exceeds pCount, which is above max / 100, so pMaxValue / 100 is never 0.
    // Dividing the total first gives up a little precision only on such huge counts.
    return static_cast<int>(pCount / (pMaxValue / 100));
}

bool DownloadComplete(int64_t pFileBytes, int64_t pAnnouncedSize)
{
    // For example, 900 of an announced 1000 bytes is incomplete, while an announced 0 accepts any
    // count.
    return pAnnouncedSize <= 0 || pFileBytes >= pAnnouncedSize;
}

TIndyDownloader::TIndyDownloader(const QString& pURL, const QString& pLocalFilename)
    : URL(pURL)
    , LocalFilename(pLocalFilename)
{
    // These fields are fixed for the object's life; the resume offset and the idle timeout are set
    // per run in Execute.
    HTTPClientInsideAThread.mURL = URL;
    HTTPClientInsideAThread.mHeaders
        = { "Accept: application/octet-stream, */*", "Content-Type: application/octet-stream" };
    HTTPClientInsideAThread.mUserAgent = "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)";
    HTTPClientInsideAThread.mCookies = true;
    HTTPClientInsideAThread.mConnectTimeout = kConnectTimeout;
}

// Blocks until run has returned, since the thread uses this object's members.
TIndyDownloader::~TIndyDownloader() { wait(); }

void TIndyDownloader::SetIdleTimeout(std::chrono::milliseconds pTimeout)
{
    gIdleTimeoutMs = pTimeout.count();
}

void TIndyDownloader::Execute()
{
    // Reset on every run, so a restarted thread does not see the previous run's error or offset.
    mErrorText.clear();
    mBegun = false;
    mStartOffset = 0;

    // The first failure is the one kept, also one that the sink noted before breaking off.
    bool failed = false;
    const auto fail = [&](const QString& pText) {
        if (mErrorText.isEmpty()) {
            mErrorText = pText;
        }
        failed = true;
    };

    QFile file(LocalFilename);
    // Points at a local object: the sink methods that use it run only inside PerformTransfer
    // below, and it is cleared again before Execute returns.
    mFile = &file;
    const QString folder = QFileInfo(LocalFilename).absolutePath();
    if (!QDir().mkpath(folder)) {
        fail(QStringLiteral("The folder %1 cannot be made").arg(folder));
    } else if (file.exists()) {
        // The file is kept and positioned at its end, so that Write appends and the request asks
        // for the range "size-".
        if (file.open(QIODevice::ReadWrite) && file.seek(file.size())) {
            mStartOffset = file.size();
        } else {
            fail(QStringLiteral("%1: %2").arg(LocalFilename, file.errorString()));
        }
    } else if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(QStringLiteral("%1: %2").arg(LocalFilename, file.errorString()));
    }
    // FileBytes counts the resumed part as well as the bytes this run writes.
    mFileBytes = mStartOffset;
    ShowProgress = true;

    if (!failed) {
        HTTPClientInsideAThread.mResumeFrom = mStartOffset;
        HTTPClientInsideAThread.mIdleTimeout = std::chrono::milliseconds(gIdleTimeoutMs.load());
        try {
            // mCompleted is false when a sink method returned false; that method already set
            // mErrorText, and fail keeps that text.
            if (!PerformTransfer(HTTPClientInsideAThread, *this).mCompleted) {
                fail(QStringLiteral("The transfer was broken off"));
            }
        } catch (const std::exception& e) {
            // Anything else would unwind out of the thread's run and end the process.
            fail(QString::fromUtf8(e.what()));
        }
        if (!failed) {
            // Reports the final count once more, because the last Progress poll may have come
            // before the last Write.
            if (ShowProgress) {
                fWorkDone = mFileBytes.load();
                if (OnProgressChange) {
                    OnProgressChange(this, fWorkCountMax.load(), fWorkDone.load());
                }
            }
            HTTPClientInsideThreadWorkEnd();
        }
    }
    // A flush error still marks the run as failed and leads to OnDownloadError.
    if (file.isOpen() && !file.flush()) {
        fail(QStringLiteral("%1: %2").arg(LocalFilename, file.errorString()));
    }
    file.close();
    mFile = nullptr;

    // Called after the file is closed and mFile is cleared.
    if (failed && OnDownloadError) {
        OnDownloadError(this);
    }
    ShowProgress = false;
}

bool TIndyDownloader::Begin(const TReplyHead& pHead)
{
    // No body byte has been written yet at this point.
    if (!IsSuccessStatus(pHead.mStatus)) {
        mErrorText = QStringLiteral("The server answered with status %1").arg(pHead.mStatus);
        return false;
    }
    // For example, with 500 bytes on disk the request says "500-". A 200 reply carries the whole
    // file, so the file is cut to 0 and both counters start over.
    if (mStartOffset > 0 && pHead.mStatus != 206) {
        // The server ignored the range and sends the whole file: start it afresh.
        if (!mFile->resize(0) || !mFile->seek(0)) {
            mErrorText = QStringLiteral("%1: %2").arg(LocalFilename, mFile->errorString());
            return false;
        }
        mStartOffset = 0;
        mFileBytes = 0;
    }
    mBegun = true;
    // The total is the start offset plus the rest: 500 + 1500 gives 2000, and an unknown length
    // (-1) gives 0. The call also returns false on a stop request.
    return HTTPClientInsideThreadWorkBegin(
        pHead.mContentLength >= 0 ? mStartOffset + pHead.mContentLength : 0);
}

bool TIndyDownloader::Write(const char* pData, size_t pSize)
{
    // A short write ends the transfer with the file's error text.
    if (mFile->write(pData, qint64(pSize)) != qint64(pSize)) {
        mErrorText = QStringLiteral("%1: %2").arg(LocalFilename, mFile->errorString());
        return false;
    }
    mFileBytes += int64_t(pSize);
    return true;
}

bool TIndyDownloader::Progress()
{
    // Until a reply has been accepted, the only thing checked is the stop request; nothing is
    // reported.
    if (!mBegun) {
        if (isInterruptionRequested()) {
            mErrorText = CancelledText();
            return false;
        }
        return true;
    }
    return HTTPClientInsideThreadWork(mFileBytes.load());
}

bool TIndyDownloader::HTTPClientInsideThreadWorkBegin(int64_t pWorkCountMax)
{
    if (isInterruptionRequested()) {
        mErrorText = CancelledText();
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
    // A stop request is honoured only while bytes are still missing. With a total of 2000 and 2000
    // bytes received, the download goes on to succeed.
    if (isInterruptionRequested() && (total <= 0 || pWorkCount < total)) {
        mErrorText = CancelledText();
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
