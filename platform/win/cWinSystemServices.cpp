/*
 * Adapts the Windows helpers to the Qt-typed TSystemServices interface. Each method converts
 * QString to std::wstring on the way in and back on the way out, and turns '/' into '\' or the
 * reverse where a path crosses the border. Settings go through TWinSettingsStore, which wraps one
 * win::TRegistryStore and maps its value kinds onto TStoredValue. Folders, the Run value, starting
 * programs and opening addresses are handed to the win:: functions. CreateSystemServices is the
 * factory that hands out this implementation.
 */
#include "platform/win/cWinSystemServices.h"

#include <QDir>
#include <QFileInfo>

#include "platform/win/cWinRegistry.h"
#include "platform/win/cWinShell.h"

#include <knownfolders.h>

#include <vector>

namespace snipvault {

namespace {

    // One registry key below HKEY_CURRENT_USER, through the native store.
    class TWinSettingsStore : public TSettingsStore {
    public:
        // The root key name is passed to the registry store once. Every later read and write names
        // only a section and an ident below it.
        explicit TWinSettingsStore(const QString& pRoot)
            : mStore(pRoot.toStdWString())
        {
        }

        TStoredValue Read(const QString& pSection, const QString& pIdent) override
        {
            // The registry value's kind decides which TStoredValue field gets filled. Only that
            // one field is copied.
            const win::TRegistryValue value
                = mStore.Read(pSection.toStdWString(), pIdent.toStdWString());
            TStoredValue stored;
            switch (value.mKind) {
            case win::TRegistryValue::TKind::Text:
                stored.mKind = TStoredValue::TKind::Text;
                stored.mText = QString::fromStdWString(value.mText);
                break;
            case win::TRegistryValue::TKind::Integer:
                stored.mKind = TStoredValue::TKind::Integer;
                stored.mInteger = value.mInteger;
                break;
            case win::TRegistryValue::TKind::Binary:
                stored.mKind = TStoredValue::TKind::Binary;
                // The explicit size copies every byte, including zero bytes that a null-terminated
                // copy would stop at.
                stored.mBytes = QByteArray(reinterpret_cast<const char*>(value.mBytes.data()),
                    static_cast<qsizetype>(value.mBytes.size()));
                break;
            // A value that is not there leaves stored as a default TStoredValue, whatever that
            // constructor sets.
            case win::TRegistryValue::TKind::Missing:
                break;
            }
            return stored;
        }
        bool WriteText(
            const QString& pSection, const QString& pIdent, const QString& pValue) override
        {
            return mStore.WriteText(
                pSection.toStdWString(), pIdent.toStdWString(), pValue.toStdWString());
        }
        bool WriteInteger(const QString& pSection, const QString& pIdent, int32_t pValue) override
        {
            return mStore.WriteInteger(pSection.toStdWString(), pIdent.toStdWString(), pValue);
        }
        bool WriteBinary(
            const QString& pSection, const QString& pIdent, const QByteArray& pValue) override
        {
            // Each char is converted to uint8_t, so negative chars wrap into 0-255. For example
            // '\xff' (-1) becomes 255.
            const std::vector<uint8_t> bytes(pValue.begin(), pValue.end());
            return mStore.WriteBinary(pSection.toStdWString(), pIdent.toStdWString(), bytes);
        }
        void DeleteValue(const QString& pSection, const QString& pIdent) override
        {
            mStore.DeleteValue(pSection.toStdWString(), pIdent.toStdWString());
        }
        bool Flush() override { return mStore.Flush(); }
        QString Location() const override { return QString::fromStdWString(mStore.Location()); }

    private:
        win::TRegistryStore mStore;
    };

    // Qt code expects '/' separators. For example "C:\Users\a" becomes "C:/Users/a", and an empty
    // path stays empty.
    QString FromNative(const std::wstring& pPath)
    {
        return QDir::fromNativeSeparators(QString::fromStdWString(pPath));
    }

    // This is the reverse of FromNative, for paths handed to Win32. "C:/Tools/x.exe" becomes
    // "C:\Tools\x.exe".
    std::wstring ToNative(const QString& pPath)
    {
        return QDir::toNativeSeparators(pPath).toStdWString();
    }

} // namespace

std::unique_ptr<TSettingsStore> TWinSystemServices::OpenSettingsStore(const QString& pRoot)
{
    return std::make_unique<TWinSettingsStore>(pRoot);
}

bool TWinSystemServices::SetLaunchAtLogin(
    const QString& pExePath, const QString& pValueName, bool pEnable)
{
    // An empty name, or one with either slash, answers false without touching the registry.
    if (pValueName.isEmpty() || pValueName.contains(QLatin1Char('\\'))
        || pValueName.contains(QLatin1Char('/'))) {
        return false;
    }
    return win::SetLaunchAtLogin(ToNative(pExePath), pValueName.toStdWString(), pEnable);
}

QString TWinSystemServices::AppDataFolder()
{
    // An unknown folder gives an empty wstring, which comes back as an empty QString.
    return FromNative(win::KnownFolder(FOLDERID_LocalAppData));
}

QString TWinSystemServices::TempFolder() { return FromNative(win::TempFolder()); }

QString TWinSystemServices::InstallerFolder()
{
    // %TEMP% lives in the user's profile, which only the user (and administrators) may write.
    const std::wstring temp = win::TempFolder();
    // The folder is created if it is missing. An empty QString means it could not be made, or
    // exists but is not a folder.
    return win::MakeFolders(temp) ? FromNative(temp) : QString();
}

// A directory or a missing path answers false.
bool TWinSystemServices::MakeExecutable(const QString& pPath)
{
    // Windows runs any .exe; there is no mark to set.
    return QFileInfo(pPath).isFile();
}

bool TWinSystemServices::OpenDocument(const QString& pTarget)
{
    // Every target goes through the web-address check. A file path or any other scheme answers
    // false and opens nothing.
    return win::OpenWebAddress(pTarget.toStdWString());
}

bool TWinSystemServices::StartProgram(
    const QString& pFileName, const QStringList& pArguments, const QString& pDirectory)
{
    std::vector<std::wstring> arguments;
    arguments.reserve(static_cast<size_t>(pArguments.size()));
    for (const QString& argument : pArguments) {
        arguments.push_back(argument.toStdWString());
    }
    // An empty directory stays an empty wstring, which makes win::StartProgram use the current
    // folder.
    return win::StartProgram(ToNative(pFileName), arguments,
        pDirectory.isEmpty() ? std::wstring() : ToNative(pDirectory));
}

// The only place that creates the Windows implementation. The caller owns the result.
std::unique_ptr<TSystemServices> CreateSystemServices()
{
    return std::make_unique<TWinSystemServices>();
}

} // namespace snipvault
