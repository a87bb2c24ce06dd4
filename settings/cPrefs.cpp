#include "settings/cPrefs.h"

#include <QOperatingSystemVersion>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include <limits>

namespace snipvault {

namespace {

    bool IsWindows()
    {
        return QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows;
    }

    QString KeyOf(const QString& pSection, const QString& pIdent)
    {
        return pSection.isEmpty() ? pIdent : pSection + u'/' + pIdent;
    }

    std::unique_ptr<QSettings> OpenRoot(const QString& pRoot)
    {
        if (IsWindows()) {
            QString path = pRoot;
            path.replace(u'/', u'\\');
            if (!path.startsWith(u'\\')) {
                path.prepend(u'\\');
            }
            return std::make_unique<QSettings>(
                QStringLiteral("HKEY_CURRENT_USER") + path, QSettings::NativeFormat);
        }
        // "\\Software\\Snipvault" becomes <config>/Snipvault/Snipvault.ini.
        const QStringList parts
            = QString(pRoot).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
        const QString name = parts.isEmpty() ? QStringLiteral("Settings") : parts.last();
        const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + u'/' + name + u'/' + name + QStringLiteral(".ini");
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    }

    bool IsIntegral(const QVariant& pValue)
    {
        switch (pValue.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
        }
    }

} // namespace

TRegistryIniFile::TRegistryIniFile(const QString& pRoot)
    : mSettings(OpenRoot(pRoot))
{
}

TRegistryIniFile::TRegistryIniFile(const QString& pFileName, QSettings::Format pFormat)
    : mSettings(std::make_unique<QSettings>(pFileName, pFormat))
{
}

TRegistryIniFile::~TRegistryIniFile() = default;

QString TRegistryIniFile::ReadString(
    const QString& pSection, const QString& pIdent, const QString& pDefault)
{
    const QVariant value = mSettings->value(KeyOf(pSection, pIdent));
    if (value.typeId() != QMetaType::QString) {
        return pDefault;
    }
    return value.toString();
}

int32_t TRegistryIniFile::ReadInteger(
    const QString& pSection, const QString& pIdent, int32_t pDefault)
{
    const QVariant value = mSettings->value(KeyOf(pSection, pIdent));
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const int32_t result = value.toString().toInt(&ok, 10);
        return ok ? result : pDefault;
    }
    if (IsIntegral(value)) {
        if (value.typeId() == QMetaType::ULongLong) {
            const qulonglong number = value.toULongLong();
            return number <= qulonglong(std::numeric_limits<int32_t>::max()) ? int32_t(number)
                                                                             : pDefault;
        }
        const qlonglong number = value.toLongLong();
        const bool fits = number >= std::numeric_limits<int32_t>::min()
            && number <= std::numeric_limits<int32_t>::max();
        return fits ? int32_t(number) : pDefault;
    }
    return pDefault;
}

bool TRegistryIniFile::ReadBool(const QString& pSection, const QString& pIdent, bool pDefault)
{
    return ReadInteger(pSection, pIdent, pDefault ? 1 : 0) != 0;
}

void TRegistryIniFile::WriteString(
    const QString& pSection, const QString& pIdent, const QString& pValue)
{
    mSettings->setValue(KeyOf(pSection, pIdent), pValue);
}

void TRegistryIniFile::WriteInteger(const QString& pSection, const QString& pIdent, int32_t pValue)
{
    const QString key = KeyOf(pSection, pIdent);
    // A number once stored as text stays text, so a hand-made value keeps its type.
    if (mSettings->value(key).typeId() == QMetaType::QString) {
        mSettings->setValue(key, QString::number(pValue));
    } else {
        mSettings->setValue(key, int(pValue));
    }
}

void TRegistryIniFile::WriteBool(const QString& pSection, const QString& pIdent, bool pValue)
{
    WriteString(pSection, pIdent, pValue ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray TRegistryIniFile::ReadBinary(const QString& pSection, const QString& pIdent)
{
    const QVariant value = mSettings->value(KeyOf(pSection, pIdent));
    if (value.typeId() != QMetaType::QByteArray) {
        return QByteArray();
    }
    return value.toByteArray();
}

void TRegistryIniFile::WriteBinary(
    const QString& pSection, const QString& pIdent, const QByteArray& pValue)
{
    mSettings->setValue(KeyOf(pSection, pIdent), pValue);
}

bool TRegistryIniFile::ValueExists(const QString& pSection, const QString& pIdent)
{
    return mSettings->contains(KeyOf(pSection, pIdent));
}

void TRegistryIniFile::DeleteValue(const QString& pSection, const QString& pIdent)
{
    mSettings->remove(KeyOf(pSection, pIdent));
}

bool TRegistryIniFile::Flush()
{
    mSettings->sync();
    return mSettings->status() == QSettings::NoError;
}

QString TRegistryIniFile::FileName() const { return mSettings->fileName(); }

TPrefs::TPrefs(const QString& pRegistryRoot)
    : mIni(std::make_unique<TRegistryIniFile>(pRegistryRoot))
{
}

TPrefs::~TPrefs() = default;

void TPrefs::Load() { }

void TPrefs::Save() { }

TRegistryIniFile& TPrefs::Ini() { return *mIni; }

} // namespace snipvault
