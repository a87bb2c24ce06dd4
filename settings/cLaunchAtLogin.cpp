#include "service/pGlobal.h"

#include <QDir>
#include <QFile>
#include <QOperatingSystemVersion>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace snipvault {

namespace {

    // The path as one quoted argument of a Desktop Entry "Exec" key: quoting escapes ", `, $
    // and \ with a backslash; then the key's string escapes apply (so a \ ends up as four), and
    // % is doubled so it is not taken for a field code.
    QString DesktopExecArgument(const QString& pPath)
    {
        QString quoted = QStringLiteral("\"");
        for (const QChar ch : pPath) {
            if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\') {
                quoted += u'\\';
            }
            quoted += ch;
        }
        quoted += u'"';
        QString result;
        for (const QChar ch : quoted) {
            switch (ch.unicode()) {
            case u'\\':
                result += QStringLiteral("\\\\");
                break;
            case u'\n':
                result += QStringLiteral("\\n");
                break;
            case u'\r':
                result += QStringLiteral("\\r");
                break;
            case u'\t':
                result += QStringLiteral("\\t");
                break;
            case u'%':
                result += QStringLiteral("%%");
                break;
            default:
                result += ch;
            }
        }
        return result;
    }

    void SetWindowsRunValue(const QString& pExePath, const QString& pValueName, bool pEnable)
    {
        // The Run key is only used, never created: without it there is nothing to do.
        QSettings version(
            QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion"),
            QSettings::NativeFormat);
        if (!version.childGroups().contains(QStringLiteral("Run"), Qt::CaseInsensitive)) {
            return;
        }
        QSettings run(
            QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
            QSettings::NativeFormat);
        if (pEnable) {
            // Quoted: Windows splits an unquoted path at its spaces and may start another program.
            run.setValue(pValueName,
                QStringLiteral("\"") + QDir::toNativeSeparators(pExePath) + QStringLiteral("\""));
        } else {
            run.remove(pValueName);
        }
        run.sync();
    }

    void SetAutostartEntry(const QString& pExePath, const QString& pValueName, bool pEnable)
    {
        const QString folder
            = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/autostart");
        const QString file = folder + u'/' + pValueName.toLower() + QStringLiteral(".desktop");
        if (!pEnable) {
            QFile::remove(file);
            return;
        }
        if (!QDir().mkpath(folder)) {
            return;
        }
        const QString entry = QStringLiteral("[Desktop Entry]\n"
                                             "Type=Application\n"
                                             "Name=")
            + pValueName + QStringLiteral("\nExec=") + DesktopExecArgument(pExePath)
            + QStringLiteral("\nTerminal=false\n");
        QSaveFile out(file);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(entry.toUtf8());
            out.commit();
        }
    }

} // namespace

void SetLaunchAtLogin(const QString& pExePath, const QString& pValueName, bool pEnable)
{
    // The name becomes a file name: one plain component only.
    if (pValueName.isEmpty() || pValueName.contains(u'/') || pValueName.contains(u'\\')
        || pValueName.startsWith(u'.')) {
        return;
    }
    if (QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows) {
        SetWindowsRunValue(pExePath, pValueName, pEnable);
    } else {
        SetAutostartEntry(pExePath, pValueName, pEnable);
    }
}

} // namespace snipvault
