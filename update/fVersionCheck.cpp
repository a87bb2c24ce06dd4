#include "update/fVersionCheck.h"

#include "platform/cPlatform.h"
#include "service/cIndyDownloader.h"
#include "service/pGlobal.h"
#include "settings/cSnipvaultPrefs.h"
#include "widgets/pGlobalUi.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <utility>

namespace snipvault {

namespace {

    // The poll interval of the download wait, in ms.
    constexpr int kPollMs = 100;

    // A font at a pixel height, falling back to the system's sans font where it is missing.
    QFont UiFont(const QString& pFamily, int pPixels, bool pBold)
    {
        QFont font;
        font.setFamilies(
            { pFamily, QFontDatabase::systemFont(QFontDatabase::GeneralFont).family() });
        font.setPixelSize(pPixels);
        font.setBold(pBold);
        return font;
    }

    QLabel* MakeLabel(QWidget* pParent, const char* pName, const QString& pText, int pLeft,
        int pTop, int pWidth, bool pBold)
    {
        auto* label = new QLabel(pText, pParent);
        label->setObjectName(QString::fromLatin1(pName));
        label->setFont(UiFont(QStringLiteral("Tahoma"), 11, pBold));
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(pLeft, pTop, pWidth > 0 ? pWidth : 130, 14);
        return label;
    }

    QPushButton* MakeButton(QWidget* pParent, const char* pName, const QString& pText, int pTop)
    {
        auto* button = new QPushButton(pText, pParent);
        button->setObjectName(QString::fromLatin1(pName));
        button->setGeometry(447, pTop, 97, 23);
        button->setAutoDefault(false);
        return button;
    }

    // Why: a text document reads local files by itself when its view supplies no resource;
    // the notes' document loads nothing at all.
    class TNotesDocument : public QTextDocument {
    public:
        using QTextDocument::QTextDocument;

    protected:
        QVariant loadResource(int, const QUrl&) override { return QVariant(); }
    };

    // Why: the release notes come from the web site, so the view must never leave its page
    // and never fetch anything (no images, style sheets or files from the network or the disk);
    // every navigation goes through the window's before-navigation handler.
    class TNotesView : public QTextBrowser {
    public:
        using TBeforeNavigate = std::function<void(const QUrl&, int, bool&)>;

        TNotesView(QWidget* pParent, TBeforeNavigate pBeforeNavigate)
            : QTextBrowser(pParent)
            , mBeforeNavigate(std::move(pBeforeNavigate))
        {
            setDocument(new TNotesDocument(this));
            setOpenLinks(false);
            setOpenExternalLinks(false);
            connect(this, &QTextBrowser::anchorClicked, this, Guarded([this](const QUrl& pURL) {
                bool cancel = false;
                mBeforeNavigate(pURL, 1, cancel);
            }));
        }

        QVariant loadResource(int, const QUrl&) override { return QVariant(); }

    protected:
        void doSetSource(const QUrl& pName, QTextDocument::ResourceType) override
        {
            bool cancel = false;
            RunGuarded([&] { mBeforeNavigate(pName, 0, cancel); });
            if (!cancel) {
                clear(); // about:blank
            }
        }

    private:
        TBeforeNavigate mBeforeNavigate;
    };

