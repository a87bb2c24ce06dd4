#pragma once

// The reference service run in-process as the product web site: update feed and installer.

#include <QByteArray>
#include <QString>

#include <memory>

namespace snipvault::server {
class TClipServer;
}

namespace snipvault::test {

class TTestKeyPair;

// The real snipvault-server on 127.0.0.1 with a port of the system's choice and a database in
// pFolder. With pKeys its feed signs the installers with that key pair's private key, which it
// reads from a PEM file in pFolder, as it would from its command line.
class TReferenceSite {
public:
    TReferenceSite(const QString& pFolder, const TTestKeyPair* pKeys);
    ~TReferenceSite();
    TReferenceSite(const TReferenceSite&) = delete;
    TReferenceSite& operator=(const TReferenceSite&) = delete;

    // Announces version pVersion.pBuild with pInstaller as its installer file.
    void AddRelease(int pVersion, int pBuild, const QByteArray& pInstaller, const QString& pNotes);
    // "http://127.0.0.1:<port>", the web site's address.
    QString BaseURL() const;
    // The installer file the service serves (tests change it behind the feed's back).
    QString InstallerPath() const;
    // The installer's download address.
    QString InstallerURL() const;

private:
    QString mFolder;
    std::unique_ptr<server::TClipServer> mServer;
};

} // namespace snipvault::test
