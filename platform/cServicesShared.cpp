/*
 * Provides the desktop services that every backend shares through Qt: an INI settings store over
 * QSettings, folder lookups, opening documents and starting detached programs. Each
 * TDesktopSystemServices override only forwards to one of the free functions here, which a backend
 * can also call on its own. Settings keys are built as section/ident. Reads map the QVariant type
 * onto a TStoredValue kind, and writes report whether the file can still be written. The installer
 * folder is the temporary folder passed through PrivateFolderIn's link, permission and ownership
 * checks.
 */
#include "platform/cServicesShared.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <QVariant>

#include <limits>

namespace snipvault {

namespace {

    QString KeyOf(const QString& pSection, const QString& pIdent)
    {
        // An empty section puts the key at the top level: ("", "Width") gives "Width", while
        // ("Window", "Width") gives "Window/Width".
        return pSection.isEmpty() ? pIdent : pSection + u'/' + pIdent;
    }

    bool FitsInt32(qlonglong pValue)
    {
        return pValue >= std::numeric_limits<int32_t>::min()
            && pValue <= std::numeric_limits<int32_t>::max();
    }

} // namespace

TIniSettingsStore::TIniSettingsStore(const QString& pFileName)
    : mSettings(std::make_unique<QSettings>(pFileName, QSettings::IniFormat))
{
}

TIniSettingsStore::~TIniSettingsStore() = default;

TStoredValue TIniSettingsStore::Read(const QString& pSection, const QString& pIdent)
{
    const QVariant value = mSettings->value(KeyOf(pSection, pIdent));
    TStoredValue result;
    // Only text, byte and integer types are mapped. Any other type, such as a list, leaves the
    // result at its default kind.
    switch (value.typeId()) {
    case QMetaType::QString:
        result.mKind = TStoredValue::TKind::Text;
        result.mText = value.toString();
        break;
    case QMetaType::QByteArray:
        result.mKind = TStoredValue::TKind::Binary;
        result.mBytes = value.toByteArray();
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        // Only values written in this run are still numbers; they were written as int32.
        const bool big = value.typeId() == QMetaType::ULongLong
            && value.toULongLong() > qulonglong(std::numeric_limits<int32_t>::max());
        // A ULongLong above the int32 maximum is ruled out before the signed conversion, so
        // 3000000000 keeps the default kind instead of being checked as a converted value.
        if (!big && FitsInt32(value.toLongLong())) {
            result.mKind = TStoredValue::TKind::Integer;
            result.mInteger = int32_t(value.toLongLong());
        }
        break;
    }
    default:
        break;
    }
    return result;
}

bool TIniSettingsStore::WriteText(
    const QString& pSection, const QString& pIdent, const QString& pValue)
{
    mSettings->setValue(KeyOf(pSection, pIdent), pValue);
    // setValue only records the change in QSettings. The result tells whether the file is writable
    // and no error has occurred so far; it does not mean the value is on disk, which Flush checks.
    return Writable();
}

bool TIniSettingsStore::WriteInteger(const QString& pSection, const QString& pIdent, int32_t pValue)
{
    mSettings->setValue(KeyOf(pSection, pIdent), int(pValue));
    return Writable();
}

bool TIniSettingsStore::WriteBinary(
    const QString& pSection, const QString& pIdent, const QByteArray& pValue)
{
    mSettings->setValue(KeyOf(pSection, pIdent), pValue);
    return Writable();
}

void TIniSettingsStore::DeleteValue(const QString& pSection, const QString& pIdent)
{
    mSettings->remove(KeyOf(pSection, pIdent));
}

bool TIniSettingsStore::Flush()
{
    // sync writes the pending changes and reads in changes made by others; status() then tells
    // whether that worked.
    mSettings->sync();
    return mSettings->status() == QSettings::NoError;
}

QString TIniSettingsStore::Location() const { return mSettings->fileName(); }

bool TIniSettingsStore::Writable() const
{
    return mSettings->isWritable() && mSettings->status() == QSettings::NoError;
}

QString IniFileOfRoot(const QString& pRoot)
{
    // Backslashes count as separators, so a registry-style root works: "\\Software\\Snipvault"
    // gives the parts Software and Snipvault, and the name Snipvault. A root that is empty or all
    // separators gives "Settings".
    const QStringList parts = QString(pRoot).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    const QString name = parts.isEmpty() ? QStringLiteral("Settings") : parts.last();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + name
        + u'/' + name + QStringLiteral(".ini");
}

