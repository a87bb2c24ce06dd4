#include "service/pGlobal.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace snipvault {

namespace {
    // Parses the version the build defines; false when it is not four numbers.
    bool ParseBuildVersion(int32_t (&pParts)[4])
    {
        const QStringList parts = QString::fromLatin1(SNIPVAULT_VERSION_TEXT).split(u'.');
        if (parts.size() != 4) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            const uint value = parts[i].toUInt(&ok);
            if (!ok || value > 0xFFFF) {
                return false;
            }
            pParts[i] = static_cast<int32_t>(value);
        }
        return true;
    }
}

QString GetVersionText()
{
    int32_t parts[4] = {};
    if (!ParseBuildVersion(parts)) {
        return QString();
    }
    return QStringLiteral("%1.%2").arg(parts[0]).arg(parts[2]);
}

void GetVersionNumbers(int32_t& pMajor, int32_t& pMinor, int32_t& pRelease, int32_t& pBuild)
{
    int32_t parts[4] = {};
    if (!ParseBuildVersion(parts)) {
        return;
    }
    pMajor = parts[0];
    pMinor = parts[1];
    pRelease = parts[2];
    pBuild = parts[3];
}

QString GetAppDataFolder()
{
    // GenericCacheLocation is $XDG_CACHE_HOME on Linux and %LOCALAPPDATA% on Windows.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString folder = QDir(base).filePath(QStringLiteral("Snipvault"));
    QDir().mkpath(folder);
    return QDir::toNativeSeparators(folder + u'/');
}

bool FileExistsQuiet(const QString& pPath) { return !pPath.isEmpty() && QFileInfo::exists(pPath); }

} // namespace snipvault
