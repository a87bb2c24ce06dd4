/*
 * Stands in for the system services in tests: each action appends a line to mCalls (its own list
 * or a log it was given) and answers from public fields. OpenSettingsStore hands out either an INI
 * store or, while mTypedStore is set, a TTypedStore that keeps values in the services'
 * mStoredValues under StoredKey. Because the map belongs to the services, values survive the store
 * and are seen again by a store reopened on the same root, and tests can inspect them directly.
 * mStoreWritesFail is checked at every write, delete and flush of the typed store.
 */
#include "platform/fake/cFakeSystemServices.h"

#include "platform/cServicesShared.h"

#include <QDir>

namespace snipvault {

namespace {

    // Keeps values in the services' map, so that they outlive the store like a registry key.
    class TTypedStore : public TSettingsStore {
    public:
        // Holds a reference to the services, so the services must outlive every store they opened.
        TTypedStore(TFakeSystemServices& pServices, const QString& pRoot)
            : mServices(pServices)
            , mRoot(pRoot)
        {
        }

        TStoredValue Read(const QString& pSection, const QString& pIdent) override
        {
            // An absent key answers a default TStoredValue, whose kind is Missing.
            return mServices.mStoredValues.value(Key(pSection, pIdent));
        }
        bool WriteText(
            const QString& pSection, const QString& pIdent, const QString& pValue) override
        {
            TStoredValue value;
            value.mKind = TStoredValue::TKind::Text;
            value.mText = pValue;
            return Store(pSection, pIdent, value);
        }
        bool WriteInteger(const QString& pSection, const QString& pIdent, int32_t pValue) override
        {
            TStoredValue value;
            value.mKind = TStoredValue::TKind::Integer;
            value.mInteger = pValue;
            return Store(pSection, pIdent, value);
        }
        bool WriteBinary(
            const QString& pSection, const QString& pIdent, const QByteArray& pValue) override
        {
            TStoredValue value;
            value.mKind = TStoredValue::TKind::Binary;
            value.mBytes = pValue;
            return Store(pSection, pIdent, value);
        }
        void DeleteValue(const QString& pSection, const QString& pIdent) override
        {
            // While writes fail, deleting silently keeps the value.
            if (!mServices.mStoreWritesFail) {
                mServices.mStoredValues.remove(Key(pSection, pIdent));
            }
        }
        // Nothing is pending in the map, so a flush only reports the failure flag.
        bool Flush() override { return !mServices.mStoreWritesFail; }
        QString Location() const override { return QStringLiteral("fake:") + mRoot; }

    private:
        QString Key(const QString& pSection, const QString& pIdent) const
        {
            return TFakeSystemServices::StoredKey(mRoot, pSection, pIdent);
        }
        // The flag is read on each write, so a test can switch failure on or off between writes of
        // one store.
        bool Store(const QString& pSection, const QString& pIdent, const TStoredValue& pValue)
        {
            if (mServices.mStoreWritesFail) {
                return false;
            }
            mServices.mStoredValues.insert(Key(pSection, pIdent), pValue);
            return true;
        }

        TFakeSystemServices& mServices;
        QString mRoot;
    };

} // namespace

// Delegates with mOwnCalls, so mCalls refers to this object's own list.
TFakeSystemServices::TFakeSystemServices()
    : TFakeSystemServices(mOwnCalls)
{
}

// mAppDataFolder is declared before mInstallerFolder, so the installer folder is built from the
// already set data folder.
TFakeSystemServices::TFakeSystemServices(QStringList& pLog)
    : mCalls(pLog)
    , mAppDataFolder(StandardAppDataFolder())
    , mTempFolder(QDir::tempPath())
    , mInstallerFolder(mAppDataFolder + QStringLiteral("/installer"))
{
}

QString TFakeSystemServices::StoredKey(
    const QString& pRoot, const QString& pSection, const QString& pIdent)
{
    // Root "R", section "" and name "X" give "R||X"; the empty section keeps its place between the
    // separators.
    return pRoot + u'|' + pSection + u'|' + pIdent;
}

std::unique_ptr<TSettingsStore> TFakeSystemServices::OpenSettingsStore(const QString& pRoot)
{
    // The flag is read when a store is opened, so stores opened earlier keep their kind.
    if (mTypedStore) {
        return std::make_unique<TTypedStore>(*this, pRoot);
    }
    return std::make_unique<TIniSettingsStore>(IniFileOfRoot(pRoot));
}

bool TFakeSystemServices::SetLaunchAtLogin(
    const QString& pExePath, const QString& pValueName, bool pEnable)
{
    // Recorded before the result is decided, so a failing call still appears in the log.
    mCalls.append(
        QStringLiteral("SetLaunchAtLogin %1 %2 %3")
            .arg(pExePath, pValueName, pEnable ? QStringLiteral("1") : QStringLiteral("0")));
    // A failing answer leaves mLaunchEntries unchanged.
    if (!mLaunchAtLoginResult) {
        return false;
    }
    if (pEnable) {
        mLaunchEntries.insert(pValueName, pExePath);
    } else {
        mLaunchEntries.remove(pValueName);
    }
    return true;
}

QString TFakeSystemServices::AppDataFolder() { return mAppDataFolder; }

QString TFakeSystemServices::TempFolder() { return mTempFolder; }

QString TFakeSystemServices::InstallerFolder()
{
    // The folder is made on every call; an empty folder means none, and nothing is made.
    if (!mInstallerFolder.isEmpty()) {
        QDir().mkpath(mInstallerFolder);
    }
    return mInstallerFolder;
}

bool TFakeSystemServices::MakeExecutable(const QString& pPath)
{
    mCalls.append(QStringLiteral("MakeExecutable ") + pPath);
    return mMakeExecutableResult;
}

bool TFakeSystemServices::OpenDocument(const QString& pTarget)
{
    mCalls.append(QStringLiteral("OpenDocument ") + pTarget);
    return mOpenDocumentResult;
}

bool TFakeSystemServices::StartProgram(
    const QString& pFileName, const QStringList& pArguments, const QString& pDirectory)
{
    // Arguments are joined by spaces inside brackets: "a" with "-x" and "y" and an empty directory
    // gives "StartProgram a [-x y] " with a trailing space.
    mCalls.append(QStringLiteral("StartProgram %1 [%2] %3")
                      .arg(pFileName, pArguments.join(QLatin1Char(' ')), pDirectory));
    return mStartProgramResult;
}

} // namespace snipvault
