#include "platform/x11/cX11SystemServices.h"

#include "platform/cServicesShared.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace snipvault {

namespace {

    // The Desktop Entry "Exec" value that starts exactly pPath: one quoted argument, in which
    // quoting escapes ", `, $ and \ with a backslash; then the key's string escapes apply (so a
    // \ ends up as four), and % is doubled so it is not taken for a field code.
    QString DesktopExecValue(const QString& pPath)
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

} // namespace

bool TX11SystemServices::SetLaunchAtLogin(
    const QString& pExePath, const QString& pValueName, bool pEnable)
{
    // The name becomes a file name.
    if (!IsPlainFileName(pValueName)) {
        return false;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart");
    const QString file = folder + u'/' + pValueName.toLower() + QStringLiteral(".desktop");
    if (!pEnable) {
        return QFile::remove(file) || !QFile::exists(file);
    }
    if (pExePath.isEmpty() || !QDir().mkpath(folder)) {
        return false;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=")
        + pValueName + QStringLiteral("\nExec=") + DesktopExecValue(pExePath)
        + QStringLiteral("\nTerminal=false\n");
    QSaveFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(entry.toUtf8()) >= 0 && out.commit();
}

std::unique_ptr<TSystemServices> CreateSystemServices()
{
    return std::make_unique<TX11SystemServices>();
}

} // namespace snipvault
