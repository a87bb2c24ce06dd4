// Stored settings read back: any INI file gives values or defaults, the account blobs read as
// texts or nothing, and saving what was read keeps every value the file held.

#include "fuzz_support.h"

#include "platform/cServicesShared.h"
#include "settings/cCryptStream.h"
#include "settings/cPrefs.h"

#include <QBuffer>
#include <QFile>
#include <QSettings>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <memory>

using namespace snipvault;

namespace {

const QString kSection = QStringLiteral("Settings");

struct TLoaded {
    QString mHotKey;
    bool mLaunchAtLogin = false;
    int32_t mShowLocalClips = 0;
    bool mHideWindowAfterPaste = false;
    int32_t mRunCount = 0;
    QString mServiceURL;
    QString mBlobs[3];

    bool operator==(const TLoaded&) const = default;
};

// The account's reading of a blob: missing or unreadable is an empty text.
QString ReadBlob(TRegistryIniFile& pIni, const QString& pName)
{
    QByteArray blob = pIni.ReadBinary(QString(), pName);
    if (blob.isEmpty()) {
        return QString();
    }
    QBuffer stream(&blob);
    stream.open(QIODevice::ReadOnly);
    try {
        TCryptReader reader(&stream, 255);
        return ScrambleText(reader.ReadStringCryptedLeaveGremlins());
    } catch (const EReadError&) {
        return QString();
    }
}

TLoaded Load(TRegistryIniFile& pIni)
{
    TLoaded loaded;
    loaded.mHotKey = pIni.ReadString(kSection, QStringLiteral("HotKey"), QStringLiteral("Alt"));
    loaded.mLaunchAtLogin = pIni.ReadBool(kSection, QStringLiteral("LaunchAtLogin"), false);
    loaded.mShowLocalClips = pIni.ReadInteger(kSection, QStringLiteral("ShowLocalClips"), 0);
    loaded.mHideWindowAfterPaste
        = pIni.ReadBool(kSection, QStringLiteral("HideWindowAfterPaste"), true);
    loaded.mRunCount = pIni.ReadInteger(kSection, QStringLiteral("RunCount"), -3);
    loaded.mServiceURL = pIni.ReadString(kSection, QStringLiteral("ServiceURL"), QString());
    for (int i = 0; i < 3; ++i) {
        loaded.mBlobs[i] = ReadBlob(pIni, QStringLiteral("Clipboard%1").arg(i + 1));
    }
    return loaded;
}

void Save(TRegistryIniFile& pIni, const TLoaded& pLoaded)
{
    pIni.WriteString(kSection, QStringLiteral("HotKey"), pLoaded.mHotKey);
    pIni.WriteBool(kSection, QStringLiteral("LaunchAtLogin"), pLoaded.mLaunchAtLogin);
    pIni.WriteInteger(kSection, QStringLiteral("ShowLocalClips"), pLoaded.mShowLocalClips);
    pIni.WriteBool(kSection, QStringLiteral("HideWindowAfterPaste"), pLoaded.mHideWindowAfterPaste);
    pIni.WriteInteger(kSection, QStringLiteral("RunCount"), pLoaded.mRunCount);
    pIni.WriteString(kSection, QStringLiteral("ServiceURL"), pLoaded.mServiceURL);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize)
{
    // A new name each time: QSettings caches files by name within the process.
    static std::atomic<int> sCounter { 0 };
    const QString path = QString::fromStdString(fuzz::ScratchFolder())
        + QStringLiteral("/prefs-%1.ini").arg(++sCounter);
    {
        QFile file(path);
        fuzz::Check(file.open(QIODevice::WriteOnly), "the scratch file opens");
        file.write(reinterpret_cast<const char*>(pData), qint64(pSize));
    }
    QStringList keysBefore;
    {
        QSettings plain(path, QSettings::IniFormat);
        keysBefore = plain.allKeys();
    }
    TLoaded first;
    {
        TRegistryIniFile ini(std::make_unique<TIniSettingsStore>(path));
        first = Load(ini);
        Save(ini, first);
        ini.Flush();
    }
    {
        TRegistryIniFile ini(std::make_unique<TIniSettingsStore>(path));
        fuzz::Check(Load(ini) == first, "saving what was read keeps every value");
    }
    {
        // Compared as listed, since a lookup would normalise a name such as "a//b" first.
        const QStringList keysAfter = QSettings(path, QSettings::IniFormat).allKeys();
        for (const QString& key : keysBefore) {
            if (key.isEmpty() || key.endsWith(u'/')) {
                continue; // QSettings itself cannot write a key without a name
            }
            if (!keysAfter.contains(key)) {
                std::fprintf(stderr, "lost key: %s\n", qUtf8Printable(key));
            }
            fuzz::Check(keysAfter.contains(key), "saving keeps the values it does not own");
        }
    }
    QFile::remove(path);
    return 0;
}