bool IsPlainFileName(const QString& pName)
{
    // A leading dot is refused, so the name is never hidden and can never be "." or "..".
    if (pName.isEmpty() || pName.startsWith(u'.')) {
        return false;
    }
    for (const QChar ch : pName) {
        // Both separators are refused, along with control characters below 0x20 and DEL.
        if (ch == u'/' || ch == u'\\' || ch.unicode() < 0x20 || ch.unicode() == 0x7F) {
            return false;
        }
    }
    return true;
}

bool OpenWithDesktop(const QString& pTarget)
{
    if (pTarget.isEmpty()) {
        return false;
    }
    // StrictMode makes a target that is not a well-formed URL fall through to the local-file
    // branch.
    const QUrl url(pTarget, QUrl::StrictMode);
    // A one-letter scheme is a Windows drive ("C:\..."), not a URL.
    if (url.isValid() && url.scheme().size() > 1) {
        return QDesktopServices::openUrl(url);
    }
    // A relative path is resolved against the current working folder before it becomes a file URL.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(pTarget).absoluteFilePath()));
}

bool StartDetachedProgram(
    const QString& pFileName, const QStringList& pArguments, const QString& pDirectory)
{
    if (pFileName.isEmpty()) {
        return false;
    }
    return QProcess::startDetached(pFileName, pArguments, pDirectory);
}

QString StandardAppDataFolder()
{
    // GenericCacheLocation is $XDG_CACHE_HOME (~/.cache) on Linux.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

QString ExistingTempFolder()
{
    const QString temp = QDir::tempPath();
    // QDir::tempPath can name a folder that does not exist. Returning empty then keeps callers
    // from building paths under it.
    if (temp.isEmpty() || !QFileInfo(temp).isDir()) {
        return QString();
    }
    return temp;
}

QString PrivateFolderIn(const QString& pTemp)
{
    if (pTemp.isEmpty() || !QFileInfo(pTemp).isDir()) {
        return QString();
    }
    // Named per user, so that users sharing the temporary folder do not meet.
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) {
        user = QDir::home().dirName();
    }
    // Removing separators and clearing a leading dot keeps the user name from leaving pTemp or
    // hiding the folder: USER="../x" becomes "..x", is cleared, and the folder is
    // "snipvault-user".
    user.remove(u'/');
    user.remove(u'\\');
    if (user.startsWith(u'.')) {
        user.clear();
    }
    const QString folder = QDir(pTemp).filePath(
        QStringLiteral("snipvault-") + (user.isEmpty() ? QStringLiteral("user") : user));
    // The result of mkdir is ignored because an existing folder is acceptable; only the checks
    // below decide whether it is used.
    QDir().mkdir(folder);
    // Another user may have made the folder first: it counts only when it is a real folder that
    // nobody else can write to and that is owned by whoever owns a file made here right now.
    // A link is refused before anything is done through it.
    const QFileInfo found(folder);
    if (found.isSymLink() || !found.isDir()) {
        return QString();
    }
    // Closing a folder this user owns to owner-only access comes before the check. A folder owned
    // by someone else cannot be changed, and if others can still write to it, it is refused below.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFileInfo info(folder);
    if ((info.permissions() & (QFile::WriteGroup | QFile::WriteOther)) != 0) {
        return QString();
    }
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("probe-XXXXXX")));
    // A file created right now belongs to the current user, so matching owner ids show the folder
    // is this user's. The probe file goes away when it leaves scope.
    if (!probe.open() || QFileInfo(probe.fileName()).ownerId() != info.ownerId()) {
        return QString();
    }
    return folder;
}

bool SetRunPermission(const QString& pPath)
{
    // Existing permission bits are kept; read and execute are added for the owner and the current
    // user.
    return QFile::setPermissions(pPath,
        QFile::permissions(pPath) | QFile::ExeOwner | QFile::ExeUser | QFile::ReadOwner
            | QFile::ReadUser);
}

std::unique_ptr<TSettingsStore> TDesktopSystemServices::OpenSettingsStore(const QString& pRoot)
{
    return std::make_unique<TIniSettingsStore>(IniFileOfRoot(pRoot));
}

QString TDesktopSystemServices::AppDataFolder() { return StandardAppDataFolder(); }

QString TDesktopSystemServices::TempFolder() { return ExistingTempFolder(); }

QString TDesktopSystemServices::InstallerFolder() { return PrivateFolderIn(ExistingTempFolder()); }

bool TDesktopSystemServices::MakeExecutable(const QString& pPath)
{
    return SetRunPermission(pPath);
}

bool TDesktopSystemServices::OpenDocument(const QString& pTarget)
{
    return OpenWithDesktop(pTarget);
}

bool TDesktopSystemServices::StartProgram(
    const QString& pFileName, const QStringList& pArguments, const QString& pDirectory)
{
    return StartDetachedProgram(pFileName, pArguments, pDirectory);
}

} // namespace snipvault