    const QUrl& AboutBlank()
    {
        static const QUrl blank(QStringLiteral("about:blank"));
        return blank;
    }

} // namespace

TfmVersionCheck::TfmVersionCheck(QWidget* pOwner, TPlatform& pPlatform, QByteArray pUpdateKey)
    : QDialog(pOwner)
    , mPlatform(pPlatform)
    , mUpdateKey(std::move(pUpdateKey))
{
    setObjectName(QStringLiteral("fmVersionCheck"));
    setWindowTitle(QStringLiteral("Update Information"));
    setWindowFlags(
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Modal over the main window only: an application-wide block would also take the clicks of
    // an embedded tray icon, and with them Quit during a download that may take long.
    setWindowModality(Qt::WindowModal);
    setFont(UiFont(QStringLiteral("MS Sans Serif"), 11, false));
    resize(550, 397);
    // The smallest outer window is 564 x 344; less a common frame that is this client area.
    setMinimumSize(548, 305);

    pnTop = new QWidget(this);
    pnTop->setObjectName(QStringLiteral("pnTop"));
    pnTop->setFixedHeight(129);
    laVersionStatus = MakeLabel(pnTop, "laVersionStatus", QString(), 4, 4, 440, true);
    Label8 = MakeLabel(pnTop, "Label8", QStringLiteral("Your version:"), 4, 33, 0, false);
    laThisVersion = MakeLabel(pnTop, "laThisVersion", QString(), 140, 33, 0, true);
    Label10 = MakeLabel(pnTop, "Label10", QStringLiteral("Latest version:"), 4, 49, 0, false);
    laLatestVersion = MakeLabel(pnTop, "laLatestVersion", QString(), 140, 49, 0, true);
    laProgressMessage
        = MakeLabel(pnTop, "laProgressMessage", QStringLiteral("Working..."), 4, 70, 435, false);
    laProgressMessage->hide();
    pbUpdateProcess = new QProgressBar(pnTop);
    pbUpdateProcess->setObjectName(QStringLiteral("pbUpdateProcess"));
    pbUpdateProcess->setGeometry(4, 86, 540, 20);
    pbUpdateProcess->setRange(0, 100);
    pbUpdateProcess->setValue(0);
    pbUpdateProcess->hide();
    Label6 = MakeLabel(pnTop, "Label6", QStringLiteral("Update description:"), 4, 114, 0, false);
    btUpdate = MakeButton(pnTop, "btUpdate", QStringLiteral("&Update Now"), 5);
    btOK = MakeButton(pnTop, "btOK", QStringLiteral("Close"), 34);

    wbMessages = new TNotesView(this, [this](const QUrl& pURL, int pFlags, bool& pCancel) {
        wbMessagesBeforeNavigate2(pURL, pFlags, pCancel);
    });
    wbMessages->setObjectName(QStringLiteral("wbMessages"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));

    // The notes take whatever height the top panel leaves: 242 pixels at the first size.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnTop);
    layout->addWidget(wbMessages, 1);
    layout->addWidget(StatusBar1);

    connect(btUpdate, &QPushButton::clicked, this, Guarded(this, &TfmVersionCheck::btUpdateClick));
    connect(btOK, &QPushButton::clicked, this, Guarded(this, &TfmVersionCheck::reject));
}

TfmVersionCheck::~TfmVersionCheck() = default;

QString TfmVersionCheck::GetFeedInfo()
{
    SetBusyCursor();
    const QString text
        = gPrefs != nullptr ? FetchFeedText(FeedURL(gPrefs->WebsiteURL())) : QString();
    RestoreCursor();
    return text;
}

TVersionStatus TfmVersionCheck::GetVersionInfoFromFeedXML(const QString& pXml,
    QString& pLatestVersion, QString& pLatestBuild, QString& pDownloadURL, int64_t& pFileSize,
    QString& pDescription, QString& pSignature)
{
    return snipvault::GetVersionInfoFromFeedXML(
        pXml, pLatestVersion, pLatestBuild, pDownloadURL, pFileSize, pDescription, pSignature);
}

TVersionStatus TfmVersionCheck::GetVersionInfo(
    QString& pLatestVersion, QString& pLatestBuild, QString& pDescription, bool)
{
    QString downloadURL;
    int64_t fileSize = 0;
    QString signature;
    return GetVersionInfoFromFeedXML(GetFeedInfo(), pLatestVersion, pLatestBuild, downloadURL,
        fileSize, pDescription, signature);
}

int TfmVersionCheck::OpenForm(QWidget* pOwner, TPlatform& pPlatform, const QByteArray& pUpdateKey)
{
    // Held by a guarded pointer: the owner may be destroyed while the window runs.
    QPointer<TfmVersionCheck> form = new TfmVersionCheck(pOwner, pPlatform, pUpdateKey);
    form->mDownloadURL.clear();
    const int result = form->exec();
    delete form.data();
    return result == kInstallerStarted ? kInstallerStarted : kCancelled;
}

void TfmVersionCheck::showEvent(QShowEvent* pEvent)
{
    if (!mShownOnce) {
        mShownOnce = true;
        RunGuarded([this] { FormShow(); });
    }
    QDialog::showEvent(pEvent);
}

void TfmVersionCheck::CentreOverOwner()
{
    QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    QRect area;
    if (owner != nullptr) {
        area = owner->frameGeometry();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    } else {
        return;
    }
    // Halves round to the nearest integer, ties to even (the default rounding mode).
    const QSize size = frameGeometry().size();
    const int top = area.top() + int(std::nearbyint((area.height() - size.height()) / 2.0));
    const int left = area.left() + int(std::nearbyint((area.width() - size.width()) / 2.0));
    move(left, top);
}

void TfmVersionCheck::FormShow()
{
    CentreOverOwner();
    btUpdate->setEnabled(false);
    const QString feed = GetFeedInfo();
    mFileSize = 0;
    QString description;
    mVersionStatus = GetVersionInfoFromFeedXML(
        feed, mLatestVersion, mLatestBuild, mDownloadURL, mFileSize, description, mSignature);
    ShowVersionStatus(mVersionStatus);
    btUpdate->setEnabled(!mDownloadURL.isEmpty()
        && (mVersionStatus == viVersionOutdated || mVersionStatus == viBuildOutdated));
    if (btUpdate->isEnabled()) {
        // The view reads "</br>" as nothing, so the two line breaks are written as <br>.
        ShowMessageHtml(QStringLiteral("<b>What's new:</b><br><br>") + description);
    } else {
        ShowMessageHtml(QStringLiteral("You have the latest version and build."));
    }
}

void TfmVersionCheck::ShowVersionStatus(TVersionStatus pStatus)
{
    laVersionStatus->setText(VersionStatusText(pStatus));
    if (pStatus == viNotAvailable) {
        return;
    }
    laThisVersion->setText(GetVersionText());
    laLatestVersion->setText(QStringLiteral("%1.%2").arg(mLatestVersion, mLatestBuild));
}

void TfmVersionCheck::ShowMessageHtml(const QString& pFragment)
{
    wbMessages->setSource(AboutBlank());
    LoadHtmlIntoView(pFragment);
}

void TfmVersionCheck::LoadHtmlIntoView(const QString& pFragment)
{
    wbMessages->setHtml(
        QStringLiteral("<html><body>") + pFragment + QStringLiteral("</body></html>"));
}

void TfmVersionCheck::wbMessagesBeforeNavigate2(const QUrl& pURL, int pFlags, bool& pCancel)
{
    if (pURL == AboutBlank()) {
        return;
    }
    // Only web addresses leave the window: a file or other scheme in notes from the network
    // must not reach the desktop's opener.
    const QString scheme = pURL.scheme().toLower();
    if (pFlags > 0 && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !pURL.host().isEmpty()) {
        mPlatform.OpenDocument(pURL.toString(QUrl::FullyEncoded));
    }
    pCancel = true;
}

void TfmVersionCheck::done(int pResult)
{
    if (mDownloading) {
        mPendingResult = pResult;
        return;
    }
    QDialog::done(pResult);
}

void TfmVersionCheck::reject() { done(kCancelled); }

void TfmVersionCheck::btUpdateClick()
{
    if (mDownloading) {
        return; // one download at a time
    }
    if (!AskYesNo(QStringLiteral(
            "The new version will now be downloaded and installed automatically. Continue?"))) {
        return;
    }
    const QString url = mDownloadURL;
    if (mVersionStatus == viNotAvailable || url.isEmpty()) {
        return;
    }
    const QString folder = mPlatform.Services().InstallerFolder();
    if (folder.isEmpty()) {
        ShowInfoMessage(QStringLiteral("Error getting temporary folder."));
        return;
    }
    const QString path
        = QDir::toNativeSeparators(QDir(folder).filePath(QString::fromLatin1(kInstallerFileName)));
    if (FileExistsQuiet(path)) {
        QFile::remove(path);
    }

    bool started = false;
    {
        const TGuardFlag downloading(mDownloading);
        mPendingResult = 0;
        laProgressMessage->show();
        pbUpdateProcess->show();
        pbUpdateProcess->setRange(0, 100);
        pbUpdateProcess->setValue(0);
        mAborted = false;
        mCancelled = false;
        const bool ok = DownloadFile(url, mFileSize, path);
        if (!ok || mDownloadError) {
            if (ProgramEnding()) {
                // The end broke the transfer off: no later attempt resumes this half file.
                QFile::remove(path);
            }
            mDownloadError = true;
            mPendingResult = 0; // a failed download keeps the window open
            ShowInfoMessage(QStringLiteral("Download failed."));
        } else {
            started = true;
        }
        laProgressMessage->hide();
        pbUpdateProcess->hide();
    }

    if (started) {
        if (!FileExistsQuiet(path)) {
            ShowErrorMessage(QStringLiteral("Installer not found."));
        } else if (!VerifyInstallerSignature(path, mSignature, mUpdateKey)) {
            QFile::remove(path);
            ShowErrorMessage(QStringLiteral("Installer could not be verified."));
        } else if (!mPlatform.Services().MakeExecutable(path)
            || !mPlatform.StartProgram(path, { QStringLiteral("-update") }, folder)) {
            ShowErrorMessage(QStringLiteral("Installer could not be started."));
        } else {
            mPendingResult = kInstallerStarted;
        }
    }
    if (const int result = mPendingResult.exchange(0); result != 0) {
        done(result);
    }
}

void TfmVersionCheck::WaitResponsive(int pMs)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer::singleShot(pMs, &loop, &QEventLoop::quit);
    loop.exec();
    // An event loop returns at once while the program is ending; then this is a plain sleep.
    const qint64 left = pMs - timer.elapsed();
    if (left > 0) {
        QThread::msleep(static_cast<unsigned long>(left));
    }
}

bool TfmVersionCheck::DownloadFile(
    const QString& pDownloadURL, int64_t pFileSize, const QString& pDownloadFilename)
{
    laProgressMessage->setText(QStringLiteral("Download progress"));
    mDownloadDone = false;
    mDownloadError = false;
    mMaxValue = 100;
    mCurrent = 0;
    mCancelled = false;
    mAborted = false;

    auto downloader = std::make_unique<TIndyDownloader>(pDownloadURL, pDownloadFilename);
    downloader->OnProgressChange
        = [this](TIndyDownloader* pSender, int64_t pMaxValue, int64_t pProgress) {
              OnDownloadProgress(pSender, pMaxValue, pProgress);
          };
    downloader->OnDownloadDone = [this](TIndyDownloader* pSender) { OnDownloadDone(pSender); };
    downloader->OnDownloadError = [this](TIndyDownloader* pSender) { OnDownloadError(pSender); };
    downloader->start();

    while (!mDownloadDone && !mDownloadError && !Stopped()) {
        UpdateDownloadProgress(mCurrent);
        WaitResponsive(kPollMs);
    }
    if (Stopped()) {
        downloader->requestInterruption();
        // Kept until the window goes, so that its handlers never reach a freed window.
        mStoppedDownloader = std::move(downloader);
        return false;
    }
    // The end of the run closes the file and reports any late error.
    QEventLoop loop;
    connect(downloader.get(), &QThread::finished, &loop, &QEventLoop::quit);
    if (!downloader->isFinished()) {
        loop.exec();
    }
    downloader->wait();
    UpdateDownloadProgress(mCurrent);
    // Judged from the bytes in the file, not from a progress report.
    const bool result = DownloadComplete(downloader->FileBytes(), pFileSize);
    mCurrent = 0;
    return result;
}

void TfmVersionCheck::OnDownloadProgress(TIndyDownloader*, int64_t pMaxValue, int64_t pProgress)
{
    mMaxValue = pMaxValue;
    mCurrent = pProgress;
}

void TfmVersionCheck::OnDownloadDone(TIndyDownloader*) { mDownloadDone = true; }

void TfmVersionCheck::OnDownloadError(TIndyDownloader*)
{
    mDownloadError = true;
    mPendingResult = 0;
}

void TfmVersionCheck::UpdateDownloadProgress(int64_t pCount)
{
    const int64_t total = mMaxValue.load();
    if (total != 0) {
        const int percent = DownloadPercent(pCount, total);
        if (percent != pbUpdateProcess->value()) {
            pbUpdateProcess->setValue(percent);
        }
    }
    QCoreApplication::processEvents();
}

} // namespace snipvault
