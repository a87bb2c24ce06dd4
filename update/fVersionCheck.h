#pragma once

// The update window: tells whether a newer version or build exists, shows its release notes,
// and downloads, checks and starts its installer.

#include "update/cInstaller.h"
#include "update/cVersionFeed.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTextBrowser;
class QUrl;
class QWidget;

namespace snipvault {

class TIndyDownloader;
class TPlatform;

// Why: one modal window per check, made and freed by OpenForm, so nothing of a check outlives
// it. The download runs on a worker thread; the window polls the worker's results every 100 ms
// and keeps the whole program responsive meanwhile. A close asked for during a download waits
// for its end, and a failed download withdraws it.
class TfmVersionCheck : public QDialog {
    Q_OBJECT
public:
    // The window over pOwner; links open and the installer starts through pPlatform, and an
    // installer must be signed with pUpdateKey (raw 32-byte Ed25519 public key).
    TfmVersionCheck(QWidget* pOwner, TPlatform& pPlatform, QByteArray pUpdateKey);
    // Waits for a downloader that was asked to stop.
    ~TfmVersionCheck() override;

    // The feed's text from the product web site, with the busy cursor meanwhile; empty on any
    // failure. Blocks for at most the read time-out per read.
    static QString GetFeedInfo();
    // Parses pXml and compares it with the running program (see the core function).
    static TVersionStatus GetVersionInfoFromFeedXML(const QString& pXml, QString& pLatestVersion,
        QString& pLatestBuild, QString& pDownloadURL, int64_t& pFileSize, QString& pDescription,
        QString& pSignature);
    // The silent check: fetches and compares, shows nothing. pShowError has no effect.
    static TVersionStatus GetVersionInfo(
        QString& pLatestVersion, QString& pLatestBuild, QString& pDescription, bool pShowError);
    // Shows the window modally over pOwner until it is closed; answers 3 when the installer was
    // started (the program must then end), otherwise 2.
    static int OpenForm(
        QWidget* pOwner, TPlatform& pPlatform, const QByteArray& pUpdateKey = UpdatePublicKey());

    // Fetches and compares, then fills the window; runs once, when the window is first shown.
    void FormShow();
    // Fills the status line and, for every status but viNotAvailable, the version labels.
    void ShowVersionStatus(TVersionStatus pStatus);
    // Shows the HTML fragment pFragment as the notes, on a fresh page.
    void ShowMessageHtml(const QString& pFragment);
    // Loads pFragment into the notes view as the body of a page (not escaped).
    void LoadHtmlIntoView(const QString& pFragment);
    // Every navigation of the notes view: a link the user clicked (pFlags > 0) opens in the
    // default browser when it is an http(s) address; pCancel is set for all but about:blank.
    void wbMessagesBeforeNavigate2(const QUrl& pURL, int pFlags, bool& pCancel);

    // "&Update Now": asks, downloads, checks the signature, starts the installer and closes
    // with 3. Does nothing while a download runs.
    void btUpdateClick();
    // Runs one download into pDownloadFilename and waits for it while the program stays
    // responsive; true when the file holds at least pFileSize bytes (any size when 0).
    bool DownloadFile(
        const QString& pDownloadURL, int64_t pFileSize, const QString& pDownloadFilename);
    // Downloader's handlers; called on the downloader's thread.
    void OnDownloadProgress(TIndyDownloader* pSender, int64_t pMaxValue, int64_t pProgress);
    void OnDownloadDone(TIndyDownloader* pSender);
    void OnDownloadError(TIndyDownloader* pSender);
    // Moves the bar to the percentage of pCount bytes and lets pending events run.
    void UpdateDownloadProgress(int64_t pCount);

    bool Cancelled() const { return mCancelled.load(); }
    bool Aborted() const { return mAborted.load(); }
    // A stop of the running download was requested.
    bool Stopped() const { return mCancelled.load() || mAborted.load(); }
    bool DownloadError() const { return mDownloadError.load(); }

    // Closes with pResult, or, while a download runs, once it has ended.
    void done(int pResult) override;
    // Close, Escape and the close box: the cancel result 2.
    void reject() override;

    // The result of the window when the installer was started.
    static constexpr int kInstallerStarted = 3;
    // The result of Close, Escape and the close box.
    static constexpr int kCancelled = 2;

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    friend class TfmVersionCheckProbe; // tests look inside

    void CentreOverOwner();
    // Lets events run for pMs milliseconds (or sleeps when no event loop may run any more).
    static void WaitResponsive(int pMs);

    TPlatform& mPlatform;
    const QByteArray mUpdateKey; // raw Ed25519 public key that installers must be signed with
    bool mShownOnce = false;

    // The check made when the window opened.
    QString mLatestVersion;
    QString mLatestBuild;
    QString mDownloadURL;
    int64_t mFileSize = 0; // bytes announced by the feed; 0 when unknown
    QString mSignature; // base64 installer signature from the feed
    TVersionStatus mVersionStatus = viNotAvailable;

    // The download. The downloader's thread writes these through the handlers; the waiting
    // loop on this thread reads them.
    std::atomic<int64_t> mMaxValue { 100 }; // bytes, total of the file as last reported
    std::atomic<int64_t> mCurrent { 0 }; // bytes received as last reported
    std::atomic<bool> mDownloadDone { false };
    std::atomic<bool> mDownloadError { false };
    std::atomic<bool> mCancelled { false };
    std::atomic<bool> mAborted { false };
    // A close asked for while the download ran (0: none); a failed download withdraws it.
    std::atomic<int> mPendingResult { 0 };
    bool mDownloading = false; // btUpdateClick is running
    std::unique_ptr<TIndyDownloader> mStoppedDownloader; // asked to stop, maybe still running

    QWidget* pnTop = nullptr;
    QLabel* laVersionStatus = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* laThisVersion = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* laLatestVersion = nullptr;
    QLabel* laProgressMessage = nullptr;
    QProgressBar* pbUpdateProcess = nullptr;
    QLabel* Label6 = nullptr;
    QPushButton* btUpdate = nullptr;
    QPushButton* btOK = nullptr;
    QTextBrowser* wbMessages = nullptr;
    QStatusBar* StatusBar1 = nullptr;
};

} // namespace snipvault
