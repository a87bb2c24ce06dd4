#pragma once

// System services that the desktop backends provide the same way through Qt, so that each
// backend only holds what is native to its system.

#include "platform/cSystemServices.h"

#include <QSettings>

#include <memory>

namespace snipvault {

// A settings store in an INI file through QSettings. INI keeps no value types: everything
// written reads back as text after a reload, except bytes (written as @ByteArray). A value that
// QSettings reads as something else (a list, for a text with an unquoted comma) reads as
// Missing, so that the caller falls back to its default.
class TIniSettingsStore : public TSettingsStore {
public:
    explicit TIniSettingsStore(const QString& pFileName);
    ~TIniSettingsStore() override;

    TStoredValue Read(const QString& pSection, const QString& pIdent) override;
    bool WriteText(const QString& pSection, const QString& pIdent, const QString& pValue) override;
    bool WriteInteger(const QString& pSection, const QString& pIdent, int32_t pValue) override;
    bool WriteBinary(
        const QString& pSection, const QString& pIdent, const QByteArray& pValue) override;
    void DeleteValue(const QString& pSection, const QString& pIdent) override;
    bool Flush() override;
    QString Location() const override;

private:
    bool Writable() const;

    std::unique_ptr<QSettings> mSettings;
};

// The system services of a desktop that Qt serves: settings in an INI file of the config
// folder, the standard data and temporary folders, a checked per-user folder for the installer,
// and the desktop's handlers for documents and programs. A backend adds how it starts the
// program at login.
class TDesktopSystemServices : public TSystemServices {
public:
    std::unique_ptr<TSettingsStore> OpenSettingsStore(const QString& pRoot) override;
    QString AppDataFolder() override;
    QString TempFolder() override;
    QString InstallerFolder() override;
    bool MakeExecutable(const QString& pPath) override;
    bool OpenDocument(const QString& pTarget) override;
    bool StartProgram(const QString& pFileName, const QStringList& pArguments,
        const QString& pDirectory) override;
};

// The INI file of a settings root: "\\Software\\Snipvault" becomes
// <config folder>/Snipvault/Snipvault.ini (the last part of the root, twice).
QString IniFileOfRoot(const QString& pRoot);

// True when pName can name a file of its own: one plain component, not hidden, without control
// characters.
bool IsPlainFileName(const QString& pName);

// Opens a URL (anything with a scheme) or a local file with the desktop's default handler;
// false when there is nothing to open or no handler took it.
bool OpenWithDesktop(const QString& pTarget);

// Starts pFileName with pArguments in pDirectory (the current folder when empty), without a
// shell and without waiting; false when it could not be started.
bool StartDetachedProgram(
    const QString& pFileName, const QStringList& pArguments, const QString& pDirectory);

// The user's local application-data folder through QStandardPaths; empty when unknown.
QString StandardAppDataFolder();

// Qt's temporary folder when it exists; empty otherwise.
QString ExistingTempFolder();

// A folder inside pTemp ("snipvault-<user>") that only this user can write to, made when
// missing and closed to others when it was opened; empty when the folder found there is a link,
// not a folder, or belongs to someone else. The shared temporary folder is open to every user,
// so anything found there is checked before it is trusted.
QString PrivateFolderIn(const QString& pTemp);

// Adds the owner's run permission to the file; false on failure.
bool SetRunPermission(const QString& pPath);

} // namespace snipvault
