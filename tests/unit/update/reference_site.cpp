#include "reference_site.h"

#include "test_keys.h"

#include "server/cClipServer.h"

#include <QDir>

#include <stdexcept>

namespace snipvault::test {

TReferenceSite::TReferenceSite(const QString& pFolder, const TTestKeyPair* pKeys)
    : mFolder(pFolder)
{
    QDir().mkpath(mFolder);
    server::TServerConfig config;
    config.mDbPath = QDir(mFolder).filePath(QStringLiteral("site.sqlite")).toStdString();
    // Port 0 lets the system choose a free port; BaseURL reports the one actually bound.
    config.mPort = 0;
    config.mHashCost = server::THashCost::hcMinimal;
    config.mThreads = 2;
    config.mQuiet = true;
    if (pKeys != nullptr) {
        const QString keyPath = QDir(mFolder).filePath(QStringLiteral("feed-key.pem"));
        // The private key goes to a PEM file because the server takes only a key path.
        pKeys->WritePrivateKeyPem(keyPath);
        config.mFeedKeyPath = keyPath.toStdString();
    }
    mServer = std::make_unique<server::TClipServer>(config);
    mServer->Start();
}

// Defined here, where TClipServer is a complete type, as std::unique_ptr needs to destroy a
// forward-declared class.
TReferenceSite::~TReferenceSite() { mServer.reset(); }

void TReferenceSite::AddRelease(
    int pVersion, int pBuild, const QByteArray& pInstaller, const QString& pNotes)
{
    // Every release shares one installer path, so each call overwrites the file and the site
    // serves only the latest bytes.
    if (!WriteFile(InstallerPath(), pInstaller)) {
        throw std::runtime_error("the installer cannot be written");
    }
    server::TRelease release;
    release.mVersion = pVersion;
    release.mBuild = pBuild;
    release.mInstallerPath = InstallerPath().toStdString();
    release.mFileName = "setup.exe";
    release.mNotes = pNotes.toStdString();
    // A fixed timestamp keeps stored releases independent of the clock.
    release.mCreatedAt = 1'700'000'000;
    mServer->Store().AddRelease(release);
}

QString TReferenceSite::BaseURL() const { return QString::fromStdString(mServer->PublicUrl()); }

QString TReferenceSite::InstallerPath() const
{
    return QDir(mFolder).filePath(QStringLiteral("setup.exe"));
}

QString TReferenceSite::InstallerURL() const
{
    return BaseURL() + QStringLiteral("/downloads/setup.exe");
}

} // namespace snipvault::test
