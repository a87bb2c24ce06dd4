#pragma once

// The installer download worker and the arithmetic that judges a download.

#include "service/cTransfer.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>

class QFile;

namespace snipvault {

class TIndyDownloader;

// The reason a transfer was broken off because its thread was asked to stop.
class EUserCancelledDownloadException : public std::runtime_error {
public:
    EUserCancelledDownloadException()
        : std::runtime_error("Asked to disconnect by software")
    {
    }
};

// Handler of the end or the failure of a download; runs on the downloader's thread.
using TNotifyEvent = std::function<void(TIndyDownloader* pSender)>;
// Handler of progress, with the total and the received bytes of the file (64-bit, so that an
// installer of 4 GiB or more is reported as it is); runs on the downloader's thread.
using TProgressChangedEvent
    = std::function<void(TIndyDownloader* pSender, int64_t pMaxValue, int64_t pProgress)>;

// The percentage (0..100) that pCount bytes of pMaxValue make; pMaxValue must be above 0. Counts
// beyond the total give 100; the arithmetic is 64-bit throughout.
int DownloadPercent(int64_t pCount, int64_t pMaxValue);

// Whether a download that wrote pFileBytes into the file covers the size the feed announced;
// an announced size of 0 (unknown) accepts any completed transfer.
bool DownloadComplete(int64_t pFileBytes, int64_t pAnnouncedSize);

// Why: the installer can be large and the user-interface thread must stay responsive, so the
// transfer runs on its own thread and the body goes straight into the file (the downloader is
// the transfer's sink). It reports through three handlers called on its own thread; the owner
// attaches them before start(). requestInterruption() is the stop request: the next transfer
// event breaks the transfer off, and AbortAllTransfers ends it as a failure. An existing file is
// resumed with a byte-range request.
class TIndyDownloader : public QThread, private TTransferSink {
public:
    // Stores the address and the target file and sets up the request; the transfer starts with
    // start().
    TIndyDownloader(const QString& pURL, const QString& pLocalFilename);
    // Waits for the run to end.
    ~TIndyDownloader() override;

    // Changes how long a transfer may go without receiving data before it fails (60 s); tests.
    static void SetIdleTimeout(std::chrono::milliseconds pTimeout);

    // Bytes the file holds after the run: what was there before a resume plus what was written.
    int64_t FileBytes() const { return mFileBytes.load(); }
    // Why the run failed, for diagnostics; empty after success. Read after the run ended.
    QString ErrorText() const { return mErrorText; }

    const QString URL; // address to fetch
    const QString LocalFilename; // full path of the target file
    // Called with the total and received bytes while the transfer runs.
    TProgressChangedEvent OnProgressChange;
    // Called once the whole body was received (the file is still open then).
    TNotifyEvent OnDownloadDone;
    // Called on any failure: connection, status outside 2xx, file error, stop request.
    TNotifyEvent OnDownloadError;

protected:
    void run() override { Execute(); }

private:
    // The thread's body: opens the file, GETs URL into it, reports the outcome.
    void Execute();
    // Start of the body, announcing pWorkCountMax bytes in all; false breaks the transfer off.
    bool HTTPClientInsideThreadWorkBegin(int64_t pWorkCountMax);
    // pWorkCount bytes of the file are there; false breaks the transfer off.
    bool HTTPClientInsideThreadWork(int64_t pWorkCount);
    // The whole body was received.
    void HTTPClientInsideThreadWorkEnd();

    // The transfer's sink: checks the status, then writes the body into the file.
    bool Begin(const TReplyHead& pHead) override;
    bool Write(const char* pData, size_t pSize) override;
    bool Progress() override;

    std::atomic<bool> ShowProgress { false }; // events reach the handlers only while set
    std::atomic<int64_t> fWorkCountMax { 0 }; // bytes announced for the whole file; 0: unknown
    std::atomic<int64_t> fWorkDone { 0 }; // bytes of the file received so far
    std::atomic<int64_t> mFileBytes { 0 }; // bytes in the file (resumed part included)
    TTransferRequest HTTPClientInsideAThread; // the request of this download

    // Per run, on the downloader's thread only.
    QFile* mFile = nullptr;
    int64_t mStartOffset = 0; // bytes already in the file when the transfer began
    bool mBegun = false; // the reply was accepted and its body is under way
    QString mErrorText;
};

} // namespace snipvault
